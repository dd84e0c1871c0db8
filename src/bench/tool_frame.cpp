#include "bench/tool_frame.h"

namespace qm7rt::bench {

std::string xorChecksum(std::string_view text) {
    unsigned x = 0;
    for (unsigned char c : text) x ^= c;
    // Not the station's hex helper: the bench shares nothing of the station's reading of the frame.
    static const char* hex = "0123456789ABCDEF";
    return std::string{hex[(x >> 4) & 0xF], hex[x & 0xF]};
}

std::string replyFrameText(std::string_view payload) {
    std::string text;
    text += protocol::kReplyStart;
    text += payload;
    text += xorChecksum(text);
    text += protocol::kReplyEnd;
    return text;
}

std::optional<Bytes> scrambleReply(std::string_view text, unsigned offset) {
    Bytes out;
    out.reserve(text.size());
    for (size_t j = 0; j < text.size(); ++j) {
        const long b = static_cast<long>(static_cast<unsigned char>(text[j])) - static_cast<long>(offset + j);
        if (b < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(b));
    }
    return out;
}

void RequestReader::reset() {
    state_ = State::Idle;
    text_.clear();
    index_ = 0;
}

std::optional<RequestReader::Request> RequestReader::feed(uint8_t byte, double atMs) {
    if (state_ != State::Idle && atMs - lastByteMs_ > kIdleGapMs) reset();
    lastByteMs_ = atMs;

    switch (state_) {
    case State::Idle: {
        const int offset = static_cast<int>(byte) - static_cast<unsigned char>(protocol::kRequestStart);
        if (offset < 0 || offset >= static_cast<int>(protocol::kReplyKeyTable.size())) {
            // Not a request start: ignore the rest of this burst.
            state_ = State::Discarding;
            return std::nullopt;
        }
        state_ = State::Reading;
        offset_ = static_cast<uint8_t>(offset);
        index_ = 1;
        text_.clear();
        return std::nullopt;
    }
    case State::Reading: {
        const int code = static_cast<int>(byte) - static_cast<int>(index_) - offset_;
        ++index_;
        if (code == static_cast<unsigned char>(protocol::kRequestEnd)) {
            Request r{offset_, std::move(text_), atMs};
            reset();
            return r;
        }
        // A character outside the alphabet cannot match any command; keep a
        // marker so the request is answered as unknown.
        text_ += (code >= 0 && code <= 127) ? static_cast<char>(code) : '\x7F';
        if (text_.size() > kMaxRequestChars) {
            state_ = State::Discarding;
            text_.clear();
        }
        return std::nullopt;
    }
    case State::Discarding:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace qm7rt::bench
