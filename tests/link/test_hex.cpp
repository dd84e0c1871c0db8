// The station's hexadecimal digits: addresses and checksums in two upper-case
// digits, data bytes of a board write without a leading zero, and the one
// reader of a write's address.
#include <gtest/gtest.h>

#include "link/hex.h"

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

}  // namespace
}  // namespace qm7rt
