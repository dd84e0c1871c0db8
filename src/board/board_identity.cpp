/*
 * Turns a copy of the board's 256-byte memory into the identity that swapped-board checks compare,
 * and writes that identity as message text.
 */
#include "board/board_identity.h"

#include "codec/big_endian.h"

namespace qm7rt {

BoardIdentity identityOf(const std::array<uint8_t, 256>& m) {
    using bigendian::slice;
    BoardIdentity id;
    id.id = static_cast<int32_t>(bigendian::u32(slice<4>(m, kIdentityIdAddress)));
    id.bsl = static_cast<int16_t>(bigendian::u16(slice<2>(m, kIdentityDacAddress)));
    // BSH is taken two bytes after BSL, which the header's static_assert ties to the map's own
    // address for BSH.
    id.bsh = static_cast<int16_t>(bigendian::u16(slice<2>(m, kIdentityDacAddress + 2)));
    return id;
}

std::string identityText(const BoardIdentity& id, bool withDac) {
    std::string s = "ID " + std::to_string(id.id);
    if (withDac) s += ", DAC " + std::to_string(id.bsl) + "/" + std::to_string(id.bsh);
    return s;
}

}  // namespace qm7rt
