// The calibration page end to end on the real clock: qm7rt-cli's session
// against qm7rt-bench over its pseudo-terminal, a slow tool answering byte by
// byte. After DAC自动校准 the two 输出查看 buttons must put the board's output on
// the target currents, as the large ammeter display and the tool itself both
// show; a calibration-mode session collects and saves its points.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <string>

#include "common/live_programs.h"

namespace {

// The number after "NAME=", or NaN.
double numberOf(const std::string& line, const std::string& name) {
    const std::string head = name + "=";
    if (line.rfind(head, 0) != 0) return std::nan("");
    char* end = nullptr;
    const std::string text = line.substr(head.size());
    const double v = std::strtod(text.c_str(), &end);
    return end != text.c_str() && *end == '\0' ? v : std::nan("");
}

// The bench's own view of the output: "... output 4.0003 mA (code 3779)".
struct Output {
    double ma = std::nan("");
    int code = -1;
};
Output benchOutput(live::Bench& bench) {
    const std::string status = bench.ask("status");
    std::smatch m;
    Output o;
    if (std::regex_search(status, m, std::regex("output (-?[0-9.]+) mA \\(code (-?[0-9]+)\\)"))) {
        o.ma = std::stod(m[1]);
        o.code = std::stoi(m[2]);
    }
    return o;
}

TEST(DacEndToEnd, AfterCalibrationTheOutputViewsDriveTheTargetCurrents) {
    live::Bench bench;
    ASSERT_FALSE(bench.pty().empty()) << "qm7rt-bench printed no PORT line";
    live::Child station(live::cliSession(bench.pty()));
    ASSERT_TRUE(station.started());

    station.send("click Command1_find_com\n");
    ASSERT_EQ(station.ask("status"), "当前端口" + bench.pty() + "与调试器连接成功！请继续点击 全部读取更新 ");
    station.send("click Command_read_all\n");
    ASSERT_EQ(station.ask("status"), "数据读取更新完毕。");
    EXPECT_EQ(station.ask("get Text_dbsl"), "Text_dbsl=4.000");
    EXPECT_EQ(station.ask("get Text_dbsh"), "Text_dbsh=20.000");

    // Codes well off the board's own, so the views can only hit the targets
    // with the codes the calibration finds.
    station.send("set Text_ADACL 3600\nset Text_ADACH 18500\nclick Command_dac_jz\n");
    EXPECT_EQ(station.ask("status"), "保存数据。");  // and no message box before it
    EXPECT_EQ(station.ask("state Command_dac_jz"), "Command_dac_jz enabled=1 visible=1 back=#00FF00");
    const double bsl = numberOf(station.ask("get Text_ADACL"), "Text_ADACL");
    const double bsh = numberOf(station.ask("get Text_ADACH"), "Text_ADACH");
    EXPECT_NEAR(bsl, 3779, 3);
    EXPECT_NEAR(bsh, 18812, 3);

    struct Case {
        const char* button;
        double bsCode;
        double target;
    } cases[] = {{"Command_adacl", bsl, 4.0}, {"Command_adach", bsh, 20.0}};
    for (const Case& c : cases) {
        station.send(std::string("click ") + c.button + "\nwait 1000\n");
        EXPECT_NEAR(numberOf(station.ask("get Text_AMP"), "Text_AMP"), c.target, 0.005) << c.button;
        const Output out = benchOutput(bench);
        EXPECT_EQ(out.code, c.bsCode) << c.button;
        EXPECT_NEAR(out.ma, c.target, 0.005) << c.button;
    }

    // Saved: a read-all power-cycles the board and reads the new codes back.
    station.send("click Command_read_all\n");
    ASSERT_EQ(station.ask("status"), "数据读取更新完毕。");
    EXPECT_EQ(numberOf(station.ask("get Text_ADACL"), "Text_ADACL"), bsl);
    EXPECT_EQ(numberOf(station.ask("get Text_ADACH"), "Text_ADACH"), bsh);

    station.closeInput();
    EXPECT_EQ(station.wait(), 0);
    EXPECT_EQ(station.errorsBesideStoredRecords(), "");
}

TEST(CalibrationModeEndToEnd, CollectsPointsAndSavesThem) {
    live::Bench bench({}, {"--input", "0.8"});
    ASSERT_FALSE(bench.pty().empty());
    live::Child station(live::cliSession(bench.pty()));
    station.send("click Command_read_all\n");
    ASSERT_EQ(station.ask("status"), "数据读取更新完毕。");

    station.send("click Command_jz_en\nwait 1200\n");
    EXPECT_EQ(station.ask("get Timer_adc"), "Timer_adc=1|500");
    const double normalized = numberOf(station.ask("get Text_gyh"), "Text_gyh");
    EXPECT_NEAR(normalized, 50000, 1000);  // half the span
    station.send("click Command_cj(2)\n");
    EXPECT_EQ(station.ask("status"), "计算使能。");
    EXPECT_NEAR(numberOf(station.ask("get Text_cj(2)"), "Text_cj(2)"), normalized, 1);
    station.send("click Command_gyh_cjl\n");
    EXPECT_EQ(station.ask("status"), "计算使能。");
    station.send("click Command_jz_en\n");
    EXPECT_EQ(station.ask("get Timer_adc"), "Timer_adc=0|500");

    // Asked first, answered yes; then written, saved and read back.
    station.send("click Command_write_all\nstatus\n");
    int questions = 0;
    EXPECT_EQ(station.lineAfterQuestion(&questions), "写入后回读校验一致，新数据已生效。");  // no message box before it
    EXPECT_EQ(questions, 1);
    const double collected = numberOf(station.ask("get Text_cj(2)"), "Text_cj(2)");
    station.send("click Command_read_all\n");
    ASSERT_EQ(station.ask("status"), "数据读取更新完毕。");
    EXPECT_EQ(numberOf(station.ask("get Text_cj(2)"), "Text_cj(2)"), collected);

    station.closeInput();
    EXPECT_EQ(station.wait(), 0);
    EXPECT_EQ(station.errorsBesideStoredRecords(), "");
}

}  // namespace
