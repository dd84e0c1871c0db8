#include "board/board_identity.h"

namespace qm7rt {

BoardIdentity identityOf(const std::array<uint8_t, 256>& m) {
    auto u16 = [&m](int a) {
        return static_cast<uint16_t>((m[static_cast<size_t>(a)] << 8) | m[static_cast<size_t>(a + 1)]);
    };
    BoardIdentity id;
    id.id = static_cast<int32_t>((uint32_t{u16(kIdentityIdAddress)} << 16) | u16(kIdentityIdAddress + 2));
    id.bsl = static_cast<int16_t>(u16(kIdentityDacAddress));
    id.bsh = static_cast<int16_t>(u16(kIdentityDacAddress + 2));
    return id;
}

std::string identityText(const BoardIdentity& id, bool withDac) {
    std::string s = "ID " + std::to_string(id.id);
    if (withDac) s += ", DAC " + std::to_string(id.bsl) + "/" + std::to_string(id.bsh);
    return s;
}

}  // namespace qm7rt
