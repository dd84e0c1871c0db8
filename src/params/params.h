// Board parameter operations: read-all, write-all and apply hardware
// parameters, and the change rules of the settings controls (hung on the form
// by wireParams).
#pragma once

#include "board/board_access.h"
#include "context/context.h"

namespace qm7rt::params {

inline constexpr const char* kStatusReadingAll = "读取全部数据，请等待。";
inline constexpr const char* kStatusReadAllDone = "数据读取更新完毕。";
inline constexpr const char* kMsgOutOfRange = "数据超范围";

// Command_read_all: power-cycle, unlock, read 00..97 in 4-byte blocks, fill the
// controls in order, lock, open the step frames.
void readAll(Context& ctx);

// The read form of the unlock, then 00..97 into the board image in 4-byte
// blocks, the progress bar following (maximum 150). False, with
// "读取失败，不能连接变送器！" in the message panel, at the first block that fails.
bool readSpan(Context& ctx, BoardAccess& board);

// Fills every parameter's control from the board image in read-all's order,
// the change rules running on the way.
void fillControls(Context& ctx);

// Command_write_all: check every value, unlock (full form), write every
// parameter in order, save. Writes nothing when a value cannot be stored.
void writeAll(Context& ctx);

// Command_yjcs_en: writes the four hardware bytes (08..0B); recompute in
// calibration mode, save otherwise. Once the board has confirmed, the panel
// says what was written and whether it was saved.
void applyHardware(Context& ctx);
// What 应用参数 says once the board has confirmed: the four values it wrote, and whether they were saved.
std::string hardwareApplied(const ParamValues& values, bool saved);

// Command_iulhb: exchanges the output range's low and high end.
void reverseOutput(Context& ctx);

}  // namespace qm7rt::params

namespace qm7rt {

// Hangs read-all, write-all, apply and the settings rules on the form.
void wireParams(Context& ctx);

}  // namespace qm7rt
