// A started station on the in-process bench for the calibration operations,
// with the board booted: the message boxes forgotten with the rest, and a hook
// after every transaction.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "common/station_on_bench.h"

namespace qm7rt::testing {

class CalibStation : public ::testing::Test, public StationOnBench {
public:
    CalibStation() : StationOnBench(1) {
        station.link.addObserver([this](const Transaction& t) {
            if (afterEach) afterEach(t);
        });
        bench.clock.advance(500);  // the board has booted
    }

    void readAll() {
        ASSERT_TRUE(click(f().Command_read_all));
        ASSERT_EQ(f().status(), "数据读取更新完毕。");
    }
    void calibrationModeOn() {
        ASSERT_TRUE(click(f().Command_jz_en));
        ASSERT_TRUE(f().Timer_adc.running());
    }
    void forget() {
        StationOnBench::forget();
        msgbox.shown.clear();
    }
    // Board values that survive the power cycle of the next operation.
    void storeFloat(int address, float v) {
        bench::BoardModel::putF32(model().saved(), static_cast<uint8_t>(address), v);
        bench::BoardModel::putF32(model().memory(), static_cast<uint8_t>(address), v);
        model().recompute();
    }

    // Runs after every transaction: tests switch faults on at a given step.
    std::function<void(const Transaction&)> afterEach;
};

}  // namespace qm7rt::testing
