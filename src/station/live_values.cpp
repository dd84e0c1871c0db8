/*
 * Adds the trend and trace pages to the tab strip, reads stability_band from station.ini, and
 * routes timer ticks. A live-readout tick feeds three trend series and the two Spread histories.
 * An ammeter tick feeds the current series only while the readout is stopped. Listeners run after
 * either tick. stability and stabilityText read both Spreads at the clock's now, against the
 * normalization span and kAdcSpanCounts.
 */
#include "station/live_values.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "boardmap/board_map.h"

namespace qm7rt {

void addViewPages(form::Form& form) {
    auto& tabs = form.SSTab1;
    for (const char* page : {kTrendPage, kTracePage})
        if (pageIndex(form, page) < 0) tabs.captions.push_back(page);
    tabs.tabsPerRow = static_cast<int>(tabs.captions.size());
    tabs.repaint();
}

int pageIndex(const form::Form& form, const std::string& caption) {
    const auto& captions = form.SSTab1.captions;
    for (size_t i = 0; i < captions.size(); ++i)
        if (captions[i] == caption) return static_cast<int>(i);
    return -1;
}

double stabilityBand(const std::string& configDir, const shell::SettingsReader& read, std::string* problem) {
    const shell::SettingLookup found = shell::stationSetting(configDir, read, "stability_band");
    // No file, an unreadable file, no key or a refused value all give the default without setting
    // *problem.
    if (found.outcome != shell::SettingLookup::Outcome::Found) return stability::kDefaultBandPercent;
    // The whole text, blanks around it aside, must be the number.
    const std::string& text = found.value;
    const size_t first = text.find_first_not_of(" \t");
    const size_t last = text.find_last_not_of(" \t");
    double v = 0;
    bool whole = false;
    if (first != std::string::npos) {
        // The number must reach the last non-blank character: "0.1 %" parses 0.1 but stops at the
        // space, so it is refused.
        const auto r = std::from_chars(text.data() + first, text.data() + last + 1, v);
        whole = r.ec == std::errc() && r.ptr == text.data() + last + 1;
    }
    // Only values in (0, 100] are taken; "0" or "150" give the default with kStatusBandRefused.
    if (!whole || !std::isfinite(v) || v <= 0 || v > 100) {
        if (problem) *problem = kStatusBandRefused;
        return stability::kDefaultBandPercent;
    }
    return v;
}

LiveValues::LiveValues(form::Form& form, const params::ParamValues& values, Clock& clock)
    : form_(form), values_(values), clock_(clock) {}

void LiveValues::ticked(const form::Timer& timer, uint64_t atMs) {
    // Timers are told apart by address; any other timer returns before the listeners run.
    if (&timer == &form_.Timer_adc)
        readout(atMs);
    else if (&timer == &form_.Timer_amp)
        ammeter(atMs);
    else
        return;
    for (auto& f : listeners_) f();
}

void LiveValues::readout(uint64_t now) {
    // What the boxes show is what a collect stores.
    const double normalized = trend::shownValue(values_.text(params::Id::Normalized));
    const double adc = trend::shownValue(values_.text(params::Id::RawAdc));
    trend.setUnit(trend::Quantity::Calibrated, boardmap::unitSymbol(values_.text(params::Id::CalibrationUnit)));
    // More than two ticks without a reading: the readout stopped in between.
    const auto gap = static_cast<uint64_t>(2 * std::max(form_.Timer_adc.interval(), 0));
    for (trend::Quantity q : {trend::Quantity::Calibrated, trend::Quantity::Normalized, trend::Quantity::SignalMv})
        trend.setBreakAfter(q, gap);
    trend.add(trend::Quantity::Calibrated, now, trend::shownValue(values_.text(params::Id::Calibrated)));
    trend.add(trend::Quantity::Normalized, now, normalized);
    trend.add(trend::Quantity::SignalMv, now, trend::shownValue(form_.Text_mv.text()));
    normalized_.add(now, normalized);
    adc_.add(now, adc);
}

void LiveValues::ammeter(uint64_t atMs) {
    // In calibration mode the large display is not the ammeter's.
    if (form_.Timer_adc.running()) return;
    trend.setBreakAfter(trend::Quantity::CurrentMa, static_cast<uint64_t>(2 * std::max(form_.Timer_amp.interval(), 0)));
    trend.add(trend::Quantity::CurrentMa, atMs, trend::shownValue(form_.Text_AMP.text()));
}

LiveValues::Stability LiveValues::stability() const {
    Stability s;
    s.running = form_.Timer_adc.running();
    if (!s.running) return s;
    const uint64_t now = clock_.nowMs();
    // A non-finite difference, such as an unparsable standard, leaves normalized empty and
    // unsettled.
    const double span = trend::shownValue(values_.text(params::Id::NormFullStandard)) - trend::shownValue(values_.text(params::Id::NormZeroStandard));
    if (std::isfinite(span)) s.normalized = normalized_.percentOfSpan(span, now);
    s.adc = adc_.percentOfSpan(kAdcSpanCounts, now);
    // The band is whatever the owner stored in bandPercent, normally from stabilityBand.
    s.normalizedSettled = s.normalized && *s.normalized <= bandPercent;
    s.adcSettled = s.adc && *s.adc <= bandPercent;
    return s;
}

std::string LiveValues::stabilityText() const {
    const Stability s = stability();
    if (!s.running) return {};
    auto percent = [](const std::optional<double>& p) {
        if (!p) return std::string("--");
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f%%", *p);
        return std::string(buf);
    };
    char band[32];
    // %g keeps the band short: 0.05 prints as "0.05%".
    std::snprintf(band, sizeof band, "%g%%", bandPercent);
    return "波动(3秒): 归一化 " + percent(s.normalized) + "  板卡ADC " + percent(s.adc) + "  限 " + band;
}

}  // namespace qm7rt
