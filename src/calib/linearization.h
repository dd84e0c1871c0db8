// Linearization: the point count, the standard values laid out over the
// calibration range (on whole Pt100 resistance steps for temperature boards),
// calibration mode and the collect of each point.
#pragma once

#include <array>
#include <string>

#include "boardmap/board_map.h"
#include "context/context.h"

namespace qm7rt::calib {

inline constexpr int kPoints = boardmap::kPoints;
inline constexpr int kCollectPauseMs = 300;

// A collect whose value the board did not take (no answer, or still locked):
// the box keeps what it held.
inline constexpr const char* kMsgCollectFailed =
    "采集值没有写入板卡，本次采集无效。请检查板卡接线，关闭并重新打开校准使能后再采集。";

// The even layout: five values from start in steps of (high - low) / n,
// formatted "0.000". n is the selected index (points - 1), at least 1.
std::array<std::string, kPoints> evenPoints(double start, double low, double high, int n);

// The Pt100 grid over a temperature range whose point 0 is at t0 and point n
// at tn (°C): the resistance step and start, and the five temperatures on
// Rg + i * dR + 0.01 Ω. moved is false when the step rounds to 0 and the
// points stay evenly spaced in °C.
struct TemperatureGrid {
    bool moved = false;
    float rl = 0, rh = 0;  // T_To_R at both ends
    double x = 0;          // (rh - rl) / n
    long long b = 0;       // step in tens of Ω
    long long stepOhm = 0;
    long long startOhm = 0;
    std::array<float, kPoints> points{};
};
TemperatureGrid temperatureGrid(double t0, double tn, int n);

// Tooltip of a standard value on a temperature board: its Pt100 resistance,
// "##0.0000" ("0.0000" outside -200 ... 850 °C).
std::string resistanceTip(double t);

// 采集点数 chosen and Command_jfd: at least two points, rows enabled up
// to the count, standard values laid out again.
void pointCountChange(Context& ctx);
// 校准零位 / 校准满度 changed: standard values laid out again, the output range
// follows the calibration range.
void rangeChange(Context& ctx);
// Mouse over standard value i.
void standardValueTip(Context& ctx, int i);

bool calibrationModeOn(const Context& ctx);
// Command_jz_en: on when the readout is stopped, off when it runs.
void toggleCalibrationMode(Context& ctx);
// Command_cj(i).
void collectPoint(Context& ctx, int i);

}  // namespace qm7rt::calib
