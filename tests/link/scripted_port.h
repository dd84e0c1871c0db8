// A port whose far side is a script: each request may schedule reply bytes at
// chosen times on the test clock.
#pragma once

#include <deque>
#include <functional>

#include "link/clock.h"
#include "link/serial_port.h"
#include "protocol/kw21_protocol.h"

namespace qm7rt::testing {

// Incoming bytes are queued chunks, each with an arrival time on the shared TestClock; reads see
// only chunks whose time has come. Each write records the request and calls onRequest, which is
// where a test schedules the replies.
class ScriptedPort : public SerialPort {
public:
    explicit ScriptedPort(TestClock& clock) : clock_(clock) {}

    // Called with each request; schedule replies with deliver().
    std::function<void(const Bytes& request, int attempt)> onRequest;

    // Chunks are kept in call order. readAll stops at the first chunk not yet due, so a chunk
    // scheduled later but queued earlier holds back the ones behind it.
    void deliver(uint64_t atMs, Bytes bytes) { pending_.push_back({atMs, std::move(bytes)}); }
    void deliverNow(Bytes bytes) { deliver(clock_.nowMs(), std::move(bytes)); }

    void setPortName(const std::string& n) override { name_ = n; }
    std::string portName() const override { return name_; }
    bool open() override {
        // With openable false, opening fails with NotFound; opens counts only successful opens.
        if (!openable) { error_ = PortError::NotFound; return false; }
        open_ = true;
        ++opens;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    PortError lastError() const override { return error_; }
    std::string lastErrorText() const override { return {}; }
    void clearError() override { error_ = PortError::None; }
    size_t bytesAvailable() override {
        size_t n = 0;
        for (auto& c : pending_)
            if (c.at <= clock_.nowMs()) n += c.bytes.size();
        return n;
    }
    size_t bytesToWrite() override { return 0; }
    Bytes readAll() override {
        Bytes out;
        while (!pending_.empty() && pending_.front().at <= clock_.nowMs()) {
            out.insert(out.end(), pending_.front().bytes.begin(), pending_.front().bytes.end());
            pending_.pop_front();
        }
        return out;
    }
    bool write(const Bytes& data) override {
        // A write on a closed or vanished port is not recorded, so requests holds only what
        // reached the far side.
        if (!open_ || vanished) return false;
        requests.push_back(data);
        // The attempt is the zero-based count of all requests recorded on this port, so it keeps
        // counting across transactions until a test clears requests.
        if (onRequest) onRequest(data, static_cast<int>(requests.size()) - 1);
        return true;
    }

    bool openable = true;
    bool vanished = false;
    int opens = 0;
    std::vector<Bytes> requests;

private:
    struct Chunk { uint64_t at; Bytes bytes; };
    TestClock& clock_;
    std::deque<Chunk> pending_;
    std::string name_ = "scripted";
    bool open_ = false;
    PortError error_ = PortError::None;
};

// The tool's side of the frame, written independently of the station's codec.
inline std::string checksumOf(const std::string& text) {
    // XOR of every byte, printed as two upper-case hex digits: "{OK" gives 0x7B^0x4F^0x4B = 0x7F,
    // "7F". buf holds the two digits and the terminator.
    unsigned x = 0;
    for (unsigned char c : text) x ^= c;
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", x & 0xFF);
    return buf;
}

inline Bytes scrambleReply(const std::string& text, int offset) {
    Bytes out;
    // Byte j is the character minus (offset + j), wrapping modulo 256 through the uint8_t cast;
    // this is the inverse of adding the position and offset.
    for (size_t j = 0; j < text.size(); ++j) out.push_back(static_cast<uint8_t>(static_cast<unsigned char>(text[j]) - (offset + static_cast<int>(j))));
    return out;
}

// The checksum covers the opening "{" and the payload, but not itself or the closing "}".
inline std::string frameText(const std::string& payload) { return "{" + payload + checksumOf("{" + payload) + "}"; }

// The send offset the station used, recovered as the tool does.
inline int sendOffsetOf(const Bytes& request) { return request.at(0) - 125; }

// This is the inverse of the station's scrambling: byte k loses k plus the send offset. Byte 0
// therefore always comes back as 125.
inline std::string unscrambleRequest(const Bytes& request) {
    const int off = sendOffsetOf(request);
    std::string s;
    for (size_t k = 0; k < request.size(); ++k) s += static_cast<char>(request[k] - k - off);
    return s;
}

// at() throws if the recovered send offset lies outside the reply table.
inline int replyOffsetFor(const Bytes& request) { return protocol::kReplyKeyTable.at(sendOffsetOf(request)); }

}  // namespace qm7rt::testing
