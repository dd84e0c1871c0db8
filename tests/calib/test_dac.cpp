// The DAC calibration and the output views against the bench's board, whose
// DAC line is I = 0.0010643 mA * code - 0.0214 mA.
#include <gtest/gtest.h>

#include "board/numbers.h"
#include "calib/dac.h"
#include "calib_station.h"
#include "context/unlock.h"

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
    void expectStoppedWithoutWriting(const std::string& message) {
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
        kPowerOff,        kUnlockWire,           kCheckRead,            kIdRead,   kDacCodesRead, kDacModeWire,
        "OWIWA=254N=1D=19E=136", "A_ADP",        "OWIWA=254N=1D=74E=56", "A_ADP",
        "OWIWA=12N=1D=14E=195",  "OWIWA=14N=1D=73E=124", "OWIWA=12N=1D=14E=195", "OWIWA=14N=1D=73E=124",
        kSaveWire};
    EXPECT_EQ(commands(), expected);
    // The ammeter reads after each code has settled, with a 400 ms time-out.
    EXPECT_GE(sent[7].startMs - sent[6].endMs, 1800u);
    EXPECT_GE(sent[9].startMs - sent[8].endMs, 2000u);
    EXPECT_EQ(sent[7].timeoutMs, 400);
    EXPECT_EQ(sent[7].answer, "5.3001");
    EXPECT_EQ(sent[9].answer, "20.2003");
    // Progress: 20 from the power-off on, 50 and 80 with the codes.
    EXPECT_EQ(sent[1].progress, 20);
    EXPECT_EQ(sent[5].progress, 20);
    EXPECT_EQ(sent[6].progress, 50);
    EXPECT_EQ(sent[8].progress, 80);
    EXPECT_EQ(sent[10].progress, 0);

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
        const char* refusal;  // nullptr: accepted; else the message, or the line naming the box
    } cases[] = {
        {"20", "21", nullptr},
        {"20.000", "21.000", nullptr},
        {"20.5", "20", kMsgReadFirst},
        {"4", "21.001", kMsgReadFirst},
        {"2.9", "20", kMsgReadFirst},
        {"", "20", kMsgReadFirst},
        {"4", " ", kMsgReadFirst},
        // Texts the number rule refuses are named as write-all names them, not read as 4 or 0.
        {"4,5", "20", "电流L：“4,5”不是数值"},
        {"abc", "20", "电流L：“abc”不是数值"},
        {"4", "20mA", "电流H：“20mA”不是数值"},
        {"33", "20", "电流L：“33”超出范围"},
        // Equal targets give the board a zero span.
        {"12", "12.0", "电流L与电流H相同"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.low) + " " + c.high);
        forget();
        type(f().Text_dbsl, c.low);
        type(f().Text_dbsh, c.high);
        run(f().Command_dac_jz);
        if (!c.refusal) {
            EXPECT_TRUE(msgbox.shown.empty());
            EXPECT_EQ(commands().back(), kSaveWire);
            continue;
        }
        EXPECT_TRUE(sent.empty());
        ASSERT_EQ(msgbox.shown.size(), 1u);
        EXPECT_NE(msgbox.shown[0].find(c.refusal), std::string::npos) << msgbox.shown[0];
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
    EXPECT_EQ(sent[7].answer, "Err");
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
            inStep();
            forget();
            const std::string before = which == 0 ? kDacModeWire : "A_ADP";
            afterEach = [&](const Transaction& t) {
                if (t.command == before) bench.tool.faults().arm(fault, 1);
            };
            run(f().Command_dac_jz);
            afterEach = {};
            ASSERT_EQ(sent.size(), which == 0 ? 7u : 9u);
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
        if (t.command == kDacCodesRead) bench.tool.faults().arm(FaultKind::BoardSilent, 1);
    };
    run(f().Command_dac_jz);
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[7].answer, sent[9].answer);
    expectStoppedWithoutWriting(calib::kMsgNoSlope);
}

TEST_F(DacCalibration, AnOpenLoopsFlatLineStopsBeforeWriting) {
    // As above, but the input moves a hair between the readings: the line is
    // nearly flat, far below the board's own slope.
    model().setSensorInput(0.8);
    afterEach = [this](const Transaction& t) {
        if (t.command == kDacCodesRead) bench.tool.faults().arm(FaultKind::BoardSilent, 1);
        if (t.command == "A_ADP") model().setSensorInput(0.8002);
    };
    run(f().Command_dac_jz);
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_NE(sent[7].answer, sent[9].answer);
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_EQ(msgbox.shown[0].rfind(calib::kMsgSlopeHead, 0), 0u) << msgbox.shown[0];
    expectStoppedWithoutWriting(msgbox.shown[0]);
}

