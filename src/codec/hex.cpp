/*
 * Converts between bytes or 16-bit numbers and hexadecimal text, writing upper- or lower-case
 * digits from two tables and reading either case through digit.
 */
#include "codec/hex.h"

namespace qm7rt {

namespace {
constexpr const char* kDigits = "0123456789ABCDEF";
constexpr const char* kLowerDigits = "0123456789abcdef";
}  // namespace

std::string hex2(unsigned value) { return std::string{kDigits[(value >> 4) & 0xF], kDigits[value & 0xF]}; }

namespace hex {

std::string shortByte(uint8_t b) { return b < 16 ? std::string(1, kDigits[b]) : hex2(b); }

std::optional<int> parse16(std::string_view text) {
    if (text.empty()) return std::nullopt;
    int v = 0;
    for (char c : text) {
        const int d = digit(c);
        if (d < 0) return std::nullopt;
        v = v * 16 + d;
        // The check after each digit stops at the first digit that passes FFFF, so int never
        // overflows: "10000" fails on its fifth digit.
        if (v > 0xFFFF) return std::nullopt;
    }
    return v;
}

std::string bytesText(const std::vector<uint8_t>& bytes, Case letters, char separator) {
    const char* digits = letters == Case::Upper ? kDigits : kLowerDigits;
    std::string out;
    out.reserve(bytes.size() * 3);
    for (uint8_t b : bytes) {
        // out is empty before the first byte, so the separator only goes between bytes; a zero
        // separator adds none.
        if (separator && !out.empty()) out += separator;
        out += digits[b >> 4];
        out += digits[b & 0xF];
    }
    return out;
}

std::optional<std::vector<uint8_t>> parseBytes(std::string_view text) {
    // Refusing an odd count keeps text[i + 1] within the text.
    if (text.size() % 2) return std::nullopt;
    std::vector<uint8_t> out;
    out.reserve(text.size() / 2);
    for (size_t i = 0; i < text.size(); i += 2) {
        const int hi = digit(text[i]), lo = digit(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi << 4 | lo));
    }
    return out;
}

}  // namespace hex
}  // namespace qm7rt
