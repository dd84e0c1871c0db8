/*
 * Serves the simulated reference over a pseudo-terminal and over loopback TCP, using the real
 * steadyMs clock. service reads whatever arrived on the terminal and on each client socket and
 * passes it to ReferenceModel::receive through that connection's own Link. The timed answer pieces
 * it returns are kept in a per-connection pending queue sorted by time. The serve loop then sleeps
 * for msToNext and calls deliverDue to write the pieces that are due. start must succeed before
 * any of this, and setFault closes and reopens the terminal around the Disconnect fault.
 */
#include "bench/reference_server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "bench/steady_time.h"

namespace qm7rt::bench {

namespace {

// Every read, accept and recv loop in service relies on this: with the descriptor non-blocking,
// the loop ends on EAGAIN instead of stalling the serve loop.
void nonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// Keeps pending sorted by atMs. upper_bound places a piece after any piece with the same time, so
// pieces due together go out in the order the model produced them; for example, a piece at 10 goes
// after an existing 10 and before a 12.
void schedule(std::deque<Chunk>& pending, std::vector<Chunk> chunks) {
    for (auto& c : chunks) {
        auto pos = std::upper_bound(pending.begin(), pending.end(), c.atMs,
                                    [](double t, const Chunk& x) { return t < x.atMs; });
        pending.insert(pos, std::move(c));
    }
}

}  // namespace

ReferenceServer::ReferenceServer(ReferenceKind kind) : model_(kind) {
    serial_.link = ReferenceModel::Link(ReferenceLine::Serial);
}

ReferenceServer::~ReferenceServer() {
    closeTerminal();
    dropClients();
    if (listen_ >= 0) ::close(listen_);
}

double ReferenceServer::nowMs() const { return steadyMs(); }

bool ReferenceServer::openTerminal(std::string& error) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    // The conditional short-circuits, so name stays null if any of the three calls fails, and
    // slave_ then stays -1; the single check below covers every failure, with errno from the call
    // that failed.
    const char* name = master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0 ? ptsname(master_) : nullptr;
    if (name) {
        path_ = name;
        slave_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY);
    }
    if (slave_ < 0) {
        error = std::string("cannot open a pseudo-terminal for the reference: ") + std::strerror(errno);
        closeTerminal();
        return false;
    }
    // Raw mode stops the line discipline from echoing or editing the bytes. A failing tcgetattr
    // leaves the terminal as it was rather than failing the open.
    termios t{};
    if (tcgetattr(slave_, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B9600);
        cfsetospeed(&t, B9600);
        tcsetattr(slave_, TCSANOW, &t);
    }
    nonBlocking(master_);
    serial_.fd = master_;
    // A fresh terminal starts with no half-received command and nothing queued.
    serial_.link = ReferenceModel::Link(ReferenceLine::Serial);
    serial_.pending.clear();
    return true;
}

void ReferenceServer::closeTerminal() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    // serial_.fd at -1 makes deliverDue skip the serial side, and the empty path_ makes where()
    // report the reference as disconnected.
    master_ = slave_ = serial_.fd = -1;
    serial_.pending.clear();
    path_.clear();
}

void ReferenceServer::dropClients() {
    for (auto& c : clients_) ::close(c.fd);
    clients_.clear();
}

bool ReferenceServer::start(int tcpPort, std::string& error) {
    if (!openTerminal(error)) return false;
    listen_ = ::socket(AF_INET, SOCK_STREAM, 0);
    const int on = 1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    // Only loopback is bound. With tcpPort 0 the kernel picks the port, and getsockname reads the
    // real one back into port_.
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<uint16_t>(tcpPort));
    socklen_t len = sizeof a;
    if (listen_ < 0 || setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on) != 0 ||
        ::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0 ||
        getsockname(listen_, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        error = "cannot listen on 127.0.0.1:" + std::to_string(tcpPort) + " for the reference: " + std::strerror(errno);
        return false;
    }
    nonBlocking(listen_);
    port_ = ntohs(a.sin_port);
    return true;
}

std::string ReferenceServer::where() const {
    return "REFERENCE " + (path_.empty() ? std::string("(disconnected)") : path_) + ", REFERENCE-TCP 127.0.0.1:" +
           std::to_string(port_);
}

