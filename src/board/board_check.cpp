// Before an operation writes, the board on the tool must be the board the
// window's values came from: a board swapped under the station would get the
// previous board's ID, DAC codes and calibration points.
#include "board/board_check.h"

namespace qm7rt {

std::string swappedBoardMessage(const BoardIdentity& window, const BoardIdentity& tool) {
    // Boards that share an ID differ in their DAC codes: then those are shown too.
    const bool withDac = window.id == tool.id;
    return "调试器上的板卡(" + identityText(tool, withDac) + ")不是窗口中数据所属的板卡(" +
           identityText(window, withDac) + ")。请先点击 全部读取更新。本次操作将停止执行。";
}

std::string unreadBoardMessage(const BoardIdentity& tool) {
    return "窗口中还没有读自板卡的数据(调试器上的板卡" + identityText(tool, false) +
           ")。请先点击 全部读取更新。本次操作将停止执行。";
}

Result<void> boardMismatch(BoardAccess& board) {
    const auto onTool = board.readIdentity();
    if (!onTool) return Failure{FailureKind::NoAnswer, kMsgBoardSilent};
    const auto& window = board.image().reference;
    if (!window) return Failure{FailureKind::WrongBoard, unreadBoardMessage(*onTool)};
    if (*window != *onTool) return Failure{FailureKind::WrongBoard, swappedBoardMessage(*window, *onTool)};
    return {};
}

Result<void> unlockChecked(BoardAccess& board, const UnlockForm& form) {
    if (board.unlock(form) != UnlockResult::Done) return Failure{FailureKind::NoAnswer, kMsgBoardSilent};
    return boardMismatch(board);
}

}  // namespace qm7rt
