// Which board the window's values belong to. Boards fresh from the factory can
// share an ID; a calibrated board's DAC codes are its own, so the identity is
// both: the ID and the DAC codes of 4 and 20 mA.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "boardmap/board_map.h"

namespace qm7rt {

struct BoardIdentity {
    int32_t id = 0;
    int16_t bsl = 0;
    int16_t bsh = 0;
    bool operator==(const BoardIdentity&) const = default;
};

// Where the board keeps it, most significant byte first; each block fits one
// four-byte board read.
inline constexpr int kIdentityIdAddress = boardmap::address(boardmap::Id::BoardId);  // int32
inline constexpr int kIdentityDacAddress = boardmap::address(boardmap::Id::Bsl);     // int16, BSH right after
static_assert(kIdentityDacAddress + 2 == boardmap::address(boardmap::Id::Bsh));

// The identity in a copy of the board's memory.
BoardIdentity identityOf(const std::array<uint8_t, 256>& memory);

// "ID 12345", and when the IDs alone do not tell two boards apart, their DAC
// codes too: "ID 12345, DAC 3779/18812".
std::string identityText(const BoardIdentity& id, bool withDac);

}  // namespace qm7rt
