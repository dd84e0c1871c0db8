/*
 * Drives a pseudo-terminal as a simulated serial port. plugIn opens the master/slave pair in raw
 * mode and may symlink a chosen name to the slave. fromPort drains what the station wrote into the
 * tool and keeps the timed answer chunks in pending_, sorted by due time, and deliverDue writes
 * each due chunk one byte at a time. serve runs one ppoll loop over the command input, the master
 * and an optional reference server, sleeping no longer than the nearest due byte. closeTerminal is
 * the one teardown path and leaves both descriptors at -1, so unplug and the destructor may both
 * run it.
 */
#include "bench/pty_bench.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ostream>
#include <vector>

#include "bench/reference_server.h"
#include "bench/steady_time.h"

namespace qm7rt::bench {

namespace {

// Splits milliseconds into whole seconds and the nanosecond rest for ppoll; 1234.5 gives 1 s and
// 234500000 ns.
timespec timespecOf(double ms) {
    timespec t{};
    t.tv_sec = static_cast<time_t>(ms / 1000);
    t.tv_nsec = static_cast<long>((ms - 1000.0 * static_cast<double>(t.tv_sec)) * 1e6);
    return t;
}

}  // namespace

// The tool gets its clock as steady milliseconds cut to a whole number.
PtyBench::PtyBench() : tool_([] { return static_cast<uint64_t>(steadyMs()); }) {}

PtyBench::~PtyBench() { closeTerminal(); }

// Returns false at the first failing step and leaves whatever was already opened for the caller's
// closeTerminal.
bool PtyBench::openTerminal() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0) return false;
    if (grantpt(master_) != 0 || unlockpt(master_) != 0) return false;
    const char* name = ptsname(master_);
    if (!name) return false;
    path_ = name;
    // O_NOCTTY keeps the slave from becoming this process's controlling terminal.
    slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return false;
    termios t{};
    if (tcgetattr(slave_, &t) == 0) {
        // Raw mode passes bytes through unchanged, with no echo and no line editing; if tcgetattr
        // fails the attributes are left as they were.
        cfmakeraw(&t);
        cfsetispeed(&t, B38400);
        cfsetospeed(&t, B38400);
        tcsetattr(slave_, TCSANOW, &t);
    }
    // A non-blocking master lets fromPort's read loop end when nothing is left, and makes a full
    // buffer in deliverDue drop a byte instead of stalling the loop.
    const int flags = fcntl(master_, F_GETFL);
    fcntl(master_, F_SETFL, flags | O_NONBLOCK);
    return true;
}

