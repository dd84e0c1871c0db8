/*
 * Relays TCP connections from a loopback listener to a server port on one background thread, and
 * can close a connection right after the server has answered a client's commit. loop() polls a
 * wake pipe, the listener and both ends of every client/server pair, forwarding bytes each way. A
 * commit while armed_ is set clears armed_, sets down_ and drops that pair. While down_ holds,
 * open pairs are closed each round and new clients are closed on accept, until bringUp clears it.
 */
#include "cutting_proxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string_view>
#include <vector>

namespace qm7rt::records::testing {

namespace {

// The simple-query message the client's COMMIT travels in.
constexpr char kCommit[] = {'Q', 0, 0, 0, 11, 'C', 'O', 'M', 'M', 'I', 'T', 0};

// Returns -1 when connect fails, after closing the socket.
int connectTo(int port) {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(s);
        return -1;
    }
    return s;
}

// Loops because send may write fewer bytes than asked. MSG_NOSIGNAL makes a write to a closed peer
// fail instead of raising SIGPIPE. Returns false on an error or a zero-byte write, possibly after
// sending part.
bool sendAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        const ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

struct Pair {
    int client;
    int server;
};

}  // namespace

// Binding to port 0 lets the kernel choose a free port, which getsockname reads back into port_.
CuttingProxy::CuttingProxy(int serverPort) : serverPort_(serverPort) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    ::bind(listener_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    ::listen(listener_, 16);
    ::pipe(wake_);
    thread_ = std::thread([this] { loop(); });
}

CuttingProxy::~CuttingProxy() {
    quit_ = true;
    const char c = 0;
    (void)::write(wake_[1], &c, 1);
    thread_.join();
    ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void CuttingProxy::loop() {
    std::vector<Pair> pairs;
    std::vector<char> buf(1 << 16);
    // Marks a pair with -1 instead of erasing it, so pair indexes still match their slots in fds
    // until the erase at the end of the round.
    auto drop = [](Pair& p) {
        ::close(p.client);
        ::close(p.server);
        p.client = p.server = -1;
    };
    while (!quit_) {
        // Pair i's client and server sit at slots 2+2i and 3+2i, as read below.
        std::vector<pollfd> fds{{wake_[0], POLLIN, 0}, {listener_, POLLIN, 0}};
        for (const Pair& p : pairs) {
            fds.push_back({p.client, POLLIN, 0});
            fds.push_back({p.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 200) <= 0) continue;
        // fds was built before the accept below, so only the first polled pairs have slots in it.
        const size_t polled = pairs.size();  // a connection accepted now is polled next time
        if (fds[1].revents & POLLIN) {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c >= 0) {
                const int s = down_ ? -1 : connectTo(serverPort_);
                if (s < 0)
                    ::close(c);  // a line that is down: the connection ends at once
                else
                    pairs.push_back({c, s});
            }
        }
        for (size_t i = 0; i < polled; ++i) {
            Pair& p = pairs[i];
            const pollfd& fc = fds[2 + 2 * i];
            const pollfd& fs = fds[3 + 2 * i];
            if (p.client < 0) continue;
            if (fc.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(p.client, buf.data(), buf.size(), 0);
                if (n <= 0) {
                    drop(p);
                    continue;
                }
                const std::string_view chunk(buf.data(), static_cast<size_t>(n));
                const bool commit = chunk.find(std::string_view(kCommit, sizeof kCommit)) != std::string_view::npos;
                if (!sendAll(p.server, buf.data(), static_cast<size_t>(n))) {
                    drop(p);
                    continue;
                }
                // exchange(false) limits one arming to one cut, even if two pairs send a commit in
                // the same round.
                if (commit && armed_.exchange(false)) {
                    // Wait for the server's answer: then the commit has happened.
                    pollfd answer{p.server, POLLIN, 0};
                    ::poll(&answer, 1, 10000);
                    (void)::recv(p.server, buf.data(), buf.size(), 0);
                    down_ = true;
                    ++cuts_;
                    drop(p);
                    continue;
                }
            }
            if (fs.revents & (POLLIN | POLLHUP | POLLERR)) {
                const ssize_t n = ::recv(p.server, buf.data(), buf.size(), 0);
                if (n <= 0 || !sendAll(p.client, buf.data(), static_cast<size_t>(n))) drop(p);
            }
        }
        // Erases pairs dropped while forwarding, then, when the line is down, drops and erases all
        // the rest.
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
        if (down_)
            for (Pair& p : pairs) drop(p);
        std::erase_if(pairs, [](const Pair& p) { return p.client < 0; });
    }
    for (Pair& p : pairs) drop(p);
}

}  // namespace qm7rt::records::testing
