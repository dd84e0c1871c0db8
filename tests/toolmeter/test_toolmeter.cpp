// The tool-meter page against the simulated tool: what each button and each
// poll sends, with which time-out, and where the answers land.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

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

    // After the first time-out each command waits behind a version probe,
    // which the silent tool does not answer either: none of them goes out.
    EXPECT_EQ(s.commands(), (Commands{"A_ADL", "VER", "A_ADH", "VER", "A_DSL", "VER", "A_DSH", "VER", "A_ADP"}));
    EXPECT_EQ(s.bench.tool.commandLog(), (Commands{"A_ADL", "VER", "VER", "VER", "VER"}));
    for (form::TextBox* box : {&f.Text_A_ADL, &f.Text_A_ADH, &f.Text_A_DSL, &f.Text_A_DSH, &f.Text_A_ADP})
        EXPECT_EQ(box->text(), "Err") << box->name();
    EXPECT_EQ(f.status(), "电流表全读未完成：ADL、ADH、DSL、DSH没有读到，请检查调试器的连接。");
    EXPECT_TRUE(f.Timer_amp.running());
}

// A tool that takes 345 ms to answer: A_ADL (300 ms) times out, and its answer
// comes while the next command waits. Answers name no command: taken for
// A_ADH's, ADL's 6553 would show as ADH (and each box the answer before its
// own), and 写入H would send it, a line with no slope. After the time-out the
// link asks the tool's version first and throws away what comes before it.
TEST_F(ToolMeterTest, WithASlowToolEachBoxHoldsItsOwnAnswerAndNothingOfTheReadGoesBack) {
    s.bench.tool.setLatency(345);
    s.run(f.Command_A_READ);
    EXPECT_EQ(s.commands(), (Commands{"A_ADL", "VER", "A_ADH", "A_DSL", "A_DSH", "A_ADP"}));
    EXPECT_EQ(f.Text_A_ADL.text(), "Err");
    EXPECT_EQ(f.Text_A_ADH.text(), "58982");
    EXPECT_EQ(f.Text_A_DSL.text(), "2.000");
    EXPECT_EQ(f.Text_A_DSH.text(), "18.000");
    EXPECT_EQ(f.Text_A_ADP.text().substr(0, 2), "3.");

    // The read had a time-out: none of its points is written back.
    f.Timer_amp.stop();
    const std::string doubtful = std::string(kMsgMeterPointsDoubtful) + "电流表满度采集ADH" + kMsgMeterPointsDoubtfulTail;
    s.forget();
    s.msgbox.shown.clear();
    s.run(f.Command_WR_A_ADH);
    EXPECT_TRUE(s.sent.empty());
    EXPECT_EQ(s.msgbox.shown, std::vector<std::string>{doubtful});
    EXPECT_EQ(f.focusRequested(), "Text_A_ADH");
    s.run(f.Command_A_WRITE);
    EXPECT_TRUE(s.sent.empty());
    ASSERT_EQ(s.msgbox.shown.size(), 2u);
    EXPECT_EQ(s.msgbox.shown[1], std::string(kMsgMeterPointsDoubtful) +
                                     "电流表零位采集ADL、电流表满度采集ADH、电流表零位显示DSL、电流表满度显示DSH" +
                                     kMsgMeterPointsDoubtfulTail);

    // A point typed is the user's own to write.
    s.type(f.Text_A_ADH, "58983");
    s.run(f.Command_WR_A_ADH);
    EXPECT_EQ(s.commands(), Commands{"W_A_ADH=58983"});

    // Read again without a time-out, the points can go back.
    s.bench.tool.setDefaultLatency();
    s.run(f.Command_A_READ);
    f.Timer_amp.stop();
    s.forget();
    s.msgbox.shown.clear();
    s.run(f.Command_A_WRITE);
    EXPECT_TRUE(s.msgbox.shown.empty());
    EXPECT_EQ(s.commands(), (Commands{"W_A_ADL=6553", "W_A_ADH=58983", "W_A_DSL=2.000", "W_A_DSH=18.000", "A_V_SAVE!"}));
}

