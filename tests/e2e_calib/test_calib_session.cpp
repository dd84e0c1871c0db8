// Whole calibrations as a technician runs them through a qm7rt-cli session,
// against the bench's board with its DAC line and measurement chain: the
// session's lines go to the same runner the program uses, the bench runs
// in-process on the test clock.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "bench/in_process_bench.h"
#include "board/numbers.h"
#include "session/session.h"
#include "sets/set_ops.h"
#include "station/station.h"

namespace qm7rt {
namespace {

namespace addr = bench::addr;
using Preset = bench::BoardModel::Preset;

class CalibSession : public ::testing::Test {
public:
    CalibSession() { station.startUp(); }

    // Runs session lines; each must be understood and allowed.
    void run(const std::string& lines) {
        std::istringstream in(lines);
        std::string l;
        while (std::getline(in, l)) ASSERT_TRUE(runner.runLine(l, ++lineNo)) << l << "\n" << err.str();
    }
    // The value a "get" line prints.
    std::string get(const std::string& name) {
        transcript += out.str();
        out.str("");
        run("get " + name);
        std::string printed = out.str();
        transcript += printed;
        out.str("");
        const std::string head = name + "=";
        EXPECT_EQ(printed.rfind(head, 0), 0u) << printed;
        printed = printed.substr(head.size());
        if (!printed.empty() && printed.back() == '\n') printed.pop_back();
        return printed;
    }
    double getNumber(const std::string& name) { return num::val(get(name)); }

    void connectAndReadAll() {
        run("click Command1_find_com");
        ASSERT_EQ(station.form.status().rfind("当前端口bench0与调试器连接成功", 0), 0u) << station.form.status();
        run("click Command_read_all");
        ASSERT_EQ(get("StatusBar1"), "数据读取更新完毕。");
    }
    bench::BoardModel& board() { return bench.tool.board(); }
    // The calibrated value as the board stores it at 105 (refreshed by a read).
    double boardCalibrated() {
        board().updateLiveValues();
        return board().f32(addr::kCalibrated);
    }
    // The technician sets the reference input and lets the readout settle.
    void input(double value) {
        bench.tool.setSensorInput(value);
        run("wait 1000");
    }
    // Both memories, as a board that left the factory with them.
    void spoilFloat(int address, float value) {
        bench::BoardModel::putF32(board().saved(), static_cast<uint8_t>(address), value);
        bench::BoardModel::putF32(board().memory(), static_cast<uint8_t>(address), value);
        board().recompute();
    }

