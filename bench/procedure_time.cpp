// A whole procedure's time against its floor, on the in-process bench and its
// simulated pressure controller, on the test clock (simulated time: the figure
// is the procedure's, not this machine's).
//
// The floor of a point is what no procedure can beat: from its set-point, the
// reference's own time to reach and hold the point (its in-limits flag rising
// after the dwell), or, when later, the input inside the board's stability
// band for good (0.05 % of span, taken as ± half of it around the set-point)
// plus the 3 s window the collects judge the board's reading over. The board
// judges its own reading, not its input, so this floor is an estimate. Between points the procedure runs the buttons' own
// operations (read-all, write-all, the collects' board transactions, the
// verification runs' starts); they count as they took. The ratio is the
// whole procedure's time over the sum of the floors and those operations.
//
//   procedure_time [DWELL_MS] [ROUNDS]
#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bench/in_process_reference.h"
#include "form/message_box.h"
#include "procedure/procedure.h"
#include "records/keepers.h"
#include "reference/commands.h"
#include "station/station.h"

namespace {

using namespace qm7rt;

constexpr double kBoardSpreadKPa = 0.0005 * 1600;

struct Measure {
    double totalS = 0, floorS = 0, pointsS = 0, pointFloorsS = 0;
    int points = 0;
    std::string outcome;
};

Measure once(int dwellMs, uint32_t seed) {
    QTemporaryDir dir;
    bench::InProcessReferenceBench bench(bench::ReferenceKind::Pressure, bench::ReferenceLine::Serial, seed);
    RecordingMessageBox msgbox;
    records::StoreKeeper keeper(records::StoreOptions{dir.path().toStdString(), std::nullopt, 100, 5});
    std::unique_ptr<form::Timer> timer;
    StationOptions o;
    o.extraPorts = {bench::InProcessBench::kPortName};
    o.systemPorts = [] { return std::vector<std::string>{}; };
    o.addControls = [&timer](form::Form& f) { timer = std::make_unique<form::Timer>("Timer_proc", &f.frmTest); };
    // Before the station, whose end closes the record and tells its listeners.
    struct Point {
        uint64_t setAt = 0, settledAt = 0, flagAt = 0, takenAt = 0;  // settledAt: inside the board's band for good
    };
    std::vector<Point> points;
    size_t taken = 0;
    Station station(bench.port, bench.clock, msgbox, o);
    station.startUp();
    bench.clock.advance(500);
    station.records.setKeeper(&keeper);
    station.records.setSetup({"bench", {"压力控制器", "BP-0001", "2027-03-31"}, "bench"}, 0.1);
    station.userEvent([&] { station.form.Command1_find_com.click(); });

    reference::Settings s;
    s.table = reference::tableOf("pressure");
    s.unit = reference::Unit::kPa;
    s.band = 0.2;
    s.dwellMs = dwellMs;

    // The reference watched every 5 ms of the clock: when each set-point went
    // out, when its input settled for good, when its flag rose.
    double lastSetPoint = std::nan("");
    uint64_t watched = bench.clock.nowMs();
    bench.clock.onAdvance([&](uint64_t now) {
        for (uint64_t t = watched + 5; t <= now; t += 5) {
            const double sp = bench.reference.setPoint();
            if (sp != lastSetPoint && bench.reference.outputOn()) {
                lastSetPoint = sp;
                points.push_back({t, 0, 0, 0});
            }
            if (points.empty() || points.back().takenAt) continue;
            Point& p = points.back();
            const auto v = bench.reference.applied(static_cast<double>(t));
            // The board's band on its input: a spread of 0.05 % of the 1.6 MPa
            // span, taken as ±0.4 kPa around the set-point.
            const bool inBand = v && std::abs(*v - sp) <= kBoardSpreadKPa / 2;
            if (!inBand) p.settledAt = 0;
            else if (!p.settledAt) p.settledAt = t;
            if (!p.flagAt && bench.reference.inLimits(static_cast<double>(t))) p.flagAt = t;
        }
        watched = std::max(watched, now - now % 5);
    });
    // A point is taken when a collect or a verification point lands in the record.
    auto count = [&] {
        const records::Record* r = station.records.collector.open();
        size_t n = r ? r->collects.size() : 0;
        if (station.records.live()) n += station.records.live()->run.points.size();
        if (r && r->asFound) n += r->asFound->points.size();
        if (r && r->asLeft) n += r->asLeft->points.size();
        return n;
    };
    station.records.collector.onChange([&] {
        const size_t n = count();
        if (n > taken && !points.empty() && !points.back().takenAt) points.back().takenAt = bench.clock.nowMs();
        taken = n;
    });
    station.records.onChange([&] {
        const size_t n = count();
        if (n > taken && !points.empty() && !points.back().takenAt) points.back().takenAt = bench.clock.nowMs();
        taken = n;
    });

    procedure::Options po;
    po.asFound = true;
    procedure::Procedure proc(station, bench.referencePort, s, *timer, po);
    const uint64_t start = bench.clock.nowMs();
    station.userEvent([&] { proc.start(); });
    while (proc.running()) station.waitMs(1000);
    const uint64_t end = bench.clock.nowMs();

    Measure m;
    m.outcome = procedure::outcomeText(proc.outcome());
    m.totalS = static_cast<double>(end - start) / 1000;
    for (const Point& p : points) {
        if (!p.takenAt || !p.flagAt || !p.settledAt) continue;
        const uint64_t floorEnd = std::max(p.flagAt, p.settledAt + 3000);
        m.pointsS += static_cast<double>(p.takenAt - p.setAt) / 1000;
        m.pointFloorsS += static_cast<double>(floorEnd - p.setAt) / 1000;
        ++m.points;
    }
    m.floorS = m.totalS - m.pointsS + m.pointFloorsS;
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int dwellMs = argc > 1 ? std::atoi(argv[1]) : 2000;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 3;
    std::printf("dwell %d ms, band 0.2 kPa, a factory pressure board (0–1.6 MPa, 5 points), as-found and as-left runs\n",
                dwellMs);
    std::printf("| round | outcome | points | total | floor | ratio | points' time | their floor |\n|---|---|---|---|---|---|---|---|\n");
    for (int r = 1; r <= rounds; ++r) {
        const Measure m = once(dwellMs, static_cast<uint32_t>(r));
        std::printf("| %d | %s | %d | %.1f s | %.1f s | **%.3f** | %.1f s | %.1f s |\n", r, m.outcome.c_str(), m.points,
                    m.totalS, m.floorS, m.totalS / m.floorS, m.pointsS, m.pointFloorsS);
    }
    return 0;
}
