// The simulated references on their own: their reading of the SCPI-style
// lines, the error queue, the control loop (slew, overshoot, noise, the
// in-limits dwell), the vent, the faults, the pace of the answers, and the
// board that measures what the reference applies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "bench/reference_model.h"
#include "bench_test_util.h"

namespace qm7rt::bench {
namespace {

// One line, its answer, and what the error queue then holds first.
struct Exchange {
    ReferenceKind kind;
    std::vector<std::string> before;  // lines sent first
    const char* line;
    const char* answer;
    const char* error;  // the queue's head afterwards
};

void PrintTo(const Exchange& e, std::ostream* os) { *os << referenceKindName(e.kind) << ": " << e.line; }

class ReferenceLines : public ::testing::TestWithParam<Exchange> {};

TEST_P(ReferenceLines, AnswerAndError) {
    const Exchange& e = GetParam();
    ReferenceModel r(e.kind);
    double t = 1000;
    for (const std::string& l : e.before) r.command(l, t += 10);
    EXPECT_EQ(r.command(e.line, t += 10), e.answer);
    EXPECT_EQ(r.command("SYST:ERR?", t += 10), e.error);
    EXPECT_EQ(r.command("SYST:ERR?", t += 10), "0,\"No error\"");
}

const char* const kNoError = "0,\"No error\"";
const auto P = ReferenceKind::Pressure;
const auto R = ReferenceKind::Resistance;

INSTANTIATE_TEST_SUITE_P(
    Table, ReferenceLines,
    ::testing::Values(
        Exchange{P, {}, "*IDN?", "QM7RT-BENCH,PRESSURE-CONTROLLER,BP-0001,1.0", kNoError},
        Exchange{R, {}, "*idn?", "QM7RT-BENCH,RESISTANCE-SOURCE,BR-0001,1.0", kNoError},
        // Short and long forms, any case, a leading colon.
        Exchange{P, {"SOURce:PRESsure 400"}, "sour:pres?", "400", kNoError},
        Exchange{P, {":SOUR:PRES 400"}, "SOURCE:PRESSURE?", "400", kNoError},
        Exchange{P, {"UNIT:PRES MPA", "SOUR:PRES 0.4"}, "SOUR:PRES?", "0.4", kNoError},
        Exchange{P, {"UNIT:PRES BAR"}, "UNIT:PRES?", "BAR", kNoError},
        Exchange{P, {"UNIT:PRES PSI", "SOUR:PRES 100"}, "UNIT:PRES KPA", "", kNoError},
        Exchange{R, {"UNIT:RES CEL", "SOUR:RES 100"}, "SOUR:RES?", "100", kNoError},
        Exchange{P, {"SOUR:PRES:TOL 0.5", "SOUR:PRES:DWEL 2.5"}, "SOUR:PRES:DWEL?", "2.5", kNoError},
        Exchange{P, {}, "OUTP?", "0", kNoError},
        Exchange{P, {}, "SOUR:PRES:VENT?", "1", kNoError},  // at rest: vented
        Exchange{P, {"SOUR:PRES:VENT 0"}, "OUTPut:STATe ON", "", kNoError},
        Exchange{P, {}, "*OPC?", "1", kNoError},
        // What it refuses goes to the queue; a refused setting changes nothing.
        Exchange{P, {}, "SOUR:PRES 2600", "", "-222,\"Data out of range\""},
        Exchange{P, {}, "SOUR:PRES -1", "", "-222,\"Data out of range\""},
        Exchange{P, {}, "SOUR:PRES 4OO", "", "-104,\"Data type error\""},
        Exchange{P, {}, "SOUR:PRES", "", "-109,\"Missing parameter\""},
        Exchange{P, {}, "OUTP ON", "", "-221,\"Settings conflict\""},  // the vent is open
        Exchange{P, {}, "OUTP MAYBE", "", "-104,\"Data type error\""},
        Exchange{P, {}, "BOGUS", "", "-113,\"Undefined header\""},
        Exchange{P, {}, "MEAS:RES?", "", "-113,\"Undefined header\""},
        Exchange{R, {}, "SOUR:RES:VENT 1", "", "-113,\"Undefined header\""},
        Exchange{P, {}, "SOUR:PRES:INL 1", "", "-113,\"Undefined header\""},
        Exchange{P, {}, "SOUR:PRES? 5", "", "-113,\"Undefined header\""},
        Exchange{P, {}, "UNIT:PRES FURLONG", "", "-104,\"Data type error\""},
        Exchange{R, {"UNIT:RES CEL"}, "SOUR:RES 900", "", "-222,\"Data out of range\""},
        Exchange{P, {"SOUR:PRES:DWEL 5"}, "SOUR:PRES:DWEL 3601", "", "-222,\"Data out of range\""},
        // The open circuit of a resistance source whose output is off.
        Exchange{R, {}, "MEAS:RES?", "9.91E+37", kNoError},
        Exchange{R, {}, "MEAS?", "9.91E+37", kNoError}));

TEST(ReferenceModel, TheErrorQueueHoldsTenAndSaysItOverflowed) {
    ReferenceModel r(ReferenceKind::Pressure);
    for (int i = 0; i < 12; ++i) r.command("BOGUS", 1000 + i);
    EXPECT_EQ(r.errorsQueued(), 10u);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(r.command("SYST:ERR?", 1100), "-113,\"Undefined header\"");
    EXPECT_EQ(r.command("SYST:ERR:NEXT?", 1100), "-350,\"Queue overflow\"");
    EXPECT_EQ(r.command("SYST:ERR?", 1100), kNoError);
    r.command("BOGUS", 1200);
    r.command("*CLS", 1200);
    EXPECT_EQ(r.command("SYST:ERR?", 1200), kNoError);
}

// A trace of what it applies and its flag, every ms.
struct Trace {
    std::vector<double> value;
    std::vector<bool> flag;
};

Trace run(ReferenceModel& r, double fromMs, double toMs) {
    Trace tr;
    for (double t = fromMs; t < toMs; t += 1) {
        tr.value.push_back(*r.applied(t));
        tr.flag.push_back(r.inLimits(t));
    }
    return tr;
}

ReferenceModel pressureAt(double setPointKPa, double startMs, double dwellS = 0.5, double band = 0.2) {
    ReferenceModel r(ReferenceKind::Pressure);
    r.behaviour().noise = 0;
    r.command("SOUR:PRES:VENT 0", startMs);
    r.command("SOUR:PRES:TOL " + std::to_string(band), startMs);
    r.command("SOUR:PRES:DWEL " + std::to_string(dwellS), startMs);
    r.command("SOUR:PRES " + std::to_string(setPointKPa), startMs);
    r.command("OUTP ON", startMs);
    return r;
}

TEST(ReferenceModel, SlewsThenSettlesWithOvershoot) {
    ReferenceModel r = pressureAt(400, 1000);
    const Trace tr = run(r, 1000, 11000);
    // No faster than its slew: 400 kPa at 200 kPa/s takes 2 s.
    const auto reach = std::find_if(tr.value.begin(), tr.value.end(), [](double v) { return v >= 360; });
    ASSERT_NE(reach, tr.value.end());
    EXPECT_GE(reach - tr.value.begin(), 1800);
    // It overshoots by more than its band, then settles within it.
    const double peak = *std::max_element(tr.value.begin(), tr.value.end());
    EXPECT_GT(peak, 400 + 5 * 0.2);
    EXPECT_NEAR(tr.value.back(), 400, 0.01);
}

// The flag is 1 only after the value has held within the band for the whole
// dwell, and falls at once when a new set-point comes.
TEST(ReferenceModel, InLimitsNeedsTheDwellAndStartsOverOnANewSetPoint) {
    const double dwellMs = 700, band = 0.2;
    ReferenceModel r = pressureAt(400, 1000, dwellMs / 1000, band);
    const Trace tr = run(r, 1000, 12000);
    size_t first = 0;
    while (first < tr.flag.size() && !tr.flag[first]) ++first;
    ASSERT_LT(first, tr.flag.size()) << "never in limits";
    for (size_t i = first - static_cast<size_t>(dwellMs); i <= first; ++i)
        ASSERT_LE(std::fabs(tr.value[i] - 400), band) << "out of the band " << first - i << " ms before the flag";
    // And not longer than needed: it had left the band just before the dwell began.
    EXPECT_GT(std::fabs(tr.value[first - static_cast<size_t>(dwellMs) - 1] - 400), band);
    // While it had entered the band long before (the overshoot went through it).
    const auto entered = std::find_if(tr.value.begin(), tr.value.end(), [&](double v) { return std::fabs(v - 400) <= band; });
    EXPECT_LT(static_cast<size_t>(entered - tr.value.begin()) + dwellMs, first);

    ASSERT_TRUE(r.inLimits(12000));
    r.command("SOUR:PRES 400", 12000);  // the same value again: still a new set-point
    EXPECT_FALSE(r.inLimits(12001));
    EXPECT_TRUE(r.inLimits(12000 + dwellMs + 2));
    r.command("SOUR:PRES 401", 13000);
    EXPECT_FALSE(r.inLimits(13000 + dwellMs + 2));
}

TEST(ReferenceModel, NoiseIsItsOwnAndRepeatable) {
    ReferenceModel r = pressureAt(400, 1000);
    r.behaviour().noise = 0.05;
    ReferenceModel again = pressureAt(400, 1000);
    again.behaviour().noise = 0.05;
    const Trace a = run(r, 20000, 40000);
    const Trace b = run(again, 20000, 40000);
    EXPECT_EQ(a.value, b.value);
    double sum = 0, sq = 0;
    for (double v : a.value) {
        sum += v - 400;
        sq += (v - 400) * (v - 400);
    }
    const double n = static_cast<double>(a.value.size());
    const double sd = std::sqrt(sq / n - (sum / n) * (sum / n));
    EXPECT_GT(sd, 0.02);
    EXPECT_LT(sd, 0.06);
    EXPECT_LT(std::fabs(sum / n), 0.02);
}

TEST(ReferenceModel, VentingTakesThePressureAwayAndSaysWhenItIsDone) {
    ReferenceModel r = pressureAt(800, 1000);
    r.applied(10000);
    r.command("SOUR:PRES:VENT 1", 10000);
    EXPECT_FALSE(r.outputOn());
    EXPECT_EQ(r.command("SOUR:PRES:VENT?", 10500), "0");  // 400 kPa/s: not yet
    EXPECT_NEAR(*r.applied(11000), 400, 1);
    EXPECT_EQ(r.command("SOUR:PRES:VENT?", 12100), "1");
    EXPECT_EQ(*r.applied(12100), 0);
    EXPECT_FALSE(r.inLimits(12100));
}

TEST(ReferenceModel, OutputOffHoldsAPressureAndOpensAResistance) {
    ReferenceModel p = pressureAt(500, 1000);
    p.command("OUTP OFF", 9000);
    EXPECT_NEAR(*p.applied(15000), 500, 0.01);
    EXPECT_FALSE(p.inLimits(15000));

    ReferenceModel r(ReferenceKind::Resistance);
    r.command("SOUR:RES 138.5055", 1000);
    r.command("OUTP ON", 1000);
    EXPECT_NEAR(*r.applied(5000), 138.5055, 0.005);
    r.command("OUTP OFF", 5000);
    EXPECT_FALSE(r.applied(5001));
}

// ---- faults ----

TEST(ReferenceFaults, SilentTakesNothingAndAnswersNothing) {
    ReferenceModel r = pressureAt(400, 1000);
    r.setFault(ReferenceFault::Silent, 2000);
    ReferenceModel::Link link;
    EXPECT_TRUE(r.receive(link, Bytes{'*', 'I', 'D', 'N', '?', '\n'}, 2000).empty());
    r.command("SOUR:PRES 100", 2000);
    EXPECT_EQ(r.setPoint(), 400);
    // It goes on controlling what it was told before.
    EXPECT_TRUE(r.inLimits(9000));
    r.setFault(ReferenceFault::None, 9000);
    EXPECT_EQ(r.command("SOUR:PRES?", 9000), "400");
}

TEST(ReferenceFaults, AnErrorIsQueuedAndEveryCommandIsRefused) {
    ReferenceModel r = pressureAt(400, 1000);
    r.setFault(ReferenceFault::Error, 8000);
    EXPECT_EQ(r.command("MEAS:PRES?", 8000), "");
    EXPECT_EQ(r.command("SOUR:PRES:INL?", 8000), "");
    EXPECT_EQ(r.command("*IDN?", 8000), "QM7RT-BENCH,PRESSURE-CONTROLLER,BP-0001,1.0");
    EXPECT_FALSE(r.inLimits(8100));
    EXPECT_EQ(r.command("SYST:ERR?", 8100), "-240,\"Hardware error\"");
    EXPECT_EQ(r.command("SYST:ERR?", 8100), "-200,\"Execution error; device fault\"");
    r.setFault(ReferenceFault::None, 9000);
    EXPECT_TRUE(r.inLimits(9000 + 600));
}

TEST(ReferenceFaults, UnstableNeverComesInLimits) {
    ReferenceModel r = pressureAt(400, 1000, 0.05);
    r.setFault(ReferenceFault::Unstable, 1000);
    const Trace tr = run(r, 1000, 60000);
    EXPECT_EQ(std::count(tr.flag.begin(), tr.flag.end(), true), 0);
    // Short of the set-point by more than its band, always.
    for (size_t i = 10000; i < tr.value.size(); ++i) ASSERT_LT(tr.value[i], 400 - 1.5 * 0.2) << i;
}

TEST(ReferenceFaults, DriftLeavesTheLimitsAfterHoldingThem) {
    ReferenceModel r = pressureAt(400, 1000);
    r.setFault(ReferenceFault::Drift, 1000);
    const Trace tr = run(r, 1000, 20000);
    const auto on = std::find(tr.flag.begin(), tr.flag.end(), true);
    ASSERT_NE(on, tr.flag.end());
    const auto off = std::find(on, tr.flag.end(), false);
    ASSERT_NE(off, tr.flag.end());
    EXPECT_LT(off - on, 2100);  // a band a second, from within the band
    EXPECT_EQ(std::find(off, tr.flag.end(), true), tr.flag.end());
    EXPECT_GT(tr.value.back(), 400 + 10 * 0.2);
}

TEST(ReferenceFaults, DisconnectTakesNothingUntilItIsOff) {
    ReferenceModel r(ReferenceKind::Pressure);
    r.setFault(ReferenceFault::Disconnect, 1000);
    r.setFault(ReferenceFault::Disconnect, 1000);
    EXPECT_EQ(r.disconnects(), 1);
    ReferenceModel::Link link;
    EXPECT_TRUE(r.receive(link, Bytes{'*', 'I', 'D', 'N', '?', '\n'}, 1000).empty());
    r.setFault(ReferenceFault::None, 2000);
    EXPECT_FALSE(r.receive(link, Bytes{'*', 'I', 'D', 'N', '?', '\n'}, 2000).empty());
}

TEST(ReferenceFaultNames, BothWays) {
    for (auto f : {ReferenceFault::None, ReferenceFault::Silent, ReferenceFault::Error, ReferenceFault::Unstable,
                   ReferenceFault::Drift, ReferenceFault::Disconnect})
        EXPECT_EQ(referenceFaultFromName(referenceFaultName(f)), f);
    EXPECT_FALSE(referenceFaultFromName("loud"));
    EXPECT_EQ(referenceKindFromName("pressure"), ReferenceKind::Pressure);
    EXPECT_EQ(referenceKindFromName("resistance"), ReferenceKind::Resistance);
    EXPECT_FALSE(referenceKindFromName("Pressure"));
}

// ---- the pace of the answers ----

TEST(ReferenceAnswers, ASerialLineByteByByteANetworkInTwoPieces) {
    ReferenceModel r(ReferenceKind::Pressure);
    const std::string ask = "*IDN?\n";
    const std::string answer = r.identity();

    ReferenceModel::Link serial(ReferenceLine::Serial);
    // A command in pieces is one command once its line ends.
    EXPECT_TRUE(r.receive(serial, Bytes(ask.begin(), ask.begin() + 3), 1000).empty());
    const auto chunks = r.receive(serial, Bytes(ask.begin() + 3, ask.end()), 1000);
    ASSERT_EQ(chunks.size(), answer.size() + 2);
    std::string got;
    for (size_t i = 0; i < chunks.size(); ++i) {
        ASSERT_EQ(chunks[i].bytes.size(), 1u);
        got += static_cast<char>(chunks[i].bytes[0]);
        if (i) {
            EXPECT_NEAR(chunks[i].atMs - chunks[i - 1].atMs, kReferenceByteMs, 1e-9);
        }
    }
    EXPECT_EQ(got, answer + "\r\n");
    // After its latency, counted from the line's end on the wire (its six bytes at 9600 baud).
    EXPECT_NEAR(chunks.front().atMs, 1000 + 6 * kReferenceByteMs + 15 + kReferenceByteMs, 1e-6);

    ReferenceModel::Link net(ReferenceLine::Network);
    r.behaviour().latencyMs = 40;
    const auto pieces = r.receive(net, Bytes(ask.begin(), ask.end()), 2000);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(std::string(pieces[0].bytes.begin(), pieces[0].bytes.end()) +
                  std::string(pieces[1].bytes.begin(), pieces[1].bytes.end()),
              answer + "\n");
    EXPECT_EQ(pieces[0].atMs, 2040);
    EXPECT_EQ(pieces[1].atMs, 2040 + kReferencePieceGapMs);
    // Two commands in one write: their answers in order, the second after the first.
    const std::string two = "*IDN?\nSYST:ERR?\n";
    const auto both = r.receive(net, Bytes(two.begin(), two.end()), 3000);
    ASSERT_EQ(both.size(), 4u);
    EXPECT_LE(both[1].atMs, both[2].atMs);
}

// ---- the board measures what the reference applies ----

TEST(ReferenceOnTheBoard, PressureInTheBoardsUnitAndAPt100ThroughItsEquation) {
    ReferenceModel p = pressureAt(800, 1000);
    BoardModel board(BoardModel::Preset::Factory);  // MPa
    EXPECT_NEAR(*boardInputFrom(p, board, 20000), 0.8, 1e-4);
    board.memory()[addr::kCalUnit] = 1;  // Kpa
    EXPECT_NEAR(*boardInputFrom(p, board, 20000), 800, 0.1);
    board.memory()[addr::kCalUnit] = 5;  // PSI
    EXPECT_NEAR(*boardInputFrom(p, board, 20000), 116.03, 0.02);

    ReferenceModel r(ReferenceKind::Resistance);
    r.behaviour().noise = 0;
    BoardModel pt100(BoardModel::Preset::Temperature);
    EXPECT_EQ(boardInputFrom(r, pt100, 1000), 850.0);  // output off: an open circuit
    r.command("SOUR:RES 138.5055", 1000);
    r.command("OUTP ON", 1000);
    EXPECT_NEAR(*boardInputFrom(r, pt100, 10000), 100, 1e-3);
    // A resistance source does not drive a pressure board, nor a pressure controller a Pt100.
    EXPECT_FALSE(boardInputFrom(r, board, 10000));
    EXPECT_FALSE(boardInputFrom(p, pt100, 10000));
    EXPECT_NEAR(pt100Celsius(BoardModel::pt100Ohm(-123.4)), -123.4, 1e-9);
}

}  // namespace
}  // namespace qm7rt::bench
