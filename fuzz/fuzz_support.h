// What the fuzz harnesses share: reading a script from the input, stopping
// loudly on a broken invariant, and the tool's frame rules written out again
// on their own so that the harnesses do not check the station with its own code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace qm7rt::fuzz {

using Bytes = std::vector<uint8_t>;

// Every harness entry point: one input, 0 back (libFuzzer's convention).
int replyPath(const uint8_t* data, size_t size);
int benchRequest(const uint8_t* data, size_t size);

[[noreturn]] inline void fail(const char* what, const char* file, int line) {
    std::fprintf(stderr, "fuzz invariant broken at %s:%d: %s\n", file, line, what);
    std::fflush(stderr);
    std::abort();
}

#define FUZZ_CHECK(cond)                                               \
    do {                                                               \
        if (!(cond)) ::qm7rt::fuzz::fail(#cond, __FILE__, __LINE__);   \
    } while (0)

// The input read front to back; past its end every byte reads 0, so any
// prefix of an input is an input too.
class Input {
public:
    Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool empty() const { return pos_ >= size_; }
    uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint16_t u16() {
        const uint16_t lo = byte();
        return static_cast<uint16_t>(lo | (byte() << 8));
    }
    Bytes bytes(size_t n) {
        const size_t take = n < size_ - pos_ ? n : size_ - pos_;
        Bytes out(data_ + pos_, data_ + pos_ + (pos_ < size_ ? take : 0));
        pos_ += pos_ < size_ ? take : 0;
        return out;
    }
    std::string text(size_t n) {
        const Bytes b = bytes(n);
        return std::string(b.begin(), b.end());
    }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

// Two upper-case hex digits of the exclusive-or of every character of text.
inline std::string xorHex(const std::string& text) {
    unsigned x = 0;
    for (unsigned char c : text) x ^= c;
    static const char* hex = "0123456789ABCDEF";
    return std::string{hex[(x >> 4) & 0xF], hex[x & 0xF]};
}

// "{" payload checksum "}".
inline std::string goodFrame(const std::string& payload) {
    const std::string head = "{" + payload;
    return head + xorHex(head) + "}";
}

// Byte k of a request: code + k + send offset; empty when it cannot be framed.
inline Bytes requestBytes(const std::string& command, unsigned sendOffset) {
    const std::string text = "}" + command + "\x01";
    if (text.size() > 256) return {};
    Bytes out;
    for (size_t k = 0; k < text.size(); ++k) {
        const unsigned code = static_cast<unsigned char>(text[k]);
        if (code > 127 || code + k + sendOffset > 255) return {};
        out.push_back(static_cast<uint8_t>(code + k + sendOffset));
    }
    return out;
}

// Reply byte j = code - (offset + j), wrapping as a byte would.
inline Bytes replyBytes(const std::string& text, unsigned offset) {
    Bytes out;
    for (size_t j = 0; j < text.size(); ++j)
        out.push_back(static_cast<uint8_t>(static_cast<unsigned char>(text[j]) - offset - j));
    return out;
}

// The station's view of reply bytes, one read at a time: when nothing of the
// reply has come yet, a read whose first byte could be a scrambled "{" takes
// its offset from it; otherwise the offset runs on. broken is set when a byte
// has no character or the offset runs away.
struct ReplyDecoder {
    unsigned offset = 0;
    std::string text;
    bool broken = false;

    explicit ReplyDecoder(unsigned tableOffset) : offset(tableOffset) {}
    void read(const Bytes& chunk) {
        if (broken || chunk.empty()) return;
        if (chunk.size() > 256) {
            broken = true;
            return;
        }
        if (text.empty() && chunk[0] >= 114 && chunk[0] <= 123) offset = 123u - chunk[0];
        for (uint8_t b : chunk) {
            if (b + offset > 255) {
                broken = true;
                return;
            }
            text += static_cast<char>(b + offset);
            if (++offset > 255) {
                broken = true;
                return;
            }
        }
    }
    bool ended() const { return !broken && !text.empty() && text.back() == '}'; }
    // For an ended text: whether its checksum holds (over "{" and the payload;
    // a text of four characters or less counts its first character only).
    bool checksumHolds() const {
        const size_t n = text.size();
        if (n < 4) return false;
        return xorHex(text.substr(0, n - 3)) == text.substr(n - 3, 2);
    }
};

}  // namespace qm7rt::fuzz
