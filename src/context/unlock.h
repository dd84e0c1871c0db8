// Board access as the window's operations use it: the message panel as status,
// and the unlock sequence with what a failed check does to the window.
#pragma once

#include <functional>

#include "board/board_access.h"
#include "board/board_check.h"
#include "context/context.h"

namespace qm7rt {

inline constexpr const char* kMsgWriteFailed = "写入数据出错了";
inline constexpr const char* kMsgReadFirst = "建议先全部读取数据再操作。";
// The board did not confirm a recompute: its measurement may still use the old values.
inline constexpr const char* kMsgRecomputeFailed =
    "板卡没有确认计算使能，新写入的数据可能还没有生效。请检查板卡接线后重试。";

// A BoardAccess on the context's link, board image and clock that writes its
// status texts into the message panel (a failed read as readFailedText says).
BoardAccess boardAccess(Context& ctx);

// The tool's port is gone (its cable or adapter pulled, the tool switched
// off): the last thing the port did failed because the device is not there.
bool toolPortGone(Context& ctx);
// What the window says then, naming the port and what to do next.
std::string portGoneText(const std::string& port);
// A board read that failed: "读取失败，不能连接变送器！", unless the tool's port
// is gone, which is no fault of the board.
std::string readFailedText(Context& ctx);

// The full unlock sequence of the write operations: "POWER_OFF!", settleMs,
// unlock command, "激活板卡。", 35 ms when pause35, read-back of 00..03, then
// the board's identity (boardMismatch). When the board does not answer that
// read (answer "Err"), or is not the board the window's values belong to,
// shows the message box ("无法读取板卡数据，请检查板卡接线。本次操作将停止执行。"
// or the mismatch), gives Command_dac_jz the ordinary button colour
// (repainted), sets the main progress bar to 0 and returns false: the caller
// undoes its own preparations and stops before its first write.
// afterPowerOff runs right after "POWER_OFF!" (before the settle wait).
bool unlockFull(Context& ctx, int settleMs = 120, bool pause35 = true,
                const std::function<void()>& afterPowerOff = {});

// What the large current display Text_AMP shows while its reading does not
// apply: read-all, write-all and calibration mode put it there.
inline constexpr const char* kAmpPlaceholder = "-------";

// Stops the live readout (Timer_adc); every operation that writes to the board
// does this first.
void stopLiveReadout(Context& ctx);

}  // namespace qm7rt
