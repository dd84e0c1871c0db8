// Read-all and write-all over a pseudo-terminal against qm7rt-bench answering
// after a set processing time, one byte at a time at 38400 baud, set beside
// their floor: the operation's own waits, plus for every transaction the
// larger of the 16 ms settle and the answer's arrival (request and answer on
// the line, and the processing time between), plus the 1 ms polling step.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "bench_process.h"
#include "board/board_access.h"
#include "form/message_box.h"
#include "link/real_clock.h"
#include "params/params.h"
#include "platform/qt_serial_port.h"
#include "station/station.h"

using namespace qm7rt;

namespace {

constexpr double kByteMs = 10.0 * 1000.0 / 38400.0;  // 8N1 at 38400 baud

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Run {
    double ms = 0;
    double floorMs = 0;
    size_t transactions = 0;
    size_t bytes = 0;
    size_t pieces = 0;  // reads that brought answer bytes
    bool ok = true;
};

std::vector<Transaction> opLog;  // the transactions of the operation being measured

Run once(Station& station, const std::function<void()>& op, int waitsMs, double processingMs, const std::string& okStatus) {
    opLog.clear();
    const auto t0 = std::chrono::steady_clock::now();
    station.userEvent(op);
    const auto t1 = std::chrono::steady_clock::now();
    Run r;
    r.ms = std::chrono::duration<double, std::milli>(t1 - t0).count();
    r.transactions = opLog.size();
    r.floorMs = waitsMs;
    for (const Transaction& t : opLog) {
        size_t sent = 0;
        for (const Bytes& req : t.requests) sent += req.size();
        r.bytes += sent + t.received.size();
        r.pieces += t.pieces.size();
        // The answer's last byte arrives after the request's bytes, the
        // processing time and its own bytes on the line.
        const double arrival = static_cast<double>(sent + t.received.size()) * kByteMs + processingMs;
        r.floorMs += std::max(16.0, arrival) + 1.0;
        if (t.answer == "Err" || t.requests.size() != 1) r.ok = false;
    }
    r.ok = r.ok && station.form.status() == okStatus;
    return r;
}

void report(const char* label, int latency, const std::vector<Run>& runs) {
    std::vector<double> ms;
    for (const Run& r : runs) {
        if (!r.ok) {
            std::printf("%-9s %2d ms: a run failed\n", label, latency);
            return;
        }
        ms.push_back(r.ms);
    }
    const Run& r = runs.front();
    const double m = median(ms);
    std::printf("%-9s bench %2d ms  runs %2zu  median %7.1f ms  min %7.1f  max %7.1f  floor %7.1f ms  "
                "ratio %.3f  (%zu transactions, %zu bytes, %.1f reads per answer)\n",
                label, latency, runs.size(), m, *std::min_element(ms.begin(), ms.end()),
                *std::max_element(ms.begin(), ms.end()), r.floorMs, m / r.floorMs, r.transactions, r.bytes,
                static_cast<double>(r.pieces) / static_cast<double>(r.transactions));
}

}  // namespace

// params_roundtrip [BENCH_PROGRAM] [RUNS] [LATENCY_MS...]
int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::string program = argc > 1 && argv[1][0] != 0 ? argv[1] : QM7RT_BENCH_PROGRAM;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 5;
    std::vector<int> latencies;
    for (int i = 3; i < argc; ++i) latencies.push_back(std::atoi(argv[i]));
    if (latencies.empty()) latencies = {5, 20};

    for (int latency : latencies) {
        benchmarks::BenchProcess bench(program, {"--latency", std::to_string(latency)});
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
            reads.push_back(once(station, [&] { params::readAll(station.ctx); }, 120 + 35, latency,
                                 params::kStatusReadAllDone));
            writes.push_back(once(station, [&] { params::writeAll(station.ctx); }, 120 + 35 + 50, latency, kStatusSave));
        }
        if (!msgbox.shown.empty()) std::printf("message box: %s\n", msgbox.shown.front().c_str());
        report("read-all", latency, reads);
        report("write-all", latency, writes);
    }
    return 0;
}
