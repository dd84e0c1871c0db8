// The reference driver against the bench's simulated references in-process,
// on the test clock: a table of references (fast, slow, noisy, overshooting,
// never in limits, silent in the middle, an error, drift after in-limits, a
// disconnect) driven to a point, and the line's troubles one by one (answers
// in pieces, late, cut short, errors, an open circuit, a port that will not open).
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <memory>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "bench/in_process_reference.h"
#include "reference/commands.h"
#include "reference/reference.h"

namespace qm7rt::reference {
namespace {

using bench::InProcessReferenceBench;
using bench::ReferenceFault;
using bench::ReferenceKind;
using bench::ReferenceLine;
using bench::ReferenceModel;

constexpr double kBandKPa = 0.2;
constexpr int kDwellMs = 500;
constexpr double kPointMPa = 0.8;
constexpr double kPointKPa = 800;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A pressure controller on the bench, driven in MPa (the board's unit) while it speaks kPa.
struct PressureRig {
    explicit PressureRig(ReferenceLine line = ReferenceLine::Serial) : bench(ReferenceKind::Pressure, line) {}
    InProcessReferenceBench bench;
    Reference ref{*tableOf("pressure"), bench.referencePort, bench.clock, Unit::kPa, Unit::MPa};
    std::vector<Exchange> exchanges;

    void watch() {
        ref.setObserver([this](const Exchange& e) { exchanges.push_back(e); });
    }
    // Runs f once when the clock has gone ms past now.
    void at(uint64_t ms, std::function<void()> f) {
        const uint64_t when = bench.clock.nowMs() + ms;
        auto done = std::make_shared<bool>(false);
        bench.clock.onAdvance([when, done, f](uint64_t now) {
            if (!*done && now >= when) {
                *done = true;
                f();
            }
        });
    }
    void fault(ReferenceFault f) { bench.reference.setFault(f, static_cast<double>(bench.clock.nowMs())); }
};

// ---- a table of references taken to one point ----

struct Flow {
    const char* name;
    void (*tune)(ReferenceModel& r);
    ReferenceFault fault = ReferenceFault::None;
    int faultAfterMs = 0;  // after the output went on
    Problem expected = Problem::None;
    std::vector<std::string> said = {};  // in the failure's message
    double minSeconds = 0;               // no in-limits before this (success)
    double maxSeconds = 60;              // and by then
};

void PrintTo(const Flow& f, std::ostream* os) { *os << f.name; }

class References : public ::testing::TestWithParam<Flow> {};

TEST_P(References, ToAPointOrAFailureThatSaysWhatHappened) {
    const Flow& flow = GetParam();
    PressureRig rig;
    ReferenceModel& model = rig.bench.reference;
    flow.tune(model);

    const auto id = rig.ref.identify();
    ASSERT_TRUE(id) << id.failure().message;
    EXPECT_EQ(id->model, "PRESSURE-CONTROLLER");
    ASSERT_TRUE(rig.ref.prepare(kBandKPa, kDwellMs)) << "prepare";
    EXPECT_EQ(model.band(), kBandKPa);
    EXPECT_EQ(model.dwellMs(), kDwellMs);
    EXPECT_FALSE(model.ventOpen());
    ASSERT_TRUE(rig.ref.setPoint(kPointMPa));
    EXPECT_EQ(model.setPoint(), kPointKPa);  // MPa to the reference's kPa
    ASSERT_TRUE(rig.ref.outputOn());
    const uint64_t start = rig.bench.clock.nowMs();
    if (flow.fault != ReferenceFault::None) rig.at(flow.faultAfterMs, [&] { rig.fault(flow.fault); });

    Result<Reading> r = rig.ref.waitInLimits(120000, 250);
    // Drift shows after the point was in limits: the next readings find it out.
    for (int i = 0; r && flow.expected == Problem::Drift && i < 40; ++i) {
        rig.bench.clock.sleepMs(250);
        r = rig.ref.read();
    }

    if (flow.expected == Problem::None) {
        ASSERT_TRUE(r) << r.failure().message;
        EXPECT_TRUE(r->inLimits);
        ASSERT_TRUE(r->value);
        EXPECT_LE(std::fabs(*r->value - kPointMPa), kBandKPa / 1000 + 1e-9) << *r->value;
        const double seconds = static_cast<double>(r->atMs - start) / 1000.0;
        EXPECT_GE(seconds, flow.minSeconds);
        EXPECT_LE(seconds, flow.maxSeconds);
        // The flag the driver went by was earned: the value held within the band for the whole dwell.
        for (uint64_t t = r->atMs - kDwellMs; t <= r->atMs - 40; ++t) {
            const auto v = model.applied(static_cast<double>(t));
            ASSERT_TRUE(v);
            ASSERT_LE(std::fabs(*v - kPointKPa), kBandKPa) << "at " << t - start << " ms";
        }
    } else {
        ASSERT_FALSE(r) << "in limits at " << r->value.value_or(-1);
        EXPECT_EQ(r.failure().problem, flow.expected) << r.failure().message;
        EXPECT_TRUE(contains(r.failure().message, "标准器（压力控制器 serial:bench-reference）")) << r.failure().message;
        for (const std::string& part : flow.said) EXPECT_TRUE(contains(r.failure().message, part)) << r.failure().message;
    }

    // Whatever happened, it can be put in its safe state once it answers again.
    rig.fault(ReferenceFault::None);
    const auto safe = rig.ref.makeSafe();
    ASSERT_TRUE(safe) << safe.failure().message;
    const auto vented = rig.ref.waitSafe(10000, 250);
    ASSERT_TRUE(vented) << vented.failure().message;
    EXPECT_FALSE(model.outputOn());
    EXPECT_TRUE(model.ventOpen());
    EXPECT_NEAR(model.applied(static_cast<double>(rig.bench.clock.nowMs())).value_or(-1), 0, 0.1);  // atmosphere
}

INSTANTIATE_TEST_SUITE_P(
    Table, References,
    ::testing::Values(
        Flow{"fast", [](ReferenceModel& r) { r.behaviour().slewPerS = 5000; r.behaviour().naturalHz = 5; r.behaviour().damping = 0.9; },
             ReferenceFault::None, 0, Problem::None, {}, kDwellMs / 1000.0, 2.5},
        // 800 kPa at 20 kPa/s: 40 s before it even gets there.
        Flow{"slow", [](ReferenceModel& r) { r.behaviour().slewPerS = 20; }, ReferenceFault::None, 0, Problem::None, {},
             40 + kDwellMs / 1000.0, 60},
        Flow{"noisy", [](ReferenceModel& r) { r.behaviour().noise = kBandKPa / 3; }, ReferenceFault::None, 0,
             Problem::None, {}, 4 + kDwellMs / 1000.0, 60},
        Flow{"overshooting", [](ReferenceModel& r) { r.behaviour().damping = 0.15; r.behaviour().slewPerS = 2000; },
             ReferenceFault::None, 0, Problem::None, {}, 1 + kDwellMs / 1000.0, 60},
        Flow{"never in limits", [](ReferenceModel&) {}, ReferenceFault::Unstable, 0, Problem::NeverInLimits,
             {"120 s", "800 kPa"}},
        Flow{"silent in the middle", [](ReferenceModel&) {}, ReferenceFault::Silent, 1500, Problem::NoAnswer,
             {"1000 ms", "没有回答"}},
        Flow{"error answer", [](ReferenceModel&) {}, ReferenceFault::Error, 1500, Problem::ErrorReported,
             {"-240,\"Hardware error\""}},
        Flow{"drift after in-limits", [](ReferenceModel&) {}, ReferenceFault::Drift, 0, Problem::Drift,
             {"800 kPa", "离开了限内"}},
        Flow{"disconnect", [](ReferenceModel&) {}, ReferenceFault::Disconnect, 1500, Problem::Disconnected,
             {"断开了连接", "The device was removed"}}),
    [](const auto& info) {
        std::string n;
        for (char c : std::string(info.param.name)) n += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return n;
    });

// ---- the line's troubles ----

class Lines : public ::testing::TestWithParam<ReferenceLine> {};

// Byte by byte at 9600 baud with CR LF, or in two pieces with LF: one answer either way.
TEST_P(Lines, AnswersInPiecesMakeOneAnswer) {
    PressureRig rig(GetParam());
    rig.watch();
    const auto id = rig.ref.identify();
    ASSERT_TRUE(id) << id.failure().message;
    EXPECT_EQ(id->raw, "QM7RT-BENCH,PRESSURE-CONTROLLER,BP-0001,1.0");
    ASSERT_TRUE(rig.ref.prepare(std::nullopt, std::nullopt));
    const auto reading = rig.ref.read();
    ASSERT_TRUE(reading) << reading.failure().message;
    EXPECT_NEAR(reading->value.value_or(-1), 0, 0.001);  // vented: atmosphere
    for (const Exchange& e : rig.exchanges) {
        EXPECT_EQ(e.problem, Problem::None) << e.command;
        EXPECT_TRUE(e.discarded.empty()) << e.command;
    }
    EXPECT_EQ(rig.bench.referencePort.writes().front(), "*IDN?");
}

INSTANTIATE_TEST_SUITE_P(BothLines, Lines, ::testing::Values(ReferenceLine::Serial, ReferenceLine::Network));

// An answer that comes after its time-out is thrown away, never taken for the next one's.
TEST(LineTroubles, ALateAnswerIsThrownAwayNotTakenForTheNext) {
    PressureRig rig;
    rig.watch();
    ASSERT_TRUE(rig.ref.prepare(std::nullopt, std::nullopt));
    ASSERT_TRUE(rig.ref.setPoint(0.4));
    ASSERT_TRUE(rig.ref.outputOn());
    rig.bench.clock.sleepMs(10000);
    rig.bench.reference.behaviour().latencyMs = 1100;  // past the 1000 ms of a query
    const auto late = rig.ref.read();
    ASSERT_FALSE(late);
    EXPECT_EQ(late.failure().problem, Problem::NoAnswer);
    EXPECT_EQ(late.failure().command, "MEAS:PRES?");
    EXPECT_TRUE(contains(late.failure().message, "在 1000 ms 内没有回答 MEAS:PRES?")) << late.failure().message;

    rig.bench.reference.behaviour().latencyMs = 15;
    const auto next = rig.ref.read();
    ASSERT_TRUE(next) << next.failure().message;
    EXPECT_NEAR(next->value.value_or(-1), 0.4, 0.0005);
    EXPECT_TRUE(next->inLimits);
    // The late answers went into the bin, each before the next command went out.
    std::string discarded;
    for (const Exchange& e : rig.exchanges) discarded += e.discarded;
    EXPECT_TRUE(contains(discarded, "400.")) << discarded;
    EXPECT_TRUE(contains(discarded, "0,\"No error\"")) << discarded;
}

TEST(LineTroubles, AnAnswerCutShortIsSaidWithWhatCame) {
    PressureRig rig;
    ASSERT_TRUE(rig.ref.prepare(std::nullopt, std::nullopt));
    // The answer starts just before the query's time runs out: a few bytes come, not its end.
    rig.bench.reference.behaviour().latencyMs = 985;
    const auto r = rig.ref.read();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.failure().problem, Problem::AnswerCut) << r.failure().message;
    EXPECT_TRUE(contains(r.failure().message, "MEAS:PRES? 的回答不完整")) << r.failure().message;
}

TEST(LineTroubles, ASettingTheReferenceRefusesIsItsError) {
    PressureRig rig;
    ASSERT_TRUE(rig.ref.prepare(std::nullopt, std::nullopt));
    const auto r = rig.ref.setPoint(3.0);  // 3000 kPa: beyond its 2500
    ASSERT_FALSE(r);
    EXPECT_EQ(r.failure().problem, Problem::ErrorReported);
    EXPECT_EQ(r.failure().command, "SOUR:PRES 3000");
    EXPECT_TRUE(contains(r.failure().message, "-222,\"Data out of range\"（SOUR:PRES 3000）")) << r.failure().message;
    // Output on with the vent open is refused too: prepare is what closes it.
    rig.ref.makeSafe();
    const auto on = rig.ref.outputOn();
    ASSERT_FALSE(on);
    EXPECT_TRUE(contains(on.failure().message, "-221")) << on.failure().message;
}

TEST(LineTroubles, APortThatWillNotOpenAndALostOneThatComesBack) {
    PressureRig rig;
    rig.fault(ReferenceFault::Disconnect);
    const auto r = rig.ref.identify();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.failure().problem, Problem::OpenFailed);
    EXPECT_TRUE(contains(r.failure().message, "无法打开：No such file or directory")) << r.failure().message;

