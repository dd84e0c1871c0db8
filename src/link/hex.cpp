/*
 * Turns bytes into upper-case hexadecimal text of one or two digits, and reads hexadecimal text
 * back as a number from 0 to 0xFFFF.
 */
#include "link/hex.h"

namespace qm7rt {

namespace {
constexpr const char* kDigits = "0123456789ABCDEF";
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
        // Checked after each digit, so "10000" fails at its fifth.
        if (v > 0xFFFF) return std::nullopt;
    }
    return v;
}

}  // namespace hex
}  // namespace qm7rt
