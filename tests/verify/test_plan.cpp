// The page's plain rules: the test points typed, the days typed, the values shown.
#include <gtest/gtest.h>

#include <cmath>

#include "verify/plan.h"

namespace qm7rt::verify {
namespace {

// Builds an upward plan from the given percents, each point with its second field false (not on
// the way down), so the expected plans below read as plain lists.
std::vector<PlannedPoint> up(std::initializer_list<double> percents) {
    std::vector<PlannedPoint> out;
    for (double p : percents) out.push_back({p, false});
    return out;
}

TEST(Plan, TestPointsAsTyped) {
    struct Case {
        const char* text;
        bool hysteresis;
        std::optional<std::vector<PlannedPoint>> plan;
    };
    // With hysteresis the plan climbs 0 to 100 and then comes back 75, 50, 25, 0 marked down, so
    // 100 appears once; "100 0" likewise gives 100, 0, then 100 down.
    std::vector<PlannedPoint> downAgain = up({0, 25, 50, 75, 100});
    for (double p : {75, 50, 25, 0}) downAgain.push_back({p, true});
    const Case cases[] = {
        {"0 25 50 75 100", false, up({0, 25, 50, 75, 100})},
        // Down again: the turning point is not taken twice.
        {"0 25 50 75 100", true, downAgain},
        {" 10,  90 ", false, up({10, 90})},
        {"0，50，100", false, up({0, 50, 100})},
        {"100 0", true, std::vector<PlannedPoint>{{100, false}, {0, false}, {100, true}}},
        {"50", true, up({50})},
        {"12.5 87.5", false, up({12.5, 87.5})},
        // The range's ends bound the points; nothing else is a point.
        {"-1 50", false, std::nullopt},
        {"0 100.5", false, std::nullopt},
        {"0 25% 50", false, std::nullopt},
        {"0 x 50", false, std::nullopt},
        {"", false, std::nullopt},
        {" , ", false, std::nullopt},
        {"nan", false, std::nullopt},
    };
    // An empty optional means parsePlan rejected the text; the failure message names both the text
    // and the hysteresis flag, since the same text appears with both.
    for (const Case& c : cases) EXPECT_EQ(parsePlan(c.text, c.hysteresis), c.plan) << c.text << " " << c.hysteresis;
}

TEST(Plan, DaysTypedAndShown) {
    // Days come back as milliseconds, with 1970-01-01 as zero.
    EXPECT_EQ(parseDay("1970-01-01"), 0);
    EXPECT_EQ(parseDay("2024-02-29"), 1709164800000);
    EXPECT_EQ(parseDay("2000-03-01"), 951868800000);
    // Rejected: a leap day in a non-leap year, months 13 and 00, April 31, unpadded fields, no
    // separators, trailing text, empty text and slashes.
    for (const char* bad : {"2023-02-29", "2024-13-01", "2024-00-10", "2024-04-31", "2024-4-1", "20240401",
                            "2024-04-01x", "", "2024/04/01"})
        EXPECT_EQ(parseDay(bad), std::nullopt) << bad;
    // 08:05:59.999 shows as 08:05: the seconds are dropped, not rounded up to the next minute.
    EXPECT_EQ(dayTimeText(1709164800000 + (8 * 60 + 5) * 60000 + 59999), "2024-02-29 08:05");
}

TEST(Plan, ValuesAtTheCalibrationDecimalsAndSignedErrors) {
    // The decimals follow the digits after the point in the pattern; "00000" has none, so 12.5
    // shows as "13". Errors always carry a sign and four decimals, -0.00001 rounds to "+0.0000",
    // and NaN shows a dash.
    EXPECT_EQ(valueText(0.4, "00.000"), "0.400");
    EXPECT_EQ(valueText(1.6, "0.0000"), "1.6000");
    EXPECT_EQ(valueText(12.5, "00000"), "13");
    EXPECT_EQ(valueText(-0.05, "000.00"), "-0.05");
    EXPECT_EQ(errorText(0.0123), "+0.0123");
    EXPECT_EQ(errorText(-0.1), "-0.1000");
    EXPECT_EQ(errorText(-0.00001), "+0.0000");
    EXPECT_EQ(errorText(std::nan("")), "—");
}

}  // namespace
}  // namespace qm7rt::verify
