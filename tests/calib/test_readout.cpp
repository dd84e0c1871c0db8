// The live readout: the tick's three reads, the signal update and its fetch
// of the hardware settings.
#include <gtest/gtest.h>

#include "board/numbers.h"
#include "calib/readout.h"
#include "calib_station.h"

namespace qm7rt::testing {
namespace {

using bench::FaultKind;

// The read commands the tests expect: the tick's three reads and the one settings fetch.
const std::string kRead101 = "OWIRA=101N=3";
const std::string kRead105 = "OWIRA=105N=3";
const std::string kRead97 = "OWIRA=97N=3";
const std::string kRead08 = "OWIRA=8N=3";

// Calibration mode is on after SetUp, so the readout timer ticks every 500 ms.
class LiveReadout : public CalibStation {
public:
    void SetUp() override {
        readAll();
        calibrationModeOn();
        forget();
    }
};

// Nothing goes out at 499 ms. At 500 ms the three reads go out, each with a 500 ms time-out. The
// second tick at 1000 ms brings the count to six.
TEST_F(LiveReadout, EachTickReadsRawCalibratedAndNormalized) {
    model().setSensorInput(0.8);
    wait(499);
    EXPECT_TRUE(sent.empty());
    wait(1);
    EXPECT_EQ(commands(), (std::vector<std::string>{kRead101, kRead105, kRead97}));
    for (const auto& s : sent) EXPECT_EQ(s.timeoutMs, 500);

    // The model's own measurement gives the expected texts. A calibrated 0.8 under the "00.000"
    // pattern shows 00.800. The mV text comes from signalOf with vref 2.0 and gain 128, as read by
    // readAll.
    const auto m = model().measure();
    EXPECT_EQ(f().Text_adc.text(), num::format(m.raw, "0"));
    EXPECT_EQ(f().Text_dsp.text(), num::format(static_cast<float>(m.calibrated), "00.000"));
    EXPECT_EQ(f().Text_dsp.text(), "00.800");
    EXPECT_EQ(f().Text_gyh.text(), num::format(static_cast<float>(m.normalized), "0.0"));
    EXPECT_EQ(f().Text_mv.text(), calib::signalOf(m.raw, 2.0, 128)->mvText);
    EXPECT_EQ(f().status(), "读取正常。");
    // The readout leaves the large display to the ammeter poll.
    EXPECT_EQ(f().Text_AMP.text(), "-------");

    wait(500);
    EXPECT_EQ(sent.size(), 6u);
}

TEST_F(LiveReadout, AFailedReadShowsErrAndTheSignalFallsToZero) {
    model().setSensorInput(0.8);
    wait(500);
    ASSERT_NE(f().Text_mv.text(), "0mV");
    forget();
    // The board stays silent for the reads of this tick. Every box shows ERR, and the signal falls
    // to 0mV and 0%.
    bench.tool.faults().arm(FaultKind::BoardSilent, 3);
    wait(500);
    EXPECT_EQ(f().Text_adc.text(), "ERR");
    EXPECT_EQ(f().Text_dsp.text(), "ERR");
    EXPECT_EQ(f().Text_gyh.text(), "ERR");
    EXPECT_EQ(f().Text_mv.text(), "0mV");
    EXPECT_EQ(f().Lable_bfb.caption(), "0%");
    EXPECT_EQ(f().status(), "读取失败，不能连接变送器！");
    // The next tick tries again.
    wait(500);
    // The timer keeps running through the failure, and the next tick reads the value again.
    EXPECT_EQ(f().Text_dsp.text(), "00.800");
    EXPECT_TRUE(f().Timer_adc.running());
}

TEST_F(LiveReadout, TheCalibratedValueTakesTheFactoryDecimalPointAsPattern) {
    // Gain 0 and offset 1.5: the board reports 1.5 whatever its input.
    storeFloat(bench::addr::kGainCoef, 0.0f);
    storeFloat(bench::addr::kOffset, 1.5f);
    struct Case {
        int index;
        const char* shown;
    } cases[] = {{3, "01.500"}, {0, "00002"}, {1, "0001.5"}, {4, "1.5000"}};
    for (const auto& c : cases) {
        pick(f().ComboBox_fdp, c.index);
        wait(500);
        EXPECT_EQ(f().Text_dsp.text(), c.shown) << c.index;
    }
}

TEST_F(LiveReadout, TheStoppedTimerLeavesTheBoxesAsTheyAre) {
    wait(500);
    const std::string adc = f().Text_adc.text();
    // Command_jz_en stops the timer. Over 3000 ms nothing is sent and the ADC box keeps its last
    // text.
    click(f().Command_jz_en);
    forget();
    model().setSensorInput(1.2);
    wait(3000);
    EXPECT_EQ(commands(), std::vector<std::string>{});
    EXPECT_EQ(f().Text_adc.text(), adc);
}

// No readAll, so the gain and vref lists start empty and a signal update must fetch the settings.
class SignalUpdate : public CalibStation {};

TEST_F(SignalUpdate, FromTheAdcBox) {
    readAll();
    ASSERT_EQ(f().ComboBox_pga.text(), "128");
    ASSERT_EQ(f().ComboBox_vref.text(), "2.0");
    forget();
    struct Case {
        const char* adc;
        const char* mv;
        double bar;
        const char* label;
    } cases[] = {
        {"100000", "1.806mV", 23.1, "23.1%"},  {"0", "0mV", 0, "0%"},
        {"-100000", "-1.806mV", 23.1, "23.1%"}, {"ERR", "0mV", 0, "0%"},
        {"600000", "10.837mV", 100, "100%"},    {"432542", "7.813mV", 100, "100%"},
    };
    // The mV scales with the ADC count, and a negative count shows the same percent as a positive
    // one. ERR counts as 0. Both 600000 and 432542 are capped at 100%.
    for (const auto& c : cases) {
        type(f().Text_adc, c.adc);
        EXPECT_EQ(f().Text_mv.text(), c.mv) << c.adc;
        EXPECT_EQ(f().ProgressBar_MV.value(), c.bar) << c.adc;
        EXPECT_EQ(f().Lable_bfb.caption(), c.label) << c.adc;
    }
    EXPECT_TRUE(sent.empty());
}

TEST_F(SignalUpdate, FetchesTheHardwareSettingsWhileTheListsAreEmpty) {
    ASSERT_EQ(f().ComboBox_pga.text(), "");
    type(f().Text_adc, "100000");
    // One three-byte read fetches the settings. It fills Text_pga, Text_odr, Text_si and Text_vref
    // and the station's board bytes 0x08 and 0x0B, and the lists then show the matching texts.
    EXPECT_EQ(commands(), std::vector<std::string>{kRead08});
    EXPECT_EQ(sent[0].timeoutMs, 500);
    EXPECT_EQ(f().Text_pga.text(), "7");
    EXPECT_EQ(f().Text_odr.text(), "2");
    EXPECT_EQ(f().Text_si.text(), "0");
    EXPECT_EQ(f().Text_vref.text(), "2");
    EXPECT_EQ(station.board[0x08], 7);
    EXPECT_EQ(station.board[0x0B], 2);
    EXPECT_EQ(f().ComboBox_pga.text(), "128");
    EXPECT_EQ(f().Text_mv.text(), "1.806mV");
    EXPECT_EQ(f().Lable_bfb.caption(), "23.1%");
    // The lists now show the settings: no second fetch.
    type(f().Text_adc, "0");
    // Once the lists show settings, a change of the ADC box computes without a fetch.
    EXPECT_EQ(sent.size(), 1u);
    EXPECT_EQ(f().Text_mv.text(), "0mV");
}

// A failed fetch sets the status. The mV text keeps its old value while the percent label drops to
// 0%, and the settings boxes stay empty.
TEST_F(SignalUpdate, AFailedFetchLeavesTheSignalBoxes) {
    type(f().Text_mv, "9.999mV");
    bench.tool.faults().arm(FaultKind::BoardSilent, 1);
    type(f().Text_adc, "100000");
    EXPECT_EQ(f().status(), "读取失败，不能连接变送器！");
    EXPECT_EQ(f().Text_mv.text(), "9.999mV");
    EXPECT_EQ(f().Lable_bfb.caption(), "0%");
    EXPECT_EQ(f().Text_pga.text(), "");
}

// A blank board reports 255 in every setting, which no list item matches. The mV text is therefore
// left alone, and each later change fetches again.
TEST_F(SignalUpdate, SettingsBeyondTheListsLeaveTheSignalBoxes) {
    // An unprogrammed board: FF in every setting, which no list shows.
    model().load(bench::BoardModel::Preset::Blank);
    type(f().Text_mv, "9.999mV");
    type(f().Text_adc, "100000");
    EXPECT_EQ(f().Text_pga.text(), "255");
    EXPECT_EQ(f().Text_mv.text(), "9.999mV");
    // Each change asks again, since the lists still show nothing.
    type(f().Text_adc, "200000");
    EXPECT_EQ(sent.size(), 2u);
}

}  // namespace
}  // namespace qm7rt::testing
