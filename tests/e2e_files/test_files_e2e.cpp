// What another program on the same tool and a full disk do to qm7rt-cli, run
// as a technician runs it against qm7rt-bench on a pseudo-terminal.
#include <gtest/gtest.h>

#include <string>

#include "common/live_programs.h"

namespace {

const char* const kConnected = "与调试器连接成功！";
const char* const kBusy = "端口正被其他程序占用，请关闭该程序后再试。";

// The tool behind a stable name (as a USB adapter behind /dev/serial/by-id),
// and the pseudo-terminal's own name: two names of one device.
class OneToolTwoNames : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(dir.path().empty());
        ASSERT_FALSE(bench.pty().empty()) << "qm7rt-bench printed no PORT line";
    }
    live::TempDir dir;
    const std::string link = dir.path() + "/ttyUSB0-" + std::to_string(::getpid());
    live::Bench bench{link};
};

TEST_F(OneToolTwoNames, ASecondProgramCannotOpenTheToolByAnotherName) {
    live::Child first(live::cliSession(link));
    ASSERT_TRUE(first.started());
    first.send("click Command_LJ_EVM\n");
    ASSERT_EQ(first.ask("status"), "当前端口" + link + kConnected);

    // Through the device's own name the port is refused as held by another program.
    live::Child second(live::cliSession(bench.pty()));
    ASSERT_TRUE(second.started());
    second.send("click Command_LJ_EVM\n");
    const std::string said = second.ask("status");
    EXPECT_NE(said.find("无法打开端口" + bench.pty() + "：" + kBusy), std::string::npos) << said;
    EXPECT_EQ(second.ask("caption").find("已建立连接"), std::string::npos);
    second.closeInput();
    second.wait();

    // The first one's traffic was never mixed with another's.
    first.send("click Command_read_all\n");
    EXPECT_EQ(first.ask("status"), "数据读取更新完毕。");
    EXPECT_EQ(first.ask("get Text_A_ADH"), "Text_A_ADH=58982");
    EXPECT_EQ(first.ask("get Text_dsh"), "Text_dsh=1.6");

    // Once the first one has let go, the other name opens it.
    first.closeInput();
    EXPECT_EQ(first.wait(), 0) << first.errors();
    live::Child third(live::cliSession(bench.pty()));
    third.send("click Command_LJ_EVM\n");
    EXPECT_EQ(third.ask("status"), "当前端口" + bench.pty() + kConnected);
    third.closeInput();
    EXPECT_EQ(third.wait(), 0) << third.errors();
}

// /dev/full takes nothing: the trace stops at its first line, and the exit says so.
TEST(TraceOnAFullDisk, TheCommandLineSaysSoAndExitsNonZero) {
    live::Bench bench;
    ASSERT_FALSE(bench.pty().empty());

    live::Child send({live::program("app/cli/qm7rt-cli"), "--port", bench.pty(), "--trace", "/dev/full", "send", "VER"});
    EXPECT_EQ(send.line(), std::optional<std::string>("KW21V1.04"));
    EXPECT_EQ(send.wait(), 1);
    EXPECT_NE(send.errors().find("qm7rt-cli: the trace to /dev/full stopped: No space left on device"),
              std::string::npos);

    live::Child session({live::program("app/cli/qm7rt-cli"), "--port", bench.pty(), "--trace", "/dev/full", "session"});
    session.send("click Command_LJ_EVM\n");
    EXPECT_EQ(session.ask("status"), "当前端口" + bench.pty() + kConnected);
    session.closeInput();
    EXPECT_EQ(session.wait(), 1);
    EXPECT_NE(session.errors().find("the trace to /dev/full stopped"), std::string::npos);
}

}  // namespace
