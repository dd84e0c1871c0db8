// What the station reads while it runs, kept beside the form: the trend's
// series and how settled the values are that the collect buttons store. Fed
// after the ticks of the live readout and the ammeter poll; a hint for the
// technician, never a condition of any operation.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "form/form.h"
#include "link/clock.h"
#include "values/param_values.h"
#include "shell/shell.h"
#include "stability/stability.h"
#include "trend/trend.h"

namespace qm7rt {

// The ADC counts of the whole input span (100 % on the readout's bar).
inline constexpr double kAdcSpanCounts = 524288 / 1.21211;

// The pages beside the two designed ones, by their tab captions.
inline constexpr const char* kTrendPage = "趋势";
inline constexpr const char* kTracePage = "通信记录";
// Their tabs follow the designed ones, all in one row.
void addViewPages(form::Form& form);
// The tab index of a page by its caption; -1 when there is none.
int pageIndex(const form::Form& form, const std::string& caption);

// stability_band= in station.ini: the band in % of span inside which a value
// counts as settled; the default when the file or key is missing. A value
// that is not a positive number also gives the default, with the reason in
// *problem.
inline constexpr const char* kStatusBandRefused = "设置文件station.ini中的stability_band无效，使用默认值0.05%。";
double stabilityBand(const std::string& configDir, const shell::SettingsReader& read, std::string* problem = nullptr);

class LiveValues {
public:
    LiveValues(form::Form& form, const params::ParamValues& values, Clock& clock);

    trend::Trend trend;
    double bandPercent = stability::kDefaultBandPercent;

    // After any tick that started at atMs: the readout's three values, or the
    // ammeter reading, stamped with the tick's start (so they lie on its beat).
    void ticked(const form::Timer& timer, uint64_t atMs);

    struct Stability {
        bool running = false;               // the live readout runs (calibration mode)
        std::optional<double> normalized;   // spread of 归一化 in % of the normalization span
        std::optional<double> adc;          // spread of 板卡ADC in % of the input span
        bool normalizedSettled = false;     // 采集1–5 would store a settled value
        bool adcSettled = false;            // 采集L/采集H would
    };
    // As of the clock's now.
    Stability stability() const;
    // "波动(3秒): 归一化 0.012%  板卡ADC 0.003%  限 0.05%"; "" while the readout is stopped.
    std::string stabilityText() const;

    // Told after every sample taken (inside the tick).
    void addListener(std::function<void()> f) { listeners_.push_back(std::move(f)); }

private:
    void readout(uint64_t atMs);
    void ammeter(uint64_t atMs);

    form::Form& form_;
    const params::ParamValues& values_;
    Clock& clock_;
    stability::Spread normalized_;
    stability::Spread adc_;
    std::vector<std::function<void()>> listeners_;
};

}  // namespace qm7rt
