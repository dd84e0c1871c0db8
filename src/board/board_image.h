// The station's copy of the board's 256-byte parameter memory: writers stage
// bytes here before sending them, readers store what they receive.
#pragma once

#include <array>
#include <cstdint>

namespace qm7rt {

struct BoardImage {
    std::array<uint8_t, 256> bytes{};
    uint8_t& operator[](int address) { return bytes[static_cast<uint8_t>(address)]; }
    uint8_t operator[](int address) const { return bytes[static_cast<uint8_t>(address)]; }
    void clear() { bytes.fill(0); }
};

}  // namespace qm7rt
