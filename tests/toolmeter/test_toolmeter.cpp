// The tool-meter page against the simulated tool: what each button and each
// poll sends, with which time-out, and where the answers land.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "link/scripted_port.h"
#include "toolmeter/tool_meter_station.h"
#include "toolmeter/toolmeter.h"

namespace qm7rt::testing {
namespace {

constexpr int kToolMeterPage = 0;
constexpr int kCalibrationPage = 1;

using Commands = std::vector<std::string>;

class ToolMeterTest : public ::testing::Test {
protected:
    ToolMeterStation s;
    form::Form& f = s.f();
    const std::string port = bench::InProcessBench::kPortName;
};

// ---- reading the points ----

TEST_F(ToolMeterTest, ReadAmmeterSendsTheFivePointsWithTheirTimeOutsAndStartsThePoll) {
    s.run(f.Command_A_READ);

    EXPECT_EQ(s.sent, sentOn(port, {{"A_ADL", 300}, {"A_ADH", 400}, {"A_DSL", 400}, {"A_DSH", 400}, {"A_ADP", 400}}));
    EXPECT_EQ(f.Text_A_ADL.text(), "6553");
    EXPECT_EQ(f.Text_A_ADH.text(), "58982");
    EXPECT_EQ(f.Text_A_DSL.text(), "2.000");
    EXPECT_EQ(f.Text_A_DSH.text(), "18.000");
    // The read shows the reading as the tool sent it (four decimals), unformatted.
    EXPECT_EQ(f.Text_A_ADP.text(), s.sent.back().answer);
    EXPECT_EQ(std::count(f.Text_A_ADP.text().begin(), f.Text_A_ADP.text().end(), '.'), 1);
    EXPECT_EQ(f.Text_A_ADP.text().size() - f.Text_A_ADP.text().find('.'), 5u);
    EXPECT_TRUE(f.Timer_amp.running());
    EXPECT_EQ(f.Timer_amp.interval(), 300);
    EXPECT_FALSE(f.Timer_VOT.running());
}

TEST_F(ToolMeterTest, ReadVoltmeterSendsTheFivePointsWithTheirTimeOutsAndStartsThePoll) {
    s.bench.tool.setSupplyVolts(23.5);
    s.run(f.Command_V_READ);

    EXPECT_EQ(s.sent, sentOn(port, {{"V_ADL", 400}, {"V_ADH", 400}, {"V_DSL", 400}, {"V_DSH", 400}, {"V_ADP", 400}}));
    EXPECT_EQ(f.Text_V_ADL.text(), "4096");
    EXPECT_EQ(f.Text_V_ADH.text(), "61440");
    EXPECT_EQ(f.Text_V_DSL.text(), "1.000");
    EXPECT_EQ(f.Text_V_DSH.text(), "30.000");
    EXPECT_EQ(f.Text_V_ADP.text(), "23.500");
    EXPECT_TRUE(f.Timer_VOT.running());
    EXPECT_EQ(f.Timer_VOT.interval(), 200);
    EXPECT_FALSE(f.Timer_amp.running());
}

TEST_F(ToolMeterTest, ReadWithTheToolSilentPutsErrEverywhereAndStillStartsThePoll) {
    s.bench.tool.faults().arm(bench::FaultKind::NoAnswer, 100);
    s.run(f.Command_A_READ);

    EXPECT_EQ(s.commands(), (Commands{"A_ADL", "A_ADH", "A_DSL", "A_DSH", "A_ADP"}));
    for (form::TextBox* box : {&f.Text_A_ADL, &f.Text_A_ADH, &f.Text_A_DSL, &f.Text_A_DSH, &f.Text_A_ADP})
        EXPECT_EQ(box->text(), "Err") << box->name();
    EXPECT_EQ(f.status(), "通信超时！");
    EXPECT_TRUE(f.Timer_amp.running());
}

// ---- the polls ----

TEST_F(ToolMeterTest, AmmeterPollSendsOnlyTheReadingOnTheCalibrationPage) {
    s.showPage(kCalibrationPage);
    s.run(f.Command_A_READ);
    s.run(f.Command_V_READ);
    s.forget();

    s.station.waitMs(1000);

    ASSERT_FALSE(s.sent.empty());
    for (const Sent& t : s.sent) EXPECT_EQ(t, (Sent{port, "A_ADP", 400, {}}));
    // One tick every 300 ms (a tick takes a few ms of its own).
    EXPECT_EQ(s.sent.size(), 3u);
    EXPECT_EQ(f.Text_AMP.text(), f.Text_A_ADP.text());
    EXPECT_FALSE(f.Text_AMP.text().empty());
}

TEST_F(ToolMeterTest, PollsOnTheToolMeterPageSendTheRawValuesToo) {
    s.showPage(kToolMeterPage);
    s.run(f.Command_A_READ);
    s.forget();
    s.station.waitMs(300);
    EXPECT_EQ(s.sent, sentOn(port, {{"A_ADC", 400}, {"A_ADP", 400}}));
    EXPECT_EQ(f.Text_A_ADC.text(), s.sent[0].answer);

    f.Timer_amp.stop();
    s.run(f.Command_V_READ);
    s.forget();
    s.station.waitMs(200);
    EXPECT_EQ(s.sent, sentOn(port, {{"V_ADC", 500}}));
    EXPECT_EQ(f.Text_V_ADC.text(), s.sent[0].answer);
}

TEST_F(ToolMeterTest, VoltmeterPollIsQuietOffTheToolMeterPageAndLeavesTheReadingAlone) {
    s.showPage(kToolMeterPage);
    s.run(f.Command_V_READ);
    const std::string reading = f.Text_V_ADP.text();
    s.showPage(kCalibrationPage);
    s.forget();

    s.station.waitMs(1000);
    EXPECT_TRUE(s.sent.empty());

    s.showPage(kToolMeterPage);
    s.bench.tool.setSupplyVolts(12.0);
    s.station.waitMs(200);
    EXPECT_EQ(s.commands(), (Commands{"V_ADC"}));
    EXPECT_EQ(f.Text_V_ADP.text(), reading);
}

TEST_F(ToolMeterTest, BothPollsDueTogetherRunOneAfterTheOther) {
    s.showPage(kToolMeterPage);
    s.run(f.Command_A_READ);
    s.run(f.Command_V_READ);
    s.forget();
    s.station.waitMs(600);
    // Every transaction ended before the next began.
    for (size_t i = 1; i < s.sent.size(); ++i) EXPECT_GE(s.sent[i].startMs, s.sent[i - 1].endMs) << i;
    const Commands c = s.commands();
    EXPECT_EQ(std::count(c.begin(), c.end(), "V_ADC"), 3);
    EXPECT_EQ(std::count(c.begin(), c.end(), "A_ADP"), 2);
    EXPECT_EQ(std::count(c.begin(), c.end(), "A_ADC"), 2);
}

TEST_F(ToolMeterTest, PollsOnASilentToolAnswerErrAndTimeStillPasses) {
    s.showPage(kToolMeterPage);
    s.run(f.Command_A_READ);
    s.run(f.Command_V_READ);
    s.bench.tool.faults().setRate(bench::FaultKind::NoAnswer, 1.0, 1);
    s.forget();
    const uint64_t start = s.bench.clock.nowMs();

    // Every tick outlasts its interval; the wait must end all the same.
    s.station.waitMs(3000);

    EXPECT_LT(s.bench.clock.nowMs() - start, 3000u + 1000u);
    EXPECT_EQ(f.Text_A_ADC.text(), "Err");
    EXPECT_EQ(f.Text_A_ADP.text(), "Err");
    EXPECT_EQ(f.Text_AMP.text(), "Err");
    EXPECT_EQ(f.Text_V_ADC.text(), "Err");
    EXPECT_EQ(f.status(), "通信超时！");
    // Both polls had their turns.
    const Commands c = s.commands();
    EXPECT_GE(std::count(c.begin(), c.end(), "V_ADC"), 2);
    EXPECT_GE(std::count(c.begin(), c.end(), "A_ADP"), 2);
}

// ---- collect, write, write all ----

TEST_F(ToolMeterTest, CollectPutsTheRawValueIntoThePoint) {
    struct Case {
        form::Button& button;
        form::TextBox& box;
        const char* command;
    } cases[] = {
        {f.Command_CJ_A_ADL, f.Text_A_ADL, "A_ADC"},
        {f.Command_CJ_A_ADH, f.Text_A_ADH, "A_ADC"},
        {f.Command_CJ_V_ADL, f.Text_V_ADL, "V_ADC"},
        {f.Command_CJ_V_ADH, f.Text_V_ADH, "V_ADC"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.button.name());
        c.box.setText("before");
        s.forget();
        s.run(c.button);
        ASSERT_EQ(s.sent, sentOn(port, {{c.command, 400}}));
        EXPECT_EQ(c.box.text(), s.sent[0].answer);
        EXPECT_NE(c.box.text(), "Err");
    }
}

TEST_F(ToolMeterTest, WriteOnePointSendsTheBoxTextAndShowsTheAnswer) {
    struct Case {
        form::Button& button;
        form::TextBox& box;
        const char* command;
        std::string bench::MeterPoints::*point;
        bool ammeter;
    } cases[] = {
        {f.Command_WR_A_ADL, f.Text_A_ADL, "W_A_ADL=", &bench::MeterPoints::adl, true},
        {f.Command_WR_A_ADH, f.Text_A_ADH, "W_A_ADH=", &bench::MeterPoints::adh, true},
        {f.Command_WR_A_DSL, f.Text_A_DSL, "W_A_DSL=", &bench::MeterPoints::dsl, true},
        {f.Command_WR_A_DSH, f.Text_A_DSH, "W_A_DSH=", &bench::MeterPoints::dsh, true},
        {f.Command_WR_V_ADL, f.Text_V_ADL, "W_V_ADL=", &bench::MeterPoints::adl, false},
        {f.Command_WR_V_ADH, f.Text_V_ADH, "W_V_ADH=", &bench::MeterPoints::adh, false},
        {f.Command_WR_V_DSL, f.Text_V_DSL, "W_V_DSL=", &bench::MeterPoints::dsl, false},
        {f.Command_WR_V_DSH, f.Text_V_DSH, "W_V_DSH=", &bench::MeterPoints::dsh, false},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.button.name());
        const std::string value = std::to_string(1000 + ++n) + ".25";
        c.box.setText(value);
        s.forget();
        s.run(c.button);
        ASSERT_EQ(s.sent, sentOn(port, {{c.command + value, 400}}));
        EXPECT_EQ(c.box.text(), "OK");
        auto& points = c.ammeter ? s.bench.tool.ammeterPoints() : s.bench.tool.voltmeterPoints();
        EXPECT_EQ(points.*(c.point), value);
    }
}

TEST_F(ToolMeterTest, CollectWithTheToolSilentThenWriteAllSendsErrUnchanged) {
    s.run(f.Command_A_READ);
    s.bench.tool.faults().arm(bench::FaultKind::NoAnswer, 1);
    s.run(f.Command_CJ_A_ADH);
    EXPECT_EQ(f.Text_A_ADH.text(), "Err");

    s.forget();
    s.run(f.Command_A_WRITE);
    EXPECT_EQ(s.sent, sentOn(port, {{"W_A_ADL=6553", 400},
                                    {"W_A_ADH=Err", 400},
                                    {"W_A_DSL=2.000", 400},
                                    {"W_A_DSH=18.000", 400},
                                    {"A_V_SAVE!", 400}}));
    // The tool refuses a point that is no number; the box shows its answer.
    EXPECT_EQ(f.Text_A_ADH.text(), "Err");
    EXPECT_EQ(f.Text_A_ADL.text(), "OK");
    EXPECT_EQ(f.status(), "SAVE OK");
}

TEST_F(ToolMeterTest, WriteAllGoesOnAfterAFailedFirstWriteAndWaitsAfterTheSave) {
    f.Text_V_ADL.setText("4100");
    f.Text_V_ADH.setText("61000");
    f.Text_V_DSL.setText("1.5");
    f.Text_V_DSH.setText("29.5");
    s.bench.tool.faults().arm(bench::FaultKind::NoAnswer, 1);

    s.run(f.Command_V_WRITE);
    const uint64_t end = s.bench.clock.nowMs();

    EXPECT_EQ(s.sent, sentOn(port, {{"W_V_ADL=4100", 400},
                                    {"W_V_ADH=61000", 400},
                                    {"W_V_DSL=1.5", 400},
                                    {"W_V_DSH=29.5", 400},
                                    {"A_V_SAVE!", 400}}));
    EXPECT_EQ(f.Text_V_ADL.text(), "Err");
    EXPECT_EQ(f.Text_V_ADH.text(), "OK");
    EXPECT_EQ(f.Text_V_DSH.text(), "OK");
    EXPECT_EQ(f.status(), "SAVE OK");
    EXPECT_EQ(s.bench.tool.voltmeterPoints().dsh, "29.5");
    EXPECT_GE(end - s.sent.back().endMs, 50u);
}

TEST_F(ToolMeterTest, ASaveThatFailsShowsErrInTheMessagePanel) {
    s.bench.tool.faults().arm(bench::FaultKind::BadChecksum, 5);
    s.run(f.Command_A_WRITE);
    EXPECT_EQ(s.commands().back(), "A_V_SAVE!");
    EXPECT_EQ(f.status(), "Err");
}

}  // namespace
}  // namespace qm7rt::testing
