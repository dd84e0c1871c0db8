// The computations behind the calibration operations, on their own.
#include <gtest/gtest.h>

#include <utility>

#include "calib/dac.h"
#include "calib/linearization.h"
#include "calib/readout.h"

namespace qm7rt::calib {
namespace {

// fitDac fits I = k·code + I0 through two readings taken at codes 5000 and 19000, then rounds the
// codes of the targets. Here k = (20.2 − 5.3) / 14000 = 0.00106428 and I0 = 5.3 − 5000·k =
// −0.02143. The 4 mA target then gives (4 + 0.02143) / k ≈ 3778.55, which rounds to 3779.
TEST(DacFit, CodesOfTheTargets) {
    struct Case {
        const char* i1;
        const char* i2;
        int64_t low, high;
    } cases[] = {
        {"5.300", "20.200", 3779, 18812},
        {"3.985", "19.004", 5014, 19928},
    };
    for (const auto& c : cases) {
        const DacFit fit = fitDac(c.i1, c.i2, 4, 20);
        ASSERT_EQ(fit.fault, DacFit::Fault::None) << c.i1;
        EXPECT_EQ(fit.codeLow, c.low) << c.i1;
        EXPECT_EQ(fit.codeHigh, c.high) << c.i1;
    }
    const DacFit fit = fitDac("5.300", "20.200", 4, 20);
    EXPECT_NEAR(fit.k, 0.00106428, 1e-8);
    EXPECT_NEAR(fit.i0, -0.02143, 1e-5);
}

TEST(DacFit, HalvesRoundUpAlsoBelowZero) {
    // Readings 0 and 13.671875 mA give k = 1/1024 mA per code and I0 =
    // -4.8828125 mA, both exact in binary, so the codes below are exact halves.
    const double i0 = -4.8828125, k = 1.0 / 1024;
    struct Case {
        double half;
        int64_t code;
    } cases[] = {{2.5, 3}, {0.5, 1}, {-0.5, 0}, {-1.5, -1}, {-2.5, -2}};
    for (const auto& c : cases) {
        // The low target is placed exactly c.half codes above I0 on this line. The expected codes
        // show every half rounding toward the larger integer: −0.5 gives 0 and −2.5 gives −2.
        const DacFit fit = fitDac("0.000", "13.671875", i0 + c.half * k, 20);
        ASSERT_EQ(fit.fault, DacFit::Fault::None);
        EXPECT_EQ(fit.codeLow, c.code) << c.half;
    }
}

// Each case must fail before any code is produced: a reading that is not one whole number, equal
// readings, a slope outside the plausible band, or a target no code can reach.
TEST(DacFit, FaultsThatStopBeforeWriting) {
    struct Case {
        const char* i1;
        const char* i2;
        double low, high;
        DacFit::Fault fault;
    } cases[] = {
        {"Err", "20.200", 4, 20, DacFit::Fault::ReadingFailed},
        {"5.300", "Err", 4, 20, DacFit::Fault::ReadingFailed},
        {"Err", "Err", 4, 20, DacFit::Fault::ReadingFailed},
        {"", "20.200", 4, 20, DacFit::Fault::ReadingFailed},
        // A reading is one number or none; its prefix is no reading.
        {"5.300abc", "20.200", 4, 20, DacFit::Fault::ReadingFailed},
        {"7.000", "7.000", 4, 20, DacFit::Fault::NoSlope},
        {"0.000", "0.000", 4, 20, DacFit::Fault::NoSlope},
        // Reversed wiring or swapped readings: the line falls.
        {"20.200", "5.300", 4, 20, DacFit::Fault::SlopeImplausible},
        // An open loop: 0.001 mA over 14000 codes.
        {"5.000", "5.001", 4, 20, DacFit::Fault::SlopeImplausible},
        {"0.000", "0.001", 4, 20, DacFit::Fault::SlopeImplausible},
        // Half and twice the board's 0.0010643 mA a code are the band's ends.
        {"5.000", "12.400", 4, 20, DacFit::Fault::SlopeImplausible},
        {"1.000", "31.000", 4, 20, DacFit::Fault::SlopeImplausible},
        // On the board's slope, but 55 mA at code 0: the low target lies below any code.
        {"60.000", "74.900", 4, 20, DacFit::Fault::OutOfRange},
    };
    // The band's ends in the cases: 7.4 / 14000 = 0.000529 lies just below half the nominal slope,
    // and 30 / 14000 = 0.00214 just above twice it.
    for (const auto& c : cases) EXPECT_EQ(fitDac(c.i1, c.i2, c.low, c.high).fault, c.fault) << c.i1 << " " << c.i2;
}

// 8.94 / 14000 = 0.000639 is 0.6 times the nominal 0.0010643 mA per code, and it is accepted.
TEST(DacFit, SlopesInsideTheBandAreCalibrations) {
    // 0.6 and 2.0 times the nominal slope, and a board 10 % off it.
    for (const auto& [i1, i2] : {std::pair{"3.000", "11.940"}, std::pair{"5.000", "34.700"},
                                 std::pair{"5.800", "22.200"}})
        EXPECT_EQ(fitDac(i1, i2, 4, 20).fault, DacFit::Fault::None) << i1 << " " << i2;
    // With the readings swapped the fitted slope is −14.9 / 14000, and the message must state it,
    // so the technician sees the line falls.
    const DacFit reversed = fitDac("20.200", "5.300", 4, 20);
    EXPECT_NE(dacFitMessage(reversed).find("-0.0010643 mA/码"), std::string::npos) << dacFitMessage(reversed);
}

TEST(DacFit, CodesAtTheEndsOfTheSignedRangeAreKept) {
    // k = 0.001, I0 = 0: 32.767 mA is 32767 exactly.
    const DacFit fit = fitDac("5.000", "19.000", -32.768, 32.767);
    ASSERT_EQ(fit.fault, DacFit::Fault::None);
    EXPECT_EQ(fit.codeLow, -32768);
    EXPECT_EQ(fit.codeHigh, 32767);
    // With k = 0.001 and I0 = 0, a 32.768 mA target needs code 32768, one past the int16 maximum.
    EXPECT_EQ(fitDac("5.000", "19.000", 4, 32.768).fault, DacFit::Fault::OutOfRange);
}

TEST(DacFit, TargetLimits) {
    struct Case {
        double low, high;
        bool ok;
    } cases[] = {
        {4, 20, true},     {20, 21, true},    {3, 3, true},      {20.5, 20, false},
        {4, 21.001, false}, {2.9, 20, false}, {0, 20, false},    {4, 0, false},
    };
    // The cases bound the targets at 3 and 21 mA, with the low target not above the high one;
    // equal targets pass.
    for (const auto& c : cases) EXPECT_EQ(dacTargetsAccepted(c.low, c.high), c.ok) << c.low << " " << c.high;
}

// The code is rounded half-even (2.5 gives 2, 3.5 gives 4), and its low 16 bits are returned high
// byte first. 5000 gives 0x13 0x88, −1 gives 0xFF 0xFF, and 65538 keeps only 0x0002.
TEST(DacRegister, LowSixteenBitsOfTheRoundedCode) {
    struct Case {
        double code;
        uint8_t hi, lo;
    } cases[] = {
        {5000, 0x13, 0x88}, {19000, 0x4A, 0x38}, {3762, 0x0E, 0xB2}, {0, 0, 0},
        {-1, 0xFF, 0xFF},   {65536 + 2, 0, 2},   {2.5, 0, 2},        {3.5, 0, 4},
    };
    for (const auto& c : cases) {
        const auto b = dacRegisterBytes(c.code);
        EXPECT_EQ(b[0], c.hi) << c.code;
        EXPECT_EQ(b[1], c.lo) << c.code;
    }
}

// The percent is the count's magnitude against a 432542-count span, to one decimal: 100000 counts
// give 23.1 %. A negative count keeps the same percent and only the voltage takes the sign.
TEST(Signal, FromTheAdcValue) {
    struct Case {
        double adc, vref, gain;
        const char* mv;
        double percent;
        const char* bar;
    } cases[] = {
        {100000, 2.0, 128, "1.806mV", 23.1, "23.1%"},
        {0, 2.0, 128, "0mV", 0, "0%"},
        {-100000, 2.0, 128, "-1.806mV", 23.1, "23.1%"},
        // 432542 counts are the whole span, whatever the gain and reference.
        {432542, 3, 1, "1500.001mV", 100, "100%"},
        {-432542, 1.5, 256, "-2.93mV", 100, "100%"},
    };
    for (const auto& c : cases) {
        const auto s = signalOf(c.adc, c.vref, c.gain);
        ASSERT_TRUE(s) << c.adc;
        EXPECT_EQ(s->mvText, c.mv) << c.adc;
        EXPECT_DOUBLE_EQ(s->percent, c.percent) << c.adc;
        EXPECT_EQ(s->barText, c.bar) << c.adc;
    }
}

// Past the span the percent goes over 100, but the bar and its text stop at 100.
TEST(Signal, BeyondTheSpanTheBarStaysFull) {
    const auto s = signalOf(524287, 2.0, 128);
    ASSERT_TRUE(s);
    EXPECT_GT(s->percent, 100);
    EXPECT_EQ(s->bar, 100);
    EXPECT_EQ(s->barText, "100%");
}

// A zero reference or gain leaves no span, so there is no signal at all.
TEST(Signal, NoSpanWithoutReferenceOrGain) {
    EXPECT_FALSE(signalOf(1000, 0, 128));
    EXPECT_FALSE(signalOf(1000, 2.0, 0));
}

// Five points always come out with three decimals, in steps of the span divided by the count. A
// count below four therefore carries them past the end: 0 to 100 in 2 steps of 50 reaches 200.
TEST(Linearization, EvenPoints) {
    using A = std::array<std::string, 5>;
    EXPECT_EQ(evenPoints(0, 0, 1.6, 4), (A{"0.000", "0.400", "0.800", "1.200", "1.600"}));
    EXPECT_EQ(evenPoints(0, 0, 100, 2), (A{"0.000", "50.000", "100.000", "150.000", "200.000"}));
    EXPECT_EQ(evenPoints(-1, -1, 1, 1), (A{"-1.000", "1.000", "3.000", "5.000", "7.000"}));
}

TEST(Linearization, TemperatureGrids) {
    struct Case {
        double t0, tn;
        int n;
        bool moved;
        long long b, step, start;
        std::array<float, 5> points;
    } cases[] = {
        {0, 100, 4, true, 1, 10, 100, {0.0256f, 25.7098f, 51.592f, 77.6769f, 103.9691f}},
        {-50, 150, 2, true, 4, 40, 80, {-50.746f, 51.592f, 157.1963f, 266.376f, 379.5207f}},
        {0, 10, 4, false, 0, 0, 0, {}},
    };
    // For a grid that is not moved only b is compared, as 0; the resistance fields are checked
    // only for moved grids.
    for (const auto& c : cases) {
        const TemperatureGrid g = temperatureGrid(c.t0, c.tn, c.n);
        EXPECT_EQ(g.moved, c.moved) << c.t0 << ".." << c.tn;
        EXPECT_EQ(g.b, c.b) << c.t0 << ".." << c.tn;
        if (!c.moved) continue;
        EXPECT_EQ(g.stepOhm, c.step);
        EXPECT_EQ(g.startOhm, c.start);
        EXPECT_EQ(g.points, c.points) << c.t0 << ".." << c.tn;
    }
    const TemperatureGrid g = temperatureGrid(0, 100, 4);
    EXPECT_NEAR(g.x, 9.626, 0.001);
    const TemperatureGrid w = temperatureGrid(-50, 150, 2);
    EXPECT_EQ(w.rl, 80.3063f);
    EXPECT_EQ(w.rh, 157.3251f);
}

// The resistance at 0 °C is 100.0000 and at 100 °C 138.5055, always with four decimals. At −250
// the text is 0.0000.
TEST(Linearization, ResistanceTip) {
    EXPECT_EQ(resistanceTip(100), "138.5055");
    EXPECT_EQ(resistanceTip(-250), "0.0000");
    EXPECT_EQ(resistanceTip(0), "100.0000");
    EXPECT_EQ(resistanceTip(-200), "18.5201");
}

}  // namespace
}  // namespace qm7rt::calib