    rig.fault(ReferenceFault::None);
    ASSERT_TRUE(rig.ref.identify());
    rig.fault(ReferenceFault::Disconnect);
    rig.fault(ReferenceFault::None);
    const auto lost = rig.ref.identify();
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.failure().problem, Problem::Disconnected) << lost.failure().message;
    // The next step opens it again.
    ASSERT_TRUE(rig.ref.identify());
    EXPECT_EQ(rig.bench.referencePort.opens(), 2);
}

// After a lost connection the safe state goes out whole on a new one, not a report of the loss.
TEST(LineTroubles, TheSafeStateAfterALostConnectionSendsEveryCommand) {
    PressureRig rig;
    ASSERT_TRUE(rig.ref.prepare(kBandKPa, kDwellMs));
    ASSERT_TRUE(rig.ref.setPoint(kPointMPa));
    ASSERT_TRUE(rig.ref.outputOn());
    rig.fault(ReferenceFault::Disconnect);
    rig.fault(ReferenceFault::None);
    const size_t before = rig.bench.referencePort.writes().size();
    const auto safe = rig.ref.makeSafe();
    ASSERT_TRUE(safe) << safe.failure().message;
    const std::vector<std::string> sent(rig.bench.referencePort.writes().begin() + static_cast<long>(before),
                                        rig.bench.referencePort.writes().end());
    EXPECT_EQ(sent, (std::vector<std::string>{"OUTP OFF", "SYST:ERR?", "SOUR:PRES:VENT 1", "SYST:ERR?"}));
    EXPECT_FALSE(rig.bench.reference.outputOn());
    EXPECT_TRUE(rig.bench.reference.ventOpen());
}