std::string ReferenceServer::setFault(ReferenceFault fault) {
    // This is read before the model changes, so only a switch into or out of Disconnect touches
    // the descriptors; Disconnect to Disconnect does nothing here.
    const bool wasDisconnected = model_.fault() == ReferenceFault::Disconnect;
    model_.setFault(fault, nowMs());
    if (fault == ReferenceFault::Disconnect && !wasDisconnected) {
        // The cable pulled and the connections dropped: the station's side hangs up.
        closeTerminal();
        dropClients();
    }
    if (fault != ReferenceFault::Disconnect && wasDisconnected) {
        std::string error;
        // The new pseudo-terminal may have a different path, so the caller is told the new one.
        if (!openTerminal(error)) return "; " + error;
        return "; REFERENCE " + path_;
    }
    return "";
}

void ReferenceServer::pollFds(std::vector<pollfd>& fds) const {
    // Appends without clearing, so the caller can add its own descriptors. Only POLLIN is asked
    // for, because output is timed by msToNext rather than by writability.
    if (master_ >= 0) fds.push_back({master_, POLLIN, 0});
    if (listen_ >= 0) fds.push_back({listen_, POLLIN, 0});
    for (const auto& c : clients_) fds.push_back({c.fd, POLLIN, 0});
}

// The bytes are stamped with the time they were read, and the model returns pieces with absolute
// due times.
void ReferenceServer::take(Connection& c, const Bytes& in) { schedule(c.pending, model_.receive(c.link, in, nowMs())); }

void ReferenceServer::service() {
    uint8_t buf[512];
    if (master_ >= 0)
        for (ssize_t n; (n = ::read(master_, buf, sizeof buf)) > 0;) take(serial_, Bytes(buf, buf + n));
    if (listen_ >= 0) {
        for (int fd; (fd = ::accept(listen_, nullptr, nullptr)) >= 0;) {
            // Disconnected, it takes a connection only to drop it.
            if (model_.fault() == ReferenceFault::Disconnect) {
                ::close(fd);
                continue;
            }
            nonBlocking(fd);
            const int on = 1;
            setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
            Connection c;
            c.fd = fd;
            c.link = ReferenceModel::Link(ReferenceLine::Network);
            clients_.push_back(std::move(c));
        }
    }
    for (auto it = clients_.begin(); it != clients_.end();) {
        bool closed = false;
        for (;;) {
            const ssize_t n = ::recv(it->fd, buf, sizeof buf, 0);
            if (n > 0) {
                take(*it, Bytes(buf, buf + n));
                continue;
            }
            // recv returning 0 means the peer hung up. EAGAIN and EWOULDBLOCK only mean the socket
            // is drained, and EINTR leaves the client for the next service call.
            closed = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR);
            break;
        }
        if (closed) {
            ::close(it->fd);
            it = clients_.erase(it);
        } else {
            ++it;
        }
    }
}

std::optional<double> ReferenceServer::msToNext() const {
    std::optional<double> next;
    const auto consider = [&](const Connection& c) {
        // Each queue is sorted, so its front is its earliest piece.
        if (!c.pending.empty() && (!next || c.pending.front().atMs < *next)) next = c.pending.front().atMs;
    };
    consider(serial_);
    for (const auto& c : clients_) consider(c);
    // With nothing queued, the loop can wait on the descriptors alone. An overdue piece gives 0;
    // for example, a front at 1003.5 with now at 1001 gives 2.5.
    if (!next) return std::nullopt;
    return std::max(0.0, *next - nowMs());
}

void ReferenceServer::deliverDue() {
    const double now = nowMs();
    if (serial_.fd >= 0) {
        while (!serial_.pending.empty() && serial_.pending.front().atMs <= now) {
            // A byte nobody reads is lost when the terminal's buffer is full, as on a line.
            for (uint8_t b : serial_.pending.front().bytes) {
                ssize_t n;
                // Bytes go one at a time and are retried only on EINTR.
                do n = ::write(serial_.fd, &b, 1);
                while (n < 0 && errno == EINTR);
            }
            serial_.pending.pop_front();
        }
    }
    for (auto& c : clients_) {
        while (!c.pending.empty() && c.pending.front().atMs <= now) {
            const Bytes& b = c.pending.front().bytes;
            ::send(c.fd, b.data(), b.size(), MSG_NOSIGNAL);
            c.pending.pop_front();
        }
    }
}

}  // namespace qm7rt::bench
