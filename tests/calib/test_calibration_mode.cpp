// Calibration mode on and off, the collect of a point and the normalization
// collects: traffic, frames and timers at each step.
#include <gtest/gtest.h>

#include "board/numbers.h"
#include "calib/linearization.h"
#include "calib/normalization.h"
#include "calib_station.h"
#include "params/unlock.h"

namespace qm7rt::testing {
namespace {

using bench::FaultKind;

const std::string kRead101 = "OWIRA=101N=3";

class CalibrationMode : public CalibStation {
public:
    void SetUp() override {
        readAll();
        forget();
    }
    void expectModeOff() {
        EXPECT_FALSE(f().Timer_adc.running());
        EXPECT_EQ(f().Command_jz_en.backColor(), form::kButtonFace);
        EXPECT_FALSE(f().Frame8.enabled());
        EXPECT_FALSE(f().Frame9.enabled());
    }
};

TEST_F(CalibrationMode, OnUnlocksTheBoardAndStartsTheReadout) {
    ASSERT_TRUE(f().Timer_amp.enabled());
    expectModeOff();
    ASSERT_TRUE(click(f().Command_jz_en));

    EXPECT_EQ(commands(), (std::vector<std::string>{kPowerOff, kUnlockWire, kCheckRead}));
    EXPECT_EQ(sent[0].timeoutMs, 800);
    EXPECT_GE(sent[1].startMs - sent[0].endMs, 120u);
    EXPECT_GE(sent[2].startMs - sent[1].endMs, 35u);
    EXPECT_EQ(sent[2].timeoutMs, 500);
    EXPECT_FALSE(model().locked());

    EXPECT_TRUE(f().Timer_adc.running());
    EXPECT_EQ(f().Command_jz_en.backColor(), form::kGreen);
    EXPECT_TRUE(calib::calibrationModeOn(station.ctx));
    EXPECT_FALSE(f().Timer_amp.enabled());
    EXPECT_EQ(f().Text_AMP.text(), "-------");
    EXPECT_TRUE(f().Frame8.enabled());
    EXPECT_TRUE(f().Frame9.enabled());
    EXPECT_TRUE(msgbox.shown.empty());
    // The readout ticks from now on.
    forget();
    wait(1000);
    EXPECT_EQ(sent.size(), 6u);
}

TEST_F(CalibrationMode, OffLocksTheBoardWithoutPowerCycle) {
    calibrationModeOn();
    forget();
    ASSERT_TRUE(click(f().Command_jz_en));
    EXPECT_EQ(commands(), std::vector<std::string>{kLockWire});
    EXPECT_TRUE(model().locked());
    expectModeOff();
    EXPECT_TRUE(f().Timer_amp.enabled());
    EXPECT_FALSE(calib::calibrationModeOn(station.ctx));
    forget();
    wait(2000);
    for (const auto& c : commands()) EXPECT_NE(c.rfind("OWIR", 0), 0u) << c;
}

TEST_F(CalibrationMode, NeedsTheStandardValuesFirst) {
    type(f().Text_ds[0], "");
    ASSERT_TRUE(click(f().Command_jz_en));
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgReadFirst});
    EXPECT_TRUE(sent.empty());
    expectModeOff();
}

TEST_F(CalibrationMode, SilentBoardKeepsTheModeOff) {
    f().Command_dac_jz.setBackColor(form::kGreen);
    f().progressBar.setValue(40);
    f().Text_AMP.setText("4.000");
    bench.tool.faults().arm(FaultKind::BoardSilent, 100);
    ASSERT_TRUE(click(f().Command_jz_en));
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgBoardSilent});
    EXPECT_EQ(commands(), (std::vector<std::string>{kPowerOff, kUnlockWire, kCheckRead}));
    expectModeOff();
    EXPECT_EQ(f().Command_dac_jz.backColor(), form::kButtonFace);
    EXPECT_EQ(f().progressBar.value(), 0);
    EXPECT_TRUE(f().Timer_amp.enabled());
    EXPECT_EQ(f().Text_AMP.text(), "4.000");
}

