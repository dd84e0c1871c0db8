// The board keeps its numbers most significant byte first; every station-side
// conversion between a number and its bytes goes through here. (The bench
// keeps a codec of its own on purpose: see bench/board_model.h.)
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace qm7rt::bigendian {

constexpr uint16_t u16(const std::array<uint8_t, 2>& b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

constexpr uint32_t u32(const std::array<uint8_t, 4>& b) {
    return (uint32_t{b[0]} << 24) | (uint32_t{b[1]} << 16) | (uint32_t{b[2]} << 8) | uint32_t{b[3]};
}

constexpr std::array<uint8_t, 2> bytes(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }

constexpr std::array<uint8_t, 4> bytes(uint32_t v) {
    return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
            static_cast<uint8_t>(v)};
}

// N bytes of a memory (an array, a vector) from address on, address + N
// within it.
template <size_t N, typename Memory>
constexpr std::array<uint8_t, N> slice(const Memory& memory, size_t address) {
    std::array<uint8_t, N> out{};
    for (size_t i = 0; i < N; ++i) out[i] = memory[address + i];
    return out;
}

// An IEEE-754 single from its four bytes and back.
constexpr float f32(const std::array<uint8_t, 4>& b) { return std::bit_cast<float>(u32(b)); }
constexpr std::array<uint8_t, 4> bytes(float v) { return bytes(std::bit_cast<uint32_t>(v)); }

}  // namespace qm7rt::bigendian
