// The trend's series and the stability figure as the station feeds them from
// a scripted live readout on the test clock (the bench in-process).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "bench/in_process_bench.h"
#include "form/message_box.h"
#include "session/session.h"
#include "station/station.h"

namespace qm7rt {
namespace {

using trend::Quantity;

// A started station on the in-process bench whose every frame is keyed with index 1. Members are
// built in declaration order, so the ini map, the bench and the message box exist before the
// station is built from them. The shown list collects what the four boxes showed after each
// readout tick.
class LiveStation : public ::testing::Test {
protected:
    LiveStation() : station(bench.port, bench.clock, msgbox, options()) {
        station.link.setKeyIndexSource([] { return 1; });
        station.startUp();
        // What the boxes showed after each readout tick, when it ended.
        station.live.addListener([this] {
            // Ticks are recorded only while the readout timer runs, so the ammeter poll before
            // calibration mode adds nothing to shown.
            if (!station.form.Timer_adc.running()) return;
            shown.push_back({bench.clock.nowMs(), station.form.Text_dsp.text(), station.form.Text_gyh.text(),
                             station.form.Text_mv.text(), station.form.Text_adc.text()});
        });
        bench.clock.advance(500);  // the board has booted
    }
    StationOptions options() {
        StationOptions o;
        o.extraPorts = {bench::InProcessBench::kPortName};
        o.configDir = "/config";
        // Answers only for station.ini in /config, from the ini map: Found with its value, or
        // NoKey when the map lacks the key. Any other file gets a default SettingLookup back.
        o.readSetting = [this](const std::string& path, const std::string& key) {
            shell::SettingLookup found;
            // Whatever separator the system joins it with.
            if (std::filesystem::path(path) != std::filesystem::path("/config") / "station.ini") return found;
            const auto it = ini.find(key);
            found.outcome = it == ini.end() ? shell::SettingLookup::Outcome::NoKey : shell::SettingLookup::Outcome::Found;
            if (it != ini.end()) found.value = it->second;
            return found;
        };
        return o;
    }
    void click(form::Button& b) { station.userEvent([&] { b.click(); }); }
    // Connects, reads all and enters calibration mode. It then empties shown, so that shownSpread
    // sees only ticks of this calibration run.
    void calibrating() {
        click(station.form.Command_LJ_EVM);
        click(station.form.Command_read_all);
        ASSERT_EQ(station.form.status(), "数据读取更新完毕。");
        click(station.form.Command_jz_en);
        ASSERT_TRUE(station.form.Timer_adc.running());
        shown.clear();
    }
    // The spread of what the last ticks showed over the last 3 s, in % of span.
    double shownSpread(size_t box, double span) {
        // Keeps each tick stamped no more than 3000 ms before now. Example: values of 80000 and
        // 80125 over a span of 100000 give (80125 - 80000) / 100000 * 100 = 0.125.
        const uint64_t now = bench.clock.nowMs();
        double lo = INFINITY, hi = -INFINITY;
        for (const Shown& s : shown) {
            if (s.ms + 3000 < now) continue;
            const double v = trend::shownValue(s.text[box]);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        return (hi - lo) / span * 100;
    }

    struct Shown {
        uint64_t ms;
        std::array<std::string, 4> text;  // 校准值, 归一化, 信号mV, 板卡ADC
    };
    // Indices into Shown::text: 0 is the calibrated value, 1 normalized, 2 signal mV, 3 the board
    // ADC.
    static constexpr size_t kNormalized = 1, kAdc = 3;

    std::map<std::string, std::string> ini;
    bench::InProcessBench bench;
    RecordingMessageBox msgbox;
    Station station;
    std::vector<Shown> shown;
};

TEST_F(LiveStation, EachReadoutTickAddsTheThreeValuesAndTheAmmeterTheCurrentOutsideIt) {
    click(station.form.Command_LJ_EVM);
    click(station.form.Command_read_all);
    ASSERT_TRUE(station.form.Timer_amp.running());
    const auto& current = station.live.trend.series(Quantity::CurrentMa).ring;
    const size_t before = current.size();
    ASSERT_LT(before, 2u);
    // At the 300 ms ammeter beat, 1500 ms brings at least five more readings of the current.
    station.waitMs(1500);
    // The ammeter poll, every 300 ms: what the large display shows.
    ASSERT_GE(current.size(), before + 5);
    EXPECT_EQ(current.back().ms - current[current.size() - 2].ms, 300u);
    EXPECT_DOUBLE_EQ(current.back().value, trend::shownValue(station.form.Text_AMP.text()));
    EXPECT_NEAR(current.back().value, bench.tool.ammeterMa(), 0.001);

    click(station.form.Command_jz_en);
    const size_t polled = current.size();
    shown.clear();
    bench.tool.setSensorInput(0.4);
    station.waitMs(1000);
    bench.tool.setSensorInput(1.2);
    station.waitMs(1000);
    // The readout beats every 500 ms, so 2000 ms of calibration mode gives four ticks. The input
    // is 0.4 for the first two and 1.2 for the last two, which is why the checks below look at
    // calibrated[0] and calibrated[3].
    ASSERT_EQ(shown.size(), 4u);
    for (Quantity q : {Quantity::Calibrated, Quantity::Normalized, Quantity::SignalMv}) {
        const auto& ring = station.live.trend.series(q).ring;
        ASSERT_EQ(ring.size(), 4u);
        for (size_t i = 0; i < 4; ++i) {
            // Stamped with the tick's start, on the readout's beat.
            if (i > 0) {
                EXPECT_EQ(ring[i].ms - ring[i - 1].ms, 500u);
            }
            // A reading is stamped when its tick starts, before the boxes change, and the boxes
            // must follow within 200 ms.
            EXPECT_LT(ring[i].ms, shown[i].ms);
            EXPECT_GT(ring[i].ms + 200, shown[i].ms);
            const std::string& text = shown[i].text[q == Quantity::Calibrated ? 0 : q == Quantity::Normalized ? 1 : 2];
            EXPECT_DOUBLE_EQ(ring[i].value, trend::shownValue(text)) << text;
        }
    }
    const auto& calibrated = station.live.trend.series(Quantity::Calibrated).ring;
    EXPECT_DOUBLE_EQ(calibrated[0].value, 0.4);
    EXPECT_DOUBLE_EQ(calibrated[3].value, 1.2);
    // The list's "Mpa" written as the unit is written.
    EXPECT_EQ(station.form.ComboBox_fut.text(), "Mpa");
    EXPECT_EQ(station.live.trend.label(Quantity::Calibrated), "校准值 (MPa)");
    // No ammeter in calibration mode.
    EXPECT_EQ(current.size(), polled);
}

TEST_F(LiveStation, TheStabilityFigureFollowsTheLastThreeSeconds) {
    calibrating();
    const double normSpan = 100000;  // the factory board's normalization: 0 .. 100000
    ASSERT_EQ(station.form.Text_gyhdsh.text(), "100000");
    bench.tool.setSensorInput(0.8);

    // The window is 3 s. At 3000 ms the six ticks only span 2.5 s, so neither figure exists yet
    // and the text shows "--".
    station.waitMs(3000);  // six ticks over 2.5 s: not yet 3 s
    auto s = station.live.stability();
    EXPECT_TRUE(s.running);
    EXPECT_FALSE(s.normalized);
    EXPECT_FALSE(s.normalizedSettled);
    EXPECT_EQ(station.live.stabilityText(), "波动(3秒): 归一化 --  板卡ADC --  限 0.05%");

    // A seventh tick, 500 ms later, completes the 3 s window. A steady input then gives a spread
    // of zero, inside the 0.05 % band.
    station.waitMs(500);
    s = station.live.stability();
    ASSERT_TRUE(s.normalized && s.adc);
    EXPECT_EQ(*s.normalized, 0.0);
    EXPECT_TRUE(s.normalizedSettled && s.adcSettled);

    // A step of 0.002 Mpa: about 0.125 % of the normalized span, 0.11 % of the ADC's.
    bench.tool.setSensorInput(0.802);
    station.waitMs(500);
    s = station.live.stability();
    ASSERT_TRUE(s.normalized && s.adc);
    EXPECT_DOUBLE_EQ(*s.normalized, shownSpread(kNormalized, normSpan));
    EXPECT_DOUBLE_EQ(*s.adc, shownSpread(kAdc, kAdcSpanCounts));
    EXPECT_GT(*s.normalized, 0.1);
    EXPECT_GT(*s.adc, 0.1);
    EXPECT_FALSE(s.normalizedSettled || s.adcSettled);
    char text[128];
    std::snprintf(text, sizeof text, "波动(3秒): 归一化 %.3f%%  板卡ADC %.3f%%  限 0.05%%", *s.normalized, *s.adc);
    EXPECT_EQ(station.live.stabilityText(), text);

    // Once the last tick before the step has left the window.
    station.waitMs(2000);
    EXPECT_FALSE(station.live.stability().normalizedSettled);
    station.waitMs(500);
    s = station.live.stability();
    EXPECT_EQ(*s.normalized, 0.0);
    EXPECT_TRUE(s.normalizedSettled && s.adcSettled);

    // A read that fails starts over; so does the readout stopped.
    bench.tool.faults().arm(bench::FaultKind::BoardSilent, 3);
    station.waitMs(500);
    EXPECT_EQ(station.form.Text_gyh.text(), "ERR");
    EXPECT_FALSE(station.live.stability().normalized);
    station.waitMs(3000);
    EXPECT_FALSE(station.live.stability().normalized);
    station.waitMs(500);
    EXPECT_TRUE(station.live.stability().normalizedSettled);
    // Leaving calibration mode stops the readout, and the stability text becomes empty.
    click(station.form.Command_jz_en);
    EXPECT_FALSE(station.live.stability().running);
    EXPECT_EQ(station.live.stabilityText(), "");
}

TEST_F(LiveStation, NoNormalizationSpanNoNormalizedFigure) {
    calibrating();
    // A normalization span of 0 leaves nothing to divide by, so no normalized figure is given. The
    // ADC figure stays, because its span does not come from this box.
    station.userEvent([&] { station.form.Text_gyhdsh.setText("0"); });
    station.waitMs(3500);
    const auto s = station.live.stability();
    EXPECT_FALSE(s.normalized);
    EXPECT_FALSE(s.normalizedSettled);
    EXPECT_TRUE(s.adcSettled);  // the ADC's span is its input span
}

TEST_F(LiveStation, TheBandComesFromStationIni) {
    struct Case {
        std::optional<std::string> value;
        double band;
        bool refused;
    };
    // A missing key gives the default 0.05 with no problem. Each refused value also falls back to
    // 0.05 and reports kStatusBandRefused. " 1 " is accepted despite its surrounding spaces, while
    // "0", "-1", "200" and "0.05%" are refused.
    const Case cases[] = {
        {std::nullopt, 0.05, false}, {"0.2", 0.2, false}, {" 1 ", 1, false},  {"abc", 0.05, true},
        {"-1", 0.05, true},          {"0", 0.05, true},   {"", 0.05, true},    {"0.05%", 0.05, true},
        {"nan", 0.05, true},         {"1e400", 0.05, true}, {"200", 0.05, true},
    };
    for (const Case& c : cases) {
        ini.clear();
        if (c.value) ini["stability_band"] = *c.value;
        std::string problem;
        // options() builds a fresh readSetting that reads the ini map as it is filled for this
        // case.
        EXPECT_DOUBLE_EQ(stabilityBand("/config", options().readSetting, &problem), c.band) << c.value.value_or("-");
        EXPECT_EQ(problem, c.refused ? kStatusBandRefused : "") << c.value.value_or("-");
    }
}

TEST_F(LiveStation, AWiderBandCountsTheStepAsSettled) {
    // The band is set before calibration mode starts, so the stability figure is judged against
    // 0.2 % from the first tick.
    station.live.bandPercent = 0.2;
    calibrating();
    bench.tool.setSensorInput(0.8);
    station.waitMs(3500);
    bench.tool.setSensorInput(0.802);
    station.waitMs(500);
    const auto s = station.live.stability();
    ASSERT_TRUE(s.normalized);
    EXPECT_GT(*s.normalized, 0.05);
    EXPECT_TRUE(s.normalizedSettled);
    // The last 8 bytes of the text: "限" takes 3 bytes in UTF-8 and " 0.2%" takes 5.
    EXPECT_EQ(station.live.stabilityText().substr(station.live.stabilityText().size() - 8), "限 0.2%");
}

TEST_F(LiveStation, TheNewPagesAreTabsASessionReaches) {
    const auto& tabs = station.form.SSTab1;
    const int trend = pageIndex(station.form, kTrendPage);
    const int trace = pageIndex(station.form, kTracePage);
    // After the designed two, side by side; all tabs in one row.
    EXPECT_GT(trend, 1);
    EXPECT_EQ(trace, trend + 1);
    EXPECT_EQ(tabs.tabsPerRow, static_cast<int>(tabs.captions.size()));
    std::ostringstream out, err;
    SessionRunner runner(station, out, err);
    for (int tab : {trend, trace}) {
        // The session line "tab N" switches pages. The second argument is the line number the
        // runner is told.
        EXPECT_TRUE(runner.runLine("tab " + std::to_string(tab), 1)) << err.str();
        EXPECT_EQ(tabs.current(), tab);
        // Neither designed page is in view.
        EXPECT_LT(station.form.Picture0.geometry().x, 0);
        EXPECT_LT(station.form.Picture1.geometry().x, 0);
    }
    EXPECT_TRUE(runner.runLine("tab 1", 2));
    EXPECT_EQ(station.form.Picture1.geometry().x, 0);
    EXPECT_LT(station.form.Picture0.geometry().x, 0);
    // An index equal to the caption count is one past the last tab, and the runner refuses it.
    EXPECT_FALSE(runner.runLine("tab " + std::to_string(tabs.captions.size()), 3));
}

}  // namespace
}  // namespace qm7rt
