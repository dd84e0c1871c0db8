// A procedure on the in-process bench and its simulated reference, on the test
// clock: a table of references (fast, slow, noisy, overshooting, never in
// limits, silent in the middle, an error, drift after in-limits), each run
// through a whole calibration with no input. Either the board is calibrated,
// written, verified and recorded with every point taken only once the
// reference held it for its dwell and the board had settled, or the run stops
// naming the point, the reference safe and nothing half-written.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cctype>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "bench/in_process_reference.h"
#include "form/message_box.h"
#include "procedure/procedure.h"
#include "records/keepers.h"
#include "records/grading.h"
#include "records/record.h"
#include "reference/commands.h"
#include "station/station.h"

namespace qm7rt::procedure {
namespace {

using bench::ReferenceFault;
using bench::ReferenceKind;
using bench::ReferenceModel;

constexpr records::UtcMs kT0 = 1717200000000;  // 2024-06-01 00:00 UTC
constexpr double kBandKPa = 0.2;
constexpr int kDwellMs = 1000;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// A started station on the bench with its reference, connected, keeping its
// records in a store of its own.
struct Rig {
    explicit Rig(ReferenceKind kind = ReferenceKind::Pressure)
        : bench(kind),
          keeper(records::StoreOptions{dir.path().toStdString(), std::nullopt, 100, 5}),
          station(bench.port, bench.clock, msgbox, options()) {
        station.startUp();
        bench.clock.advance(500);  // the board has booted
        station.records.collector.utcNow = [this] { return kT0 + static_cast<records::UtcMs>(bench.clock.nowMs()); };
        station.records.setKeeper(&keeper);
        station.records.setSetup({"王工", {"压力控制器", "BP-0001", "2027-03-31"}, "bench-station"}, 0.1);
        station.records.stored = [this](const records::Record& r, const records::WriteResult&) { stored.push_back(r); };
        station.userEvent([this] { station.form.Command1_find_com.click(); });
        // How each collect was taken, seen as it went out: the model keeps a
        // short history only.
        station.records.collector.onChange([this] {
            const records::Record* r = station.records.collector.open();
            if (!r || r->collects.size() <= seen.size()) return;
            const records::Collect& c = r->collects.back();
            const auto s = station.live.stability();
            Seen x;
            x.settled = c.kind == records::Collect::Kind::Point ? s.normalizedSettled : s.adcSettled;
            const double now = static_cast<double>(bench.clock.nowMs());
            if (bench.reference.kind() == ReferenceKind::Pressure) {
                for (double t = now - kDwellMs; t <= now; t += 10)
                    x.heldKPa = std::max(x.heldKPa, std::fabs(bench.reference.applied(t).value_or(NAN) - c.standard * 1000));
                x.nowKPa = std::fabs(bench.reference.applied(now).value_or(NAN) - c.standard * 1000);
            }
            seen.push_back(x);
        });
    }

    StationOptions options() {
        StationOptions o;
        o.extraPorts = {bench::InProcessBench::kPortName};
        o.systemPorts = [] { return std::vector<std::string>{}; };
        o.addControls = [this](form::Form& f) { timer = std::make_unique<form::Timer>("Timer_proc", &f.frmTest); };
        return o;
    }

    reference::Settings settings() const {
        reference::Settings s;
        s.table = reference::tableOf(bench.reference.kind() == ReferenceKind::Pressure ? "pressure" : "resistance");
        s.unit = bench.reference.kind() == ReferenceKind::Pressure ? reference::Unit::kPa : reference::Unit::Ohm;
        s.band = bench.reference.kind() == ReferenceKind::Pressure ? kBandKPa : 0.005;
        s.dwellMs = kDwellMs;
        s.pointTimeoutMs = 120000;
        s.identity = "QM7RT-BENCH";
        return s;
    }

    // Starts a procedure and lets the clock run until it has ended (or limitS passed).
    Procedure& run(Options o, int limitS = 1800) {
        proc = std::make_unique<Procedure>(station, bench.referencePort, settings(), *timer, o);
        proc->onChange([this] {
            if (onChange) onChange(*proc);
        });
        station.userEvent([this] { proc->start(); });
        for (int s = 0; s < limitS && proc->running(); ++s) station.waitMs(1000);
        return *proc;
    }

