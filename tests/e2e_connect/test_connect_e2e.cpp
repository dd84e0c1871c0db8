// 找端口 and 连接KW21 as a user meets them: qm7rt-cli drives the station over
// real pseudo-terminals, one led by qm7rt-bench, one that stays silent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "common/live_programs.h"

namespace {

// Status after a scan that finds no tool; it is checked as a prefix because the station may append
// a sentence about local ports that refused to open.
const char* const kNothingFound = "没有找见可用端口和KW21调试工具，本次操作退出。";
const char* const kReadAllNext = "请继续点击 全部读取更新 ";
const char* const kConnectFailed = "连接失败，请检查端口是否正确，调试器是否正常！";

using live::Bench;
using live::Child;
using live::program;

// A pseudo-terminal that opens like a port and never says a word.
struct SilentPort {
    // Stays -1 when posix_openpt fails, so the destructor closes nothing.
    int master = -1;
    std::string path;
    SilentPort() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        // If any step fails, path stays empty and the test using this port stops at its ASSERT on
        // the path. The master is held open but never read or written, so the slave end opens like
        // a port and never answers.
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        if (const char* name = ::ptsname(master)) path = name;
    }
    ~SilentPort() {
        if (master >= 0) ::close(master);
    }
};

// Builds the qm7rt-cli argument list: the program, one "--port" pair per port in the given order,
// then "session". For example {"A", "B"} gives [cli, "--port", "A", "--port", "B", "session"].
std::vector<std::string> cli(std::vector<std::string> ports) {
    std::vector<std::string> args{program("app/cli/qm7rt-cli")};
    for (const auto& p : ports) {
        args.push_back("--port");
        args.push_back(p);
    }
    args.push_back("session");
    return args;
}

// Com's value as "get" prints it: "index|text".
struct ListValue {
    // -2 marks a line that did not parse, so the tests' EXPECT_GE(index, 0) fails on it.
    int index = -2;
    std::string text;
};
// Parses "name=index|text". For "Com=2|abc" with name "Com", head is "Com=" (4 chars) and '|' is
// at 5, so index is atoi("2") = 2 and text is "abc". A wrong name or a missing '|' returns the
// default.
ListValue listValue(const std::string& line, const std::string& name) {
    ListValue v;
    const std::string head = name + "=";
    if (line.rfind(head, 0) != 0) return v;
    const size_t bar = line.find('|');
    if (bar == std::string::npos) return v;
    v.index = std::atoi(line.substr(head.size(), bar - head.size()).c_str());
    v.text = line.substr(bar + 1);
    return v;
}

TEST(ConnectEndToEnd, ScanFindsTheBenchAndReadsTheMeterPoints) {
    Bench bench;
    ASSERT_FALSE(bench.pty().empty()) << "qm7rt-bench printed no PORT line";
    Child station(cli({bench.pty()}));
    ASSERT_TRUE(station.started());

    station.send("click Command1_find_com\n");
    EXPECT_EQ(station.ask("status"), "当前端口" + bench.pty() + "与调试器连接成功！" + kReadAllNext);
    const ListValue com = listValue(station.ask("get Com"), "Com");
    EXPECT_EQ(com.text, bench.pty());
    EXPECT_GE(com.index, 0);
    const std::pair<const char*, const char*> points[] = {
        {"Text_A_ADL", "6553"}, {"Text_A_ADH", "58982"}, {"Text_A_DSL", "2.000"}, {"Text_A_DSH", "18.000"},
        {"Text_V_ADL", "4096"}, {"Text_V_ADH", "61440"}, {"Text_V_DSL", "1.000"}, {"Text_V_DSH", "30.000"},
    };
    for (const auto& [name, value] : points) EXPECT_EQ(station.ask(std::string("get ") + name), std::string(name) + "=" + value);
    EXPECT_EQ(station.ask("state Command_LJ_EVM"), "Command_LJ_EVM enabled=1 visible=1 back=#00FF00");
    EXPECT_EQ(station.ask("state Command1_find_com"), "Command1_find_com enabled=1 visible=1 back=#00FF00");
    const std::string caption = station.ask("caption");
    // Only the tail is fixed: whatever comes before "/已建立连接!" is the window's title.
    EXPECT_EQ(caption.substr(caption.size() - std::string("/已建立连接!").size()), "/已建立连接!");

    // The ammeter poll keeps the large display up to date: three decimals.
    station.send("wait 400\n");
    const std::string amp = station.ask("get Text_AMP");
    EXPECT_EQ(amp.rfind("Text_AMP=", 0), 0u);
    // 9 is the length of "Text_AMP=".
    const std::string reading = amp.substr(9);
    // Three decimals means the distance from '.' to the end is 4. For "12.345", size 6 minus index
    // 2 gives 4. Without a '.', find gives npos and the check fails.
    EXPECT_EQ(reading.size() - reading.find('.'), 4u) << amp;
    // The first field is the on flag (it reads 0 after the failed scan below) and the second is
    // the poll interval.
    EXPECT_EQ(station.ask("get Timer_amp"), "Timer_amp=1|300");
    EXPECT_EQ(station.ask("get Timer_VOT"), "Timer_VOT=1|200");

    // Connect finds it again in the list.
    station.send("click Command_LJ_EVM\n");
    EXPECT_EQ(station.ask("caption"), "QM-7RT校准软件V1.1/已建立连接!");
    EXPECT_EQ(station.ask("status"), "当前端口" + bench.pty() + "与调试器连接成功！");

    station.closeInput();
    EXPECT_EQ(station.wait(), 0) << station.errors();
}

