// Hexadecimal digits: upper case for the tool's commands and checksums,
// either case in. The station's one reader and writer of them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm7rt::hex {

// The value of one digit, or -1 for any other character.
constexpr int digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The byte in one digit when it is below 16, else two: 0x0C -> "C", 0x12 -> "12".
std::string shortByte(uint8_t b);

// A whole text of digits up to FFFF; nothing for an empty text, another
// character, or a larger number.
std::optional<int> parse16(std::string_view text);

// Bytes as text, two digits each: the board's bytes as records keep them;
// with a separator between bytes as the trace shows them ("7b 4f 57").
enum class Case { Upper, Lower };
std::string bytesText(const std::vector<uint8_t>& bytes, Case letters, char separator = '\0');
// And back, digits of either case; nothing for an odd count or another character.
std::optional<std::vector<uint8_t>> parseBytes(std::string_view text);

}  // namespace qm7rt::hex

namespace qm7rt {

// Two digits of the low byte: 12 -> "0C".
std::string hex2(unsigned value);

}  // namespace qm7rt