// An old link of ours at that place is replaced.
bool PtyBench::makeLink(const std::string& link, std::string& error) {
    // Only a symbolic link is removed; a regular file or directory at that place stays, symlink
    // then fails, and its errno text goes into error.
    struct stat st{};
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
    if (symlink(path_.c_str(), link.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    link_ = link;
    return true;
}

// The path may be handed to anybody afterwards, so nothing may lead there any more.
void PtyBench::closeTerminal() {
    if (!link_.empty()) ::unlink(link_.c_str());
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // With the descriptors at -1 and the strings empty, a second call does nothing, so unplug
    // followed by the destructor is harmless.
    master_ = slave_ = -1;
    path_.clear();
    link_.clear();
}

// On any failure error is set and everything opened so far is closed again, so a failed plugIn
// leaves the bench unplugged. An empty link skips the symlink.
bool PtyBench::plugIn(const std::string& link, std::string& error) {
    if (!openTerminal()) {
        error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
        closeTerminal();
        return false;
    }
    if (!link.empty() && !makeLink(link, error)) {
        error = "cannot link " + link + ": " + error;
        closeTerminal();
        return false;
    }
    return true;
}

void PtyBench::unplug() {
    closeTerminal();
    // Clearing pending_ discards answers that were not yet written.
    pending_.clear();
}

// Reads until the non-blocking master reports nothing more or an error, handing each read to the
// tool together with its arrival time. Each returned chunk goes after every queued chunk due at
// the same time or earlier, so pending_ stays sorted by atMs and chunks with equal times keep
// their arrival order.
void PtyBench::fromPort() {
    uint8_t buf[512];
    for (;;) {
        const ssize_t n = ::read(master_, buf, sizeof buf);
        if (n <= 0) break;
        for (auto& c : tool_.receive(Bytes(buf, buf + n), steadyMs())) {
            auto pos = pending_.begin();
            while (pos != pending_.end() && pos->atMs <= c.atMs) ++pos;
            pending_.insert(pos, std::move(c));
        }
    }
}

// An overdue chunk gives 0, so the wait is never negative.
std::optional<double> PtyBench::msToNext() const {
    if (pending_.empty()) return std::nullopt;
    return std::max(0.0, pending_.front().atMs - steadyMs());
}

// Because pending_ is sorted, the first chunk that is not yet due ends the loop.
void PtyBench::deliverDue() {
    const double now = steadyMs();
    while (!pending_.empty() && pending_.front().atMs <= now) {
        for (uint8_t byte : pending_.front().bytes) {
            ssize_t n;
            // A write cut short by a signal is tried again.
            do n = ::write(master_, &byte, 1);
            while (n < 0 && errno == EINTR);
            // n <= 0: nobody reads the port and its buffer is full: the byte is lost.
        }
        pending_.pop_front();
    }
}

namespace {

// Command lines as they arrive in pieces; a line may end in CR LF.
class LineReader {
public:
    // The reader does not close fd; it only reads from it.
    explicit LineReader(int fd) : fd_(fd) {}
    bool open() const { return open_; }
    int fd() const { return fd_; }

    // Reads what is waiting and runs each whole line; false for quit.
    bool readAndRun(Console& console, std::ostream& out) {
        char buf[1024];
        const ssize_t n = ::read(fd_, buf, sizeof buf);
        if (n <= 0) {
            // End of input or a real error marks the reader closed; an interrupted or empty
            // non-blocking read keeps it open. Both report true and leave the decision to stop to
            // serve.
            if (n == 0 || (errno != EINTR && errno != EAGAIN)) open_ = false;
            return true;
        }
        // Text without a newline waits in pending_ until a later read completes the line.
        pending_.append(buf, static_cast<size_t>(n));
        size_t nl;
        while ((nl = pending_.find('\n')) != std::string::npos) {
            std::string line = pending_.substr(0, nl);
            pending_.erase(0, nl + 1);
            if (!line.empty() && line.back() == '\r') line.pop_back();
            const bool more = console.command(line, out);
            out.flush();
            // Lines that follow a quitting one in the same read are not run.
            if (!more) return false;
        }
        return true;
    }

private:
    int fd_;
    bool open_ = true;
    std::string pending_;
};

}  // namespace

void serve(PtyBench& bench, Console& console, int inputFd, std::ostream& out, bool stay,
           const volatile std::sig_atomic_t& stop, ReferenceServer* reference) {
    LineReader input(inputFd);
    bool running = true;
    std::vector<pollfd> fds;
    while (running && !stop) {
        // Wake for the next byte that is due, to the microsecond.
        double waitMs = 100;
        if (auto next = bench.msToNext()) waitMs = std::min(waitMs, *next);
        if (reference)
            if (auto next = reference->msToNext()) waitMs = std::min(waitMs, *next);
        const timespec timeout = timespecOf(waitMs);
        // The list is rebuilt every round because a command may unplug or plug the port, and the
        // input may close.
        fds.clear();
        const bool reading = input.open();
        const bool plugged = bench.plugged();
        if (reading) fds.push_back({input.fd(), POLLIN, 0});
        if (plugged) fds.push_back({bench.masterFd(), POLLIN, 0});
        if (reference) reference->pollFds(fds);
        const int r = ppoll(fds.data(), fds.size(), &timeout, nullptr);
        // An interrupted ppoll counts as a timeout, and the round goes on.
        if (r < 0 && errno != EINTR) break;

        // The port follows the input when the input is polled and comes first otherwise; the
        // reference's descriptors come after both.
        const size_t portAt = reading ? 1 : 0;
        if (r > 0 && plugged && (fds[portAt].revents & POLLIN)) bench.fromPort();
        if (reference) reference->service();
        if (r > 0 && reading && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
            running = input.readAndRun(console, out);
            // Without stay, the end of the input ends serving; with stay the loop goes on for the
            // port and the reference alone.
            if (!input.open() && !stay) running = false;
        }
        // plugged() is asked again because a command run in this round may have unplugged the
        // bench.
        if (bench.plugged()) bench.deliverDue();
        if (reference) reference->deliverDue();
    }
}

}  // namespace qm7rt::bench
