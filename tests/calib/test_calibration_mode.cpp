// Calibration mode on and off, the collect of a point and the normalization
// collects: traffic, frames and timers at each step.
#include <gtest/gtest.h>

#include "board/numbers.h"
#include "calib/linearization.h"
#include "calib/normalization.h"
#include "calib_station.h"
#include "context/unlock.h"

namespace qm7rt::testing {
namespace {

using bench::FaultKind;

// The read each normalization collect sends first; a collect that stops after it has sent only
// this command.
const std::string kRead101 = "OWIRA=101N=3";

class CalibrationMode : public CalibStation {
public:
    // Reading everything and then forgetting leaves each test only its own traffic and message
    // boxes.
    void SetUp() override {
        readAll();
        forget();
    }
    // Mode off means the readout timer is stopped, the mode button has the plain face colour, and
    // Frame8 and Frame9 are closed.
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

    // Switching on power-cycles the board: power off (waited up to 800 ms), unlock at least 120 ms
    // later, and a check read at least 35 ms after that. Then come the ID read and the DAC codes
    // read.
    EXPECT_EQ(commands(), (std::vector<std::string>{kPowerOff, kUnlockWire, kCheckRead, kIdRead, kDacCodesRead}));
    EXPECT_EQ(sent[0].timeoutMs, 800);
    EXPECT_GE(sent[1].startMs - sent[0].endMs, 120u);
    EXPECT_GE(sent[2].startMs - sent[1].endMs, 35u);
    EXPECT_EQ(sent[2].timeoutMs, 500);
    EXPECT_FALSE(model().locked());

    EXPECT_TRUE(f().Timer_adc.running());
    EXPECT_EQ(f().Command_jz_en.backColor(), form::kGreen);
    EXPECT_TRUE(calib::calibrationModeOn(station.ctx));
    // The amplifier timer stops and Text_AMP shows dashes while calibration mode holds the
    // readout.
    EXPECT_FALSE(f().Timer_amp.enabled());
    EXPECT_EQ(f().Text_AMP.text(), "-------");
    EXPECT_TRUE(f().Frame8.enabled());
    EXPECT_TRUE(f().Frame9.enabled());
    EXPECT_TRUE(msgbox.shown.empty());
    // The readout ticks from now on.
    forget();
    wait(1000);
    // One readout tick every 500 ms with three transactions each gives two ticks and six
    // transactions in 1000 ms.
    EXPECT_EQ(sent.size(), 6u);
}

TEST_F(CalibrationMode, OffLocksTheBoardWithoutPowerCycle) {
    calibrationModeOn();
    forget();
    ASSERT_TRUE(click(f().Command_jz_en));
    // Switching off sends only the lock, with no power cycle.
    EXPECT_EQ(commands(), std::vector<std::string>{kLockWire});
    EXPECT_TRUE(model().locked());
    expectModeOff();
    EXPECT_TRUE(f().Timer_amp.enabled());
    EXPECT_FALSE(calib::calibrationModeOn(station.ctx));
    forget();
    wait(2000);
    // For two seconds afterwards no command shares the read's prefix, so the readout has really
    // stopped.
    for (const auto& c : commands()) EXPECT_NE(c.rfind("OWIR", 0), 0u) << c;
}

TEST_F(CalibrationMode, NeedsTheStandardValuesFirst) {
    // An empty first standard value blocks the switch: a message, no traffic, and the mode stays
    // off.
    type(f().Text_ds[0], "");
    ASSERT_TRUE(click(f().Command_jz_en));
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgReadFirst});
    EXPECT_TRUE(sent.empty());
    expectModeOff();
}

TEST_F(CalibrationMode, SilentBoardKeepsTheModeOff) {
    // These three settings are made beforehand to show the failed switch resets the DAC button and
    // progress bar. Text_AMP keeps its last value and the amplifier timer runs again.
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
    // With the button still green but the readout stopped, a click must run the full switch-on,
    // power cycle included, and not the lock.
    f().Timer_adc.stop();
    forget();
    ASSERT_TRUE(click(f().Command_jz_en));
    EXPECT_EQ(commands().front(), kPowerOff);
    EXPECT_TRUE(f().Timer_adc.running());
}

