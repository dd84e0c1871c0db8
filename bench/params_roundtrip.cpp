// Read-all and write-all over a pseudo-terminal against qm7rt-bench, set
// beside their floor: the operation's own waits, plus for every transaction
// the 16 ms settle and its bytes on the wire at 38400 baud.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "bench_process.h"
#include "form/message_box.h"
#include "link/qt_serial_port.h"
#include "link/real_clock.h"
#include "board/board_access.h"
#include "params/params.h"
#include "station/station.h"

using namespace qm7rt;

namespace {

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run {
    double ms = 0;
    double floorMs = 0;
    double settleFloorMs = 0;  // the request leaving at once, the reply inside the settle
    size_t transactions = 0;
    size_t bytes = 0;
    bool ok = true;
};

std::vector<Transaction> opLog;  // the transactions of the operation being measured

Run once(Station& station, const std::function<void()>& op, int waitsMs, const std::string& okStatus) {
    opLog.clear();
    const auto t0 = std::chrono::steady_clock::now();
    station.userEvent(op);
    const auto t1 = std::chrono::steady_clock::now();
    Run r;
    r.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    r.transactions = opLog.size();
    r.floorMs = waitsMs;
    r.settleFloorMs = waitsMs;
    const auto wireMs = [](size_t bytes) { return static_cast<double>(bytes) * 10.0 * 1000.0 / 38400.0; };
    for (const Transaction& t : opLog) {
        size_t sent = 0;
        for (const Bytes& req : t.requests) sent += req.size();
        r.bytes += sent + t.received.size();
        r.floorMs += 16.0 + wireMs(sent + t.received.size());
        r.settleFloorMs += std::max(16.0, wireMs(t.received.size())) + 1.0;
        if (t.answer == "Err") r.ok = false;
    }
    r.ok = r.ok && station.form.status() == okStatus;
    return r;
}

void report(const char* label, const std::vector<Run>& runs) {
    std::vector<double> ms, over;
    for (const Run& r : runs) {
        if (!r.ok) {
            std::printf("%s: a run failed\n", label);
            return;
        }
        ms.push_back(r.ms);
        over.push_back(r.ms - r.floorMs);
    }
    const Run& r = runs.front();
    std::printf("%-10s runs %2zu  median %8.1f ms  floor %8.1f ms (%zu transactions, %zu bytes on the wire)"
                "  over floor %6.1f ms  = %.2f ms per transaction\n",
                label, runs.size(), median(ms), r.floorMs, r.transactions, r.bytes, median(over),
                median(over) / static_cast<double>(r.transactions));
    // A pseudo-terminal takes the request at once; the reply comes in while the
    // station still sleeps its 16 ms and the first 1 ms polling step finds it:
    // max(16, reply on the wire) + 1 per transaction.
    std::printf("%-10s settle-bound floor %8.1f ms  over it %6.1f ms  = %.2f ms per transaction\n", "",
                r.settleFloorMs, median(ms) - r.settleFloorMs,
                (median(ms) - r.settleFloorMs) / static_cast<double>(r.transactions));
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string program = argc > 1 && argv[1][0] != 0 ? argv[1] : QM7RT_BENCH_PROGRAM;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    benchmarks::BenchProcess bench(program);
    QtSerialPort port;
    RealClock clock;
    RecordingMessageBox msgbox;
    StationOptions options;
    options.extraPorts = {bench.port()};
    Station station(port, clock, msgbox, options);
    station.startUp();
    station.link.addObserver([](const Transaction& t) { opLog.push_back(t); });
    port.setPortName(bench.port());
    if (!port.open()) {
        std::printf("cannot open %s\n", bench.port().c_str());
        return 1;
    }
    station.link.Comm_Send("VER", 600);  // warm up

    // Waits of the operations themselves: settle after power-off, the pause
    // after the unlock command, and write-all's pause before the save.
    std::vector<Run> reads, writes;
    for (int i = 0; i < runs; ++i) {
        reads.push_back(once(station, [&] { params::readAll(station.ctx); }, 120 + 35, params::kStatusReadAllDone));
        writes.push_back(once(station, [&] { params::writeAll(station.ctx); }, 120 + 35 + 50, kStatusSave));
    }
    if (!msgbox.shown.empty()) std::printf("message box: %s\n", msgbox.shown.front().c_str());
    report("read-all", reads);
    report("write-all", writes);
    return 0;
}
