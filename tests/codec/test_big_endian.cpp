// The station's one big-endian codec.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include "codec/big_endian.h"

namespace qm7rt {
namespace {

using Four = std::array<uint8_t, 4>;
using Two = std::array<uint8_t, 2>;

// Integers go most significant byte first, in both directions. Signed values travel as their
// unsigned bit patterns through casts.
TEST(BigEndian, MostSignificantByteFirst) {
    EXPECT_EQ(bigendian::bytes(uint16_t{0x1234}), (Two{0x12, 0x34}));
    EXPECT_EQ(bigendian::u16({0x12, 0x34}), 0x1234);
    EXPECT_EQ(bigendian::bytes(uint32_t{0x00003039}), (Four{0x00, 0x00, 0x30, 0x39}));  // ID 12345
    EXPECT_EQ(bigendian::u32({0x80, 0x00, 0x00, 0x01}), 0x80000001u);
    // Signed values go through their unsigned patterns.
    EXPECT_EQ(static_cast<int16_t>(bigendian::u16({0xFF, 0xFE})), -2);
    EXPECT_EQ(bigendian::bytes(static_cast<uint32_t>(int32_t{-1})), (Four{0xFF, 0xFF, 0xFF, 0xFF}));
}

// Floats travel by their bit pattern: 1.0f is 3F 80 00 00. All-FF bytes decode to NaN and 7F 80 00
// 00 to infinity. The loop checks that a round trip keeps both value and sign, including -0.0 and
// values near the float limits.
TEST(BigEndian, SinglesByTheirPattern) {
    EXPECT_EQ(bigendian::bytes(1.0f), (Four{0x3F, 0x80, 0x00, 0x00}));
    EXPECT_EQ(bigendian::bytes(-2.5f), (Four{0xC0, 0x20, 0x00, 0x00}));
    EXPECT_EQ(bigendian::f32({0x3F, 0xCC, 0xCC, 0xCD}), 1.6f);
    EXPECT_TRUE(std::isnan(bigendian::f32({0xFF, 0xFF, 0xFF, 0xFF})));  // a blank board's float
    EXPECT_EQ(bigendian::f32({0x7F, 0x80, 0x00, 0x00}), std::numeric_limits<float>::infinity());
    for (float v : {0.0f, -0.0f, 4.0f, 20.0f, 1e-38f, 3.4e38f}) {
        EXPECT_EQ(std::signbit(bigendian::f32(bigendian::bytes(v))), std::signbit(v)) << v;
        EXPECT_EQ(bigendian::f32(bigendian::bytes(v)), v) << v;
    }
}

// slice<N>(m, at) copies N bytes starting at at in memory order, without reordering.
TEST(BigEndian, SliceOfAMemory) {
    std::array<uint8_t, 256> m{};
    m[0x8E] = 0x00;
    m[0x8F] = 0x01;
    m[0x90] = 0x02;
    m[0x91] = 0x03;
    EXPECT_EQ(bigendian::slice<4>(m, 0x8E), (Four{0x00, 0x01, 0x02, 0x03}));
    EXPECT_EQ(bigendian::slice<2>(m, 0x90), (Two{0x02, 0x03}));
}

}  // namespace
}  // namespace qm7rt