class Collect : public CalibrationMode {
public:
    // Each collect test starts in calibration mode with input 0.8 and one tick done, so Text_gyh
    // shows a normalized value.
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
    // The box's text, read as a float, goes to address 57 for index 1, and a recompute follows.
    EXPECT_EQ(commands(), (std::vector<std::string>{floatWrite(57, num::valSingle(shown)), kRecomputeWire}));
    EXPECT_EQ(model().f32(57), num::valSingle(shown));
    EXPECT_EQ(f().status(), "计算使能。");
    // 300 ms pause, then the readout starts afresh: its next tick is a whole
    // interval away.
    const uint64_t after = bench.clock.nowMs();
    EXPECT_GE(after - before, 300u);
    EXPECT_TRUE(f().Timer_adc.running());
    // The readout timer restarts at the end of the pause, so its next tick is due a full 500 ms
    // later. After 499 ms nothing has gone out, and at 500 ms one tick sends three transactions.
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
    // Index 2 writes to address 61; the tests also show 57 for index 1 and 69 for index 4, four
    // bytes per float.
    EXPECT_EQ(commands(), (std::vector<std::string>{floatWrite(61, 51234.5f), kRecomputeWire}));
    EXPECT_EQ(floatOf(parseWrite(sent[0].command)), 51234.5f);
}

TEST_F(Collect, NothingWithoutANumberInTheNormalizedValue) {
    for (const char* shown : {"ERR", "", "NaN", "12abc"}) {
        forget();
        type(f().Text_cj[0], "12.5");
        type(f().Text_gyh, shown);
        ASSERT_TRUE(click(f().Command_cj[0]));
        ASSERT_EQ(msgbox.shown.size(), 1u) << shown;
        // The message names the first point's box, and the focus goes to Text_gyh so the value can
        // be retyped.
        EXPECT_NE(msgbox.shown[0].find("采集值1："), std::string::npos) << msgbox.shown[0];
        EXPECT_EQ(f().focusRequested(), "Text_gyh");
        EXPECT_TRUE(sent.empty()) << shown;
        EXPECT_EQ(f().Text_cj[0].text(), "12.5") << shown;
        EXPECT_TRUE(f().Timer_adc.running());
    }
}

// A write the board did not take (no answer, or a NAK from a board still
// locked after a lost unlock) is said at once, before the next readout tick
// replaces the panel, and the box keeps the value the board still has.
TEST_F(Collect, RefusedWriteIsShownAndTheBoxKeepsItsValue) {
    for (FaultKind fault : {FaultKind::BoardLocked, FaultKind::NoAnswer}) {
        SCOPED_TRACE(bench::faultKindName(fault));
        forget();
        type(f().Text_cj[4], "650.0");
        type(f().Text_gyh, "700.5");
        // The fault is armed for one transaction, so only the write goes out and no recompute
        // follows it.
        bench.tool.faults().arm(fault, 1);
        ASSERT_TRUE(click(f().Command_cj[4]));
        EXPECT_EQ(commands(), std::vector<std::string>{floatWrite(69, 700.5f)});
        EXPECT_EQ(f().Text_cj[4].text(), "650.0");
        EXPECT_EQ(msgbox.shown, std::vector<std::string>{calib::kMsgCollectFailed});
        EXPECT_TRUE(f().Timer_adc.running());
        // No pause after a write that failed.
        EXPECT_LT(bench.clock.nowMs() - sent.back().endMs, 300u);
    }
}

// The board's answer to the recompute is examined: one it did not confirm is
// said, and the panel does not show "计算使能。" over the link's own text.
TEST_F(Collect, AnUnconfirmedRecomputeIsShown) {
    type(f().Text_gyh, "700.5");
    // NoAnswer is armed right after the write to 69, so it hits the recompute and not the write.
    afterEach = [this](const Transaction& t) {
        if (parseWrite(t.command).address == 69) bench.tool.faults().arm(FaultKind::NoAnswer, 1);
    };
    ASSERT_TRUE(click(f().Command_cj[4]));
    EXPECT_EQ(commands(), (std::vector<std::string>{floatWrite(69, 700.5f), kRecomputeWire}));
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgRecomputeFailed});
    EXPECT_EQ(f().status(), kStatusTimeout);
    // The value did reach the board.
    EXPECT_EQ(f().Text_cj[4].text(), "700.5");
    EXPECT_TRUE(f().Timer_adc.running());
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
    // The normalization collect writes in this order: zero collect to 89, full collect to 93, zero
    // standard to 81 and full standard to 85. Each value is its box's text read as a float.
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
    // The zero box shows the raw value's shortest float text, so the written float equals what is
    // shown.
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
    // The six transactions are the read, the four writes and the recompute; the second collect
    // writes the zero value kept from the first.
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
    // A failed read writes nothing, and the box keeps the "20000" typed before.
    type(f().Text_gyhcjl, "20000");
    bench.tool.faults().arm(FaultKind::BoardSilent, 1);
    ASSERT_TRUE(click(f().Command_gyh_cjl));
    EXPECT_EQ(commands(), std::vector<std::string>{kRead101});
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{calib::kMsgRawReadFailed});
    EXPECT_EQ(f().Text_gyhcjl.text(), "20000");
    EXPECT_EQ(f().status(), "读取失败，不能连接变送器！");
}

