// A pulled cable, end to end: the tool (qm7rt-bench) dies in the middle of
// 全部读取更新 or 全部写入保存 while qm7rt-cli's session drives the station
// through a stable link to its pseudo-terminal. The station must say so, stay
// responsive, and work again once a tool is back on the same path.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "common/live_programs.h"

namespace {

using live::msSince;

const char* const kReadFailed = "读取失败，不能连接变送器！";
const char* const kReadDone = "数据读取更新完毕。";
const char* const kWriteFailed = "MSGBOX: 写入数据出错了";
const char* const kUnlockFailed = "MSGBOX: 无法读取板卡数据，请检查板卡接线。本次操作将停止执行。";
const char* const kConnectFailed = "连接失败，请检查端口是否正确，调试器是否正常！";
const char* const kSaved = "保存数据。";

// Read-all takes about 0.9 s and write-all about 1 s on the real clock; the
// plug is pulled well inside either.
constexpr int kPullAfterMs = 300;
// One transaction time-out (500 ms) and the report; a station that waited
// on the dead port transaction after transaction would need far longer.
constexpr long kReportWithinMs = 1500;

bool startsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

class PulledCable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        plugIn();
        ASSERT_FALSE(bench->pty().empty()) << "qm7rt-bench printed no PORT line";
        ASSERT_TRUE(station.started());
    }

    void plugIn() { bench = std::make_unique<live::Bench>(link); }

    // Starts an operation, pulls the plug while it runs; the moment of the pull.
    live::Clock::time_point pullDuring(const std::string& click) {
        station.send(click + "\n");
        live::sleepMs(kPullAfterMs);
        bench->kill();
        bench.reset();
        return live::Clock::now();
    }

    std::string enabledOf(const std::string& name) {
        const std::string s = station.ask("state " + name);
        return startsWith(s, name + " enabled=1") ? "1" : startsWith(s, name + " enabled=0") ? "0" : s;
    }

    live::TempDir dir;
    // The name is the process's own: ports are locked by name while open.
    const std::string link = dir.path() + "/kw21-" + std::to_string(::getpid());
    std::unique_ptr<live::Bench> bench;
    live::Child station{live::cliSession(link)};
};

TEST_F(PulledCable, ReadAllCutOffReportsAndTheNextConnectWorksAgain) {
    station.send("click Command1_find_com\n");
    ASSERT_EQ(station.ask("status"), "当前端口" + link + "与调试器连接成功！请继续点击 全部读取更新 ");

    const auto pulled = pullDuring("click Command_read_all");
    EXPECT_EQ(station.ask("status"), kReadFailed);
    EXPECT_LT(msSince(pulled), kReportWithinMs);
    // No read-all ever completed: steps 2 to 7 and write-all stay shut.
    for (const char* name : {"Command_write_all", "Frame6", "Frame5", "Frame4", "Frame7", "Frame11", "Frame14",
                             "Frame10", "Frame15"})
        EXPECT_EQ(enabledOf(name), "0") << name;

    // The ammeter poll keeps running on the missing port without holding the station up.
    auto t = live::Clock::now();
    station.send("wait 400\n");
    EXPECT_EQ(station.ask("get Text_AMP"), "Text_AMP=Err");
    EXPECT_LT(msSince(t), 400 + 600);

    // Connecting while the tool is away fails at once.
    t = live::Clock::now();
    station.send("click Command_LJ_EVM\n");
    const std::string refused = station.ask("status");
    EXPECT_TRUE(startsWith(refused, kConnectFailed)) << refused;
    EXPECT_LT(msSince(t), 1000);

    plugIn();
    ASSERT_FALSE(bench->pty().empty());
    station.send("click Command_LJ_EVM\n");
    EXPECT_EQ(station.ask("status"), "当前端口" + link + "与调试器连接成功！");
    EXPECT_EQ(station.ask("state Command_LJ_EVM"), "Command_LJ_EVM enabled=1 visible=1 back=#00FF00");
    station.send("click Command_read_all\n");
    EXPECT_EQ(station.ask("status"), kReadDone);
    EXPECT_EQ(station.ask("get Text_id"), "Text_id=12345");
    EXPECT_EQ(enabledOf("Command_write_all"), "1");
    EXPECT_EQ(enabledOf("Frame6"), "1");

    station.closeInput();
    EXPECT_EQ(station.wait(), 0);
    EXPECT_EQ(station.errors(), "");
}

TEST_F(PulledCable, WriteAllCutOffReportsAndTheNextOperationReopensThePort) {
    // With its one port the session reaches the tool without a scan.
    station.send("click Command_read_all\n");
    ASSERT_EQ(station.ask("status"), kReadDone);
    station.send("set Text_id 777\n");

    const auto pulled = pullDuring("click Command_write_all");
    // Normally a typed write is cut off; on a slow machine it may be the unlock's check read.
    const std::string box = station.line().value_or("<no message box>");
    EXPECT_TRUE(box == kWriteFailed || box == kUnlockFailed) << box;
    EXPECT_LT(msSince(pulled), kReportWithinMs);
    EXPECT_NE(station.ask("status"), kSaved);
    EXPECT_EQ(station.ask("get Text_id"), "Text_id=777");  // the edit is still there to write again

    plugIn();
    ASSERT_FALSE(bench->pty().empty());
    // No connect: the read-all itself opens the port again.
    station.send("click Command_read_all\n");
    EXPECT_EQ(station.ask("status"), kReadDone);
    EXPECT_EQ(station.ask("get Text_id"), "Text_id=12345");  // the new tool's board, read afresh
    station.send("set Text_id 777\nclick Command_write_all\n");
    EXPECT_EQ(station.ask("status"), kSaved);  // no message box came before it
    EXPECT_EQ(station.ask("progress").substr(0, 2), "0/");

    station.closeInput();
    EXPECT_EQ(station.wait(), 0);
    EXPECT_EQ(station.errors(), "");
}

}  // namespace
