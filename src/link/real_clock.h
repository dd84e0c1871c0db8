// Wall-clock time.
#pragma once

#include "link/clock.h"

namespace qm7rt {

class RealClock : public Clock {
public:
    void sleepMs(int ms) override;
    uint64_t nowMs() override;
};

}  // namespace qm7rt
