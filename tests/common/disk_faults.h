// Disks that fail as real ones do, for tests of what is kept when they do.
// Tests run as root, whom a read-only folder does not stop: a read-only bind
// mount does, and a small tmpfs is a disk that fills up. Both need the right
// to mount; made() says whether the mount was made, why() why not. A limit on
// the size of files fails every write past it as a full disk does, and needs
// no right at all. POSIX (Linux) only.
#pragma once

#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace qm7rt::testing {

class ScratchMount {
public:
    // A tmpfs of `bytes` over the folder at.
    static ScratchMount tmpfs(const std::string& at, size_t bytes) {
        ScratchMount m(at);
        const std::string options = "size=" + std::to_string(bytes);
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) == 0)
            m.made_ = true;
        else
            m.why_ = std::string("mount tmpfs: ") + std::strerror(errno);
        return m;
    }
    // The folder over itself, read-only: nobody may write there, root neither.
    static ScratchMount readOnly(const std::string& folder) {
        ScratchMount m(folder);
        if (::mount(folder.c_str(), folder.c_str(), nullptr, MS_BIND, nullptr) != 0) {
            m.why_ = std::string("bind mount: ") + std::strerror(errno);
            return m;
        }
        m.made_ = true;
        if (::mount(nullptr, folder.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            m.why_ = std::string("remount read-only: ") + std::strerror(errno);
            m.undo();
        }
        return m;
    }
    ScratchMount(ScratchMount&& o) noexcept : at_(std::move(o.at_)), made_(o.made_), why_(std::move(o.why_)) { o.made_ = false; }
    ScratchMount(const ScratchMount&) = delete;
    ScratchMount& operator=(const ScratchMount&) = delete;
    ~ScratchMount() { undo(); }

    bool made() const { return made_; }
    const std::string& why() const { return why_; }
    void undo() {
        if (made_) ::umount2(at_.c_str(), MNT_DETACH);
        made_ = false;
    }

private:
    explicit ScratchMount(std::string at) : at_(std::move(at)) {}
    std::string at_;
    bool made_ = false;
    std::string why_;
};

// While it lives, no file of this process grows past `bytes`: a write beyond
// fails (EFBIG) after writing what fits, as on a full disk.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &old_);
        oldSignal_ = ::signal(SIGXFSZ, SIG_IGN);
        rlimit l = old_;
        l.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &l);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &old_);
        ::signal(SIGXFSZ, oldSignal_);
    }

private:
    rlimit old_{};
    sighandler_t oldSignal_ = SIG_DFL;
};

}  // namespace qm7rt::testing
