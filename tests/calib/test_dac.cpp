// The DAC calibration and the output views against the bench's board, whose
// DAC line is I = 0.0010643 mA * code - 0.0214 mA.
#include <gtest/gtest.h>

#include "calib/dac.h"
#include "calib_station.h"
#include "params/unlock.h"

namespace qm7rt::testing {
namespace {

using bench::FaultKind;
namespace addr = bench::addr;

class DacCalibration : public CalibStation {
public:
    void SetUp() override {
        readAll();
        // Codes from elsewhere, to see that a stopped calibration keeps them.
        type(f().Text_ADACL, "3000");
        type(f().Text_ADACH, "17000");
        forget();
    }
    bool anyWriteTo(int address) const {
        for (const auto& s : sent)
            if (parseWrite(s.command).address == address) return true;
        return false;
    }
    void expectStoppedWithoutWriting(const char* message) {
        EXPECT_EQ(msgbox.shown, std::vector<std::string>{message});
        EXPECT_FALSE(anyWriteTo(12));
        EXPECT_FALSE(anyWriteTo(14));
        EXPECT_NE(commands().back(), kSaveWire);
        EXPECT_EQ(f().Text_ADACL.text(), "3000");
        EXPECT_EQ(f().Text_ADACH.text(), "17000");
        EXPECT_EQ(f().progressBar.value(), 0);
        EXPECT_EQ(f().Command_dac_jz.backColor(), form::kButtonFace);
        EXPECT_EQ(model().saved()[addr::kBsl], bench::BoardModel::presetImage(model().preset())[addr::kBsl]);
    }
};

TEST_F(DacCalibration, TrafficCodesAndStateOfASuccessfulRun) {
    // Calibration mode was on: the calibration ends it.
    calibrationModeOn();
    forget();
    f().status("");
    messages.clear();
    ASSERT_TRUE(click(f().Command_dac_jz));

    const std::vector<std::string> expected = {
        kPowerOff,        kUnlockWire,           kCheckRead,            kDacModeWire,
        "OWIWA=254N=1D=19E=136", "A_ADP",        "OWIWA=254N=1D=74E=56", "A_ADP",
        "OWIWA=12N=1D=14E=195",  "OWIWA=14N=1D=73E=124", "OWIWA=12N=1D=14E=195", "OWIWA=14N=1D=73E=124",
        kSaveWire};
    EXPECT_EQ(commands(), expected);
    // The ammeter reads after each code has settled, with a 400 ms time-out.
    EXPECT_GE(sent[5].startMs - sent[4].endMs, 1800u);
    EXPECT_GE(sent[7].startMs - sent[6].endMs, 2000u);
    EXPECT_EQ(sent[5].timeoutMs, 400);
    EXPECT_EQ(sent[5].answer, "5.3001");
    EXPECT_EQ(sent[7].answer, "20.2003");
    // Progress: 20 from the power-off on, 50 and 80 with the codes.
    EXPECT_EQ(sent[1].progress, 20);
    EXPECT_EQ(sent[3].progress, 20);
    EXPECT_EQ(sent[4].progress, 50);
    EXPECT_EQ(sent[6].progress, 80);
    EXPECT_EQ(sent[8].progress, 0);

    EXPECT_EQ(f().Text_ADACL.text(), "3779");
    EXPECT_EQ(f().Text_ADACH.text(), "18812");
    EXPECT_EQ(f().Text_AMP.text(), "20.200");
    EXPECT_EQ(model().saved()[addr::kBsl], 0x0E);
    EXPECT_EQ(bench::BoardModel::i16Of(model().saved(), addr::kBsl), 3779);
    EXPECT_EQ(bench::BoardModel::i16Of(model().saved(), addr::kBsh), 18812);

    const std::vector<std::string> panel = {"激活板卡。", "读取数据。", "写入零位DAC值。", "写入满度DAC值。",
                                            "计算校准值。", "当前板卡DAC基准电流校准成功。", "保存数据。"};
    EXPECT_EQ(messages, panel);
    EXPECT_TRUE(msgbox.shown.empty());
    EXPECT_EQ(f().Command_dac_jz.backColor(), form::kGreen);
    EXPECT_EQ(f().progressBar.value(), 0);
    EXPECT_EQ(f().progressBar.maximum(), 100);
    EXPECT_FALSE(f().Timer_adc.running());
    EXPECT_EQ(f().Command_jz_en.backColor(), form::kButtonFace);
    EXPECT_TRUE(f().Timer_amp.enabled());
    EXPECT_FALSE(f().Frame9.enabled());
}

TEST_F(DacCalibration, TargetsOutsideTheirRangesSendNothing) {
    struct Case {
        const char* low;
        const char* high;
        bool accepted;
    } cases[] = {
        {"20", "21", true},      {"20.000", "21.000", true}, {"20.5", "20", false},
        {"4", "21.001", false},  {"2.9", "20", false},       {"", "20", false},
        {"4", "", false},        {"abc", "20", false},
    };
    for (const auto& c : cases) {
        forget();
        type(f().Text_dbsl, c.low);
        type(f().Text_dbsh, c.high);
        run(f().Command_dac_jz);
        if (c.accepted) {
            EXPECT_TRUE(msgbox.shown.empty()) << c.low << " " << c.high;
            EXPECT_EQ(commands().back(), kSaveWire) << c.low << " " << c.high;
        } else {
            EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgReadFirst}) << c.low << " " << c.high;
            EXPECT_TRUE(sent.empty()) << c.low << " " << c.high;
        }
    }
    // 20 and 21 mA on this board's line.
    type(f().Text_dbsl, "20");
    type(f().Text_dbsh, "21");
    forget();
    run(f().Command_dac_jz);
    EXPECT_EQ(f().Text_ADACL.text(), "18812");
    EXPECT_EQ(f().Text_ADACH.text(), "19752");
}