    // Before the station, whose end closes a record and tells both.
    std::vector<records::Record> stored;
    struct Seen {
        bool settled = false;  // the board's reading, by the collects' band
        double heldKPa = 0;    // the input's largest distance from the standard over the dwell before
        double nowKPa = 0;     // and at the collect
    };
    std::vector<Seen> seen;
    QTemporaryDir dir;
    bench::InProcessReferenceBench bench;
    RecordingMessageBox msgbox;
    records::StoreKeeper keeper;
    std::unique_ptr<form::Timer> timer;  // made with the form, gone after the station
    Station station;
    std::unique_ptr<Procedure> proc;
    std::function<void(Procedure&)> onChange;
};

// ---- a table of references × the steps ----

struct Flow {
    const char* name;
    void (*tune)(ReferenceModel& r);
    ReferenceFault fault = ReferenceFault::None;
    const char* faultAt = "";       // the point at which the fault strikes
    int faultLastsMs = 0;           // then it clears by itself; 0: it stays
    std::vector<std::string> said = {};  // in the end's message
    const char* holds = "尚未保存";      // what the board holds then, as the message says it
};

void PrintTo(const Flow& f, std::ostream* os) { *os << f.name; }

class References : public ::testing::TestWithParam<Flow> {};

// Every point was taken only after the input had held within the band for the
// dwell, with the board settled, and its standard is what was applied.
void expectEarned(const Rig& rig) {
    ASSERT_FALSE(rig.seen.empty());
    for (size_t i = 0; i < rig.seen.size(); ++i) {
        EXPECT_TRUE(rig.seen[i].settled) << "collect " << i;
        EXPECT_LE(rig.seen[i].heldKPa, 2 * kBandKPa) << "collect " << i;
    }
}

TEST_P(References, CalibrateAndRecordOrStopSafelyNamingThePoint) {
    const Flow& flow = GetParam();
    Rig rig;
    flow.tune(rig.bench.reference);
    const auto savedBefore = rig.bench.tool.board().saved();
    bool struck = false;
    rig.onChange = [&](Procedure& p) {
        if (!struck && flow.fault != ReferenceFault::None && p.view().point == flow.faultAt) {
            struck = true;
            const uint64_t at = rig.bench.clock.nowMs();
            rig.bench.reference.setFault(flow.fault, static_cast<double>(at));
            if (flow.faultLastsMs > 0)
                rig.bench.clock.onAdvance([&rig, &flow, at](uint64_t now) {
                    if (now >= at + static_cast<uint64_t>(flow.faultLastsMs))
                        rig.bench.reference.setFault(ReferenceFault::None, static_cast<double>(now));
                });
        }
    };
    Options o;
    o.asFound = true;
    Procedure& p = rig.run(o);
    ASSERT_FALSE(p.running()) << p.view().status;
    rig.bench.reference.setFault(ReferenceFault::None, static_cast<double>(rig.bench.clock.nowMs()));

    // Whatever happened, the reference was left safe and said so, or, when
    // it never answered again, the technician is told to see to it.
    if (flow.fault != ReferenceFault::None && flow.faultLastsMs == 0 && flow.fault != ReferenceFault::Unstable &&
        flow.fault != ReferenceFault::Drift) {
        EXPECT_FALSE(p.view().safe);
    } else {
        EXPECT_TRUE(p.view().safe) << p.view().status;
        EXPECT_FALSE(rig.bench.reference.outputOn());
        EXPECT_TRUE(rig.bench.reference.ventOpen());
    }
    for (const std::string& part : flow.said) EXPECT_TRUE(contains(p.view().status, part)) << p.view().status;

    if (flow.fault == ReferenceFault::None) {
        EXPECT_EQ(p.outcome(), Outcome::Passed) << p.view().status;
        ASSERT_EQ(rig.stored.size(), 1u);
        const records::Record& r = rig.stored.front();
        EXPECT_EQ(r.uuid, p.recordUuid());
        ASSERT_TRUE(r.asFound);
        ASSERT_TRUE(r.asLeft);
        EXPECT_EQ(r.asLeft->points.size(), 5u);
        EXPECT_EQ(records::recordVerdict(r), records::Verdict::Pass);
        EXPECT_EQ(std::count_if(r.collects.begin(), r.collects.end(),
                                [](const records::Collect& c) { return c.kind == records::Collect::Kind::Point; }),
                  5);
        expectEarned(rig);
        for (const records::Point& pt : r.asLeft->points) EXPECT_FALSE(pt.forced);
        EXPECT_TRUE(contains(p.view().status, "证书已导出")) << p.view().status;
        for (const Step& s : p.view().steps) EXPECT_NE(s.state, StepState::ToDo) << s.title;
    } else {
        EXPECT_EQ(p.outcome(), Outcome::Failed);
        EXPECT_TRUE(contains(p.view().status, flow.faultAt)) << p.view().status;
        // Nothing was saved: the board keeps what it held.
        EXPECT_EQ(rig.bench.tool.board().saved(), savedBefore);
        EXPECT_TRUE(contains(p.view().status, flow.holds)) << p.view().status;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, References,
    ::testing::Values(
        Flow{"fast", [](ReferenceModel& r) { r.behaviour().slewPerS = 5000; r.behaviour().naturalHz = 5; r.behaviour().damping = 0.9; }},
        Flow{"slow", [](ReferenceModel& r) { r.behaviour().slewPerS = 20; }},
        Flow{"noisy", [](ReferenceModel& r) { r.behaviour().noise = kBandKPa / 3; }},
        Flow{"overshooting", [](ReferenceModel& r) { r.behaviour().damping = 0.15; r.behaviour().slewPerS = 2000; }},
        Flow{"never_in_limits", [](ReferenceModel&) {}, ReferenceFault::Unstable, "线性化 第2点", 0, {"没有进入限内", "120"}},
        Flow{"silent_in_the_middle", [](ReferenceModel&) {}, ReferenceFault::Silent, "线性化 第3点", 5000, {"没有回答"}},
        Flow{"silent_for_good", [](ReferenceModel&) {}, ReferenceFault::Silent, "校前校验 第2点", 0, {"没有回答"}, "板卡未改动"},
        Flow{"error_answer", [](ReferenceModel&) {}, ReferenceFault::Error, "线性化 第2点", 5000, {"Hardware error"}},
        Flow{"drift_after_in_limits", [](ReferenceModel&) {}, ReferenceFault::Drift, "线性化 第4点", 0, {"离开了限内"}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the gate ----

// Taken at the first reading inside the band, an overshooting reference's
// point is taken on an input still on its way (it swings on through the band
// in the dwell before) and a board reading that has not settled: the value
// collected is one the input never held. With the gate, never.
TEST(Gate, TakenAtTheFirstInLimitsOfAnOvershootingReferenceThePointIsWrong) {
    struct Run {
        double worstHeldKPa = 0;  // the input's largest distance from a standard over the dwell before it
        int unsettled = 0;        // collects with the board's reading not settled
    };
    auto run = [](Gate gate) {
        Rig rig;
        rig.bench.reference.behaviour().damping = 0.15;
        rig.bench.reference.behaviour().naturalHz = 0.35;
        rig.bench.reference.behaviour().slewPerS = 2000;
        Options o;
        o.asLeft = false;
        o.gate = gate;
        rig.run(o);
        Run r;
        for (const Rig::Seen& x : rig.seen) {
            r.worstHeldKPa = std::max(r.worstHeldKPa, x.heldKPa);
            r.unsettled += x.settled ? 0 : 1;
        }
        EXPECT_EQ(rig.seen.size(), 5u) << rig.proc->view().status;
        return r;
    };
    const Run gated = run(Gate::Full);
    const Run early = run(Gate::FirstInBand);
    EXPECT_LE(gated.worstHeldKPa, 2 * kBandKPa);
    EXPECT_EQ(gated.unsettled, 0);
    EXPECT_GT(early.worstHeldKPa, 5 * kBandKPa);
    EXPECT_GT(early.unsettled, 0);
}

// ---- Stop and Pause ----

TEST(Input, StopLeavesTheReferenceSafeAndSaysWhatTheBoardHolds) {
    Rig rig;
    const auto savedBefore = rig.bench.tool.board().saved();
    rig.onChange = [&](Procedure& p) {
        if (p.view().point == "线性化 第3点") rig.station.userEvent([&] { p.stop(); });
    };
    Procedure& p = rig.run({});
    EXPECT_EQ(p.outcome(), Outcome::Stopped);
    EXPECT_TRUE(contains(p.view().status, "停止")) << p.view().status;
    EXPECT_TRUE(contains(p.view().status, "尚未保存")) << p.view().status;
    EXPECT_TRUE(p.view().safe);
    EXPECT_TRUE(rig.bench.reference.ventOpen());
    EXPECT_EQ(rig.bench.tool.board().saved(), savedBefore);
}

TEST(Input, PauseHoldsTheReferenceAtItsPointUntilResumed) {
    Rig rig;
    bool paused = false;
    rig.onChange = [&](Procedure& p) {
        if (!paused && p.view().point == "线性化 第2点" && p.view().inLimits) {
            paused = true;
            p.pause();
        }
    };
    rig.proc = nullptr;
    Options o;
    o.asLeft = false;
    auto& proc = *(rig.proc = std::make_unique<Procedure>(rig.station, rig.bench.referencePort, rig.settings(), *rig.timer, o));
    proc.onChange([&] { rig.onChange(proc); });
    rig.station.userEvent([&] { proc.start(); });
    for (int s = 0; s < 600 && !paused; ++s) rig.station.waitMs(1000);
    ASSERT_TRUE(paused);
    const double held = rig.bench.reference.setPoint();
    const auto collects = rig.station.records.collector.open()->collects.size();
    rig.station.waitMs(60000);
    EXPECT_TRUE(proc.running());
    EXPECT_EQ(rig.bench.reference.setPoint(), held);
    EXPECT_TRUE(rig.bench.reference.outputOn());
    EXPECT_EQ(rig.station.records.collector.open()->collects.size(), collects);
    rig.station.userEvent([&] { proc.resume(); });
    for (int s = 0; s < 1800 && proc.running(); ++s) rig.station.waitMs(1000);
    EXPECT_EQ(proc.outcome(), Outcome::Passed) << proc.view().status;
}

// A reference that is not the standard the settings name never gets a point.
TEST(Identity, AnotherReferenceStopsBeforeTheFirstPoint) {
    Rig rig;
    auto s = rig.settings();
    s.serial = "R-9999";
    rig.proc = std::make_unique<Procedure>(rig.station, rig.bench.referencePort, s, *rig.timer, Options{});
    rig.station.userEvent([&] { rig.proc->start(); });
    for (int i = 0; i < 60 && rig.proc->running(); ++i) rig.station.waitMs(1000);
    EXPECT_EQ(rig.proc->outcome(), Outcome::Failed);
    EXPECT_TRUE(contains(rig.proc->view().status, "R-9999")) << rig.proc->view().status;
    EXPECT_EQ(rig.station.records.collector.open()->collects.size(), 0u);
    EXPECT_FALSE(rig.bench.reference.outputOn());
}

// s in the register, and the station's default standard.
::testing::AssertionResult useStandard(Rig& rig, const records::Standard& s) {
    const auto added = rig.keeper.theStore().addStandard(s, kT0, "bench-station");
    if (!added) return ::testing::AssertionFailure() << added.message();
    rig.station.records.setSetup(verify::Setup{"王工", {}, "bench-station", s.serial}, 0.1);
    return ::testing::AssertionSuccess();
}

// A standard past its due date stops the procedure before the board or the
// reference is touched, where the verification would refuse it later.
TEST(Identity, AStandardPastItsDueDateStopsBeforeAnythingMoves) {
    Rig rig;
    ASSERT_TRUE(useStandard(rig, {"压力控制器", "reference", "BP-0001", "C-17", "2023-03-01", "2024-03-31", "0.02%span", 2, 0}));
    const auto savedBefore = rig.bench.tool.board().saved();
    Options o;
    o.asLeft = true;
    Procedure& proc = rig.run(o, 60);
    EXPECT_EQ(proc.outcome(), Outcome::Failed);
    EXPECT_TRUE(contains(proc.view().status, "有效期至 2024-03-31，已过期")) << proc.view().status;
    EXPECT_EQ(rig.bench.tool.board().saved(), savedBefore);
    EXPECT_TRUE(rig.bench.referencePort.writes().empty());
}

// A standard whose uncertainty reaches the tolerance: the board is verified
// within tolerance, yet the procedure does not call it a pass.
TEST(Identity, AStandardTooCoarseForTheToleranceEndsConditional) {
    Rig rig;
    ASSERT_TRUE(useStandard(rig, {"压力表", "reference", "G-1", "C-3", "2024-01-01", "2025-01-01", "0.1%span", 2, 0}));
    Options o;
    o.asLeft = true;
    Procedure& proc = rig.run(o);
    EXPECT_EQ(proc.outcome(), Outcome::Conditional) << proc.view().status;
    EXPECT_TRUE(contains(proc.view().status, "校准完成：有条件")) << proc.view().status;
    ASSERT_FALSE(rig.stored.empty());
    EXPECT_EQ(records::recordVerdict(rig.stored.back()), records::Verdict::Conditional);
}

// A Pt100 board: the resistance source in ohms, the points in °C, the
// normalization pair collected first.
TEST(Temperature, APt100BoardIsNormalizedLinearizedAndVerified) {
    Rig rig(ReferenceKind::Resistance);
    Procedure& p = rig.run({});
    EXPECT_EQ(p.outcome(), Outcome::Passed) << p.view().status;
    ASSERT_EQ(rig.stored.size(), 1u);
    const auto& collects = rig.stored[0].collects;
    ASSERT_GE(collects.size(), 2u);
    EXPECT_EQ(collects[0].kind, records::Collect::Kind::NormLow);
    EXPECT_EQ(collects[1].kind, records::Collect::Kind::NormHigh);
    EXPECT_EQ(records::recordVerdict(rig.stored[0]), records::Verdict::Pass);
}

// ---- settings ----

TEST(Settings, TheKeysOfStationIniOverTheDefaults) {
    struct Case {
        std::vector<std::pair<std::string, std::string>> keys;
        bool retry;
        int settleMs;
        size_t problems;
    };
    const std::vector<Case> cases = {
        {{}, false, 60000, 0},
        {{{"procedure_retry_point", "on"}, {"procedure_settle_timeout_s", "20"}}, true, 20000, 0},
        {{{"procedure_retry_point", " true "}}, true, 60000, 0},
        {{{"procedure_retry_point", "maybe"}, {"procedure_settle_timeout_s", "0"}}, false, 60000, 2},
        {{{"procedure_settle_timeout_s", "-5"}}, false, 60000, 1},
        {{{"procedure_settle_timeout_s", "99999999999"}}, false, 60000, 1},
    };
    for (const Case& c : cases) {
        const shell::SettingsReader read = [&c](const std::string&, const std::string& key) {
            for (const auto& [k, v] : c.keys)
                if (k == key) return shell::SettingLookup{shell::SettingLookup::Outcome::Found, v};
            return shell::SettingLookup{shell::SettingLookup::Outcome::NoKey};
        };
        std::vector<std::string> problems;
        const Options o = withSettings({}, "/config", read, &problems);
        EXPECT_EQ(o.retryPoint, c.retry);
        EXPECT_EQ(o.settleTimeoutMs, c.settleMs);
        EXPECT_EQ(problems.size(), c.problems);
    }
}

// A board whose reading does not settle in time (a stability band no reading
// meets) is given the point once more where the settings allow it, and then
// the procedure stops naming the point, with nothing collected for it.
TEST(Settle, APointThatDoesNotSettleIsRetriedOnceWhereAllowedThenStops) {
    for (bool retry : {false, true}) {
        Rig rig;
        rig.station.live.bandPercent = 1e-9;
        Options o;
        o.asLeft = false;
        o.retryPoint = retry;
        o.settleTimeoutMs = 10000;
        Procedure& p = rig.run(o, 600);
        long setPoints = 0;
        for (const std::string& w : rig.bench.referencePort.writes()) setPoints += w.rfind("SOUR:PRES ", 0) == 0 ? 1 : 0;
        EXPECT_EQ(p.outcome(), Outcome::Failed);
        EXPECT_TRUE(contains(p.view().status, "线性化 第1点")) << p.view().status;
        EXPECT_TRUE(contains(p.view().status, "10秒内没有稳定")) << p.view().status;
        EXPECT_TRUE(p.view().safe);
        EXPECT_EQ(setPoints, retry ? 2 : 1);
        EXPECT_TRUE(rig.seen.empty());
    }
}

}  // namespace
}  // namespace qm7rt::procedure
