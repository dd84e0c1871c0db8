/*
 * Keeps a time-ordered deque of samples per Spread. add appends a sample, drops all history on a
 * non-finite value, a backward timestamp or a pause longer than gapMs, and trims the front to the
 * window plus one earlier sample. percentOfSpan, values and settled only read that deque; a spread
 * is reported only when the oldest kept sample lies at or before the window's start.
 */
#include "stability/stability.h"

#include <algorithm>
#include <cmath>

namespace qm7rt::stability {

Spread::Spread(uint64_t windowMs, uint64_t gapMs) : windowMs_(windowMs), gapMs_(gapMs) {}

void Spread::add(uint64_t ms, double value) {
    if (!std::isfinite(value)) {
        samples_.clear();
        return;
    }
    // With gapMs 2000 and the last sample at 1000, a sample at 3500 (gap 2500) clears the history
    // first.
    if (!samples_.empty() && (ms < samples_.back().ms || ms - samples_.back().ms > gapMs_)) samples_.clear();
    samples_.push_back({ms, value});
    // Clamped at 0 so early timestamps cannot underflow the unsigned subtraction.
    const uint64_t start = ms > windowMs_ ? ms - windowMs_ : 0;
    // Keep one sample at or before the window's start: it proves coverage.
    while (samples_.size() >= 2 && samples_[1].ms <= start) samples_.pop_front();
}

std::optional<double> Spread::percentOfSpan(double span, uint64_t nowMs) const {
    if (!(std::isfinite(span) && span != 0.0) || samples_.empty()) return std::nullopt;
    // A history whose newest sample is more than gapMs old says nothing about now.
    if (nowMs < samples_.back().ms || nowMs - samples_.back().ms > gapMs_) return std::nullopt;
    const uint64_t start = nowMs > windowMs_ ? nowMs - windowMs_ : 0;
    if (samples_.front().ms > start) return std::nullopt;
    double lo = 0, hi = 0;
    bool any = false;
    for (const Sample& s : samples_) {
        // The coverage sample counts only when it lies exactly on the window's start.
        if (s.ms < start) continue;
        lo = any ? std::min(lo, s.value) : s.value;
        hi = any ? std::max(hi, s.value) : s.value;
        any = true;
    }
    if (!any) return std::nullopt;
    // Values from 10.00 to 10.02 against a span of 40 give 0.02 / 40 × 100 = 0.05 %.
    return (hi - lo) / std::fabs(span) * 100.0;
}

std::vector<double> Spread::values(uint64_t nowMs) const {
    const uint64_t start = nowMs > windowMs_ ? nowMs - windowMs_ : 0;
    std::vector<double> out;
    for (const Sample& s : samples_)
        if (s.ms >= start && s.ms <= nowMs) out.push_back(s.value);
    return out;
}

bool Spread::settled(double span, double bandPercent, uint64_t nowMs) const {
    const std::optional<double> p = percentOfSpan(span, nowMs);
    return p && *p <= bandPercent;
}

}  // namespace qm7rt::stability
