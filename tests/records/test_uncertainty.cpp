// A point's uncertainty budget, against a worked example by hand, and the
// certificate's uncertainty statements as a standard's register takes them.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "records/grading.h"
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
    const auto stated = parseUncertainty("0.02%span");
    ASSERT_TRUE(stated);
    BudgetInputs in;
    in.reference = stated->expanded(20.0, 16.0) / stated->k;  // 3.2 µA / 2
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

TEST(Statement, TheStatementsACertificateMakes) {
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

// ---- a point's budget from the record's standards, and the decision rules ---------------

// 0 … 1.6 MPa onto 4 … 20 mA; the input's standard 0.02 % of span, the ammeter
// 2 µA, both at k = 2; no readings kept, so U comes from the standards and the
// ammeter's 0.1 µA digit: output 2·√(1.6² + 1² + 0.0289²) µA = 3.7740 µA =
// 0.023588 % of 16 mA, reading 0.02 %.
Record measured(DecisionRule rule, double tolerance) {
    Record r;
    r.unit = "Mpa";
    r.standards = {{StandardUsed::Role::Reference, {"压力控制器", "reference", "BP-1", "C-1", "2026-01-05", "2027-01-05", "0.02%span", 2, 0}, {}},
                   {StandardUsed::Role::Meter, {"调试器电流表", "ammeter", "KW-1", "C-2", "2026-02-01", "2027-02-01", "2uA", 2, 0}, {}}};
    VerificationRun run;
    run.mapping.calFull = run.mapping.outFull = 1.6;
    run.tolerancePercent = tolerance;
    run.rule = rule;
    r.asLeft = run;
    return r;
}

// A point at 50 % whose output reads error % of span high, its reading exact.
Point pointOff(double errorPercent) {
    Point p;
    p.applied = p.reading = 0.8;
    p.currentMa = 12 + errorPercent / 100 * 16;
    return p;
}

TEST(Decision, EachRuleInsideAtAndOutsideItsLimits) {
    constexpr double kUOutput = 0.0235877;  // % of span, as above
    struct Case {
        const char* name;
        DecisionRule rule;
        double tolerance, error;
        Outcome want;
    };
    const Case cases[] = {
        {"simple: well inside", DecisionRule::Simple, 0.1, 0.05, Outcome::Pass},
        {"simple: inside the guard band's room", DecisionRule::Simple, 0.1, 0.09, Outcome::Pass},
        {"simple: on the tolerance", DecisionRule::Simple, 0.1, 0.1, Outcome::Pass},
        {"simple: outside", DecisionRule::Simple, 0.1, 0.1001, Outcome::Fail},
        {"guard band: inside the acceptance limit", DecisionRule::GuardBand, 0.1, 0.0764, Outcome::Pass},
        {"guard band: just past the acceptance limit", DecisionRule::GuardBand, 0.1, 0.1 - kUOutput + 0.0002, Outcome::Conditional},
        {"guard band: below, between the limits", DecisionRule::GuardBand, 0.1, -0.09, Outcome::Conditional},
        {"guard band: on the tolerance", DecisionRule::GuardBand, 0.1, 0.1, Outcome::Conditional},
        {"guard band: outside", DecisionRule::GuardBand, 0.1, 0.11, Outcome::Fail},
        {"simple: U reaches the tolerance", DecisionRule::Simple, 0.02, 0.0, Outcome::Conditional},
        {"guard band: U reaches the tolerance", DecisionRule::GuardBand, 0.02, 0.01, Outcome::Conditional},
        {"U reaches the tolerance, outside it", DecisionRule::Simple, 0.02, 0.03, Outcome::Fail},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Record r = measured(c.rule, c.tolerance);
        const Grade g = grade(*r.asLeft, pointOff(c.error), sourcesOf(r));
        ASSERT_TRUE(g.outputUPercent);
        EXPECT_NEAR(*g.outputUPercent, kUOutput, 1e-6);
        EXPECT_NEAR(*g.readingUPercent, 0.02, 1e-9);
        EXPECT_EQ(g.output, c.want);
        EXPECT_EQ(g.outcome, c.want);
        EXPECT_EQ(g.pass, c.want == Outcome::Pass);
        EXPECT_EQ(g.why.empty(), c.want != Outcome::Conditional);
    }
}

// Without the standards there is no U: simple acceptance grades as before, a
// guard band cannot be applied and says so.
TEST(Decision, WithoutUncertaintyTheGuardBandCannotPass) {
    for (DecisionRule rule : {DecisionRule::Simple, DecisionRule::GuardBand}) {
        Record r = measured(rule, 0.1);
        r.standards.clear();
        const Sources none = sourcesOf(r);
        EXPECT_FALSE(none.referenceProblem.empty());
        const Grade g = grade(*r.asLeft, pointOff(0.01), none);
        EXPECT_FALSE(g.outputBudget);
        EXPECT_FALSE(g.readingBudget);
        EXPECT_EQ(g.outcome, rule == DecisionRule::Simple ? Outcome::Pass : Outcome::Conditional);
        const Grade old = grade(r.asLeft->mapping, 0.1, pointOff(0.01));
        EXPECT_TRUE(old.pass);
    }
}

TEST(Decision, AConditionalPointMakesTheRunConditionalAndAFailWins) {
    Record r = measured(DecisionRule::GuardBand, 0.1);
    r.asLeft->points = {pointOff(0.0), pointOff(0.09)};
    EXPECT_EQ(recordVerdict(r), Verdict::Conditional);
    EXPECT_STREQ(verdictName(Verdict::Conditional), "conditional");
    EXPECT_EQ(verdictFromName("conditional"), Verdict::Conditional);
    r.asLeft->points.push_back(pointOff(0.2));
    EXPECT_EQ(recordVerdict(r), Verdict::Fail);
    r.asLeft->rule = DecisionRule::Simple;
    r.asLeft->points.pop_back();
    EXPECT_EQ(recordVerdict(r), Verdict::Pass);
}

// The readings kept with the point enter the output's budget in mA, the
// board's values the reading's; the input's standard reaches the output
// through the board's mapping (here 2 mA per 0.1 MPa).
TEST(Decision, TheBudgetTakesThePointsReadingsAndTheMapping) {
    Record r = measured(DecisionRule::Simple, 0.1);
    r.asLeft->mapping.outFull = 0.8;  // 0 … 0.8 MPa onto 4 … 20 mA
    r.asLeft->readingResolution = 0.001;
    Point p;
    p.applied = p.reading = 0.4;
    p.currentMa = 12;
    p.samplesMa = {11.9990, 12.0010, 11.9990, 12.0010};
    p.samplesValue = {0.4, 0.4};
    const Grade g = grade(*r.asLeft, p, sourcesOf(r));
    ASSERT_TRUE(g.outputBudget && g.readingBudget);
    // 0.02 % of the 1.6 MPa span is 0.32 kPa (k = 2): 0.16 kPa, times 20 mA/MPa.
    EXPECT_NEAR(g.outputBudget->reference, 0.00016 * 20, 1e-12);
    EXPECT_NEAR(g.readingBudget->reference, 0.00016, 1e-12);
    EXPECT_NEAR(*g.outputBudget->meter, 0.001, 1e-12);
    EXPECT_FALSE(g.readingBudget->meter);
    EXPECT_NEAR(g.outputBudget->resolution, kAmmeterResolutionMa / 2 / std::sqrt(3.0), 1e-12);
    EXPECT_NEAR(g.readingBudget->resolution, 0.001 / 2 / std::sqrt(3.0), 1e-12);
    ASSERT_TRUE(g.outputBudget->repeatability);
    EXPECT_NEAR(*g.outputBudget->repeatability, std::sqrt(0.000001 * 4 / 3) / 2, 1e-12);
    EXPECT_NEAR(g.outputBudget->stability, 0.002 / (2 * std::sqrt(3.0)), 1e-12);
    EXPECT_NEAR(*g.readingBudget->repeatability, 0, 1e-15);
    EXPECT_NEAR(*g.outputRatio, 0.1 / *g.outputUPercent, 1e-12);
}

TEST(Decision, AStandardsFixedTermIsConvertedOrTheBudgetSaysWhyNot) {
    Record r = measured(DecisionRule::Simple, 0.1);
    r.standards[0].standard.uncertainty = "0.32kPa";  // the same 0.02 % of 1.6 MPa
    Sources s = sourcesOf(r);
    ASSERT_TRUE(s.reference) << s.referenceProblem;
    EXPECT_NEAR(*grade(*r.asLeft, pointOff(0), s).readingUPercent, 0.02, 1e-9);
    r.standards[0].standard.uncertainty = "0.1℃";
    s = sourcesOf(r);
    EXPECT_FALSE(s.reference);
    EXPECT_NE(s.referenceProblem.find("℃"), std::string::npos) << s.referenceProblem;
    EXPECT_FALSE(grade(*r.asLeft, pointOff(0), s).outputBudget);
    r.standards[1].standard.resolution = 0.001;
    EXPECT_DOUBLE_EQ(sourcesOf(r).meterResolutionMa, 0.001);
}

}  // namespace
}  // namespace qm7rt::records