TEST(LineTroubles, AnOpenCircuitIsNoMeasurement) {
    InProcessReferenceBench bench(ReferenceKind::Resistance);
    Reference ref(*tableOf("resistance"), bench.referencePort, bench.clock, Unit::Ohm, Unit::Celsius);
    ASSERT_TRUE(ref.prepare(std::nullopt, std::nullopt));
    const auto r = ref.read();  // output off: nothing connected
    ASSERT_FALSE(r);
    EXPECT_EQ(r.failure().problem, Problem::BadAnswer);
    EXPECT_TRUE(contains(r.failure().message, "不是测量值")) << r.failure().message;
}

// ---- resistance and temperature ----

struct Pt100Case {
    Unit referenceUnit;
    double pointC;
    const char* sent;
};

void PrintTo(const Pt100Case& c, std::ostream* os) { *os << c.pointC << " °C as " << unitName(c.referenceUnit); }

class Pt100Points : public ::testing::TestWithParam<Pt100Case> {};

// A board's °C through the station's Pt100 equation to the source's ohms, or
// straight to a source that speaks °C; the bench's own Pt100 is on the other side.
TEST_P(Pt100Points, ThroughTheStationsOwnEquation) {
    InProcessReferenceBench bench(ReferenceKind::Resistance);
    Reference ref(*tableOf("resistance"), bench.referencePort, bench.clock, GetParam().referenceUnit, Unit::Celsius);
    ASSERT_TRUE(ref.prepare(0.01, 300));
    ASSERT_TRUE(ref.setPoint(GetParam().pointC));
    ASSERT_TRUE(ref.outputOn());
    const auto r = ref.waitInLimits(20000, 200);
    ASSERT_TRUE(r) << r.failure().message;
    EXPECT_NEAR(r->value.value_or(-999), GetParam().pointC, 0.03);  // 0.01 Ω or °C band, a Pt100 has 0.385 Ω/°C
    const auto& w = bench.referencePort.writes();
    EXPECT_NE(std::find(w.begin(), w.end(), GetParam().sent), w.end()) << GetParam().sent;
    // The board's Pt100 input is at that temperature.
    bench.tool.answer("OWIRA=105N=3", static_cast<double>(bench.clock.nowMs()));
    EXPECT_NEAR(bench.tool.board().sensorInput(), GetParam().pointC, 0.03);
}

