#include <random>
#include <system_error>

#include "os/system.h"
#include "os/system_calls.h"

namespace qm7rt::os {

namespace fs = std::filesystem;

std::filesystem::path pathOf(const std::string& utf8) {
    return fs::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string utf8Of(const fs::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

bool writeWhole(const std::string& dir, const std::string& name, const std::string& content) {
    const fs::path folder = pathOf(dir);
    std::error_code ec;
    if (dir.empty() || !fs::is_directory(folder, ec)) return false;
    std::random_device rd;
    const fs::path tmp = folder / pathOf(name + "." + std::to_string(rd()) + ".tmp");
    std::FILE* f = detail::openForWrite(tmp);
    if (!f) return false;
    bool ok = std::fwrite(content.data(), 1, content.size(), f) == content.size();
    ok = std::fflush(f) == 0 && ok;
    ok = detail::syncToDisk(f) && ok;
    ok = std::fclose(f) == 0 && ok;
    if (ok) {
        fs::rename(tmp, folder / pathOf(name), ec);
        ok = !ec;
    }
    if (!ok) fs::remove(tmp, ec);
    return ok;
}

}  // namespace qm7rt::os
