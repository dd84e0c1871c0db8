// A started station on the in-process bench with the board booted, for
// read-all, write-all and the settings.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "common/station_on_bench.h"

namespace qm7rt::testing {

class StationTest : public ::testing::Test, public StationOnBench {
public:
    StationTest() : StationOnBench(2) {
        bench.clock.advance(500);  // the board has booted
    }

    // Bytes the board keeps across its power cycle (saved copy and working memory).
    void store(int address, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            model().saved()[static_cast<uint8_t>(address + static_cast<int>(i))] = bytes[i];
            model().memory()[static_cast<uint8_t>(address + static_cast<int>(i))] = bytes[i];
        }
    }
    void storeFloat(int address, float v) {
        bench::BoardModel::putF32(model().saved(), static_cast<uint8_t>(address), v);
        bench::BoardModel::putF32(model().memory(), static_cast<uint8_t>(address), v);
    }

    void readAll() { click(f().Command_read_all); }
};

}  // namespace qm7rt::testing
