#include <poll.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

#include "os/system.h"
#include "os/system_calls.h"

namespace qm7rt::os {

namespace fs = std::filesystem;

std::string environment(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

std::string programFolder() {
    std::error_code ec;
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : utf8Of(exe.parent_path());
}

bool writableFolder(const std::string& dir) {
    if (dir.empty()) return false;
    const fs::path path = pathOf(dir);
    std::error_code ec;
    return fs::is_directory(path, ec) && ::access(path.c_str(), W_OK) == 0;
}

bool deviceReadWritable(const std::string& path) { return ::access(path.c_str(), R_OK | W_OK) == 0; }

bool hungUp(std::intptr_t handle) {
    pollfd p{static_cast<int>(handle), 0, 0};
    return p.fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL));
}

std::FILE* detail::openForWrite(const fs::path& p) { return std::fopen(p.c_str(), "wb"); }

bool detail::syncToDisk(std::FILE* f) { return ::fsync(::fileno(f)) == 0; }

}  // namespace qm7rt::os
