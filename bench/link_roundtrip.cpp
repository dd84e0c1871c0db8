// Round trip of single tool transactions over a pseudo-terminal against
// qm7rt-bench, set beside the floor the transaction's own rules impose:
// 16 ms settle + the bytes on the wire at 38400 baud + one 1 ms polling step.
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "bench_process.h"
#include "link/real_clock.h"
#include "link/tool_link.h"
#include "platform/qt_serial_port.h"

using namespace qm7rt;

namespace {

// Remembers when the read that completed the reply returned.
class TimedPort : public QtSerialPort {
public:
    Bytes readAll() override {
        Bytes b = QtSerialPort::readAll();
        if (!b.empty()) lastRead = std::chrono::steady_clock::now();
        return b;
    }
    std::chrono::steady_clock::time_point lastRead;
};

Transaction lastTransaction;

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

void measure(const char* label, ToolLink& link, TimedPort& port, const std::string& wire, int runs) {
    std::vector<double> total, tail;
    size_t bytesOnWire = 0;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = std::chrono::steady_clock::now();
        const std::string answer = link.Comm_Send(wire, 500);
        const auto t1 = std::chrono::steady_clock::now();
        if (answer == "Err") {
            std::printf("%s: failed (%s)\n", label, answer.c_str());
            return;
        }
        total.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        tail.push_back(std::chrono::duration<double, std::milli>(t1 - port.lastRead).count());
        bytesOnWire = lastTransaction.requests.back().size() + lastTransaction.received.size();
    }
    const double wireMs = static_cast<double>(bytesOnWire) * 10.0 * 1000.0 / 38400.0;
    const double floor = 16.0 + wireMs + 1.0;
    std::printf("%-22s runs %3d  median %7.2f ms  floor %6.2f ms (16 + %zu bytes %.2f ms + 1)  over floor %5.2f ms"
                "  final read -> return median %.3f ms\n",
                label, runs, median(total), floor, bytesOnWire, wireMs, median(total) - floor, median(tail));
    // A reply that fits inside the 16 ms settle is picked up by the first step.
    std::printf("%-22s settle-bound floor %.2f ms (max(16, wire) + 1)\n", "", std::max(16.0, wireMs) + 1.0);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);  // QSerialPort's notifiers want one
    const std::string program = argc > 1 && argv[1][0] != 0 ? argv[1] : QM7RT_BENCH_PROGRAM;
    const int runs = argc > 2 ? std::atoi(argv[2]) : 50;
    benchmarks::BenchProcess bench(program);
    TimedPort port;
    RealClock clock;
    ToolLink link(port, clock);
    link.addObserver([](const Transaction& t) { lastTransaction = t; });
    port.setPortName(bench.port());
    if (!port.open()) {
        std::printf("cannot open %s\n", bench.port().c_str());
        return 1;
    }
    link.Comm_Send("VER", 600);  // warm up
    measure("VER", link, port, "VER", runs);
    measure("board read OWIR-00-03", link, port, ToolLink::wireForm("OWIR-00-03"), runs);
    return 0;
}
