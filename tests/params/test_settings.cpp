/*
 * Tests how the settings lists and their mirror boxes drive each other, and the hardware-settings
 * apply button. The links cover factory-to-user copying, temperature type, limiting, the ID range
 * check and the reverse-output swap. Apply needs a finished read-all. It then sends power-off,
 * unlock, a block read, the ID and DAC-code reads, and four one-byte writes at addresses 8 to 11,
 * ending with a save, or with a recompute in calibration mode. Each failure case stops at its
 * transaction and keeps the saved image unchanged.
 */
#include "context/unlock.h"
#include "params/params.h"
#include "station_fixture.h"

namespace qm7rt::testing {
namespace {

using bench::BoardModel;
using bench::FaultKind;

class SettingsTest : public StationTest {};

// Copying runs one way only: picking a factory list sets its user list, but picking a user list
// never changes the factory one. Each `Text_` box mirrors the index picked.
TEST_F(SettingsTest, UnitsAndDecimalPointsFollowTheirFactoryTwinOnly) {
    pick(f().ComboBox_fut, 3);  // "bar"
    EXPECT_EQ(f().ComboBox_uut.text(), "bar");
    EXPECT_EQ(f().Text_funit.text(), "3");
    EXPECT_EQ(f().Text_unit.text(), "3");
    pick(f().ComboBox_uut, 5);  // "PSI"
    EXPECT_EQ(f().ComboBox_fut.text(), "bar");
    EXPECT_EQ(f().Text_unit.text(), "5");

    pick(f().ComboBox_fdp, 3);
    EXPECT_EQ(f().ComboBox_udp.text(), "00.000");
    EXPECT_EQ(f().Text_fdp.text(), "3");
    pick(f().ComboBox_udp, 5);
    EXPECT_EQ(f().ComboBox_fdp.text(), "00.000");
    EXPECT_EQ(f().Text_udp.text(), "5");
}

// Choosing the temperature type changes only the station's copy of byte 3, with nothing sent. It
// forces both units to "℃", index 20. Going back to type 0 leaves the units as they are.
TEST_F(SettingsTest, TemperatureTypeSetsBothUnitsAndTheImage) {
    pick(f().ComboBox_fut, 3);
    pick(f().ComboBox_type, 1);
    EXPECT_EQ(f().ComboBox_fut.text(), "℃");
    EXPECT_EQ(f().ComboBox_uut.text(), "℃");
    EXPECT_EQ(f().Text_funit.text(), "20");
    EXPECT_EQ(f().Text_unit.text(), "20");
    EXPECT_EQ(station.board[3], 1);
    EXPECT_TRUE(sent.empty());  // nothing is sent
    pick(f().ComboBox_type, 0);
    EXPECT_EQ(station.board[3], 0);
    EXPECT_EQ(f().ComboBox_fut.text(), "℃");
}

// A mirror text that names no item clears the list but keeps the text. A typed list text that
// matches no item stores index −1 and leaves the mirror at its last value. "0.5mA" matches item 0,
// so the mirror becomes 0.
TEST_F(SettingsTest, MirrorsAndListsComeToRestBothWays) {
    pick(f().ComboBox_pga, 6);  // "64"
    EXPECT_EQ(f().Text_pga.text(), "6");
    type(f().Text_vref, "4");
    EXPECT_EQ(f().ComboBox_vref.text(), "3.0");
    type(f().Text_vref, "0");
    EXPECT_EQ(f().ComboBox_vref.text(), "3");
    EXPECT_EQ(f().Text_vref.text(), "0");
    // A text naming no item empties the list and keeps the text.
    type(f().Text_odr, "8");
    EXPECT_EQ(f().ComboBox_odr.selectedIndex(), -1);
    EXPECT_EQ(f().ComboBox_odr.text(), "");
    EXPECT_EQ(f().Text_odr.text(), "8");
    // Typed text that matches no item stores no index.
    pick(f().ComboBox_si, 1);
    station.userEvent([&] { f().ComboBox_si.setText("0.4mA"); });
    EXPECT_EQ(f().ComboBox_si.selectedIndex(), -1);
    EXPECT_EQ(f().Text_si.text(), "1");
    station.userEvent([&] { f().ComboBox_si.setText("0.5mA"); });
    EXPECT_EQ(f().Text_si.text(), "0");
    // The display modes have only the list-to-mirror rule.
    pick(f().ComboBox_pvmod, 2);
    EXPECT_EQ(f().Text_pvmod.text(), "2");
    type(f().Text_pvmod, "0");
    EXPECT_EQ(f().ComboBox_pvmod.selectedIndex(), 2);
}

// Closing limiting disables both limit boxes, whether the list is picked or its mirror
// `Text_xf_en` is typed.
TEST_F(SettingsTest, LimitBoxesFollowLimiting) {
    pick(f().ComboBox_xfe, 0);
    EXPECT_FALSE(f().Text_xfl.enabled());
    EXPECT_FALSE(f().Text_xfh.enabled());
    EXPECT_EQ(f().Text_xf_en.text(), "0");
    pick(f().ComboBox_xfe, 1);
    EXPECT_TRUE(f().Text_xfl.enabled());
    EXPECT_TRUE(f().Text_xfh.enabled());
    type(f().Text_xf_en, "0");
    EXPECT_EQ(f().ComboBox_xfe.text(), "关闭");
    EXPECT_FALSE(f().Text_xfl.enabled());
}

// Each case first types "5", so an earlier refusal's reset text cannot pass for this case's
// result. An out-of-range value shows `kMsgOutOfRange` and resets the box to "000000". "12abc"
// passes here because this rule checks only the range.
TEST_F(SettingsTest, IdOutsideSignedThirtyTwoBitsIsRefused) {
    struct Case { const char* text; bool refused; };
    for (const Case c : {Case{"3000000000", true}, {"2147483647", false}, {"2147483648", true},
                         {"-2147483648", false}, {"-2147483649", true}, {"12abc", false}, {"1e10", true}}) {
        SCOPED_TRACE(c.text);
        msgbox.shown.clear();
        type(f().Text_id, "5");
        type(f().Text_id, c.text);
        if (c.refused) {
            EXPECT_EQ(msgbox.shown, std::vector<std::string>{params::kMsgOutOfRange});
            EXPECT_EQ(f().Text_id.text(), "000000");
        } else {
            EXPECT_TRUE(msgbox.shown.empty());
            EXPECT_EQ(f().Text_id.text(), c.text);
        }
    }
}

// The button swaps the two range boxes, so pressing it twice gives back the first range.
TEST_F(SettingsTest, ReverseOutputExchangesTheRange) {
    readAll();
    type(f().Text_iul, "0.2");
    type(f().Text_iuh, "1.4");
    click(f().Command_iulhb);
    EXPECT_EQ(f().Text_iul.text(), "1.4");
    EXPECT_EQ(f().Text_iuh.text(), "0.2");
    click(f().Command_iulhb);
    EXPECT_EQ(f().Text_iul.text(), "0.2");
    EXPECT_EQ(f().Text_iuh.text(), "1.4");
}

class ApplyTest : public StationTest {
protected:
    void apply() { click(f().Command_yjcs_en); }
};

TEST_F(ApplyTest, BeforeReadAllAsksForItAndSendsNothing) {
    // Before any read-all the handler asks for one and sends nothing.
    station.userEvent([&] { f().Command_yjcs_en.runHandler(); });
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgReadFirst});
    EXPECT_TRUE(sent.empty());
}