INSTANTIATE_TEST_SUITE_P(Table, Pt100Points,
                         ::testing::Values(Pt100Case{Unit::Ohm, 100, "SOUR:RES 138.5055"},
                                           Pt100Case{Unit::Ohm, -100, "SOUR:RES 60.25584"},
                                           Pt100Case{Unit::Celsius, 50, "SOUR:RES 50"}));


// ---- the loop closes ----

// The board measures what the reference applies: read while an overshooting
// reference first passes its set-point, the board is far off; once the
// reference says it is in limits, the board reads the point.
TEST(TheLoop, APointReadTooEarlyReadsWrong) {
    PressureRig rig;
    rig.bench.reference.behaviour().damping = 0.15;
    rig.bench.reference.behaviour().slewPerS = 2000;
    rig.bench.reference.behaviour().noise = 0.005;
    ASSERT_TRUE(rig.ref.prepare(kBandKPa, kDwellMs));
    ASSERT_TRUE(rig.ref.setPoint(kPointMPa));
    ASSERT_TRUE(rig.ref.outputOn());
    auto board = [&rig] {
        rig.bench.tool.answer("OWIRA=105N=3", static_cast<double>(rig.bench.clock.nowMs()));
        return static_cast<double>(rig.bench.tool.board().measure().calibrated);
    };
    // 0.05 % of the board's 1.6 MPa span: the band the station's collects go by.
    const double tolerance = 0.0005 * 1.6;
    // The first moment the board reads the point, and a moment later.
    while (std::fabs(board() - kPointMPa) > tolerance) rig.bench.clock.sleepMs(5);
    const bool inLimitsThen = rig.bench.reference.inLimits(static_cast<double>(rig.bench.clock.nowMs()));
    rig.bench.clock.sleepMs(150);
    EXPECT_FALSE(inLimitsThen);
    EXPECT_GT(std::fabs(board() - kPointMPa), 10 * tolerance) << "the overshoot";

    const auto r = rig.ref.waitInLimits(60000, 250);
    ASSERT_TRUE(r) << r.failure().message;
    EXPECT_NEAR(board(), kPointMPa, tolerance);
}

}  // namespace
}  // namespace qm7rt::reference
