// The station's copy of the board's 256-byte parameter memory: writers stage
// bytes here before sending them, readers store what they receive.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "board/board_identity.h"
#include "boardmap/board_map.h"

namespace qm7rt {

struct BoardImage {
    std::array<uint8_t, 256> bytes{};
    // The board the window's values belong to: the one last read whole, or
    // last saved to. Operations that write check the board on the tool against
    // it first. Nothing before the first read-all.
    std::optional<BoardIdentity> reference;
    // The board as last read whole (00 to 97), apart from the bytes above:
    // operations stage their writes there, so a failed write changes them but
    // never this. Read-all and a read-back set it; a saved write updates what
    // it saved. Nothing before the first read-all.
    std::optional<std::array<uint8_t, boardmap::kReadSpan>> lastRead;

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
    // The board saved count bytes from address on as staged here: the board
    // as last read holds them now.
    void keepSaved(int address, int count) {
        if (!lastRead) return;
        for (int a = address; a < address + count && a < boardmap::kReadSpan; ++a)
            (*lastRead)[static_cast<size_t>(a)] = bytes[static_cast<uint8_t>(a)];
    }
    void clear() {
        bytes.fill(0);
        reference.reset();
        lastRead.reset();
    }
};

}  // namespace qm7rt
