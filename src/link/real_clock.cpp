/*
 * Measures milliseconds on the steady clock, which never goes backwards, and sleeps the calling
 * thread for real.
 */
#include "link/real_clock.h"

#include <chrono>
#include <thread>

namespace qm7rt {

namespace {
using Steady = std::chrono::steady_clock;
// Set once at static initialisation; nowMs counts from it.
const Steady::time_point kEpoch = Steady::now();
}  // namespace

uint64_t RealClock::nowMs() {
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(Steady::now() - kEpoch).count());
}

void RealClock::sleepMs(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

}  // namespace qm7rt
