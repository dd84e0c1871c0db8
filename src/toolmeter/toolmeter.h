// The tool's own ammeter and voltmeter: reading, collecting, writing and saving
// their two-point calibration, and the two polls. Every answer goes into its
// box as the tool sent it, "Err" included.
#pragma once

#include <string_view>

#include "context/context.h"

namespace qm7rt {

enum class Meter { Ammeter, Voltmeter };
enum class MeterPoint { ADL, ADH, DSL, DSH };

// 全读: reads the four points and the reading, then starts that meter's poll.
// When any of the five transactions fails, the four points are doubtful
// (Context::doubtfulMeterPoints) until read again or typed.
void Command_A_READ_Click(Context& ctx);
void Command_V_READ_Click(Context& ctx);
// What 全读 says once it has read a meter: its four points, or which of them the tool did not give.
std::string meterReadText(const form::Form& f, Meter m);

// Timer_amp: the raw value on the tool-meter page, the reading (three
// decimals) always; Text_AMP follows the reading.
void Timer_amp_Timer(Context& ctx);
// Timer_VOT: the raw voltmeter value, only on the tool-meter page.
void Timer_VOT_Timer(Context& ctx);

// 采集L / 采集H: the raw value becomes the ADL or ADH point (ADL and ADH only).
void collectMeterPoint(Context& ctx, Meter meter, MeterPoint point);
// 写入…: the box's number (the number rule; blanks around it dropped) goes to
// the tool unless it would make the meter's line degenerate with the other
// point of its pair; the value stays in its box, the answer goes to the panel.
// Returns the tool's answer; an Invalid failure when nothing was sent.
Result<std::string> writeMeterPoint(Context& ctx, Meter meter, MeterPoint point);
// 全写/保存: the four points checked together before anything is sent, written
// in order up to the first the tool does not answer "OK", then saved.
void writeMeterPointsAndSave(Context& ctx, Meter meter);

// A point read in a sequence (全读, 采集) in which a transaction failed is not
// written back: its box may hold another command's answer or a stale value.
// Reading it again, or typing it, makes it writable again.
inline constexpr const char* kMsgMeterPointsDoubtful =
    "下列数值来自一次通信失败的读取，可能不是调试器所存的值，没有写入调试器：";
inline constexpr const char* kMsgMeterPointsDoubtfulTail = "。请重新读取（全读）或输入数值后再写入。";

// What the tool answers a good write and a good save.
inline constexpr std::string_view kMeterSaved = tool::kMeterSaved;
// A write or a save the tool did not confirm; the point and the answer go between the parts.
inline constexpr const char* kMsgMeterWriteFailed = "写入调试器失败（";
inline constexpr const char* kMsgMeterWriteFailedTail = "），其后的数据没有写入，也没有保存。";
inline constexpr const char* kMsgMeterSaveFailed = "调试器没有确认保存（";
inline constexpr const char* kMsgMeterSaveFailedTail = "），电表校准数据可能没有保存。";

// The tab of SSTab1 that shows the tool-meter page.
inline constexpr int kToolMeterTab = 0;

// Hangs the meter buttons and the two polls on the form.
void wireToolMeter(Context& ctx);

}  // namespace qm7rt
