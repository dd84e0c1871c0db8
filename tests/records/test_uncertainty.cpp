// A point's uncertainty budget, against a worked example by hand, and the
// certificate's uncertainty statements as a standard's register takes them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "records/uncertainty.h"

namespace qm7rt::records {
namespace {

// Ten readings around 20 mA whose standard deviation is s exactly.
std::vector<double> readingsWithDeviation(double s) {
    // ±a alternating has a sample deviation of a * sqrt(n / (n - 1)).
    const double a = s / std::sqrt(10.0 / 9.0);
    std::vector<double> r;
    for (int i = 0; i < 10; ++i) r.push_back(20.0 + (i % 2 ? a : -a));
    return r;
}

// 20 mA on a 16 mA span: standard 0.02 % of span (k = 2), ammeter 2 µA (k = 2),
// resolution 0.1 µA, ten readings with s = 0.8 µA, a stability band of 8 µA.
TEST(Budget, TheWorkedExampleByHand) {
    const auto spec = parseUncertainty("0.02%span");
    ASSERT_TRUE(spec);
    BudgetInputs in;
    in.reference = spec->expanded(20.0, 16.0) / spec->k;  // 3.2 µA / 2
    in.meter = 0.002 / 2;
    in.resolution = 0.0001;
    in.readings = readingsWithDeviation(0.0008);
    in.stabilitySpread = 0.008;
    const Budget b = pointBudget(in);
    EXPECT_NEAR(b.reference, 0.0016, 1e-12);
    EXPECT_NEAR(*b.meter, 0.001, 1e-12);
    EXPECT_NEAR(b.resolution, 0.0000288675, 1e-9);
    ASSERT_TRUE(b.repeatability);
    EXPECT_NEAR(*b.repeatability, 0.000252982, 1e-8);
    EXPECT_NEAR(b.stability, 0.00230940, 1e-8);
    EXPECT_NEAR(b.combined, 0.002993, 0.0000005);  // ≈ 2.99 µA
    EXPECT_NEAR(b.expanded, 0.005986, 0.000001);   // ≈ 5.99 µA
    EXPECT_NEAR(b.expanded / 16.0 * 100, 0.0374, 0.0001);  // % of span
}

// Fewer than two readings: no repeatability is invented, the rest still counts.
TEST(Budget, OneReadingLeavesRepeatabilityUnknown) {
    for (const std::vector<double>& readings : {std::vector<double>{}, std::vector<double>{20.0}}) {
        BudgetInputs in;
        in.reference = 0.0016;
        in.readings = readings;
        const Budget b = pointBudget(in);
        EXPECT_FALSE(b.repeatability);
        EXPECT_NEAR(b.combined, 0.0016, 1e-12);
        EXPECT_FALSE(b.meter);  // the reading's budget leaves the ammeter out
    }
}

TEST(Budget, TestUncertaintyRatio) {
    EXPECT_NEAR(*testUncertaintyRatio(0.016, 0.004), 4.0, 1e-12);
    EXPECT_FALSE(testUncertaintyRatio(0.016, 0));
}

TEST(Spec, TheStatementsACertificateMakes) {
    struct Case {
        const char* text;
        double reading, span, fixed;
        const char* unit;
    };
    const Case cases[] = {
        {"0.02%span", 0, 0.02, 0, ""},
        {"0.01%reading+0.005%span", 0.01, 0.005, 0, ""},
        {" 0.01%rdg + 0.005%fs ", 0.01, 0.005, 0, ""},
        {"2uA", 0, 0, 2, "uA"},
        {"0.05kPa+0.01%reading", 0.01, 0, 0.05, "kPa"},
        {"0.1", 0, 0, 0.1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const auto s = parseUncertainty(c.text);
        ASSERT_TRUE(s);
        EXPECT_DOUBLE_EQ(s->percentOfReading, c.reading);
        EXPECT_DOUBLE_EQ(s->percentOfSpan, c.span);
        EXPECT_DOUBLE_EQ(s->fixed, c.fixed);
        EXPECT_EQ(s->fixedUnit, c.unit);
    }
    for (const char* bad : {"", "%span", "abc", "0.02%span+", "1uA+2mA", "1..2%span", "-1uA"}) {
        std::string why;
        EXPECT_FALSE(parseUncertainty(bad, &why)) << bad;
        EXPECT_FALSE(why.empty()) << bad;
    }
}

}  // namespace
}  // namespace qm7rt::records
