#include "records/grading.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <functional>
#include <optional>

#include "bench/board_model.h"

namespace qm7rt::records {
namespace {

// 0 … 1.6 MPa onto 4 … 20 mA, no limiting: the factory board.
Mapping factory() {
    Mapping m;
    m.calZero = 0;
    m.calFull = 1.6;
    m.outZero = 0;
    m.outFull = 1.6;
    return m;
}
Mapping reversed() {
    Mapping m = factory();
    std::swap(m.outZero, m.outFull);
    return m;
}
Mapping targets(double low, double high) {
    Mapping m = factory();
    m.targetLowMa = low;
    m.targetHighMa = high;
    return m;
}
// The output range narrower than the calibration range, so its ends run past the targets.
Mapping narrow(bool limitOn, double lowMa = 3.8, double highMa = 20.5) {
    Mapping m = factory();
    m.outZero = 0.2;
    m.outFull = 1.4;
    m.limitOn = limitOn;
    m.limitLowMa = lowMa;
    m.limitHighMa = highMa;
    return m;
}

struct Case {
    const char* name;
    Mapping mapping;
    double tolerance;
    double applied, reading, currentMa;
    double expectedMa, outputError, readingError;  // NaN: no number
    bool outputPass, readingPass;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class GradeTable : public ::testing::TestWithParam<Case> {};

void expectSame(double got, double want, const char* what) {
    if (std::isnan(want))
        EXPECT_TRUE(std::isnan(got)) << what << " = " << got;
    else
        EXPECT_NEAR(got, want, 1e-9) << what;
}

TEST_P(GradeTable, ErrorsAndVerdicts) {
    const Case& c = GetParam();
    Point p;
    p.applied = c.applied;
    p.reading = c.reading;
    p.currentMa = c.currentMa;
    const Grade g = grade(c.mapping, c.tolerance, p);
    expectSame(g.expectedMa, c.expectedMa, "expected current");
    expectSame(g.outputErrorPercent, c.outputError, "output error");
    expectSame(g.readingErrorPercent, c.readingError, "reading error");
    EXPECT_EQ(g.outputPass, c.outputPass);
    EXPECT_EQ(g.readingPass, c.readingPass);
    EXPECT_EQ(g.pass, c.outputPass && c.readingPass);
}

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Points, GradeTable,
    ::testing::Values(
        Case{"MidScale", factory(), 0.1, 0.8, 0.8, 12.0, 12.0, 0, 0, true, true},
        // Reads high on both sides: positive errors.
        Case{"ReadsHigh", factory(), 0.1, 0.8, 0.8008, 12.008, 12.0, 0.05, 0.05, true, true},
        Case{"ReadsLow", factory(), 0.1, 0.4, 0.3992, 7.992, 8.0, -0.05, -0.05, true, true},
        // Reversed: the output falls as the input rises.
        Case{"ReversedZero", reversed(), 0.1, 0.0, 0.0, 20.0, 20.0, 0, 0, true, true},
        Case{"ReversedFull", reversed(), 0.1, 1.6, 1.6, 4.008, 4.0, 0.05, 0, true, true},
        Case{"ReversedQuarter", reversed(), 0.1, 0.4, 0.4, 16.032, 16.0, 0.2, 0, false, true},
        // Targets other than 4/20 mA: the span is theirs.
        Case{"ZeroToTen", targets(0, 10), 0.1, 0.4, 0.4, 2.51, 2.5, 0.1, 0, true, true},
        Case{"ZeroToTenOver", targets(0, 10), 0.1, 0.4, 0.4, 2.511, 2.5, 0.11, 0, false, true},
        Case{"TwelveToTwenty", targets(12, 20), 0.1, 0.8, 0.8, 15.996, 16.0, -0.05, 0, true, true},
        // 电流L above 电流H: a falling output; the span counts unsigned, the sign stays "reads high".
        Case{"TargetsSwapped", targets(20, 4), 0.1, 1.6, 1.6, 4.016, 4.0, 0.1, 0, true, true},
        // Limiting clips where the mapping runs past it; off, the mapping runs on.
        Case{"LimitLowClips", narrow(true), 0.1, 0.0, 0.0, 3.8, 3.8, 0, 0, true, true},
        Case{"LimitHighClips", narrow(true), 0.1, 1.6, 1.6, 20.5, 20.5, 0, 0, true, true},
        Case{"LimitInside", narrow(true), 0.1, 0.8, 0.8, 12.0, 12.0, 0, 0, true, true},
        Case{"LimitOffRunsOn", narrow(false), 0.1, 0.0, 0.0, 3.8, 4.0 - 0.2 / 1.2 * 16, (3.8 - (4.0 - 0.2 / 1.2 * 16)) / 16 * 100, 0, false, true},
        // Limits entered high first: the band between them still holds.
        Case{"LimitsSwapped", narrow(true, 20.5, 3.8), 0.1, 0.0, 0.0, 3.8, 3.8, 0, 0, true, true},
        // The edge of the tolerance passes, the next step beyond it fails,
        // although 20.016 − 20 is not 0.016 in binary.
        Case{"OutputOnTheEdge", factory(), 0.1, 1.6, 1.6, 20.016, 20.0, 0.1, 0, true, true},
        Case{"OutputOnTheLowEdge", factory(), 0.1, 0.0, 0.0, 3.984, 4.0, -0.1, 0, true, true},
        Case{"OutputJustBeyond", factory(), 0.1, 1.6, 1.6, 20.0161, 20.0, 0.100625, 0, false, true},
        Case{"ReadingOnTheEdge", factory(), 0.1, 1.6, 1.6016, 20.0, 20.0, 0, 0.1, true, true},
        Case{"ReadingJustBeyond", factory(), 0.1, 1.6, 1.60161, 20.0, 20.0, 0, 0.100625, true, false},
        Case{"WiderTolerance", factory(), 0.25, 1.6, 1.604, 20.04, 20.0, 0.25, 0.25, true, true},
        // No span, no grade.
        Case{"NoOutputRange", [] { Mapping m = factory(); m.outFull = 0; return m; }(), 0.1, 0.8, 0.8, 12.0, kNaN, kNaN, 0, false, true},
        Case{"NoCurrentSpan", targets(4, 4), 0.1, 0.8, 0.8, 4.0, 4.0, kNaN, 0, false, true},
        Case{"NoCalibrationSpan", [] { Mapping m = factory(); m.calFull = 0; return m; }(), 0.1, 0.8, 0.8, 12.0, 12.0, 0, kNaN, true, false},
        // A tolerance that is no tolerance grades nothing as passed.
        Case{"ZeroTolerance", factory(), 0.0, 0.8, 0.8, 12.0, 12.0, 0, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Tolerance, EdgeAtTheResolution) {
    EXPECT_TRUE(withinTolerance(0.1, 0.1));
    EXPECT_TRUE(withinTolerance(-0.1, 0.1));
    EXPECT_TRUE(withinTolerance(0.10004, 0.1));
    EXPECT_FALSE(withinTolerance(0.10006, 0.1));
    EXPECT_FALSE(withinTolerance(-0.1001, 0.1));
    EXPECT_FALSE(withinTolerance(std::numeric_limits<double>::infinity(), 0.1));
    EXPECT_FALSE(withinTolerance(0.0, -0.1));
    EXPECT_FALSE(withinTolerance(0.0, kNaN));
}

Point at(double applied, double reading, double currentMa) {
    Point p;
    p.applied = applied;
    p.reading = reading;
    p.currentMa = currentMa;
    return p;
}

TEST(Verdicts, RunAndRecord) {
    VerificationRun good{factory(), 0.1, {at(0, 0, 4), at(1.6, 1.6, 20)}, 0, 0};
    VerificationRun bad = good;
    bad.points.push_back(at(0.8, 0.8, 12.5));
    VerificationRun empty{factory(), 0.1, {}, 0, 0};
    EXPECT_EQ(runVerdict(good), Verdict::Pass);
    EXPECT_EQ(runVerdict(bad), Verdict::Fail);
    EXPECT_EQ(runVerdict(empty), Verdict::None);

    Record r;
    EXPECT_EQ(recordVerdict(r), Verdict::None);
    r.asFound = bad;
    EXPECT_EQ(recordVerdict(r), Verdict::Fail);
    // Adjusted and verified again: the board leaves good.
    r.asLeft = good;
    EXPECT_EQ(recordVerdict(r), Verdict::Pass);
    // An as-left run without points leaves the as-found verdict standing.
    r.asLeft = empty;
    EXPECT_EQ(recordVerdict(r), Verdict::Fail);
}

// Written after its as-left run, the board is no longer the one verified,
// whatever that run found; a new as-left run (the flag cleared) vouches again.
TEST(Verdicts, WrittenAfterTheAsLeftRunTheRecordSaysSo) {
    const VerificationRun good{factory(), 0.1, {at(0, 0, 4), at(1.6, 1.6, 20)}, 0, 0};
    VerificationRun bad = good;
    bad.points.push_back(at(0.8, 0.8, 12.5));
    struct Case {
        std::optional<VerificationRun> asFound, asLeft;
        bool changed;
        Verdict expected;
    } cases[] = {
        {bad, good, false, Verdict::Pass},
        {bad, good, true, Verdict::Changed},
        {good, bad, true, Verdict::Changed},
        // Only found: the as-found run grades the board as it came, written or not.
        {bad, std::nullopt, true, Verdict::Fail},
    };
    for (const Case& c : cases) {
        Record r;
        r.asFound = c.asFound;
        r.asLeft = c.asLeft;
        r.changedAfterVerification = c.changed;
        EXPECT_EQ(recordVerdict(r), c.expected) << "changed " << c.changed;
    }
    EXPECT_STREQ(verdictText(Verdict::Changed), "检验后已改动");
    EXPECT_EQ(verdictFromName(verdictName(Verdict::Changed)), Verdict::Changed);
}

TEST(Plan, PointsAcrossTheCalibrationRange) {
    EXPECT_EQ(defaultPlan(), (std::vector<double>{0, 25, 50, 75, 100}));
    EXPECT_EQ(defaultPlan(true), (std::vector<double>{0, 25, 50, 75, 100, 75, 50, 25, 0}));
    Mapping m = factory();
    m.calZero = -20;
    m.calFull = 80;
    EXPECT_DOUBLE_EQ(appliedFor(m, 25), 5);
    std::swap(m.calZero, m.calFull);
    EXPECT_DOUBLE_EQ(appliedFor(m, 25), 55);
}

// The simulated board is an independent model of the firmware: the mapping
// read from its bytes must predict the current it drives, to one DAC step.
class AgainstTheBenchBoard : public ::testing::Test {
protected:
    bench::BoardModel board{bench::BoardModel::Preset::Factory};
    void putF32(uint8_t a, float v) {
        const auto bits = std::bit_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) board.memory()[a + i] = uint8_t(bits >> (24 - 8 * i));
    }
    void putI16(uint8_t a, int v) {
        board.memory()[a] = uint8_t(uint16_t(v) >> 8);
        board.memory()[a + 1] = uint8_t(v);
    }
    void expectOutputsAgree() {
        board.recompute();
        const std::vector<uint8_t> bytes(board.memory().begin(), board.memory().begin() + kBoardBytes);
        const auto m = mappingFromBytes(bytes);
        ASSERT_TRUE(m);
        for (double input : {-0.1, 0.0, 0.3, 0.8, 1.2, 1.6, 1.75}) {
            board.setSensorInput(input);
            const double reading = board.measure().calibrated;
            EXPECT_NEAR(expectedCurrentMa(*m, reading), board.outputCurrentMa(), 0.0011) << "input " << input;
        }
    }
};

TEST_F(AgainstTheBenchBoard, FactoryBytes) {
    const std::vector<uint8_t> bytes(board.memory().begin(), board.memory().begin() + kBoardBytes);
    const auto m = mappingFromBytes(bytes);
    ASSERT_TRUE(m);
    EXPECT_FLOAT_EQ(m->calFull, 1.6f);
    EXPECT_DOUBLE_EQ(m->targetLowMa, 4.0);
    EXPECT_DOUBLE_EQ(m->targetHighMa, 20.0);
    EXPECT_DOUBLE_EQ(m->limitLowMa, 3.8);
    EXPECT_DOUBLE_EQ(m->limitHighMa, 20.5);
    EXPECT_EQ(boardIdFromBytes(bytes), 12345);
    EXPECT_FALSE(mappingFromBytes(std::vector<uint8_t>(kBoardBytes - 1)));
    expectOutputsAgree();
}

TEST_F(AgainstTheBenchBoard, ReversedWithLimits) {
    putF32(0x49, 1.4f);
    putF32(0x4D, 0.2f);
    board.memory()[0x82] = 1;
    expectOutputsAgree();
}

// Targets go with the DAC codes fitted for them, as the DAC calibration stores both.
TEST_F(AgainstTheBenchBoard, OtherTargets) {
    putI16(0x94, 2000);
    putI16(0x96, 12000);
    putI16(0x0C, int(std::lround((2.0 - board.dacZero()) / board.dacSlope())));
    putI16(0x0E, int(std::lround((12.0 - board.dacZero()) / board.dacSlope())));
    expectOutputsAgree();
}

// What a record lists as changed: each parameter by its label, old → new as
// people read it (lists as their items, mA to the µA, the calibration unit),
// never the values the board measures as it runs; bytes no parameter names by
// their address.
TEST_F(AgainstTheBenchBoard, ParameterChangesByLabel) {
    const std::vector<uint8_t> before(board.memory().begin(), board.memory().begin() + kBoardBytes);
    struct Case {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> change;
        std::vector<ParameterChange> expected;
    } cases[] = {
        {"new ID", [](auto& b) { b[0x8E] = 0, b[0x8F] = 0, b[0x90] = 0x4E, b[0x91] = 0x21; },
         {{"ID", "12345", "20001"}}},
        {"range", [](auto& b) { b[0x1D] = 0x40, b[0x1E] = 0x20, b[0x1F] = 0, b[0x20] = 0; },
         {{"校准满度", "1.6 Mpa", "2.5 Mpa"}}},
        {"a list", [](auto& b) { b[0x82] = 1; }, {{"限幅使能", "关闭", "打开"}}},
        {"mA", [](auto& b) { b[0x94] = 0x0F, b[0x95] = 0x3C; }, {{"电流L", "4.000 mA", "3.900 mA"}}},
        {"a pattern", [](auto& b) { b[0x71] = 0x3F, b[0x72] = 0x9E, b[0x73] = 0x06, b[0x74] = 0x10; },
         {{"增益系数", "1.0000", "1.2346"}}},
        {"measured values only", [](auto& b) { b[0x61] ^= 0x40, b[0x69] ^= 0x01; }, {}},
        {"a byte no parameter names", [](auto& b) { b[0x10] = 0xAB; }, {{"字节 10", "00", "AB"}}},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> after = before;
        c.change(after);
        EXPECT_EQ(parameterChanges(before, after), c.expected) << c.what;
    }
    EXPECT_TRUE(parameterChanges(before, {}).empty());
}

TEST(Uuid, VersionFourAndDistinct) {
    const std::string a = makeUuid(), b = makeUuid();
    ASSERT_EQ(a.size(), 36u);
    EXPECT_EQ(a[14], '4');
    EXPECT_NE(std::string("89ab").find(a[19]), std::string::npos);
    EXPECT_NE(a, b);
}

}  // namespace
}  // namespace qm7rt::records
