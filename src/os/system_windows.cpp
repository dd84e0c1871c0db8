#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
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

int detail::openForWrite(const fs::path& p, bool append) {
    return _wopen(p.c_str(), _O_WRONLY | _O_CREAT | _O_BINARY | _O_NOINHERIT | (append ? _O_APPEND : _O_TRUNC),
                  _S_IREAD | _S_IWRITE);
}

long long detail::writeSome(int fd, const char* data, size_t n) {
    const unsigned chunk = n > 0x40000000u ? 0x40000000u : static_cast<unsigned>(n);
    return _write(fd, data, chunk);
}

bool detail::syncToDisk(int fd) { return _commit(fd) == 0; }

bool detail::truncateTo(int fd, uint64_t size) { return _chsize_s(fd, static_cast<long long>(size)) == 0; }

bool detail::closeFile(int fd) { return _close(fd) == 0; }

long long detail::sizeOf(int fd) { return _filelengthi64(fd); }

// A new file gets the folder's access rules, as a file saved by any program does.
void detail::keepPermissions(const fs::path&, int) {}

// The system opens a COM port for one program at a time, whatever name it is
// opened by: there is nothing more to hold.
DeviceLock::Outcome DeviceLock::acquire(const std::string&, std::string*) {
    release();
    return Outcome::NotHeld;
}

void DeviceLock::release() { handle_ = -1; }

}  // namespace qm7rt::os