// Only ASCII digits count, so a sign, a decimal point or an empty string is rejected.
bool wholeNumber(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

TEST(ConnectEndToEnd, TheToolMeterPageThroughTheSession) {
    Bench bench;
    ASSERT_FALSE(bench.pty().empty());
    Child station(cli({bench.pty()}));
    station.send("click Command1_find_com\n");
    ASSERT_EQ(station.ask("status"), "当前端口" + bench.pty() + "与调试器连接成功！" + kReadAllNext);

    // The meter frames open with the service code.
    station.send("set ComboBox_pifu KPTRW\ntab 0\nclick Command_A_READ\n");
    EXPECT_EQ(station.ask("get Text_A_ADL"), "Text_A_ADL=6553");
    station.send("set Text_A_DSL 2.5\nclick Command_WR_A_DSL\n");
    EXPECT_EQ(station.ask("status"), "电流表零位显示DSL：写入成功。");
    EXPECT_EQ(station.ask("get Text_A_DSL"), "Text_A_DSL=2.5");
    station.send("click Command_CJ_V_ADH\n");
    const std::string collected = station.ask("get Text_V_ADH");
    // With no '=', find gives npos and npos + 1 wraps to 0, so the whole line is checked and
    // fails.
    EXPECT_TRUE(wholeNumber(collected.substr(collected.find('=') + 1))) << collected;
    station.send("click Command_V_WRITE\n");
    EXPECT_EQ(station.ask("status"), "SAVE OK");
    // The save must leave the collected value in the box unchanged.
    EXPECT_EQ(station.ask("get Text_V_ADH"), collected);

    // On this page both polls fetch the raw values as well.
    station.send("set Text_A_ADC x\nset Text_V_ADC x\nwait 400\n");
    const std::string rawA = station.ask("get Text_A_ADC");
    const std::string rawV = station.ask("get Text_V_ADC");
    EXPECT_TRUE(wholeNumber(rawA.substr(rawA.find('=') + 1))) << rawA;
    EXPECT_TRUE(wholeNumber(rawV.substr(rawV.find('=') + 1))) << rawV;
    const std::string amp = station.ask("get Text_AMP");
    // The "Text_AMP=" prefix stays in amp, which does not matter because the count starts at the
    // '.'.
    EXPECT_EQ(amp.size() - amp.find('.'), 4u) << amp;

    station.closeInput();
    EXPECT_EQ(station.wait(), 0) << station.errors();
}

TEST(ConnectEndToEnd, ScanOverASilentPortFindsNothingAndConnectFails) {
    SilentPort silent;
    ASSERT_FALSE(silent.path.empty());
    Child station(cli({silent.path}));
    ASSERT_TRUE(station.started());

    station.send("click Command1_find_com\n");
    // Ports of this machine that refuse to open may add a sentence about why.
    const std::string status = station.ask("status");
    EXPECT_EQ(status.rfind(kNothingFound, 0), 0u) << status;
    const ListValue com = listValue(station.ask("get Com"), "Com");
    EXPECT_EQ(com.text, silent.path);  // the last port that opened stays selected
    EXPECT_GE(com.index, 0);
    // A progress reading that starts with "0/" shows the bar was reset after the scan.
    EXPECT_EQ(station.ask("progress").substr(0, 2), "0/");
    EXPECT_EQ(station.ask("state Command1_find_com"), "Command1_find_com enabled=1 visible=1 back=#00FF00");
    EXPECT_EQ(station.ask("get Timer_amp").substr(0, 11), "Timer_amp=0");

    station.send("click Command_LJ_EVM\n");
    const std::string failed = station.ask("status");
    EXPECT_EQ(failed.rfind(kConnectFailed, 0), 0u) << failed;
    EXPECT_EQ(station.ask("caption"), "QM-7RT校准软件V1.1");
    // Any state other than the connected green one is accepted, whether that is a different colour
    // or a disabled button.
    EXPECT_NE(station.ask("state Command_LJ_EVM"), "Command_LJ_EVM enabled=1 visible=1 back=#00FF00");

    station.closeInput();
    EXPECT_EQ(station.wait(), 0) << station.errors();
}

TEST(ConnectEndToEnd, TheToolGoneMidSessionGivesErrAndTheStationCarriesOn) {
    // Kept in a unique_ptr so the bench can be destroyed mid-test and take its pseudo-terminal
    // with it.
    auto bench = std::make_unique<Bench>();
    ASSERT_FALSE(bench->pty().empty());
    // The path is copied now because the bench holding it is gone after reset.
    const std::string port = bench->pty();
    Child station(cli({port}));
    station.send("click Command1_find_com\n");
    ASSERT_EQ(station.ask("status"), "当前端口" + port + "与调试器连接成功！" + kReadAllNext);

    // The pseudo-terminal goes with its bench, as a pulled adapter goes.
    bench->kill();
    bench.reset();

    station.send("wait 400\n");
    // Once the device is gone, the 400 ms wait lets the polls run against it, and both displays
    // then read "Err" instead of a number.
    EXPECT_EQ(station.ask("get Text_AMP"), "Text_AMP=Err");
    EXPECT_EQ(station.ask("get Text_A_ADP"), "Text_A_ADP=Err");
    station.send("click Command_LJ_EVM\n");
    EXPECT_EQ(station.ask("status").rfind(kConnectFailed, 0), 0u);

    station.closeInput();
    EXPECT_EQ(station.wait(), 0) << station.errors();
}

}  // namespace
