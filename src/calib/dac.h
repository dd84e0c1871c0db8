// The board's fundamental output-current calibration: two probe codes, the
// tool's ammeter, a straight line, BSL and BSH written twice and saved; and the
// two output views that drive the output at a stored code.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "context/context.h"

namespace qm7rt::calib {

inline constexpr int kProbeCodeLow = 5000;
inline constexpr int kProbeCodeHigh = 19000;
inline constexpr int kSettleLowMs = 1800;
inline constexpr int kSettleHighMs = 2000;

inline constexpr const char* kStatusDacReading = "读取数据。";
inline constexpr const char* kStatusDacLow = "写入零位DAC值。";
inline constexpr const char* kStatusDacHigh = "写入满度DAC值。";
inline constexpr const char* kStatusDacCompute = "计算校准值。";
inline constexpr const char* kStatusDacDone = "当前板卡DAC基准电流校准成功。";

// A fit that cannot give codes stops the calibration before anything is
// written, with one of these.
inline constexpr const char* kMsgAmmeterFailed = "电流表读数失败，无法计算DAC校准值。本次操作将停止执行。";
// A probe code the board did not take: the reading after it would belong to
// another code and the line through it would be saved as the calibration.
inline constexpr const char* kMsgProbeWriteFailed = "写入DAC值失败，无法计算DAC校准值。本次操作将停止执行。";
inline constexpr const char* kMsgNoSlope =
    "两次电流读数相同，无法计算DAC校准值。请检查板卡电流输出接线。本次操作将停止执行。";
inline constexpr const char* kMsgCodeOutOfRange =
    "计算出的DAC值超出范围(-32768~32767)，无法写入。请检查板卡电流输出接线。本次操作将停止执行。";
// The slope is shown between these two parts, with the band it must lie in.
inline constexpr const char* kMsgSlopeHead = "电流斜率异常（";
inline constexpr const char* kMsgSlopeTail =
    "），无法计算DAC校准值。请检查板卡电流输出接线（是否接反、断开）。本次操作将停止执行。";
// A code write the board did not take: no save went out, the board keeps its old codes.
inline constexpr const char* kMsgCodesNotWritten =
    "DAC校准值没有写入板卡，本次校准无效，板卡仍保留原来的校准值。请检查板卡接线后重新校准。";
// The save went out but the board did not confirm it.
inline constexpr const char* kMsgCodesSaveUnconfirmed =
    "板卡没有确认保存DAC校准值，本次校准可能没有保存。请检查板卡接线后重新校准。";
inline constexpr const char* kStatusDacFailed = "DAC校准没有完成。";

// The board's own DAC line rises about 0.0010643 mA a code. A fitted slope
// that is not positive (output wires reversed, readings swapped) or far from
// it (an open loop reads about the same current twice) is a wiring fault, not
// a calibration. Real boards differ from the nominal line by a few per cent
// (DAC reference and output resistor tolerances); a factor of 2 either way
// passes every one of them and still catches those faults.
inline constexpr double kNominalSlopeMaPerCode = 0.0010643;
inline constexpr double kSlopeBandFactor = 2.0;

// Low target 3..20 mA, high target 3..21 mA: the targets' limits in the board map.
bool dacTargetsAccepted(double low, double high);

struct DacFit {
    enum class Fault { None, ReadingFailed, NoSlope, SlopeImplausible, OutOfRange };
    Fault fault = Fault::None;
    double k = 0;   // mA per code
    double i0 = 0;  // mA at code 0
    int64_t codeLow = 0;
    int64_t codeHigh = 0;
};

// The line through the two ammeter readings (texts as shown, "0.000") taken
// at the two probe codes, and the codes of the targets, halves rounded up.
// A reading that holds no number, equal readings, a slope outside the band
// around the nominal line and a code beyond a signed 16-bit value are faults.
DacFit fitDac(std::string_view reading1, std::string_view reading2, double low, double high);

// FE and FF for a code: the low 16 bits of the value rounded to a whole
// number (halves to even), most significant byte first.
std::array<uint8_t, 2> dacRegisterBytes(double code);

// The message for a fit's fault.
std::string dacFitMessage(const DacFit& fit);

// Command_dac_jz.
void dacCalibrate(Context& ctx);
// Command_adacl (high = false) and Command_adach (high = true).
void dacOutputView(Context& ctx, bool high);

}  // namespace qm7rt::calib
