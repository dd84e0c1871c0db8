/*
 * Pins the Pt100 conversions with exact float comparisons. T_To_R gives 0 outside -200..850.
 * R_To_T clamps to -200 below the lowest resistance and to 850 above the highest. pt100Resistance
 * is the unrounded double form.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "board/numbers.h"
#include "calib/pt100.h"

namespace qm7rt::calib {
namespace {

// The expected values are the exact floats returned, since EXPECT_EQ compares bit for bit.
struct Case {
    double in;
    float out;
};

TEST(Pt100, TemperatureToResistance) {
    // The range ends -200 and 850 still convert, while -200.0001 and 850.1 fall to 0. Both ±0.0001
    // give exactly 100.
    const Case cases[] = {
        {0, 100.0f},        {25, 109.7347f},     {100, 138.5055f},   {-100, 60.2558f},
        {-200, 18.5201f},   {850, 390.4811f},    {-200.0001, 0.0f},  {850.1, 0.0f},
        {-0.0001, 100.0f},  {0.0001, 100.0f},    {-50, 80.3063f},    {150, 157.3251f},
    };
    for (const Case& c : cases) EXPECT_EQ(T_To_R(c.in), c.out) << "t = " << c.in;
}

TEST(Pt100, ResistanceToTemperature) {
    // The value 390.481 lands just under 850, and 400 is clamped to 850.
    const Case cases[] = {
        {100, 0.0f},          {100.01, 0.0256f},     {120.01, 51.592f},   {138.5055, 100.0f},
        {80.3063, -50.0f},    {18.52, -200.0002f},   {390.481, 849.9996f}, {390.4811, 850.0f},
        {400, 850.0f},        {80.01, -50.746f},     {160.01, 157.1963f},  {240.01, 379.5207f},
    };
    for (const Case& c : cases) EXPECT_EQ(R_To_T(c.in), c.out) << "r = " << c.in;
}

TEST(Pt100, BelowTheLowestResistanceAnswersTheRangeEnd) {
    // NaN, zero and negative resistances all answer -200.
    for (double r : {18.5199, 10.0, 0.01, 0.0, -5.0, std::nan("")}) EXPECT_EQ(R_To_T(r), -200.0f) << r;
}

TEST(Pt100, ResultsShowWithoutFixedDecimals) {
    EXPECT_EQ(num::shortestSingle(R_To_T(100.01)), "0.0256");
    EXPECT_EQ(num::shortestSingle(R_To_T(120.01)), "51.592");
    // No fixed decimals: -50 prints without trailing zeros.
    EXPECT_EQ(num::shortestSingle(R_To_T(80.3063)), "-50");
}

TEST(Pt100, RoundTripOverTheRangeStaysWithinTheRounding) {
    // Steps of 37.5 from -200, so the last point checked is 812.5.
    for (double t = -200; t <= 840; t += 37.5) {
        const float back = R_To_T(T_To_R(t));
        EXPECT_NEAR(back, t, 0.002) << t;
    }
}

TEST(Pt100, ResistanceBeforeRoundingKeepsItsDecimals) {
    EXPECT_DOUBLE_EQ(pt100Resistance(100), 100 * (1 + 3.9083e-3 * 100 - 5.775e-7 * 100 * 100));
    // The unrounded form gives 0.0 outside the range as well.
    EXPECT_EQ(pt100Resistance(-250), 0.0);
    EXPECT_EQ(pt100Resistance(851), 0.0);
}

}  // namespace
}  // namespace qm7rt::calib
