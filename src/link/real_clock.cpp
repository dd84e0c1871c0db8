#include "link/real_clock.h"

#include <chrono>
#include <thread>

namespace qm7rt {

namespace {
using Steady = std::chrono::steady_clock;
const Steady::time_point kEpoch = Steady::now();
}  // namespace

RealClock::RealClock() = default;

uint64_t RealClock::nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - kEpoch).count());
}

void RealClock::sleepMs(int ms) {
    if (ms <= 0) return;
    const auto end = Steady::now() + std::chrono::milliseconds(ms);
    if (!idle_) {
        std::this_thread::sleep_until(end);
        return;
    }
    // Short slices keep the window responsive during the long settle waits.
    for (;;) {
        idle_();
        const auto now = Steady::now();
        if (now >= end) return;
        std::this_thread::sleep_for(std::min<Steady::duration>(end - now, std::chrono::milliseconds(5)));
    }
}

}  // namespace qm7rt
