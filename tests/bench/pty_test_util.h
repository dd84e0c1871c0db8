// The station's end of a bench pseudo-terminal in tests: open it raw, send a
// request, collect the reply as the station would read it.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "bench_test_util.h"

namespace qm7rt::bench::testutil {

inline int openRaw(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) return -1;
    termios t{};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B38400);
    cfsetospeed(&t, B38400);
    tcsetattr(fd, TCSANOW, &t);
    return fd;
}

// Collects a reply until "}" or timeoutMs: its payload, "<bad frame>" or "<silence>".
inline std::string listen(int fd, unsigned sendOffset, int timeoutMs = 2000) {
    Bytes got;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) continue;
        uint8_t tmp[256];
        const ssize_t n = ::read(fd, tmp, sizeof tmp);
        if (n <= 0) break;
        got.insert(got.end(), tmp, tmp + n);
        // The whole reply decoded with the table's offset ends in "}".
        const std::string text = decodeLikeStation({got}, protocol::kReplyKeyTable[sendOffset]);
        if (!text.empty() && text.back() == '}') {
            const auto f = parseFrame(text);
            return f.startsWithBrace && f.checksumOk ? f.payload : "<bad frame>";
        }
    }
    return "<silence>";
}

// Sends one command and collects the reply until "}" or timeoutMs.
inline std::string transact(int fd, const std::string& command, unsigned sendOffset, int timeoutMs = 2000) {
    const Bytes req = requestBytes(command, sendOffset);
    if (::write(fd, req.data(), req.size()) != static_cast<ssize_t>(req.size())) return "<write failed>";
    return listen(fd, sendOffset, timeoutMs);
}

}  // namespace qm7rt::bench::testutil
