// Finding the tool: port selection, the port scan over the candidate ports and
// connect, on the in-process bench with ports that answer, stay silent, refuse
// to open or vanish.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>

#include "session/session.h"
#include "toolmeter/tool_meter_station.h"

namespace qm7rt::testing {
namespace {

using Commands = std::vector<std::string>;

const char* const kScanning = "正在扫描本机所有可用端口，正在扫描第：";
const char* const kListed = "扫描结束，已列举在COM列表框。";
const char* const kNothingFound = "没有找见可用端口和KW21调试工具，本次操作退出。";
const char* const kReadAllNext = "请继续点击 全部读取更新 ";
const char* const kConnectFailed = "连接失败，请检查端口是否正确，调试器是否正常！";
const char* const kTimeout = "通信超时！";

// What a connection sends after the tool has answered "VER".
const std::vector<std::pair<std::string, int>> kFollowUp = {
    {"A_ADL", 300}, {"A_ADH", 400}, {"A_DSL", 400}, {"A_DSH", 400}, {"A_ADP", 400},
    {"V_ADL", 400}, {"V_ADH", 400}, {"V_DSL", 400}, {"V_DSH", 400}, {"V_ADP", 400},
    {"A_ADL", 300}, {"A_ADH", 400}, {"A_DSL", 400}, {"A_DSH", 400}, {"A_ADP", 400},
    {"V_ADL", 400}, {"V_ADH", 400}, {"V_DSL", 400}, {"V_DSH", 400}, {"V_ADP", 400},
    {"AVS_MA0", 800},
};

std::vector<Sent> followUpOn(const std::string& port) { return sentOn(port, kFollowUp); }

class ConnectionTest : public ::testing::Test {
protected:
    ToolMeterStation s;
    form::Form& f = s.f();
    bench::BenchPort& ports = s.bench.port;
    const std::string toolPort = bench::InProcessBench::kPortName;

