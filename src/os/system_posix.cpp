#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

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

int detail::openForWrite(const fs::path& p, bool append) {
    return ::open(p.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0666);
}

long long detail::writeSome(int fd, const char* data, size_t n) {
    for (;;) {
        const ssize_t w = ::write(fd, data, n);
        if (w >= 0 || errno != EINTR) return w;
    }
}

bool detail::syncToDisk(int fd) { return ::fsync(fd) == 0; }

bool detail::truncateTo(int fd, uint64_t size) { return ::ftruncate(fd, static_cast<off_t>(size)) == 0; }

bool detail::closeFile(int fd) { return ::close(fd) == 0; }

long long detail::sizeOf(int fd) {
    struct stat st {};
    return ::fstat(fd, &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

void detail::keepPermissions(const fs::path& from, int fd) {
    struct stat st {};
    if (::stat(from.c_str(), &st) == 0) ::fchmod(fd, st.st_mode & 07777);
}

// Another program (or this one, through another name) holds the device: an
// advisory lock on the device itself, which every name of it reaches. An
// exclusive open would not do: it does not stop root.
DeviceLock::Outcome DeviceLock::acquire(const std::string& path, std::string* why) {
    release();
    char resolved[PATH_MAX];
    // A name that leads nowhere is left to the opening, which says so.
    if (!::realpath(path.c_str(), resolved)) return Outcome::NotHeld;
    const int fd = ::open(resolved, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return Outcome::NotHeld;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        if (e == EWOULDBLOCK) {
            if (why) *why = std::string(resolved) + " is in use by another program";
            return Outcome::Busy;
        }
        // A device or file system that keeps no locks: nothing to hold.
        return Outcome::NotHeld;
    }
    handle_ = fd;
    return Outcome::Locked;
}

void DeviceLock::release() {
    if (handle_ >= 0) ::close(static_cast<int>(handle_));
    handle_ = -1;
}

}  // namespace qm7rt::os
