// The station's hexadecimal digits: addresses and checksums in two upper-case
// digits, data bytes of a board write without a leading zero, the reader of a
// write's address, and the board's bytes as text.
#include <gtest/gtest.h>

#include "codec/hex.h"

namespace qm7rt {
namespace {

TEST(Hex, Printed) {
    EXPECT_EQ(hex2(0x0C), "0C");
    EXPECT_EQ(hex2(0xF0), "F0");
    EXPECT_EQ(hex2(0), "00");
    EXPECT_EQ(hex2(0x1FE), "FE");  // the low byte only
    EXPECT_EQ(hex::shortByte(0x0C), "C");
    EXPECT_EQ(hex::shortByte(0), "0");
    EXPECT_EQ(hex::shortByte(0x10), "10");
    EXPECT_EQ(hex::shortByte(0xFF), "FF");
}

TEST(Hex, Read) {
    struct Case {
        const char* text;
        std::optional<int> value;
    };
    const Case cases[] = {
        {"0C", 0x0C}, {"c", 0x0C},    {"fE", 0xFE},         {"FFFF", 0xFFFF}, {"0000FFFF", 0xFFFF},
        {"", {}},     {"10000", {}},  {"0x10", {}},         {"-1", {}},       {" 1", {}},
        {"G", {}},    {"1 ", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(hex::parse16(c.text), c.value) << '"' << c.text << '"';
    for (char c = 0; c >= 0 && c < 127; ++c) {
        const bool isDigit = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        EXPECT_EQ(hex::digit(c) >= 0, isDigit) << static_cast<int>(c);
    }
    EXPECT_EQ(hex::digit('7'), 7);
    EXPECT_EQ(hex::digit('b'), 11);
    EXPECT_EQ(hex::digit('F'), 15);
}

// The board's bytes as records keep them, and back.
TEST(Hex, BytesAsText) {
    const std::vector<uint8_t> bytes{0x00, 0x0C, 0xAB, 0xFF};
    EXPECT_EQ(hex::bytesText(bytes, hex::Case::Lower), "000cabff");
    EXPECT_EQ(hex::bytesText(bytes, hex::Case::Upper), "000CABFF");
    EXPECT_EQ(hex::bytesText({}, hex::Case::Lower), "");
    EXPECT_EQ(hex::bytesText(bytes, hex::Case::Lower, ' '), "00 0c ab ff");
    EXPECT_EQ(hex::bytesText({0x7B}, hex::Case::Lower, ' '), "7b");
    EXPECT_EQ(hex::parseBytes("000cabff"), bytes);
    EXPECT_EQ(hex::parseBytes("000CaBfF"), bytes);
    EXPECT_EQ(hex::parseBytes(""), std::vector<uint8_t>{});
    for (const char* bad : {"0", "abc", "0g", " 00", "00 ", "0x00", "-1"})
        EXPECT_EQ(hex::parseBytes(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace qm7rt