TEST_F(Normalization, ABoxWithoutANumberSendsNothing) {
    struct Case {
        form::TextBox* box;
        const char* text;
        std::string line;
    } cases[] = {
        {&f().Text_gyhdsh, "", "满度标准值：没有数值"},
        {&f().Text_gyhdsl, "abc", "零位标准值：“abc”不是数值"},
        {&f().Text_gyhcjh, "ERR", "满度采集：“ERR”不是数值"},
        {&f().Text_gyhdsh, "1e50", "满度标准值：“1e50”超出单精度数的范围"},
        {&f().Text_gyhdsl, "12abc", "零位标准值：“12abc”不是数值"},
    };
    // Each bad box blocks the collect before the read, with its label in the message and the focus
    // on that box. The box is restored afterwards so later cases are not affected.
    for (const auto& c : cases) {
        const std::string kept = c.box->text();
        const std::string collected = f().Text_gyhcjl.text();
        type(*c.box, c.text);
        forget();
        ASSERT_TRUE(click(f().Command_gyh_cjl));
        EXPECT_TRUE(sent.empty()) << c.text;
        ASSERT_EQ(msgbox.shown.size(), 1u) << c.text;
        EXPECT_NE(msgbox.shown[0].find(c.line), std::string::npos) << msgbox.shown[0];
        EXPECT_EQ(f().focusRequested(), c.box->name());
        EXPECT_EQ(f().Text_gyhcjl.text(), collected);
        type(*c.box, kept);
    }
}

TEST_F(Normalization, TheSameRawValueAtZeroAndFullScaleIsRefused) {
    // The input was not moved between the two collects: the board would divide by zero.
    model().setSensorInput(0.8);
    ASSERT_TRUE(click(f().Command_gyh_cjl));
    const std::string zero = f().Text_gyhcjl.text();
    const std::string full = f().Text_gyhcjh.text();
    forget();
    ASSERT_TRUE(click(f().Command_gyh_cjh));
    // Only the read goes out, and both collect boxes keep their earlier values.
    EXPECT_EQ(commands(), std::vector<std::string>{kRead101});
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_NE(msgbox.shown[0].find("零位采集与满度采集相同"), std::string::npos) << msgbox.shown[0];
    EXPECT_EQ(f().Text_gyhcjh.text(), full);
    EXPECT_EQ(f().Text_gyhcjl.text(), zero);
}

TEST_F(Normalization, ARefusedWriteStopsTheRestAndIsShown) {
    const std::string before = f().Text_gyhcjh.text();
    afterEach = [this](const Transaction& t) {
        // BoardLocked is armed after the write to 89, so the write to 93 is NAKed. The sequence
        // then stops at three transactions: read, 89 and 93.
        if (parseWrite(t.command).address == 89) bench.tool.faults().arm(FaultKind::BoardLocked, 1);
    };
    ASSERT_TRUE(click(f().Command_gyh_cjh));
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(parseWrite(sent[2].command).address, 93);
    EXPECT_EQ(sent[2].answer, "NAK");
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{calib::kMsgCollectFailed});
    EXPECT_EQ(f().Text_gyhcjh.text(), before);
}

TEST_F(Normalization, AnUnconfirmedRecomputeIsShown) {
    afterEach = [this](const Transaction& t) {
        // 85 is the last of the four writes, so the fault armed after it falls on the recompute.
        if (parseWrite(t.command).address == 85) bench.tool.faults().arm(FaultKind::NoAnswer, 1);
    };
    ASSERT_TRUE(click(f().Command_gyh_cjl));
    ASSERT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent.back().command, kRecomputeWire);
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgRecomputeFailed});
    EXPECT_EQ(f().status(), kStatusTimeout);
}

}  // namespace
}  // namespace qm7rt::testing
