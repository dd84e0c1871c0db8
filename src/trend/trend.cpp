/*
 * Keeps each quantity's samples in a fixed-size ring that writes over its oldest entry once full,
 * and turns chosen series into CSV. Ring::add fills slots after head_ until the ring is full, then
 * overwrites head_ and moves it on, so index 0 is always the oldest sample kept. firstAtOrAfter
 * binary-searches by time, which assumes samples were added in non-decreasing ms. Trend holds one
 * Series per Quantity, indexed by the enum's value, and csv merges the chosen series into rows by
 * moment.
 */
#include "trend/trend.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace qm7rt::trend {

// A zero capacity becomes one slot, so the modulo in add and operator[] never divides by zero.
Ring::Ring(size_t capacity) : buf_(capacity == 0 ? 1 : capacity) {}

void Ring::add(uint64_t ms, double value) {
    if (size_ < buf_.size()) {
        buf_[(head_ + size_) % buf_.size()] = {ms, value};
        ++size_;
    } else {
        // Full: head_ holds the oldest sample, so it is overwritten and head_ moves on. With
        // capacity 3 holding a, b, c, adding d gives slots d, b, c and head_ 1, so [0] is b.
        buf_[head_] = {ms, value};
        head_ = (head_ + 1) % buf_.size();
    }
    ++added_;
}

// added_ is left as it is, and the slots keep their old samples until they are overwritten.
void Ring::clear() {
    head_ = 0;
    size_ = 0;
}

size_t Ring::firstAtOrAfter(uint64_t ms) const {
    size_t lo = 0, hi = size_;
    while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        if ((*this)[mid].ms < ms)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

bool startsRun(const Series& s, size_t i) {
    // Index 0 always starts a run; an index past the end never does.
    if (i == 0 || i >= s.ring.size()) return i == 0;
    const uint64_t at = s.ring[i].ms, before = s.ring[i - 1].ms;
    // With breakAfterMs 1000, samples at 5000 and 6500 start a new run; samples with equal or
    // decreasing times never do.
    return s.breakAfterMs > 0 && at > before && at - before > s.breakAfterMs;
}

Trend::Trend() {
    series(Quantity::Calibrated).title = "校准值";
    series(Quantity::Normalized).title = "归一化值";
    series(Quantity::SignalMv).title = "信号";
    series(Quantity::SignalMv).unit = "mV";
    series(Quantity::CurrentMa).title = "输出电流";
    series(Quantity::CurrentMa).unit = "mA";
}

std::string Trend::label(Quantity q) const {
    const Series& s = series(q);
    return s.unit.empty() ? s.title : s.title + " (" + s.unit + ")";
}

// Skips leading spaces, then takes an optional sign, digits, and one '.' with more digits; only
// that span is parsed, so a trailing unit is ignored. For example, " 01.500" gives 1.5.
double shownValue(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    size_t end = i;
    if (end < text.size() && (text[end] == '-' || text[end] == '+')) ++end;
    bool digits = false;
    auto skipDigits = [&] {
        for (; end < text.size() && text[end] >= '0' && text[end] <= '9'; ++end) digits = true;
    };
    skipDigits();
    if (end < text.size() && text[end] == '.') {
        ++end;
        skipDigits();
    }
    // A sign or point with no digits, such as "-." or "-------", is not a number.
    if (!digits) return std::numeric_limits<double>::quiet_NaN();
    // from_chars does not accept a leading '+', so it is stepped over; "+2" gives 2.
    if (text[i] == '+') ++i;
    double v = 0;
    const auto r = std::from_chars(text.data() + i, text.data() + end, v);
    if (r.ec != std::errc()) return std::numeric_limits<double>::quiet_NaN();
    return v;
}

std::string csv(const Trend& t, const std::vector<Quantity>& which, uint64_t fromMs, uint64_t toMs,
                const std::function<std::string(uint64_t)>& timeText) {
    // The moments, each with a value slot per series; several series read in
    // one tick share their moment.
    std::map<uint64_t, std::vector<std::string>> rows;
    for (size_t k = 0; k < which.size(); ++k) {
        const Ring& r = t.series(which[k]).ring;
        for (size_t i = r.firstAtOrAfter(fromMs); i < r.size() && r[i].ms <= toMs; ++i) {
            // Each sample's moment gets a row sized for every chosen series, even when the value
            // is NaN, so a failed read shows as a row with an empty cell.
            auto& row = rows[r[i].ms];
            row.resize(which.size());
            if (!std::isfinite(r[i].value)) continue;
            // Fixed notation, as short as still reads back the same: 100000, not 1e+05.
            char buf[400];
            const auto res = std::to_chars(buf, buf + sizeof buf, r[i].value, std::chars_format::fixed);
            if (res.ec == std::errc()) row[k].assign(buf, res.ptr);
        }
    }
    std::string out = "t_ms,time";
    for (Quantity q : which) {
        std::string label = t.label(q);
        // A unit can hold anything the user typed: a comma or a quote is quoted.
        if (label.find_first_of(",\"\r\n") != std::string::npos) {
            std::string quoted = "\"";
            for (char c : label) {
                if (c == '"') quoted += '"';
                quoted += c;
            }
            label = quoted + "\"";
        }
        out += "," + label;
    }
    out += "\r\n";
    // The map yields its rows in ascending ms order.
    for (const auto& [ms, values] : rows) {
        out += std::to_string(ms) + "," + (timeText ? timeText(ms) : std::string());
        for (const std::string& v : values) out += "," + v;
        out += "\r\n";
    }
    return out;
}

}  // namespace qm7rt::trend
