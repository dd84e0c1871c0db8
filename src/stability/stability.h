// How settled a live value is: its spread over the last few seconds, in % of
// the span it is measured against. A hint for the technician before a point is
// taken (the collect buttons, the verification run), never a block.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

namespace qm7rt::stability {

inline constexpr uint64_t kWindowMs = 3000;
inline constexpr double kDefaultBandPercent = 0.05;

class Spread {
public:
    // gapMs: a longer pause between two samples (the readout stopped, a failed
    // read) starts the history again, so old samples never vouch for new ones.
    explicit Spread(uint64_t windowMs = kWindowMs, uint64_t gapMs = 2000);

    // A non-finite value (no reading) also starts the history again.
    void add(uint64_t ms, double value);
    void clear() { samples_.clear(); }

    // Spread (largest minus smallest value) over the window ending at nowMs, in %
    // of |span|; none until the samples cover a whole window, or when span is 0.
    std::optional<double> percentOfSpan(double span, uint64_t nowMs) const;
    // The spread is known and inside ±band (band in % of span).
    bool settled(double span, double bandPercent, uint64_t nowMs) const;

    // The values inside the window ending at nowMs, oldest first: what a
    // point taken now was read as over its dwell.
    std::vector<double> values(uint64_t nowMs) const;

    uint64_t windowMs() const { return windowMs_; }

private:
    struct Sample {
        uint64_t ms;
        double value;
    };
    uint64_t windowMs_;
    uint64_t gapMs_;
    // The samples inside the window, plus the last one before it (which shows
    // that the history covers the whole window).
    std::deque<Sample> samples_;
};

}  // namespace qm7rt::stability
