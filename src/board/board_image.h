// The station's copy of the board's 256-byte parameter memory: writers stage
// bytes here before sending them, readers store what they receive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "board/board_identity.h"

namespace qm7rt {

struct BoardImage {
    std::array<uint8_t, 256> bytes{};
    // The board the window's values belong to: the one last read whole, or
    // last saved to. Operations that write check the board on the tool against
    // it first. Nothing before the first read-all.
    std::optional<BoardIdentity> reference;

    uint8_t& operator[](int address) { return bytes[static_cast<uint8_t>(address)]; }
    uint8_t operator[](int address) const { return bytes[static_cast<uint8_t>(address)]; }
    // N bytes from address on; like one byte, an address past FF wraps onto 00.
    template <size_t N>
    std::array<uint8_t, N> get(int address) const {
        std::array<uint8_t, N> out{};
        for (size_t i = 0; i < N; ++i) out[i] = (*this)[address + static_cast<int>(i)];
        return out;
    }
    template <size_t N>
    void put(int address, const std::array<uint8_t, N>& in) {
        for (size_t i = 0; i < N; ++i) (*this)[address + static_cast<int>(i)] = in[i];
    }
    void clear() {
        bytes.fill(0);
        reference.reset();
    }
};

}  // namespace qm7rt