TEST_F(CalibrationMode, AGreenButtonWithAStoppedReadoutSwitchesOn) {
    // As an apply that failed in calibration mode leaves it.
    calibrationModeOn();
    f().Timer_adc.stop();
    forget();
    ASSERT_TRUE(click(f().Command_jz_en));
    EXPECT_EQ(commands().front(), kPowerOff);
    EXPECT_TRUE(f().Timer_adc.running());
}

class Collect : public CalibrationMode {
public:
    void SetUp() override {
        CalibrationMode::SetUp();
        calibrationModeOn();
        model().setSensorInput(0.8);
        wait(500);  // one tick
        forget();
    }
};

TEST_F(Collect, TakesTheNormalizedValueAsShownWritesItAndPausesTheReadout) {
    const std::string shown = f().Text_gyh.text();
    ASSERT_TRUE(num::isNumber(shown));
    const uint64_t before = bench.clock.nowMs();
    ASSERT_TRUE(click(f().Command_cj[1]));
    EXPECT_EQ(f().Text_cj[1].text(), shown);
    EXPECT_EQ(commands(), (std::vector<std::string>{floatWrite(57, num::valSingle(shown)), kRecomputeWire}));
    EXPECT_EQ(model().f32(57), num::valSingle(shown));
    EXPECT_EQ(f().status(), "计算使能。");
    // 300 ms pause, then the readout starts afresh: its next tick is a whole
    // interval away.
    const uint64_t after = bench.clock.nowMs();
    EXPECT_GE(after - before, 300u);
    EXPECT_TRUE(f().Timer_adc.running());
    EXPECT_EQ(f().Timer_adc.dueMs, after + 500);
    forget();
    wait(499);
    EXPECT_TRUE(sent.empty());
    wait(1);
    EXPECT_EQ(sent.size(), 3u);
}

TEST_F(Collect, PointThreeWritesTheValueToAddress61) {
    type(f().Text_gyh, "51234.5");
    ASSERT_TRUE(click(f().Command_cj[2]));
    EXPECT_EQ(commands(), (std::vector<std::string>{floatWrite(61, 51234.5f), kRecomputeWire}));
    EXPECT_EQ(floatOf(parseWrite(sent[0].command)), 51234.5f);
}

TEST_F(Collect, NothingWithoutANumberInTheNormalizedValue) {
    for (const char* shown : {"ERR", "", "NaN"}) {
        forget();
        type(f().Text_cj[0], "12.5");
        type(f().Text_gyh, shown);
        ASSERT_TRUE(click(f().Command_cj[0]));
        EXPECT_EQ(msgbox.shown, std::vector<std::string>{calib::kMsgNoNormalized}) << shown;
        EXPECT_TRUE(sent.empty()) << shown;
        EXPECT_EQ(f().Text_cj[0].text(), "12.5") << shown;
        EXPECT_TRUE(f().Timer_adc.running());
    }
}

TEST_F(Collect, RefusedWriteStopsBeforeTheRecompute) {
    type(f().Text_gyh, "700.5");
    bench.tool.faults().arm(FaultKind::BoardLocked, 1);
    const uint64_t before = bench.clock.nowMs();
    ASSERT_TRUE(click(f().Command_cj[4]));
    EXPECT_EQ(commands(), std::vector<std::string>{floatWrite(69, 700.5f)});
    EXPECT_EQ(f().Text_cj[4].text(), "700.5");
    EXPECT_TRUE(msgbox.shown.empty());
    EXPECT_TRUE(f().Timer_adc.running());
    EXPECT_LT(bench.clock.nowMs() - before, 300u);
}

TEST_F(Collect, OutsideCalibrationModeNothingHappens) {
    click(f().Command_jz_en);
    forget();
    type(f().Text_gyh, "51234.5");
    // The frame is closed to the user; the handler itself also refuses.
    EXPECT_FALSE(click(f().Command_cj[2]));
    run(f().Command_cj[2]);
    run(f().Command_gyh_cjl);
    run(f().Command_gyh_cjh);
    EXPECT_TRUE(sent.empty());
    EXPECT_NE(f().Text_cj[2].text(), "51234.5");
    EXPECT_TRUE(msgbox.shown.empty());
}

