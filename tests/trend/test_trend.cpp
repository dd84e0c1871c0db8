// The trend's rings, the numbers it reads from the boxes, and its CSV.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "trend/trend.h"

namespace qm7rt::trend {
namespace {

TEST(TrendRing, KeepsTheNewestAndCountsAll) {
    Ring r(3);
    EXPECT_TRUE(r.empty());
    for (uint64_t i = 1; i <= 5; ++i) r.add(i * 100, static_cast<double>(i));
    ASSERT_EQ(r.size(), 3u);
    EXPECT_EQ(r.added(), 5u);
    EXPECT_EQ(r[0].ms, 300u);
    EXPECT_EQ(r[2].value, 5.0);
    EXPECT_EQ(r.back().ms, 500u);
    // The first at or after a moment, across the wrap.
    const std::pair<uint64_t, size_t> cases[] = {{0, 0}, {300, 0}, {301, 1}, {400, 1}, {500, 2}, {501, 3}};
    for (const auto& [ms, index] : cases) EXPECT_EQ(r.firstAtOrAfter(ms), index) << ms;
    r.clear();
    EXPECT_EQ(r.size(), 0u);
    EXPECT_EQ(r.firstAtOrAfter(0), 0u);
}

TEST(TrendRing, HalfAnHourOfTheAmmeterPollFits) {
    EXPECT_GE(kCapacity, kLongestSpanMs / 300 + 1);
}

TEST(TrendValues, TheNumberABoxShows) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const std::pair<const char*, double> cases[] = {
        {"01.500", 1.5}, {"0.361mV", 0.361}, {"-0.5mV", -0.5}, {"20000", 20000}, {"4.000", 4},
        {"+2", 2},       {".5", 0.5},        {"12.", 12},      {"ERR", nan},     {"-------", nan},
        {"", nan},       {"Err", nan},       {"-", nan},       {".", nan},       {"1e5", 1},
    };
    for (const auto& [text, value] : cases) {
        const double got = shownValue(text);
        if (std::isnan(value))
            EXPECT_TRUE(std::isnan(got)) << text;
        else
            EXPECT_DOUBLE_EQ(got, value) << text;
    }
}

TEST(TrendCsv, OneRowPerMomentAndAnEmptyFieldWhereNothingWasRead) {
    Trend t;
    t.setUnit(Quantity::Calibrated, "Mpa");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (uint64_t ms : {1000, 1500, 2000}) {
        t.add(Quantity::Calibrated, ms, ms == 1500 ? nan : ms / 1000.0);
        t.add(Quantity::SignalMv, ms, 0.25);
    }
    t.add(Quantity::CurrentMa, 1700, 12.5);
    t.add(Quantity::CurrentMa, 2500, 13);  // after the range
    const std::string csv =
        trend::csv(t, {Quantity::Calibrated, Quantity::SignalMv, Quantity::CurrentMa}, 1000, 2000,
                   [](uint64_t ms) { return "T" + std::to_string(ms); });
    EXPECT_EQ(csv,
              "t_ms,time,校准值 (Mpa),信号 (mV),输出电流 (mA)\r\n"
              "1000,T1000,1,0.25,\r\n"
              "1500,T1500,,0.25,\r\n"
              "1700,T1700,,,12.5\r\n"
              "2000,T2000,2,0.25,\r\n");
    // A unit typed with a comma is quoted.
    t.setUnit(Quantity::Calibrated, "k\"g,x");
    EXPECT_EQ(trend::csv(t, {Quantity::Calibrated}, 1000, 1000), "t_ms,time,\"校准值 (k\"\"g,x)\"\r\n1000,,1\r\n");
    EXPECT_EQ(trend::csv(t, {Quantity::Normalized}, 0, 5000), "t_ms,time,归一化值\r\n");
}

// Written out in full, as short as reads back the same: never 1e+05.
TEST(TrendCsv, NumbersInFull) {
    const std::pair<double, const char*> cases[] = {{100000, "100000"},      {1e-7, "0.0000001"},
                                                    {-2500000.5, "-2500000.5"}, {0.1, "0.1"},
                                                    {123456789012.0, "123456789012"}};
    for (const auto& [value, text] : cases) {
        Trend t;
        t.add(Quantity::Normalized, 1, value);
        EXPECT_EQ(trend::csv(t, {Quantity::Normalized}, 0, 10), std::string("t_ms,time,归一化值\r\n1,,") + text + "\r\n")
            << value;
    }
}

// More than the gap between two readings starts a run; a failed read (NaN)
// is a reading and keeps it going.
TEST(TrendRuns, AGapLongerThanTheSeriesBreakStartsARun) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Series s;
    s.breakAfterMs = 1000;
    const std::pair<uint64_t, double> samples[] = {{0, 1}, {500, nan}, {1000, 2}, {2000, 3}, {3001, 4}, {243001, 5}};
    for (const auto& [ms, v] : samples) s.ring.add(ms, v);
    std::vector<bool> starts;
    for (size_t i = 0; i < s.ring.size(); ++i) starts.push_back(startsRun(s, i));
    EXPECT_EQ(starts, (std::vector<bool>{true, false, false, false, true, true}));
    // Without a break every reading joins its neighbours.
    s.breakAfterMs = 0;
    for (size_t i = 1; i < s.ring.size(); ++i) EXPECT_FALSE(startsRun(s, i)) << i;
}

}  // namespace
}  // namespace qm7rt::trend
