// What the tests count, taken from the board map rather than written down: a
// parameter added to the map moves these with it.
#pragma once

#include <cstddef>

#include "boardmap/board_map.h"

namespace qm7rt::testing {

// Write-all writes each of these once, between its unlock and its save.
inline constexpr size_t kWrittenParameters = [] {
    size_t n = 0;
    for (const boardmap::Entry& e : boardmap::kMap) n += e.written ? 1 : 0;
    return n;
}();

// Read-all reads 00 to 97 in blocks of four.
inline constexpr size_t kReadBlocks = boardmap::kReadSpan / 4;
// A whole read: the power cycle, the unlock, the blocks, the lock.
inline constexpr size_t kReadAllTransactions = 2 + kReadBlocks + 1;

}  // namespace qm7rt::testing