class Normalization : public Collect {
public:
    std::vector<std::string> fourWrites() {
        return {floatWrite(89, num::valSingle(f().Text_gyhcjl.text())),
                floatWrite(93, num::valSingle(f().Text_gyhcjh.text())),
                floatWrite(81, num::valSingle(f().Text_gyhdsl.text())),
                floatWrite(85, num::valSingle(f().Text_gyhdsh.text()))};
    }
};

TEST_F(Normalization, ZeroThenFullScale) {
    model().setSensorInput(0.0);
    const double rawZero = model().measure().raw;
    ASSERT_TRUE(click(f().Command_gyh_cjl));
    EXPECT_EQ(f().Text_gyhcjl.text(), num::shortestSingle(static_cast<float>(rawZero)));
    std::vector<std::string> expected = {kRead101};
    for (const auto& w : fourWrites()) expected.push_back(w);
    expected.push_back(kRecomputeWire);
    EXPECT_EQ(commands(), expected);
    EXPECT_EQ(f().status(), "计算使能。");
    EXPECT_TRUE(f().Timer_adc.running());

    forget();
    model().setSensorInput(1.6);
    const double rawFull = model().measure().raw;
    ASSERT_TRUE(click(f().Command_gyh_cjh));
    EXPECT_EQ(f().Text_gyhcjh.text(), num::shortestSingle(static_cast<float>(rawFull)));
    EXPECT_EQ(f().Text_gyhcjl.text(), num::shortestSingle(static_cast<float>(rawZero)));
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(floatOf(parseWrite(sent[1].command)), static_cast<float>(rawZero));
    EXPECT_EQ(floatOf(parseWrite(sent[2].command)), static_cast<float>(rawFull));
    // The board now puts the two inputs on the two standard values.
    model().setSensorInput(0.0);
    EXPECT_NEAR(model().measure().normalized, num::val(f().Text_gyhdsl.text()), 0.01);
    model().setSensorInput(1.6);
    EXPECT_NEAR(model().measure().normalized, num::val(f().Text_gyhdsh.text()), 0.01);
}

TEST_F(Normalization, AFailedReadWritesNothing) {
    type(f().Text_gyhcjl, "20000");
    bench.tool.faults().arm(FaultKind::BoardSilent, 1);
    ASSERT_TRUE(click(f().Command_gyh_cjl));
    EXPECT_EQ(commands(), std::vector<std::string>{kRead101});
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{calib::kMsgRawReadFailed});
    EXPECT_EQ(f().Text_gyhcjl.text(), "20000");
    EXPECT_EQ(f().status(), "读取失败，不能连接变送器！");
}

TEST_F(Normalization, ABoxWithoutANumberWritesNothing) {
    struct Case {
        form::TextBox* box;
        const char* text;
        std::string message;
    } cases[] = {
        {&f().Text_gyhdsh, "", std::string("满度标准值") + calib::kMsgBoxNotNumber},
        {&f().Text_gyhdsl, "abc", std::string("零位标准值") + calib::kMsgBoxNotNumber},
        {&f().Text_gyhcjh, "ERR", std::string("满度采集") + calib::kMsgBoxNotNumber},
        {&f().Text_gyhdsh, "1e50", std::string("满度标准值") + calib::kMsgBoxNotNumber},
    };
    for (const auto& c : cases) {
        const std::string kept = c.box->text();
        type(*c.box, c.text);
        forget();
        ASSERT_TRUE(click(f().Command_gyh_cjl));
        EXPECT_EQ(commands(), std::vector<std::string>{kRead101}) << c.text;
        EXPECT_EQ(msgbox.shown, std::vector<std::string>{c.message}) << c.text;
        type(*c.box, kept);
    }
}

TEST_F(Normalization, ARefusedWriteStopsTheRest) {
    afterEach = [this](const Transaction& t) {
        if (parseWrite(t.command).address == 89) bench.tool.faults().arm(FaultKind::BoardLocked, 1);
    };
    ASSERT_TRUE(click(f().Command_gyh_cjh));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(parseWrite(sent[2].command).address, 93);
    EXPECT_EQ(sent[2].answer, "NAK");
    EXPECT_TRUE(msgbox.shown.empty());
}

}  // namespace
}  // namespace qm7rt::testing