TEST_F(DacCalibration, SilentBoardStopsAfterTheCheckRead) {
    f().Command_dac_jz.setBackColor(form::kGreen);
    bench.tool.faults().arm(FaultKind::BoardSilent, 100);
    run(f().Command_dac_jz);
    EXPECT_EQ(commands(), (std::vector<std::string>{kPowerOff, kUnlockWire, kCheckRead}));
    expectStoppedWithoutWriting(kMsgBoardSilent);
}

TEST_F(DacCalibration, AFailedAmmeterReadingStopsBeforeWriting) {
    afterEach = [this](const Transaction& t) {
        if (t.command == "OWIWA=254N=1D=19E=136") bench.tool.faults().arm(FaultKind::NoAnswer, 1);
    };
    run(f().Command_dac_jz);
    EXPECT_EQ(sent[5].answer, "Err");
    EXPECT_EQ(f().Text_AMP.text(), "20.200");
    expectStoppedWithoutWriting(calib::kMsgAmmeterFailed);
}

TEST_F(DacCalibration, AProbeCodeTheBoardDidNotTakeStopsBeforeWriting) {
    // Without its code the board drives the output at whatever FE and FF held:
    // a line through that reading would be saved as the calibration.
    const std::string probe[] = {"OWIWA=254N=1D=19E=136", "OWIWA=254N=1D=74E=56"};
    for (size_t which = 0; which < 2; ++which) {
        for (FaultKind fault : {FaultKind::NoAnswer, FaultKind::BoardSilent, FaultKind::BoardLocked}) {
            SCOPED_TRACE(::testing::Message() << "probe " << which << " " << bench::faultKindName(fault));
            forget();
            const std::string before = which == 0 ? kDacModeWire : "A_ADP";
            afterEach = [&](const Transaction& t) {
                if (t.command == before) bench.tool.faults().arm(fault, 1);
            };
            run(f().Command_dac_jz);
            afterEach = {};
            ASSERT_EQ(sent.size(), which == 0 ? 5u : 7u);
            EXPECT_EQ(sent.back().command, probe[which]);
            expectStoppedWithoutWriting(calib::kMsgProbeWriteFailed);
            EXPECT_EQ(bench::BoardModel::i16Of(model().saved(), addr::kBsh),
                      bench::BoardModel::i16Of(bench::BoardModel::presetImage(model().preset()), addr::kBsh));
        }
    }
}

