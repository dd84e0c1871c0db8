// The station's own CPU time while the live readout runs against qm7rt-bench
// on a pseudo-terminal, with the calibration page in front (the trend hidden)
// and with the trend page in front, and how long each 500 ms tick takes.
// Process CPU time (getrusage), not wall time; the bench is another process.
#include <sys/resource.h>

#include <QApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "bench_process.h"
#include "link/real_clock.h"
#include "platform/qt_serial_port.h"
#include "ui/look.h"
#include "ui/station_program.h"

using namespace qm7rt;

namespace {

double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double threadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

double wallMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The real clock, five minutes on: room on the station's clock for a trend
// that has run that long before the measurement starts.
class LaterClock : public Clock {
public:
    void sleepMs(int ms) override { inner_.sleepMs(ms); }
    uint64_t nowMs() override { return inner_.nowMs() + 300000; }

private:
    RealClock inner_;
};

// The trend as it stands after five minutes of the readout: a full window.
void fillFiveMinutes(Station& s, uint64_t now) {
    for (uint64_t ms = now - 300000; ms < now; ms += 500) {
        const double wave = std::sin(static_cast<double>(ms) / 20000.0);
        s.live.trend.add(trend::Quantity::Calibrated, ms, 0.8 + 0.01 * wave);
        s.live.trend.add(trend::Quantity::Normalized, ms, 50100 + 600 * wave);
        s.live.trend.add(trend::Quantity::SignalMv, ms, 3.8 + 0.05 * wave);
    }
}

double percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

struct Phase {
    Phase(const char* n, int t) : name(n), tab(t) {}
    const char* name;
    int tab;
    double cpuPercent = 0;
    std::vector<double> tickMs, tickCpuMs;
    size_t samples = 0;
};

}  // namespace

// trend_cpu [BENCH_PROGRAM] [SECONDS] [ROUNDS]
int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::applyStationLook(app);
    const std::string program = argc > 1 && argv[1][0] != 0 ? argv[1] : QM7RT_BENCH_PROGRAM;
    const int seconds = argc > 2 ? std::atoi(argv[2]) : 60;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 1;

    benchmarks::BenchProcess bench(program);
    QtSerialPort port;
    LaterClock clock;
    StationOptions options;
    options.extraPorts = {bench.port()};
    ui::StationProgram station(port, clock, options);
    station.start(nullptr, std::cout, std::cerr);
    Station& s = station.station();
    form::Form& f = s.form;

    // A tick: from when it first waits (its first transaction) to its end,
    // in wall time and in the thread's CPU time.
    double tickStart = 0, tickCpuStart = 0;
    bool inTick = false;
    Phase* phase = nullptr;
    s.addWorkHooks({[&](Work w) {
                        if (w != Work::Tick || !f.Timer_adc.running()) return;
                        inTick = true;
                        tickStart = wallMs();
                        tickCpuStart = threadCpuMs();
                    },
                    [&](Work w) {
                        if (w != Work::Tick || !inTick) return;
                        inTick = false;
                        if (phase) {
                            phase->tickMs.push_back(wallMs() - tickStart);
                            phase->tickCpuMs.push_back(threadCpuMs() - tickCpuStart);
                        }
                    }});

    QTimer::singleShot(1000, &app, [&] {
        s.userEvent([&] { f.Command_LJ_EVM.click(); });
        s.userEvent([&] { f.Command_read_all.click(); });
        fillFiveMinutes(s, clock.nowMs());
        s.userEvent([&] { f.Command_jz_en.click(); });
        if (!f.Timer_adc.running()) {
            std::printf("calibration mode did not start: %s\n", f.status().c_str());
            app.exit(1);
            return;
        }
        app.exit(0);
    });
    if (app.exec() != 0) return 1;

    std::vector<Phase> phases;
    for (int r = 0; r < rounds; ++r) {
        phases.emplace_back("calibration page (trend hidden)", 1);
        phases.emplace_back("trend page", pageIndex(f, kTrendPage));
    }
    for (Phase& p : phases) {
        s.userEvent([&] { f.SSTab1.setCurrent(p.tab); });
        // Settle: the page drawn once, a few ticks.
        QTimer::singleShot(3000, &app, [&] { app.exit(0); });
        app.exec();
        const size_t before = s.live.trend.series(trend::Quantity::Normalized).ring.added();
        phase = &p;
        const double cpu0 = cpuSeconds(), wall0 = wallMs();
        QTimer::singleShot(seconds * 1000, &app, [&] { app.exit(0); });
        app.exec();
        const double cpu = cpuSeconds() - cpu0, wall = wallMs() - wall0;
        phase = nullptr;
        p.cpuPercent = 100 * cpu / (wall / 1000);
        p.samples = s.live.trend.series(trend::Quantity::Normalized).ring.added() - before;
        std::printf("%-32s %5.1f s  CPU %6.3f s = %5.2f %% of a core  ticks %3zu  tick median %6.1f ms  p95 %6.1f ms  "
                    "max %6.1f ms  tick CPU median %5.2f ms  p95 %5.2f ms\n",
                    p.name, wall / 1000, cpu, p.cpuPercent, p.tickMs.size(), percentile(p.tickMs, 0.5),
                    percentile(p.tickMs, 0.95), percentile(p.tickMs, 1.0), percentile(p.tickCpuMs, 0.5),
                    percentile(p.tickCpuMs, 0.95));
        std::fflush(stdout);
    }
    s.userEvent([&] { f.Command_jz_en.click(); });
    return 0;
}
