// All waiting goes through a Clock so that tests can run hours of tool traffic
// in milliseconds.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace qm7rt {

class Clock {
public:
    virtual ~Clock() = default;
    // Blocks the calling operation for ms milliseconds (ms <= 0 returns at once).
    virtual void sleepMs(int ms) = 0;
    // Milliseconds since an arbitrary start; never goes backwards.
    virtual uint64_t nowMs() = 0;
    // The 32-bit millisecond tick counter of the transaction (wraps).
    uint32_t tickMs() { return static_cast<uint32_t>(nowMs()); }
};

// Virtual time: sleeping advances a counter. Observers run after every advance,
// which lets an in-process bench deliver bytes "while" the station sleeps.
class TestClock : public Clock {
public:
    explicit TestClock(uint64_t startMs = 1000) : now_(startMs) {}
    void sleepMs(int ms) override {
        if (ms > 0) advance(static_cast<uint64_t>(ms));
    }
    uint64_t nowMs() override { return now_; }
    void advance(uint64_t ms) {
        now_ += ms;
        for (auto& f : observers_) f(now_);
    }
    void onAdvance(std::function<void(uint64_t)> f) { observers_.push_back(std::move(f)); }

private:
    uint64_t now_;
    std::vector<std::function<void(uint64_t)>> observers_;
};

}  // namespace qm7rt
