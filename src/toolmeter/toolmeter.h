// The tool's own ammeter and voltmeter: reading, collecting, writing and saving
// their two-point calibration, and the two polls. Every answer goes into its
// box as the tool sent it, "Err" included.
#pragma once

#include "station/context.h"

namespace qm7rt {

enum class Meter { Ammeter, Voltmeter };
enum class MeterPoint { ADL, ADH, DSL, DSH };

// 全读: reads the four points and the reading, then starts that meter's poll.
void Command_A_READ_Click(Context& ctx);
void Command_V_READ_Click(Context& ctx);

// Timer_amp: the raw value on the tool-meter page, the reading (three
// decimals) always; Text_AMP follows the reading.
void Timer_amp_Timer(Context& ctx);
// Timer_VOT: the raw voltmeter value, only on the tool-meter page.
void Timer_VOT_Timer(Context& ctx);

// 采集L / 采集H: the raw value becomes the ADL or ADH point (ADL and ADH only).
void collectMeterPoint(Context& ctx, Meter meter, MeterPoint point);
// 写入…: sends the box's text unchanged and shows the tool's answer in it.
void writeMeterPoint(Context& ctx, Meter meter, MeterPoint point);
// 全写/保存: all four writes, then the save, whatever each write answered.
void writeMeterPointsAndSave(Context& ctx, Meter meter);

// The tab of SSTab1 that shows the tool-meter page.
inline constexpr int kToolMeterTab = 0;

}  // namespace qm7rt
