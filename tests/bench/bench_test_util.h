// The station's side of the frame, written here on its own so that the tool's
// codec is checked against an independent reading of the rules.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/kw21_tool.h"
#include "protocol/kw21_protocol.h"

namespace qm7rt::bench::testutil {

// Request byte k = code of character k + k + send offset, the text being
// "}" command and the character of code 1.
inline Bytes requestBytes(std::string_view command, unsigned sendOffset) {
    std::string text = "}";
    text += command;
    text += '\x01';
    Bytes out;
    for (size_t k = 0; k < text.size(); ++k)
        out.push_back(static_cast<uint8_t>(static_cast<unsigned char>(text[k]) + k + sendOffset));
    return out;
}

inline std::string hex2(unsigned v) {
    char buf[3];
    std::snprintf(buf, sizeof buf, "%02X", v & 0xFF);
    return buf;
}

// Unscrambles chunks as the station reads them: a reply whose first byte lies
// in 114..123 takes 123 - byte as its offset, otherwise the table's; the
// offset then runs on, however the reply is cut.
inline std::string decodeLikeStation(const std::vector<Bytes>& chunks, unsigned tableOffset) {
    std::string text;
    unsigned offset = tableOffset;
    for (const auto& c : chunks) {
        if (text.empty() && !c.empty() && c[0] >= 114 && c[0] <= 123) offset = 123u - c[0];
        for (uint8_t b : c) text += static_cast<char>(b + offset++);
    }
    return text;
}

inline std::vector<Bytes> bytesOf(const std::vector<Chunk>& chunks) {
    std::vector<Bytes> out;
    for (const auto& c : chunks) out.push_back(c.bytes);
    return out;
}

struct Frame {
    bool startsWithBrace = false;
    bool endsWithBrace = false;
    bool checksumOk = false;
    std::string payload;
};

inline Frame parseFrame(const std::string& text) {
    Frame f;
    if (text.size() < 4) return f;
    f.startsWithBrace = text.front() == '{';
    f.endsWithBrace = text.back() == '}';
    unsigned x = 0;
    for (size_t i = 0; i + 3 < text.size(); ++i) x ^= static_cast<unsigned char>(text[i]);
    f.checksumOk = hex2(x) == text.substr(text.size() - 3, 2);
    f.payload = text.substr(1, text.size() - 4);
    return f;
}

// Chunks that arrive less than gapMs after the one before form one piece, as a
// reader polling every gapMs would see them.
inline std::vector<Chunk> piecesOf(const std::vector<Chunk>& chunks, double gapMs = 1.0) {
    std::vector<Chunk> pieces;
    for (const auto& c : chunks) {
        if (pieces.empty() || c.atMs - pieces.back().atMs >= gapMs) pieces.push_back({c.atMs, {}});
        pieces.back().atMs = c.atMs;
        pieces.back().bytes.insert(pieces.back().bytes.end(), c.bytes.begin(), c.bytes.end());
    }
    return pieces;
}

// A tool on its own clock, asked through raw bytes.
struct ToolBench {
    uint64_t now = 1000;
    Kw21Tool tool{[this] { return now; }};
    std::vector<Chunk> last;

    // Sends command with a send offset; returns the chunks and moves the clock
    // past the last one (plus gap ms).
    std::vector<Chunk> send(std::string_view command, unsigned sendOffset = 2, uint64_t gap = 20) {
        last = tool.receive(requestBytes(command, sendOffset), static_cast<double>(now));
        double end = static_cast<double>(now);
        for (const auto& c : last) end = std::max(end, c.atMs);
        now = static_cast<uint64_t>(std::ceil(end)) + gap;
        return last;
    }

    // The payload of a good reply, or a marker of what went wrong.
    std::string ask(std::string_view command, unsigned sendOffset = 2) {
        const auto chunks = send(command, sendOffset);
        if (chunks.empty()) return "<silence>";
        const Frame f = parseFrame(decodeLikeStation(bytesOf(chunks), protocol::kReplyKeyTable[sendOffset]));
        if (!f.endsWithBrace || !f.checksumOk || !f.startsWithBrace) return "<bad frame>";
        return f.payload;
    }
};

}  // namespace qm7rt::bench::testutil