// A collect whose read failed leaves "Err", which no write sends; one that
// worked after a failed read makes that point writable again.
TEST_F(ToolMeterTest, ACollectReadsThePointAnew) {
    s.bench.tool.faults().arm(bench::FaultKind::NoAnswer, 1);
    s.run(f.Command_V_READ);
    f.Timer_VOT.stop();
    EXPECT_EQ(f.Text_V_ADL.text(), "Err");
    s.run(f.Command_CJ_V_ADH);
    s.forget();
    s.msgbox.shown.clear();
    s.run(f.Command_WR_V_ADH);
    EXPECT_TRUE(s.msgbox.shown.empty());
    ASSERT_EQ(s.commands().size(), 1u);
    EXPECT_EQ(s.commands()[0].rfind("W_V_ADH=", 0), 0u);
    s.run(f.Command_WR_V_DSL);
    ASSERT_EQ(s.msgbox.shown.size(), 1u);
    EXPECT_NE(s.msgbox.shown[0].find("电压表零位显示DSL"), std::string::npos);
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

TEST_F(ToolMeterTest, WriteOnePointSendsTheNumberAndKeepsItInItsBox) {
    struct Case {
        form::Button& button;
        form::TextBox& box;
        const char* command;
        std::string bench::MeterPoints::*point;
        bool ammeter;
        const char* label;
    } cases[] = {
        {f.Command_WR_A_ADL, f.Text_A_ADL, "W_A_ADL=", &bench::MeterPoints::adl, true, "电流表零位采集ADL"},
        {f.Command_WR_A_ADH, f.Text_A_ADH, "W_A_ADH=", &bench::MeterPoints::adh, true, "电流表满度采集ADH"},
        {f.Command_WR_A_DSL, f.Text_A_DSL, "W_A_DSL=", &bench::MeterPoints::dsl, true, "电流表零位显示DSL"},
        {f.Command_WR_A_DSH, f.Text_A_DSH, "W_A_DSH=", &bench::MeterPoints::dsh, true, "电流表满度显示DSH"},
        {f.Command_WR_V_ADL, f.Text_V_ADL, "W_V_ADL=", &bench::MeterPoints::adl, false, "电压表零位采集ADL"},
        {f.Command_WR_V_ADH, f.Text_V_ADH, "W_V_ADH=", &bench::MeterPoints::adh, false, "电压表满度采集ADH"},
        {f.Command_WR_V_DSL, f.Text_V_DSL, "W_V_DSL=", &bench::MeterPoints::dsl, false, "电压表零位显示DSL"},
        {f.Command_WR_V_DSH, f.Text_V_DSH, "W_V_DSH=", &bench::MeterPoints::dsh, false, "电压表满度显示DSH"},
    };
    int n = 0;
    for (auto& c : cases) {
        SCOPED_TRACE(c.button.name());
        const std::string value = std::to_string(1000 + ++n) + ".25";
        // Blanks around the number are not the tool's business.
        c.box.setText(" " + value + " ");
        s.forget();
        s.run(c.button);
        ASSERT_EQ(s.sent, sentOn(port, {{c.command + value, 400}}));
        // The tool's "OK" is no value: the box keeps the point, the panel says how it went.
        EXPECT_EQ(c.box.text(), " " + value + " ");
        EXPECT_EQ(f.status(), std::string(c.label) + "：写入成功。");
        auto& points = c.ammeter ? s.bench.tool.ammeterPoints() : s.bench.tool.voltmeterPoints();
        EXPECT_EQ(points.*(c.point), value);
    }
    // A write the tool did not take: the panel says so, the box still holds the point.
    f.Text_A_DSL.setText("2.5");
    s.forget();
    s.bench.tool.faults().arm(bench::FaultKind::NoAnswer, 1);
    s.run(f.Command_WR_A_DSL);
    EXPECT_EQ(f.Text_A_DSL.text(), "2.5");
    EXPECT_EQ(f.status(), "电流表零位显示DSL：写入失败（Err）。");
    // Writing it again now gives the box's point, not "W_A_DSL=OK" (after the
    // version probe that follows a time-out).
    s.forget();
    s.run(f.Command_WR_A_DSL);
    s.run(f.Command_WR_A_DSL);
    EXPECT_EQ(s.commands(), (Commands{"VER", "W_A_DSL=2.5", "W_A_DSL=2.5"}));
}

TEST_F(ToolMeterTest, APointThatIsNoNumberOrMakesTheLineFlatIsNeverSent) {
    s.run(f.Command_A_READ);  // the factory points: ADL 6553, ADH 58982, DSL 2.000, DSH 18.000
    struct Case {
        form::TextBox& box;
        form::Button& button;
        const char* text;
        const char* line;
    } cases[] = {
        {f.Text_A_DSL, f.Command_WR_A_DSL, "nan", "电流表零位显示DSL：“nan”不是数值"},
        {f.Text_A_DSL, f.Command_WR_A_DSL, "1e309", "电流表零位显示DSL：“1e309”超出单精度数的范围"},
        {f.Text_A_DSL, f.Command_WR_A_DSL, "1e39", "电流表零位显示DSL：“1e39”超出单精度数的范围"},
        {f.Text_A_ADH, f.Command_WR_A_ADH, "Err", "电流表满度采集ADH：“Err”不是数值"},
        {f.Text_A_ADH, f.Command_WR_A_ADH, "", "电流表满度采集ADH：没有数值"},
        {f.Text_A_ADH, f.Command_WR_A_ADH, "OK", "电流表满度采集ADH：“OK”不是数值"},
        // The tool keeps the text as sent: only a plain decimal is what the box shows.
        {f.Text_A_DSL, f.Command_WR_A_DSL, "1e-50", "电流表零位显示DSL：“1e-50”不是普通的小数（不能用指数，不能带“+”号）"},
        {f.Text_A_ADH, f.Command_WR_A_ADH, "+5", "电流表满度采集ADH：“+5”不是普通的小数"},
        // Equal to the other end of its pair: the tool's line would have no slope.
        {f.Text_A_ADH, f.Command_WR_A_ADH, "6553.0", "电流表零位采集ADL与电流表满度采集ADH相同（“6553”），跨度为零"},
        {f.Text_A_DSL, f.Command_WR_A_DSL, "18", "电流表零位显示DSL与电流表满度显示DSH相同（“18”），跨度为零"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.text);
        const std::string before = c.box.text();
        c.box.setText(c.text);
        s.forget();
        s.msgbox.shown.clear();
        s.run(c.button);
        EXPECT_EQ(f.focusRequested(), c.box.name());
        s.run(f.Command_A_WRITE);
        EXPECT_TRUE(s.sent.empty());
        ASSERT_EQ(s.msgbox.shown.size(), 2u);
        for (const auto& m : s.msgbox.shown) {
            EXPECT_EQ(m.rfind("下列数据无法写入调试器", 0), 0u) << m;
            EXPECT_NE(m.find(c.line), std::string::npos) << m;
        }
        c.box.setText(before);
    }
    const bench::MeterPoints& kept = s.bench.tool.ammeterPoints();
    EXPECT_EQ(kept.adh, "58982");
    EXPECT_EQ(kept.dsl, "2.000");
}

TEST(ToolMeterWriteAll, StopsAtTheFirstPointTheToolDidNotTake) {
    struct Case {
        size_t failAt;  // the write the tool does not answer
        const char* label;
    } cases[] = {{0, "电压表零位采集ADL"}, {1, "电压表满度采集ADH"}, {3, "电压表满度显示DSH"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ToolMeterStation s;
        form::Form& f = s.f();
        f.Text_V_ADL.setText("4100");
        f.Text_V_ADH.setText("61000");
        f.Text_V_DSL.setText("1.5");
        f.Text_V_DSH.setText("29.5");
        if (c.failAt == 0)
            s.bench.tool.faults().arm(bench::FaultKind::NoAnswer, 1);
        else
            s.faultAfter(c.failAt, bench::FaultKind::NoAnswer);
        s.run(f.Command_V_WRITE);
        ASSERT_EQ(s.sent.size(), c.failAt + 1);
        EXPECT_EQ(s.sent.back().answer, "Err");
        for (const auto& t : s.sent) EXPECT_NE(t.command, "A_V_SAVE!");
        ASSERT_EQ(s.msgbox.shown.size(), 1u);
        EXPECT_EQ(s.msgbox.shown[0], std::string(c.label) + kMsgMeterWriteFailed + "Err" + kMsgMeterWriteFailedTail);
        EXPECT_NE(f.status(), "SAVE OK");
        EXPECT_EQ(f.Text_V_ADL.text(), "4100");
        EXPECT_EQ(s.bench.tool.voltmeterPoints().dsh, bench::Kw21Tool::factoryVoltmeterPoints().dsh);
    }
}

TEST_F(ToolMeterTest, WriteAllWritesTheFourPointsThenSavesAndWaits) {
    f.Text_V_ADL.setText("4100");
    f.Text_V_ADH.setText("61000");
    f.Text_V_DSL.setText("1.5");
    f.Text_V_DSH.setText("29.5");
    s.run(f.Command_V_WRITE);
    const uint64_t end = s.bench.clock.nowMs();
    EXPECT_EQ(s.sent, sentOn(port, {{"W_V_ADL=4100", 400},
                                    {"W_V_ADH=61000", 400},
                                    {"W_V_DSL=1.5", 400},
                                    {"W_V_DSH=29.5", 400},
                                    {"A_V_SAVE!", 400}}));
    EXPECT_EQ(f.status(), "SAVE OK");
    EXPECT_TRUE(s.msgbox.shown.empty());
    EXPECT_EQ(f.Text_V_DSH.text(), "29.5");
    EXPECT_EQ(s.bench.tool.voltmeterPoints().dsh, "29.5");
    EXPECT_GE(end - s.sent.back().endMs, 50u);
}

TEST_F(ToolMeterTest, ASaveThatFailsIsShown) {
    s.run(f.Command_A_READ);
    s.forget();
    s.faultAfter(4, bench::FaultKind::BadChecksum);
    s.run(f.Command_A_WRITE);
    ASSERT_EQ(s.sent.size(), 5u);
    EXPECT_EQ(s.commands().back(), "A_V_SAVE!");
    EXPECT_EQ(f.status(), "Err");
    EXPECT_EQ(s.msgbox.shown, std::vector<std::string>{std::string(kMsgMeterSaveFailed) + "Err" + kMsgMeterSaveFailedTail});
}

}  // namespace
}  // namespace qm7rt::testing