    bench::InProcessBench bench;
    std::ostringstream out, err;
    std::string transcript;  // everything the session printed, message boxes included
    StreamMessageBox msgbox{out};
    Station station{bench.port, bench.clock, msgbox, StationOptions{{bench::InProcessBench::kPortName}, {}, {}, {}}};
    SessionRunner runner{station, out, err};
    int lineNo = 0;
};

TEST_F(CalibSession, AfterDacCalibrationTheOutputViewsDriveTheTargetCurrents) {
    connectAndReadAll();
    // A board whose stored codes are off by tens of µA.
    run("set Text_ADACL 3700\nset Text_ADACH 18900");
    run("click Command_dac_jz");
    EXPECT_EQ(out.str(), "");  // no message box
    EXPECT_EQ(get("StatusBar1"), "保存数据。");
    EXPECT_EQ(get("Text_ADACL"), "3779");
    EXPECT_EQ(get("Text_ADACH"), "18812");

    struct Case {
        const char* button;
        double target;
    } cases[] = {{"Command_adacl", 4.0}, {"Command_adach", 20.0}, {"Command_adacl", 4.0}};
    for (const auto& c : cases) {
        run(std::string("click ") + c.button);
        run("wait 1000");
        EXPECT_NEAR(getNumber("Text_AMP"), c.target, 0.005) << c.button;
        EXPECT_NEAR(getNumber("Text_A_ADP"), c.target, 0.005) << c.button;
        EXPECT_NEAR(bench.tool.ammeterMa(), c.target, 0.005) << c.button;
    }
    // The codes were saved: a power cycle keeps them.
    board().powerCycle(bench.clock.nowMs());
    EXPECT_EQ(board().i16(addr::kBsl), 3779);
    EXPECT_EQ(board().i16(addr::kBsh), 18812);
}

struct BoardCase {
    const char* name;
    Preset preset;
    double span;
    std::vector<double> standard;  // the standard values as laid out
};

class CalibSessionBoards : public CalibSession, public ::testing::WithParamInterface<BoardCase> {};

// Normalization and a five-point linearization, collected at five bench
// inputs, put the board's calibrated value on each input within 0.1 % of span.
TEST_P(CalibSessionBoards, NormalizationAndLinearizationMatchTheInputs) {
    const BoardCase& bc = GetParam();
    board().load(bc.preset);
    // The board's calibration has drifted: normalization pairs and collected
    // values no longer fit its sensor.
    const auto& m = board().memory();
    spoilFloat(addr::kNormZeroRaw, bench::BoardModel::f32Of(m, addr::kNormZeroRaw) + 4000.0f);
    spoilFloat(addr::kNormFullRaw, bench::BoardModel::f32Of(m, addr::kNormFullRaw) * 1.03f);
    for (int i = 0; i < 5; ++i) {
        const auto a = static_cast<uint8_t>(addr::kCollected0 + 4 * i);
        spoilFloat(a, bench::BoardModel::f32Of(m, a) * (1.0f + 0.01f * static_cast<float>(i)));
    }
    const double tolerance = 0.001 * bc.span;
    bench.tool.setSensorInput(bc.standard[2]);
    ASSERT_GT(std::fabs(boardCalibrated() - bc.standard[2]), tolerance) << "the drift must show";

    connectAndReadAll();
    run("click Command_jfd");
    for (size_t i = 0; i < 5; ++i)
        ASSERT_EQ(num::valSingle(get("Text_ds(" + std::to_string(i) + ")")), static_cast<float>(bc.standard[i]));

    run("click Command_jz_en");
    ASSERT_EQ(get("Timer_adc"), "1|500");
    ASSERT_EQ(get("Text_AMP"), "-------");

    input(bc.standard.front());
    run("click Command_gyh_cjl");
    input(bc.standard.back());
    run("click Command_gyh_cjh");
    EXPECT_EQ(get("StatusBar1"), "计算使能。");

    for (size_t i = 0; i < 5; ++i) {
        input(bc.standard[i]);
        const std::string shown = get("Text_gyh");
        run("click Command_cj(" + std::to_string(i) + ")");
        EXPECT_EQ(get("Text_cj(" + std::to_string(i) + ")"), shown);
    }

    for (size_t i = 0; i < 5; ++i) {
        input(bc.standard[i]);
        EXPECT_NEAR(boardCalibrated(), bc.standard[i], tolerance) << bc.name << " point " << i;
        EXPECT_NEAR(getNumber("Text_dsp"), bc.standard[i], tolerance) << bc.name << " point " << i;
    }
    // Between the points too, the chain stays close for a gently bowed sensor.
    const double between = (bc.standard[1] + bc.standard[2]) / 2;
    input(between);
    EXPECT_NEAR(boardCalibrated(), between, 2 * tolerance);

    run("click Command_jz_en");
    EXPECT_EQ(get("Timer_adc"), "0|500");
    EXPECT_TRUE(board().locked());

    // Write-all stores what the boxes hold: the calibration survives a power cycle.
    run("click Command_write_all");
    EXPECT_EQ(get("StatusBar1"), sets::kStatusVerified);
    board().powerCycle(bench.clock.nowMs());
    for (size_t i = 0; i < 5; ++i) {
        bench.tool.setSensorInput(bc.standard[i]);
        EXPECT_NEAR(boardCalibrated(), bc.standard[i], tolerance) << bc.name << " after power cycle, point " << i;
    }
    transcript += out.str();
    EXPECT_EQ(transcript.find("MSGBOX"), std::string::npos) << transcript;
}

INSTANTIATE_TEST_SUITE_P(
    Boards, CalibSessionBoards,
    ::testing::Values(BoardCase{"pressure", Preset::Factory, 1.6, {0.0, 0.4, 0.8, 1.2, 1.6}},
                      BoardCase{"pt100", Preset::Temperature, 100.0, {0.0256, 25.7098, 51.592, 77.6769, 103.9691}}),
    [](const ::testing::TestParamInfo<BoardCase>& info) { return std::string(info.param.name); });

// The whole work of a board against a tool that takes from 0 to 40 ms (and up
// to 3 ms more) before it answers, one byte at a time at 38400 baud: every
// answer arrives, however the station's reads cut it.
class CalibSessionLatency : public CalibSession, public ::testing::WithParamInterface<int> {};

TEST_P(CalibSessionLatency, EveryOperationGoesThrough) {
    bench.tool.setLatency(GetParam(), 3);
    std::vector<std::string> timeOuts;
    station.link.addObserver([&](const Transaction& t) {
        if (t.answer == "Err" || t.requests.size() != 1) timeOuts.push_back(t.command + " -> " + t.answer);
    });
    connectAndReadAll();
    run("click Command_dac_jz");
    EXPECT_EQ(get("StatusBar1"), "保存数据。");
    EXPECT_EQ(get("Text_ADACL"), "3779");
    EXPECT_EQ(get("Text_ADACH"), "18812");

    run("click Command_jz_en");
    EXPECT_EQ(get("Timer_adc"), "1|500");
    input(0.0);
    run("click Command_gyh_cjl");
    EXPECT_EQ(get("StatusBar1"), "计算使能。");
    input(0.8);
    run("click Command_cj(2)");
    EXPECT_EQ(get("Text_cj(2)"), get("Text_gyh"));
    run("click Command_jz_en");
    EXPECT_EQ(get("Timer_adc"), "0|500");

    run("set Text_gain 1.25\nclick Command_write_all");
    EXPECT_EQ(get("StatusBar1"), sets::kStatusVerified);
    EXPECT_EQ(board().f32(addr::kGainCoef), 1.25f);
    run("click Command_read_all");
    EXPECT_EQ(get("StatusBar1"), "数据读取更新完毕。");
    EXPECT_EQ(get("Text_gain"), "1.2500");

    transcript += out.str();
    EXPECT_EQ(transcript.find("MSGBOX"), std::string::npos) << transcript;
    EXPECT_TRUE(timeOuts.empty()) << timeOuts.front();
}

INSTANTIATE_TEST_SUITE_P(ProcessingTimes, CalibSessionLatency, ::testing::Range(0, 41),
                         [](const ::testing::TestParamInfo<int>& info) { return std::to_string(info.param) + "ms"; });

}  // namespace
}  // namespace qm7rt