    void expectMeterPointsFilled() {
        EXPECT_EQ(f.Text_A_ADL.text(), "6553");
        EXPECT_EQ(f.Text_A_ADH.text(), "58982");
        EXPECT_EQ(f.Text_A_DSL.text(), "2.000");
        EXPECT_EQ(f.Text_A_DSH.text(), "18.000");
        EXPECT_EQ(f.Text_V_ADL.text(), "4096");
        EXPECT_EQ(f.Text_V_ADH.text(), "61440");
        EXPECT_EQ(f.Text_V_DSL.text(), "1.000");
        EXPECT_EQ(f.Text_V_DSH.text(), "30.000");
    }
    void expectPollsRunning() {
        EXPECT_TRUE(f.Timer_amp.running());
        EXPECT_EQ(f.Timer_amp.interval(), 300);
        EXPECT_TRUE(f.Timer_VOT.running());
        EXPECT_EQ(f.Timer_VOT.interval(), 200);
    }
    void startPolls() {
        f.Timer_amp.setInterval(300);
        f.Timer_amp.start();
        f.Timer_VOT.setInterval(200);
        f.Timer_VOT.start();
    }
};

// ---- port scan ----

TEST_F(ConnectionTest, ScanListsThePortsThatOpenAndStopsAtTheTool) {
    ports.addUnopenable("ttyS0", PortError::NotFound);
    ports.addSilent("ttyS1");
    ports.addSilent("ttyUSB1");
    s.systemPorts = {"ttyS0", "ttyS1", toolPort, "ttyUSB1"};
    f.Frame0[0].setEnabled(false);
    f.Frame0[1].setEnabled(false);
    const std::string caption = f.caption();
    startPolls();

    ASSERT_TRUE(f.Command1_find_com.click());

    std::vector<Sent> expected = {{"ttyS1", "VER", 600, {}}, {toolPort, "VER", 600, {}}};
    for (const Sent& t : followUpOn(toolPort)) expected.push_back(t);
    EXPECT_EQ(s.sent, expected);
    // The port after the tool's is never touched.
    EXPECT_EQ(f.Com.items(), (Commands{"ttyS1", toolPort}));
    EXPECT_EQ(f.Com.selectedIndex(), 1);
    EXPECT_EQ(f.Com.text(), toolPort);
    EXPECT_TRUE(ports.isOpen());
    EXPECT_EQ(ports.portName(), toolPort);

    EXPECT_EQ(s.messages, (Commands{std::string(kScanning) + "1", kListed, kTimeout, std::string(kScanning) + "2",
                                    kListed, "当前端口" + toolPort + "与调试器连接成功！",
                                    "当前端口" + toolPort + "与调试器连接成功！" + kReadAllNext}));
    EXPECT_EQ(f.caption(), caption + "/已建立连接!");
    EXPECT_EQ(f.Command1_find_com.backColor(), form::kGreen);
    EXPECT_EQ(f.Command_LJ_EVM.backColor(), form::kGreen);
    EXPECT_EQ(f.progressBar.maximum(), 4);
    EXPECT_EQ(f.progressBar.value(), 0);
    // The frames stay shut without the service code, yet the points are read.
    expectMeterPointsFilled();
    expectPollsRunning();
}

TEST_F(ConnectionTest, ScanStopsAtTheFirstPortThatAnswersTheVersion) {
    bench::Kw21Tool second{[this] { return s.bench.clock.nowMs(); }};
    ports.addTool("ttyUSB1", second);
    s.systemPorts = {toolPort, "ttyUSB1"};

    s.run(f.Command1_find_com);

    EXPECT_EQ(f.Com.items(), (Commands{toolPort}));
    EXPECT_TRUE(second.commandLog().empty());
    EXPECT_EQ(s.bench.tool.commandLog().front(), "VER");
    EXPECT_EQ(s.bench.tool.commandLog().back(), "AVS_MA0");
}

TEST_F(ConnectionTest, ScanOverSilentPortsEndsWithNothingFoundAndThePortClosed) {
    ports.addSilent("ttyS0");
    ports.addSilent("ttyS1");
    s.systemPorts = {"ttyS0", "ttyS1"};
    startPolls();
    const std::string caption = f.caption();

    s.run(f.Command1_find_com);

    // The polls are stopped before the first port is touched: only the scan's traffic.
    EXPECT_EQ(s.sent, (std::vector<Sent>{{"ttyS0", "VER", 600, {}}, {"ttyS1", "VER", 600, {}}}));
    EXPECT_EQ(f.Com.items(), (Commands{"ttyS0", "ttyS1"}));
    EXPECT_EQ(f.Com.selectedIndex(), 1);
    EXPECT_FALSE(ports.isOpen());
    EXPECT_EQ(s.messages.back(), kNothingFound);
    EXPECT_EQ(s.messages[s.messages.size() - 2], std::string(kScanning) + "2");
    EXPECT_EQ(f.progressBar.value(), 0);
    EXPECT_EQ(f.progressBar.maximum(), 2);
    // A port opened, so the scan's button stays green; no tool, so connect's does not turn.
    EXPECT_EQ(f.Command1_find_com.backColor(), form::kGreen);
    EXPECT_NE(f.Command_LJ_EVM.backColor(), form::kGreen);
    EXPECT_EQ(f.caption(), caption);
    EXPECT_FALSE(f.Timer_amp.running());
    EXPECT_FALSE(f.Timer_VOT.running());
    s.station.waitMs(1000);
    EXPECT_EQ(s.sent.size(), 2u);
}

TEST_F(ConnectionTest, ScanWithNoPortAtAll) {
    s.systemPorts = {};
    f.Com.addItem("old");
    startPolls();

    s.run(f.Command1_find_com);

    EXPECT_TRUE(s.sent.empty());
    EXPECT_EQ(f.Com.count(), 0);
    EXPECT_EQ(s.messages, (Commands{kNothingFound}));
    EXPECT_EQ(f.progressBar.value(), 0);
    EXPECT_EQ(f.progressBar.maximum(), 1);  // never 0: that would draw a busy bar
    EXPECT_NE(f.Command1_find_com.backColor(), form::kGreen);
    EXPECT_FALSE(f.Timer_amp.running());
    EXPECT_FALSE(ports.isOpen());
}

TEST(ConnectionPorts, ScanWalksTheSystemsPortsThenTheCommandLinePorts) {
    const std::string toolPort = bench::InProcessBench::kPortName;
    ToolMeterStation s({"/dev/pts/7", "ttyS0", toolPort});
    s.bench.port.addSilent("ttyS0");
    s.bench.port.addSilent("ttyS1");
    s.systemPorts = {"ttyS1", "ttyS0"};

    s.run(s.f().Command1_find_com);

    // A --port the system lists already is tried once, where the system has it.
    EXPECT_EQ(s.f().Com.items(), (Commands{"ttyS1", "ttyS0", toolPort}));
    EXPECT_EQ(s.f().progressBar.maximum(), 4);
    EXPECT_EQ(s.f().status(), "当前端口" + toolPort + "与调试器连接成功！" + kReadAllNext);
    // The path that does not exist was passed over in silence, in its place.
    EXPECT_NE(std::find(s.messages.begin(), s.messages.end(), std::string(kScanning) + "3"), s.messages.end());
}

// On Windows the ports are COM1 to COM256, the ones from COM10 on in the form
// the system opens them by: so they are listed, tried and reported.
TEST(ConnectionPorts, WindowsPortsAreListedTriedAndReportedByTheirSystemsNames) {
    const std::string com12 = "\\\\.\\COM12", com15 = "\\\\.\\COM15";
    ToolMeterStation s({"com15"}, os::windowsPortRules());
    // Named on the command line, the port is there to connect to at once.
    EXPECT_EQ(s.f().Com.items(), (Commands{com15}));
    s.bench.port.addUnopenable("COM3", PortError::Busy);
    s.bench.port.addSilent(com12);
    s.bench.port.addTool(com15, s.bench.tool);
    s.systemPorts = {"COM1", "COM3", "COM12"};

    s.run(s.f().Command1_find_com);

    EXPECT_EQ(s.f().Com.items(), (Commands{com12, com15}));
    EXPECT_EQ(s.f().Com.text(), com15);
    EXPECT_EQ(s.f().progressBar.maximum(), 4);
    EXPECT_EQ(s.f().status(), "当前端口" + com15 + "与调试器连接成功！" + kReadAllNext);

    // Without the tool, the port another program holds is named as the system names it.
    s.bench.port.addSilent(com15);
    s.run(s.f().Command1_find_com);
    EXPECT_EQ(s.f().status(), std::string(kNothingFound) + "无法打开端口COM3：端口正被其他程序占用，请关闭该程序后再试。");
    s.bench.port.addUnopenable(com12, PortError::Busy);
    s.pick(s.f().Com, 0);
    EXPECT_EQ(s.f().status(), "无法打开端口" + com12 + "：端口正被其他程序占用，请关闭该程序后再试。");
}

TEST_F(ConnectionTest, ScanNamesAPortRefusedForReasonsTheUserCanFix) {
    struct Case {
        PortError error;
        std::vector<std::string> mustSay;
    } cases[] = {
        {PortError::PermissionDenied, {"ttyUSB0", "dialout", "重新登录", "用户组"}},
        {PortError::Busy, {"ttyUSB0", "其他程序占用"}},
    };
    for (const Case& c : cases) {
        ToolMeterStation t;
        t.bench.port.addUnopenable("ttyUSB0", c.error);
        t.bench.port.addSilent("ttyS0");
        t.systemPorts = {"ttyS0", "ttyUSB0"};
        t.run(t.f().Command1_find_com);
        const std::string& m = t.f().status();
        EXPECT_EQ(m.rfind(kNothingFound, 0), 0u) << m;
        for (const auto& word : c.mustSay) EXPECT_NE(m.find(word), std::string::npos) << word << " in " << m;
        EXPECT_EQ(t.f().Com.items(), (Commands{"ttyS0"}));
    }
    // A port that simply is not there is skipped without a word.
    ToolMeterStation t;
    t.bench.port.addUnopenable("ttyS4", PortError::NotFound);
    t.systemPorts = {"ttyS4"};
    t.run(t.f().Command1_find_com);
    EXPECT_EQ(t.f().status(), kNothingFound);
}

// The caption keeps the version, says connected once, and only while the
// last scan or connect found the tool; 连接KW21 is green only then too.
TEST_F(ConnectionTest, TheCaptionSaysConnectedOnceAndOnlyWhileTheLastSearchFoundTheTool) {
    const std::string start = "QM-7RT校准软件V1.1";
    const std::string connected = start + "/已建立连接!";
    ASSERT_EQ(f.caption(), start);
    ports.addSilent("ttyS0");
    struct Step {
        const char* what;
        std::vector<std::string> systemPorts;
        form::Button* button;
        std::string caption;
        bool green;
    };
    const Step steps[] = {
        {"scan finds the tool", {toolPort}, &f.Command1_find_com, connected, true},
        {"a second scan finds it again", {toolPort}, &f.Command1_find_com, connected, true},
        {"connect finds it", {toolPort}, &f.Command_LJ_EVM, connected, true},
        {"a scan without the tool", {"ttyS0"}, &f.Command1_find_com, start, false},
        {"a scan that finds it once more", {toolPort}, &f.Command1_find_com, connected, true},
        {"connect to a silent port", {"ttyS0"}, nullptr, start, false},
    };
    for (const Step& step : steps) {
        s.systemPorts = step.systemPorts;
        if (step.button) {
            s.run(*step.button);
        } else {
            s.run(f.Command1_find_com);
            s.run(f.Command_LJ_EVM);
        }
        EXPECT_EQ(f.caption(), step.caption) << step.what;
        EXPECT_EQ(f.Command_LJ_EVM.backColor() == form::kGreen, step.green) << step.what;
    }
}

TEST_F(ConnectionTest, ScanAfterAMeterReadTimedOutAppendsTheRequestToTheTimeOutText) {
    s.systemPorts = {toolPort};
    // The last read of the follow-up (V_ADP, second round) goes unanswered.
    int replies = 0;
    s.station.link.addObserver([&](const Transaction&) {
        if (++replies == 20) s.bench.tool.faults().arm(bench::FaultKind::NoAnswer, 1);
    });
    s.run(f.Command1_find_com);
    EXPECT_EQ(s.sent[20].command, "V_ADP");
    EXPECT_EQ(s.sent[20].answer, "Err");
    EXPECT_EQ(f.Text_V_ADP.text(), "Err");
    EXPECT_EQ(f.status(), std::string(kTimeout) + kReadAllNext);
}

// ---- connect ----

TEST_F(ConnectionTest, ConnectTriesTheListInOrderUntilTheToolAnswers) {
    ports.addSilent("ttyS1");
    s.systemPorts = {"ttyS1", toolPort};
    s.run(f.Command1_find_com);
    s.station.waitMs(1000);
    s.forget();
    f.Command_LJ_EVM.setBackColor(form::kButtonFace);

    ASSERT_TRUE(f.Command_LJ_EVM.click());

    std::vector<Sent> expected = {{"ttyS1", "VER", 400, {}}, {toolPort, "VER", 400, {}}};
    for (const Sent& t : followUpOn(toolPort)) expected.push_back(t);
    EXPECT_EQ(s.sent, expected);
    EXPECT_EQ(f.caption(), "QM-7RT校准软件V1.1/已建立连接!");
    EXPECT_EQ(f.status(), "当前端口" + toolPort + "与调试器连接成功！");
    EXPECT_EQ(f.Command_LJ_EVM.backColor(), form::kGreen);
    EXPECT_EQ(f.Com.selectedIndex(), 1);
    EXPECT_TRUE(ports.isOpen());
    expectMeterPointsFilled();
    expectPollsRunning();
}

TEST_F(ConnectionTest, ConnectAfterAFailedScanTriesTheListedPortNotTheLastOneScanned) {
    ports.addSilent("ttyS1");
    ports.addUnopenable("ttyS2", PortError::NotFound);
    s.systemPorts = {"ttyS1", "ttyS2"};
    s.run(f.Command1_find_com);
    ASSERT_EQ(f.Com.items(), (Commands{"ttyS1"}));
    ASSERT_EQ(f.Com.selectedIndex(), 0);
    // The technician plugs the tool in where the scan found a port, and connects.
    ports.addTool("ttyS1", s.bench.tool);
    s.forget();

    s.run(f.Command_LJ_EVM);

    ASSERT_FALSE(s.sent.empty());
    EXPECT_EQ(s.sent.front(), (Sent{"ttyS1", "VER", 400, {}}));
    EXPECT_EQ(f.status(), "当前端口ttyS1与调试器连接成功！");
    EXPECT_EQ(f.Command_LJ_EVM.backColor(), form::kGreen);
}

TEST_F(ConnectionTest, ConnectWithAnEmptyListFailsAtOnce) {
    f.Command_LJ_EVM.setBackColor(form::kGreen);
    startPolls();
    s.run(f.Command_LJ_EVM);
    EXPECT_TRUE(s.sent.empty());
    EXPECT_EQ(f.status(), kConnectFailed);
    EXPECT_EQ(f.Command_LJ_EVM.backColor(), form::kButtonFace);
    EXPECT_EQ(f.caption(), "QM-7RT校准软件V1.1");
    EXPECT_FALSE(f.Timer_amp.running());
    EXPECT_FALSE(f.Timer_VOT.running());
}

TEST_F(ConnectionTest, ConnectWithoutTheToolLeavesTheLastPortOpen) {
    ports.addSilent("ttyS0");
    ports.addSilent("ttyS1");
    s.systemPorts = {"ttyS0", "ttyS1"};
    s.run(f.Command1_find_com);
    s.forget();
    f.Command_LJ_EVM.setBackColor(form::kGreen);

    s.run(f.Command_LJ_EVM);

    EXPECT_EQ(s.sent, (std::vector<Sent>{{"ttyS0", "VER", 400, {}}, {"ttyS1", "VER", 400, {}}}));
    EXPECT_EQ(f.status(), kConnectFailed);
    EXPECT_EQ(f.Command_LJ_EVM.backColor(), form::kButtonFace);
    EXPECT_TRUE(ports.isOpen());
    EXPECT_EQ(ports.portName(), "ttyS1");
    EXPECT_FALSE(f.Timer_amp.running());
}

// ---- port selection ----

TEST_F(ConnectionTest, SelectingAPortReopensItByName) {
    ports.addSilent("ttyS0");
    s.systemPorts = {"ttyS0", toolPort};
    s.bench.tool.faults().arm(bench::FaultKind::NoAnswer, 1);  // the tool misses the scan's VER
    s.run(f.Command1_find_com);
    ASSERT_EQ(f.Com.items(), (Commands{"ttyS0", toolPort}));
    ASSERT_FALSE(ports.isOpen());

    s.pick(f.Com, 0);
    EXPECT_TRUE(ports.isOpen());
    EXPECT_EQ(ports.portName(), "ttyS0");
    s.pick(f.Com, 1);
    EXPECT_TRUE(ports.isOpen());
    EXPECT_EQ(ports.portName(), toolPort);
    s.forget();
    s.run(f.Command_A_READ);
    EXPECT_EQ(f.Text_A_ADL.text(), "6553");
    EXPECT_EQ(s.sent.front().port, toolPort);
}

TEST_F(ConnectionTest, APortThatWillNotOpenIsReportedAndLeftClosed) {
    struct Case {
        PortError error;
        std::vector<std::string> mustSay;
    } cases[] = {
        {PortError::PermissionDenied, {"无法打开端口ttyUSB0", "dialout", "用户组", "重新登录"}},
        {PortError::Busy, {"无法打开端口ttyUSB0", "其他程序占用"}},
        {PortError::NotFound, {"无法打开端口ttyUSB0"}},
    };
    for (const Case& c : cases) {
        ToolMeterStation t;
        auto& tf = t.f();
        t.bench.port.addSilent("ttyUSB0");
        t.systemPorts = {toolPort, "ttyUSB0"};
        t.run(tf.Command1_find_com);
        // Listed while it opened; since then another program took it, or the rights changed.
        tf.Com.addItem("ttyUSB0");
        t.bench.port.addUnopenable("ttyUSB0", c.error);

        t.pick(tf.Com, 1);
        for (const auto& word : c.mustSay)
            EXPECT_NE(tf.status().find(word), std::string::npos) << word << " in " << tf.status();
        EXPECT_FALSE(t.bench.port.isOpen());

        // Whatever runs on it next answers Err.
        t.forget();
        t.run(tf.Command_V_READ);
        EXPECT_EQ(tf.Text_V_ADL.text(), "Err");
        EXPECT_EQ(tf.Text_V_ADP.text(), "Err");
        EXPECT_EQ(t.sent.size(), 5u);

        // Picking the tool's port again brings everything back.
        t.pick(tf.Com, 0);
        EXPECT_TRUE(t.bench.port.isOpen());
        t.run(tf.Command_V_READ);
        EXPECT_EQ(tf.Text_V_ADL.text(), "4096");
    }
}

TEST_F(ConnectionTest, ConnectNamesAListedPortThatAnotherProgramHasTaken) {
    ports.addSilent("ttyUSB0");
    s.systemPorts = {"ttyUSB0"};
    s.run(f.Command1_find_com);
    ports.addUnopenable("ttyUSB0", PortError::Busy);
    s.pick(f.Com, -1);

    s.run(f.Command_LJ_EVM);

    EXPECT_EQ(f.status().rfind(kConnectFailed, 0), 0u) << f.status();
    EXPECT_NE(f.status().find("其他程序占用"), std::string::npos) << f.status();
}

// ---- a port that vanishes ----

TEST_F(ConnectionTest, APortPulledMidTransactionAnswersErrAndTheStationGoesOn) {
    s.systemPorts = {toolPort};
    s.run(f.Command1_find_com);
    s.forget();
    // The adapter is pulled while the tool works on A_DSL.
    s.bench.clock.onAdvance([this](uint64_t) {
        const auto& log = s.bench.tool.commandLog();
        if (!log.empty() && log.back() == "A_DSL") ports.vanish(toolPort);
    });

    s.run(f.Command_A_READ);

    // After A_DSL failed, each command waits behind a version probe, which
    // cannot go out either: nothing more reaches the port.
    EXPECT_EQ(s.commands(), (Commands{"A_ADL", "A_ADH", "A_DSL", "VER", "A_DSH", "VER", "A_ADP"}));
    EXPECT_EQ(f.Text_A_ADL.text(), "6553");
    EXPECT_EQ(f.Text_A_ADH.text(), "58982");
    EXPECT_EQ(f.Text_A_DSL.text(), "Err");
    EXPECT_EQ(f.Text_A_DSH.text(), "Err");
    EXPECT_EQ(f.Text_A_ADP.text(), "Err");

    // The polls go on answering Err; Text_AMP shows it.
    s.station.waitMs(1000);
    EXPECT_EQ(f.Text_AMP.text(), "Err");

    // Plugged in again under another name: a new scan finds it there.
    ports.addTool("ttyUSB1", s.bench.tool);
    s.systemPorts = {toolPort, "ttyUSB1"};
    s.run(f.Command1_find_com);
    EXPECT_EQ(f.Com.items(), (Commands{"ttyUSB1"}));
    EXPECT_EQ(f.status(), std::string("当前端口ttyUSB1与调试器连接成功！") + kReadAllNext);
}

// ---- the session verbs reach it all ----

TEST_F(ConnectionTest, SessionScansReadsAndWaits) {
    ports.addSilent("ttyS0");
    s.systemPorts = {"ttyS0", toolPort};
    std::ostringstream out, err;
    SessionRunner runner(s.station, out, err);
    std::istringstream script(
        "click Command1_find_com\n"
        "status\n"
        "get Com\n"
        "get Text_A_ADL\n"
        "get Text_V_DSH\n"
        "state Command_LJ_EVM\n"
        "tab 0\n"
        "click Command_A_READ\n"
        "wait 1000\n"
        "get Text_AMP\n"
        "progress\n");
    // The tool-meter buttons are the user's only with the service code typed.
    f.Frame0[0].setEnabled(true);
    f.Frame0[1].setEnabled(true);
    EXPECT_EQ(runner.run(script), 0) << err.str();
    const std::string o = out.str();
    EXPECT_NE(o.find("当前端口" + toolPort + "与调试器连接成功！" + kReadAllNext + "\n"), std::string::npos) << o;
    EXPECT_NE(o.find("Com=1|" + toolPort + "\n"), std::string::npos) << o;
    EXPECT_NE(o.find("Text_A_ADL=6553\n"), std::string::npos) << o;
    EXPECT_NE(o.find("Text_V_DSH=30.000\n"), std::string::npos) << o;
    EXPECT_NE(o.find("Command_LJ_EVM enabled=1 visible=1 back=#00FF00\n"), std::string::npos) << o;
    EXPECT_NE(o.find("Text_AMP=" + f.Text_A_ADP.text() + "\n"), std::string::npos) << o;
    EXPECT_NE(o.find("\n0/2\n"), std::string::npos) << o;
}

}  // namespace
}  // namespace qm7rt::testing
