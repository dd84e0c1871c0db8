// What the trend plots: per quantity a ring of (time, value) samples on the
// station's clock, fed by the station after its ticks; the chart only draws
// them. A sample without a number (a failed read) is NaN.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm7rt::trend {

struct Sample {
    uint64_t ms = 0;
    double value = 0;
};

// The newest `capacity` samples; the oldest gives way.
class Ring {
public:
    explicit Ring(size_t capacity);

    void add(uint64_t ms, double value);
    void clear();
    size_t size() const { return size_; }
    size_t capacity() const { return buf_.size(); }
    bool empty() const { return size_ == 0; }
    // 0 is the oldest kept.
    const Sample& operator[](size_t i) const { return buf_[(head_ + i) % buf_.size()]; }
    const Sample& back() const { return (*this)[size_ - 1]; }
    // How many were ever added: a view that has drawn n of them draws the rest.
    uint64_t added() const { return added_; }
    // The first sample at or after ms; size() when there is none.
    size_t firstAtOrAfter(uint64_t ms) const;

private:
    std::vector<Sample> buf_;
    size_t head_ = 0;
    size_t size_ = 0;
    uint64_t added_ = 0;
};

enum class Quantity { Calibrated, Normalized, SignalMv, CurrentMa };
inline constexpr size_t kQuantities = 4;
inline constexpr std::array<Quantity, kQuantities> kAllQuantities{Quantity::Calibrated, Quantity::Normalized,
                                                                  Quantity::SignalMv, Quantity::CurrentMa};

inline constexpr uint64_t kDefaultSpanMs = 5 * 60 * 1000;
inline constexpr uint64_t kLongestSpanMs = 30 * 60 * 1000;
// Half an hour of the ammeter poll (300 ms) fits.
inline constexpr size_t kCapacity = 8192;

struct Series {
    std::string title;  // "校准值"
    std::string unit;   // "MPa", "mV"; "" for none
    // Readings further apart than this belong to different runs (the poll
    // stopped, another board); 0: one run however far apart.
    uint64_t breakAfterMs = 0;
    Ring ring{kCapacity};
};

// Whether sample i of the series starts a run of readings of its own: it came
// more than breakAfterMs after the sample before it (a failed read counts as
// a reading: it keeps the run going). The first sample kept starts one.
bool startsRun(const Series& s, size_t i);

class Trend {
public:
    Trend();
    Series& series(Quantity q) { return series_[static_cast<size_t>(q)]; }
    const Series& series(Quantity q) const { return series_[static_cast<size_t>(q)]; }
    void add(Quantity q, uint64_t ms, double value) { series(q).ring.add(ms, value); }
    void setUnit(Quantity q, const std::string& unit) { series(q).unit = unit; }
    void setBreakAfter(Quantity q, uint64_t ms) { series(q).breakAfterMs = ms; }
    // "校准值 (MPa)", "归一化值".
    std::string label(Quantity q) const;

private:
    std::array<Series, kQuantities> series_;
};

// The number a box shows, read from its start: "01.500" is 1.5, "0.361mV" is
// 0.361, "-5" is -5; NaN when it starts with no number ("ERR", "-------", "").
double shownValue(const std::string& text);

// The samples of `which` from fromMs to toMs as CSV, one row per moment at
// which any of them has a sample: a header "t_ms,time,<label>...", then the
// station-clock milliseconds, timeText(ms) (empty without it), and each
// value in its shortest form written out in full, never with an exponent
// ("" where that series has no sample then, or none was read).
std::string csv(const Trend& t, const std::vector<Quantity>& which, uint64_t fromMs, uint64_t toMs,
                const std::function<std::string(uint64_t)>& timeText = {});

}  // namespace qm7rt::trend