TEST_F(ApplyTest, WritesTheFourBytesThenSaves) {
    readAll();
    forget();
    const auto savedBefore = model().saved();
    pick(f().ComboBox_pga, 6);  // "64"
    apply();
    // Ten transactions: power-off, unlock 120 ms later, then with no pause the block read at 0,
    // the ID read, the DAC-code read, the four writes at 8 to 11, and the save. Only byte 8
    // changed, so the saved image differs from before only there.
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[0].command, "POWER_OFF!");
    EXPECT_EQ(sent[1].command, kUnlockWire);
    EXPECT_EQ(sent[2].command, "OWIRA=0N=3");
    EXPECT_EQ(sent[1].startMs - sent[0].endMs, 120u);
    EXPECT_EQ(sent[2].startMs, sent[1].endMs);  // no 35 ms pause here
    EXPECT_EQ(sent[3].command, kIdRead);
    EXPECT_EQ(sent[4].command, kDacCodesRead);
    EXPECT_EQ(sent[5].command, "OWIWA=8N=0D=6");
    for (int i = 0; i < 4; ++i) EXPECT_EQ(parseWrite(sent[5 + static_cast<size_t>(i)].command).address, 8 + i);
    EXPECT_EQ(sent[9].command, kSaveWire);
    EXPECT_EQ(model().saved()[8], 6);
    EXPECT_EQ(model().saved()[9], savedBefore[9]);
    EXPECT_EQ(f().status(), "硬件参数已写入板卡并保存：放大倍数64，采集速率10Hz，恒流源0.5mA，基准电压2.0。");
    EXPECT_FALSE(f().Timer_adc.enabled());
    EXPECT_TRUE(f().Command_yjcs_en.enabled());
    EXPECT_TRUE(msgbox.shown.empty());
}

