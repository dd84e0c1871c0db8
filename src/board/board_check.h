// Before an operation writes, the board on the tool must be the board the
// window's values came from, and the unlock must have reached it.
#pragma once

#include <string>

#include "board/board_access.h"
#include "board/board_identity.h"

namespace qm7rt {

inline constexpr const char* kMsgBoardSilent = "无法读取板卡数据，请检查板卡接线。本次操作将停止执行。";

// The board on the tool is not the one the window's values belong to (the
// message names both); and nothing was ever read from a board.
std::string swappedBoardMessage(const BoardIdentity& window, const BoardIdentity& tool);
std::string unreadBoardMessage(const BoardIdentity& tool);

// After the unlock: reads the identity of the board on the tool (two board
// reads) and compares it with the board the image's values belong to (its
// reference). Done when it is that board; else the failure that stops the
// operation: NoAnswer (kMsgBoardSilent) when the board did not answer,
// WrongBoard (the message names both) when it is another one.
Result<void> boardMismatch(BoardAccess& board);

// The unlock sequence (BoardAccess::unlock), then, when the board answered,
// boardMismatch.
Result<void> unlockChecked(BoardAccess& board, const UnlockForm& form);

}  // namespace qm7rt
