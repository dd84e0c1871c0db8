// The tool's side of the serial frame: recognising scrambled requests in a byte
// stream and building scrambled, checksummed replies.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "protocol/kw21_protocol.h"

namespace qm7rt::bench {

using Bytes = std::vector<uint8_t>;

// One byte on the line at 38400 baud, 8N1: ten bits.
inline constexpr double kByteTimeMs = 10.0 * 1000.0 / protocol::kBaudRate;
// A pause this long ends whatever request the tool was reading.
inline constexpr double kIdleGapMs = 5.0;
// Longer requests are noise; the station never sends more than 256 characters.
inline constexpr size_t kMaxRequestChars = 300;

// Two upper-case hex digits of the XOR of every character of text.
std::string xorChecksum(std::string_view text);
// "{" payload checksum "}" with the checksum over "{" and the payload.
std::string replyFrameText(std::string_view payload);
// Reply byte j = code of character j - (offset + j); empty when a character's
// code is too small for its place (such a reply cannot be sent).
std::optional<Bytes> scrambleReply(std::string_view text, unsigned offset);

// Finds requests in the bytes the tool receives: the first byte gives the send
// offset (byte - 125, 0..8), the request ends at the character of code 1.
class RequestReader {
public:
    struct Request {
        uint8_t sendOffset = 0;
        std::string text;  // without the leading "}" and the final code 1
        double endMs = 0;  // when its last byte arrived
    };

    // One byte that arrived at atMs; a request when this byte completed one.
    std::optional<Request> feed(uint8_t byte, double atMs);
    void reset();

private:
    enum class State { Idle, Reading, Discarding };
    State state_ = State::Idle;
    uint8_t offset_ = 0;
    size_t index_ = 0;
    std::string text_;
    double lastByteMs_ = 0;
};

}  // namespace qm7rt::bench
