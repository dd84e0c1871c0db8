// The live readout of calibration mode: raw ADC, calibrated and normalized
// value twice a second, and the sensor signal in mV and in % of the input span.
#pragma once

#include <optional>
#include <string>

#include "context/context.h"

namespace qm7rt::calib {

struct Signal {
    float mv = 0;         // three decimals, held as a float
    std::string mvText;   // "1.806mV"
    double percent = 0;   // one decimal, as computed (may exceed 100)
    double bar = 0;       // what the bar shows: percent held at 100
    std::string barText;  // "23.1%"
};

// The signal of an ADC value under reference vref (V) and amplifier gain;
// nothing when either is missing (0, not finite) and no span exists.
std::optional<Signal> signalOf(double adc, double vref, double gain);

// Timer_adc tick: the live values 板卡ADC (101), 校准值 (105) and 归一化 (97).
void readoutTick(Context& ctx);

// 板卡ADC changed: Text_mv, ProgressBar_MV and Lable_bfb from the ADC value;
// first fetches 08..0B when the gain or reference list shows nothing.
void signalUpdate(Context& ctx);

}  // namespace qm7rt::calib
