// Wall-clock time. While it sleeps, the idle hook lets the window paint, so a
// long operation shows its progress without taking user input.
#pragma once

#include <functional>

#include "link/clock.h"

namespace qm7rt {

class RealClock : public Clock {
public:
    RealClock();
    void sleepMs(int ms) override;
    uint64_t nowMs() override;
    void setIdleHook(std::function<void()> hook) { idle_ = std::move(hook); }

private:
    std::function<void()> idle_;
};

}  // namespace qm7rt