TEST_F(DacCalibration, AFallingLineStopsBeforeWriting) {
    // Reversed wiring or swapped readings: 20 mA at the low probe code, 4 mA at
    // the high one. Its codes lie inside the signed range, so only the slope
    // check keeps them off the board.
    model().setSensorInput(1.6);
    afterEach = [this](const Transaction& t) {
        if (t.command == kDacCodesRead) bench.tool.faults().arm(FaultKind::BoardSilent, 1);
        if (t.command == "A_ADP") model().setSensorInput(0.0);
    };
    run(f().Command_dac_jz);
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_GT(num::val(sent[7].answer), num::val(sent[9].answer));
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_NE(msgbox.shown[0].find(" mA/码，应在 0.0005322～0.0021286 之间"), std::string::npos) << msgbox.shown[0];
    expectStoppedWithoutWriting(msgbox.shown[0]);
    EXPECT_NE(f().status(), calib::kStatusDacDone);
}

// Codes the board did not keep, at any of the four code writes or at the save:
// a message, the ordinary colour, the panel and the boxes as before, no save.
TEST_F(DacCalibration, CodesTheBoardDidNotKeepEndWithAMessage) {
    struct Case {
        int failAt;  // which code write (0..3) the board refuses, 4 for the save
        size_t sentCount;
    } cases[] = {{0, 11}, {1, 12}, {2, 13}, {3, 14}, {4, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failAt);
        forget();
        int writes = 0;
        afterEach = [&](const Transaction& t) {
            const int a = parseWrite(t.command).address;
            if (t.command == "A_ADP" && sent.size() == 10 && c.failAt == 0)
                bench.tool.faults().arm(FaultKind::BoardLocked, 1);
            if (a == 12 || a == 14) {
                if (++writes == c.failAt) bench.tool.faults().arm(c.failAt == 4 ? FaultKind::NoAnswer : FaultKind::BoardLocked, 1);
            }
        };
        run(f().Command_dac_jz);
        ASSERT_EQ(sent.size(), c.sentCount);
        const bool saveSent = c.failAt == 4;
        EXPECT_EQ(sent.back().answer, saveSent ? "Err" : "NAK");
        EXPECT_EQ(msgbox.shown, std::vector<std::string>{saveSent ? calib::kMsgCodesSaveUnconfirmed
                                                                  : calib::kMsgCodesNotWritten});
        EXPECT_EQ(f().status(), calib::kStatusDacFailed);
        EXPECT_EQ(f().Command_dac_jz.backColor(), form::kButtonFace);
        // Without a save the board keeps its codes, and the boxes show them; a save
        // that may have happened leaves the fitted codes in view.
        EXPECT_EQ(f().Text_ADACL.text(), saveSent ? "3779" : "3000");
        EXPECT_EQ(f().Text_ADACH.text(), saveSent ? "18812" : "17000");
        type(f().Text_ADACL, "3000");
        type(f().Text_ADACH, "17000");
        EXPECT_EQ(bench::BoardModel::i16Of(model().saved(), addr::kBsl),
                  bench::BoardModel::i16Of(bench::BoardModel::presetImage(model().preset()), addr::kBsl));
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
        {true, " 32767 ", 110, "OWIWA=254N=1D=127E=255"},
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

TEST_F(DacCalibration, OutputViewRefusesACodeOutsideTheDacsRangeInsteadOfCuttingIt) {
    // 70000 would go out as its low 16 bits (4464, about 4.7 mA), "0x10" as 0.
    for (const char* code : {"70000", "32768", "-32769", "0x10", "ERR", ""}) {
        SCOPED_TRACE(code);
        forget();
        type(f().Text_ADACH, code);
        ASSERT_TRUE(click(f().Command_adach));
        EXPECT_TRUE(sent.empty());
        ASSERT_EQ(msgbox.shown.size(), 1u);
        EXPECT_NE(msgbox.shown[0].find("BSH："), std::string::npos) << msgbox.shown[0];
        EXPECT_EQ(f().focusRequested(), "Text_ADACH");
    }
}

}  // namespace
}  // namespace qm7rt::testing
