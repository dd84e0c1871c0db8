#include "stability/stability.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qm7rt::stability {
namespace {

// A readout that ticks every 500 ms from t = 10 s, as the live readout does.
struct Tick {
    uint64_t ms;
    double value;
};
std::vector<Tick> ticks(std::initializer_list<double> values, uint64_t startMs = 10000, uint64_t stepMs = 500) {
    std::vector<Tick> out;
    uint64_t t = startMs;
    for (double v : values) {
        out.push_back({t, v});
        t += stepMs;
    }
    return out;
}

std::optional<double> feed(Spread& s, const std::vector<Tick>& ts, double span) {
    for (const Tick& t : ts) s.add(t.ms, t.value);
    return s.percentOfSpan(span, ts.back().ms);
}

struct Case {
    const char* name;
    std::vector<Tick> readout;
    double span;
    std::optional<double> percent;  // expected spread at the last tick
};

class SpreadTable : public ::testing::TestWithParam<Case> {};

TEST_P(SpreadTable, SpreadAtTheLastTick) {
    const Case& c = GetParam();
    Spread s;
    const std::optional<double> got = feed(s, c.readout, c.span);
    ASSERT_EQ(got.has_value(), c.percent.has_value());
    if (got) {
        EXPECT_NEAR(*got, *c.percent, 1e-9);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Readouts, SpreadTable,
    ::testing::Values(
        // Six ticks cover 2.5 s only: nothing is known yet, however steady.
        Case{"ShorterThanTheWindow", ticks({5, 5, 5, 5, 5, 5}), 10, std::nullopt},
        Case{"SteadyForThreeSeconds", ticks({5, 5, 5, 5, 5, 5, 5}), 10, 0.0},
        // 4.99 .. 5.01 over a span of 10: 0.2 % of span.
        Case{"Wobble", ticks({5.0, 5.01, 4.99, 5.0, 5.01, 5.0, 4.995}), 10, 0.2},
        // A step 4 s ago has left the window; only the value after it counts.
        Case{"OldStepForgotten", ticks({1, 1, 9, 9, 9, 9, 9, 9, 9, 9, 9}), 10, 0.0},
        Case{"StepInsideTheWindow", ticks({1, 1, 1, 1, 1, 1, 1, 1, 9}), 10, 80.0},
        // A falling range measures against its size.
        Case{"NegativeSpan", ticks({2, 2, 2, 2, 2, 2, 2.5}), -5, 10.0},
        Case{"ZeroSpan", ticks({2, 2, 2, 2, 2, 2, 2}), 0, std::nullopt},
        // A pause longer than 2 s (readout stopped) starts the history again.
        Case{"GapRestarts", {{10000, 5}, {10500, 5}, {11000, 5}, {11500, 5}, {14000, 5}, {14500, 5}}, 10, std::nullopt},
        Case{"NoReadingRestarts",
             ticks({5, 5, 5, 5, 5, 5, std::numeric_limits<double>::quiet_NaN(), 5, 5, 5, 5, 5, 5}), 10,
             std::nullopt}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

TEST(Spread, StaleWhenTheReadoutStops) {
    Spread s;
    for (const Tick& t : ticks({5, 5, 5, 5, 5, 5, 5})) s.add(t.ms, t.value);
    EXPECT_TRUE(s.percentOfSpan(10, 13000).has_value());
    // No sample for longer than a gap: what was settled is no longer known.
    EXPECT_FALSE(s.percentOfSpan(10, 15001).has_value());
}

TEST(Spread, SettledAtTheBandEdge) {
    Spread s;
    // 0.005 over a span of 10 is exactly 0.05 % of span.
    for (const Tick& t : ticks({5, 5.005, 5, 5.005, 5, 5.005, 5})) s.add(t.ms, t.value);
    EXPECT_TRUE(s.settled(10, kDefaultBandPercent, 13000));
    EXPECT_FALSE(s.settled(10, 0.049, 13000));
    s.clear();
    EXPECT_FALSE(s.settled(10, kDefaultBandPercent, 13000));
}

// What a point taken now keeps as its readings: those of the window only, not
// the one before it that shows the window is covered, nor those after a gap.
TEST(Spread, ValuesOfTheWindow) {
    Spread s;
    for (const Tick& t : ticks({1, 2, 3, 4, 5, 6, 7, 8})) s.add(t.ms, t.value);  // 10000 … 13500 ms
    EXPECT_EQ(s.values(13500), (std::vector<double>{2, 3, 4, 5, 6, 7, 8}));  // 10500 … 13500
    s.add(18500, 9);  // after a gap: a history afresh
    EXPECT_EQ(s.values(18500), std::vector<double>{9});
}

}  // namespace
}  // namespace qm7rt::stability
