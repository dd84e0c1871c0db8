#include <io.h>
#include <windows.h>

#include <cstdlib>
#include <random>
#include <system_error>

#include "os/system.h"
#include "os/system_calls.h"

namespace qm7rt::os {

namespace fs = std::filesystem;

namespace {

std::string utf8OfWide(const std::wstring& w) {
    if (w.empty()) return {};
    const int n = WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), nullptr, 0, nullptr, nullptr);
    std::string s(static_cast<size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w.data(), static_cast<int>(w.size()), s.data(), n, nullptr, nullptr);
    return s;
}

}  // namespace

// The wide form: the narrow one is in the ANSI code page, which cannot hold
// every user's name.
std::string environment(const char* name) {
    const std::wstring wide(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide.c_str());
    return value ? utf8OfWide(value) : "";
}

std::string programFolder() {
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0) return {};
        if (n < buffer.size()) {
            buffer.resize(n);
            break;
        }
        buffer.resize(buffer.size() * 2);
    }
    return utf8Of(fs::path(buffer).parent_path());
}

// Asked by creating a file: the access check of the C library looks only at
// the read-only flag, which a folder the account may not write to need not have.
bool writableFolder(const std::string& dir) {
    if (dir.empty()) return false;
    const fs::path path = pathOf(dir);
    std::error_code ec;
    if (!fs::is_directory(path, ec)) return false;
    std::random_device rd;
    const fs::path probe = path / ("qm7rt." + std::to_string(rd()) + ".probe");
    const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
}

// Any account may open a serial port; the port rules never ask.
bool deviceReadWritable(const std::string&) { return true; }

// The serial library reports a removed device through its own failed reads
// and writes here; there is no hang-up to look for besides.
bool hungUp(std::intptr_t) { return false; }

std::FILE* detail::openForWrite(const fs::path& p) { return _wfopen(p.c_str(), L"wb"); }

bool detail::syncToDisk(std::FILE* f) { return _commit(_fileno(f)) == 0; }

}  // namespace qm7rt::os