// In calibration mode the last transaction recomputes instead of saving. Working memory takes the
// new rate 5 at byte 9, the saved image is unchanged, and the ADC readout resumes.
TEST_F(ApplyTest, InCalibrationModeRecomputesAndResumesTheReadout) {
    readAll();
    forget();
    const auto savedBefore = model().saved();
    f().Command_jz_en.setBackColor(form::kGreen);
    f().Timer_adc.setInterval(500);
    f().Timer_adc.start();
    pick(f().ComboBox_odr, 5);
    apply();
    ASSERT_EQ(sent.size(), 10u);
    EXPECT_EQ(sent[9].command, kRecomputeWire);
    EXPECT_EQ(f().status(), "硬件参数已写入板卡（校准模式中，未保存）：放大倍数128，采集速率80Hz，恒流源0.5mA，基准电压2.0。");
    EXPECT_TRUE(f().Timer_adc.enabled());
    EXPECT_EQ(model().memory()[9], 5);
    EXPECT_EQ(model().saved(), savedBefore);
}

// `faultAfter(7)` fails transaction 8, the write to address 10. Bytes 8 and 9 are already in
// working memory, 10 and 11 keep their values, nothing is saved, and the button opens again.
TEST_F(ApplyTest, ThirdWriteFailingLeavesTheFirstTwoUnsaved) {
    readAll();
    forget();
    const auto savedBefore = model().saved();
    pick(f().ComboBox_pga, 1);
    pick(f().ComboBox_odr, 1);
    pick(f().ComboBox_si, 1);
    pick(f().ComboBox_vref, 1);
    faultAfter(7, FaultKind::BoardSilent);
    apply();
    EXPECT_EQ(sent.size(), 8u);
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgWriteFailed});
    EXPECT_EQ(model().memory()[8], 1);
    EXPECT_EQ(model().memory()[9], 1);
    EXPECT_EQ(model().memory()[10], savedBefore[10]);
    EXPECT_EQ(model().memory()[11], savedBefore[11]);
    EXPECT_EQ(model().saved(), savedBefore);
    EXPECT_TRUE(f().Command_yjcs_en.enabled());
}

// Only three transactions go out, the block read failing as the third. The user sees
// `kMsgBoardSilent` and the bar stays at 0.
TEST_F(ApplyTest, SilentBoardStopsAtTheCheckAndReenablesTheButton) {
    readAll();
    forget();
    bench.tool.faults().arm(FaultKind::BoardSilent, 2);
    apply();
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgBoardSilent});
    EXPECT_EQ(f().progressBar.value(), 0);
    EXPECT_TRUE(f().Command_yjcs_en.enabled());
}

// On a blank board the reference list stays unselected, so the first check asks for a read-all.
// Once a reference is typed that is no item, the message names the field and its text. Nothing is
// sent in either case.
TEST_F(ApplyTest, UnprogrammedSettingsAreRefusedBeforeAnyTransaction) {
    model().load(BoardModel::Preset::Blank);
    readAll();
    pick(f().ComboBox_pga, 2);
    pick(f().ComboBox_odr, 2);
    pick(f().ComboBox_si, 0);
    // The reference list shows nothing: the first check asks for a read-all.
    forget();
    apply();
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgReadFirst});
    // A typed reference that is no item is named.
    msgbox.shown.clear();
    station.userEvent([&] { f().ComboBox_vref.setText("5"); });
    apply();
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_NE(msgbox.shown[0].find("基准电压：“5”不是列表中的选项"), std::string::npos) << msgbox.shown[0];
    EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace qm7rt::testing
