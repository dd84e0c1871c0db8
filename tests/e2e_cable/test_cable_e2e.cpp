// A pulled cable, end to end: the tool's USB adapter (qm7rt-bench behind a
// device path) is pulled in the middle of 全部读取更新 or 全部写入保存 while
// qm7rt-cli's session drives the station. As with a real adapter the device
// path disappears, and plugging it in again brings a new path: nothing can
// lead the station to another program's pseudo-terminal. The station must say
// so, go on taking commands, and work again once it has found the tool anew.
// No wall-clock bound: a loaded machine may take its time.
#include <gtest/gtest.h>

#include <string>

#include "common/live_programs.h"

namespace {

// What a board read says once the tool's port is gone: no fault of the board.
std::string portGone(const std::string& port) {
    return "调试器的端口" + port + "已断开（数据线拔出或调试器断电）。请插好调试器，然后点击 找端口 。";
}
const char* const kCaption = "QM-7RT校准软件V1.1";
const char* const kReadDone = "数据读取更新完毕。";
const char* const kWriteFailed = "MSGBOX: 写入数据出错了";
const char* const kUnlockFailed = "MSGBOX: 无法读取板卡数据，请检查板卡接线。本次操作将停止执行。";
const char* const kConnectFailed = "连接失败，请检查端口是否正确，调试器是否正常！";
const char* const kReadAllNext = "请继续点击 全部读取更新 ";
const char* const kSaved = "保存数据。";
const char* const kVerified = "写入后回读校验一致，新数据已生效。";

// Read-all and write-all take over a second with a 20 ms tool; the cable is
// pulled somewhere inside (or, on a machine slow to start the operation,
// before its first transaction: the outcome is the same).
constexpr int kPullAfterMs = 500;

bool startsWith(const std::string& s, const std::string& head) { return s.rfind(head, 0) == 0; }

class PulledCable : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_FALSE(bench.pty().empty()) << "qm7rt-bench printed no PORT line";
        ASSERT_TRUE(station.started());
        // Found on its first path.
        station.send("click Command1_find_com\n");
        ASSERT_EQ(station.ask("status"), "当前端口" + firstPath + "与调试器连接成功！" + kReadAllNext);
    }

    // Starts an operation and pulls the cable while it runs.
    void pullDuring(const std::string& click) {
        station.send(click + "\n");
        live::sleepMs(kPullAfterMs);
        ASSERT_EQ(bench.unplug(), "OK unplugged");
    }
    void plugInAgain() {
        ASSERT_EQ(bench.plug(secondPath).rfind("OK plugged ", 0), 0u);
        station.send("click Command1_find_com\n");
        ASSERT_EQ(station.ask("status"), "当前端口" + secondPath + "与调试器连接成功！" + kReadAllNext);
    }

    std::string enabledOf(const std::string& name) {
        const std::string s = station.ask("state " + name);
        return startsWith(s, name + " enabled=1") ? "1" : startsWith(s, name + " enabled=0") ? "0" : s;
    }

    live::TempDir dir;
    // The names are the process's own: ports are locked by name while open.
    const std::string firstPath = dir.path() + "/ttyUSB0-" + std::to_string(::getpid());
    const std::string secondPath = dir.path() + "/ttyUSB1-" + std::to_string(::getpid());
    live::Bench bench{firstPath};
    live::Child station{{live::program("app/cli/qm7rt-cli"), "--port", firstPath, "--port", secondPath, "session"}};
};

TEST_F(PulledCable, ReadAllCutOffReportsAndTheToolIsFoundAgainOnItsNewPath) {
    pullDuring("click Command_read_all");
    EXPECT_EQ(station.ask("status"), portGone(firstPath));
    // The window no longer says it is connected.
    EXPECT_EQ(station.ask("caption"), kCaption);
    // No read-all ever completed: steps 2 to 7 and write-all stay shut.
    for (const char* name : {"Command_write_all", "Frame6", "Frame5", "Frame4", "Frame7", "Frame11", "Frame14",
                             "Frame10", "Frame15"})
        EXPECT_EQ(enabledOf(name), "0") << name;

    // The ammeter poll keeps running on the missing port.
    station.send("wait 400\n");
    EXPECT_EQ(station.ask("get Text_AMP"), "Text_AMP=Err");

    // Connecting to the old path while the tool is away fails: the path is gone.
    station.send("click Command_LJ_EVM\n");
    const std::string refused = station.ask("status");
    EXPECT_TRUE(startsWith(refused, kConnectFailed)) << refused;

    plugInAgain();
    station.send("click Command_read_all\n");
    EXPECT_EQ(station.ask("status"), kReadDone);
    EXPECT_EQ(station.ask("get Text_id"), "Text_id=12345");
    EXPECT_EQ(enabledOf("Command_write_all"), "1");
    EXPECT_EQ(enabledOf("Frame6"), "1");

    station.closeInput();
    EXPECT_EQ(station.wait(), 0);
    EXPECT_EQ(station.errors(), "");
}

TEST_F(PulledCable, WriteAllCutOffReportsAndNothingWasSaved) {
    station.send("click Command_read_all\n");
    ASSERT_EQ(station.ask("status"), kReadDone);
    station.send("set Text_id 777\n");

    pullDuring("click Command_write_all");
    // Normally a typed write is cut off; it may be the unlock or the board's identity.
    const std::string box = station.lineAfterQuestion().value_or("<no message box>");
    EXPECT_TRUE(box == kWriteFailed || box == kUnlockFailed) << box;
    EXPECT_NE(station.ask("status"), kSaved);
    EXPECT_EQ(station.ask("get Text_id"), "Text_id=777");  // the edit is still there to write again

    // The old path leads nowhere: the operation cannot reach the tool there.
    station.send("click Command_read_all\n");
    EXPECT_EQ(station.ask("status"), portGone(firstPath));
    EXPECT_EQ(station.ask("caption"), kCaption);

    plugInAgain();
    station.send("click Command_read_all\n");
    EXPECT_EQ(station.ask("status"), kReadDone);
    EXPECT_EQ(station.ask("get Text_id"), "Text_id=12345");  // the board kept what it had saved
    station.send("set Text_id 777\nclick Command_write_all\nstatus\n");
    EXPECT_EQ(station.lineAfterQuestion(), kVerified);  // no message box came before it
    EXPECT_EQ(station.ask("progress").substr(0, 2), "0/");

    station.closeInput();
    EXPECT_EQ(station.wait(), 0);
    EXPECT_EQ(station.errorsBesideStoredRecords(), "");
}

}  // namespace