TEST_F(DacCalibration, EqualReadingsStopBeforeWriting) {
    // The board misses the DAC mode command: its output keeps following the
    // measurement, the same current twice.
    afterEach = [this](const Transaction& t) {
        if (t.command == kCheckRead) bench.tool.faults().arm(FaultKind::BoardSilent, 1);
    };
    run(f().Command_dac_jz);
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_EQ(sent[5].answer, sent[7].answer);
    expectStoppedWithoutWriting(calib::kMsgNoSlope);
}

TEST_F(DacCalibration, CodesBeyondSixteenBitsStopBeforeWriting) {
    // As above, but the input moves a hair between the readings: the line is
    // nearly flat and the targets lie far beyond any code.
    model().setSensorInput(0.8);
    afterEach = [this](const Transaction& t) {
        if (t.command == kCheckRead) bench.tool.faults().arm(FaultKind::BoardSilent, 1);
        if (t.command == "A_ADP") model().setSensorInput(0.8002);
    };
    run(f().Command_dac_jz);
    ASSERT_EQ(sent.size(), 8u);
    EXPECT_NE(sent[5].answer, sent[7].answer);
    expectStoppedWithoutWriting(calib::kMsgCodeOutOfRange);
}

// The first round stops silently; a failure in the second, after "成功" has been
// shown, is reported, since nothing was saved.
TEST_F(DacCalibration, AFailedCodeWriteStopsBeforeTheSave) {
    struct Case {
        int failAt;  // which code write (0..3) the board refuses
        size_t sentCount;
    } cases[] = {{0, 9}, {1, 10}, {2, 11}, {3, 12}};
    for (const auto& c : cases) {
        forget();
        int writes = 0;
        afterEach = [&](const Transaction& t) {
            const int a = parseWrite(t.command).address;
            if (t.command == "A_ADP" && sent.size() == 8 && c.failAt == 0)
                bench.tool.faults().arm(FaultKind::BoardLocked, 1);
            if (a == 12 || a == 14) {
                if (++writes == c.failAt) bench.tool.faults().arm(FaultKind::BoardLocked, 1);
            }
        };
        run(f().Command_dac_jz);
        EXPECT_EQ(sent.size(), c.sentCount) << c.failAt;
        EXPECT_EQ(sent.back().answer, "NAK") << c.failAt;
        if (c.failAt < 2) EXPECT_TRUE(msgbox.shown.empty()) << c.failAt;
        else EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgWriteFailed}) << c.failAt;
        EXPECT_NE(commands().back(), kSaveWire);
        // Green since the board answered the check.
        EXPECT_EQ(f().Command_dac_jz.backColor(), form::kGreen) << c.failAt;
    }
}

TEST_F(DacCalibration, OutputViewsDriveTheStoredCodes) {
    struct Case {
        bool high;
        const char* code;
        int settleMs;
        std::string write;
    } cases[] = {
        {false, "3762", 120, "OWIWA=254N=1D=14E=178"},
        {true, "18812", 110, "OWIWA=254N=1D=73E=124"},
        {false, "-1", 120, "OWIWA=254N=1D=255E=255"},
        {false, "ERR", 120, "OWIWA=254N=1D=0E=0"},
    };
    for (const auto& c : cases) {
        forget();
        type(c.high ? f().Text_ADACH : f().Text_ADACL, c.code);
        ASSERT_TRUE(click(c.high ? f().Command_adach : f().Command_adacl));
        EXPECT_EQ(commands(), (std::vector<std::string>{kPowerOff, kUnlockWire, kDacModeWire, c.write})) << c.code;
        EXPECT_GE(sent[1].startMs - sent[0].endMs, static_cast<uint64_t>(c.settleMs));
        EXPECT_LT(sent[1].startMs - sent[0].endMs, static_cast<uint64_t>(c.settleMs + 5));
        EXPECT_TRUE(msgbox.shown.empty());
        EXPECT_TRUE(model().dacMode());
    }
    type(f().Text_ADACL, "3779");
    click(f().Command_adacl);
    EXPECT_NEAR(bench.tool.ammeterMa(), 4.0, 0.005);
}

}  // namespace
}  // namespace qm7rt::testing
