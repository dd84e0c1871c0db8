// Read-all and write-all end to end: qm7rt-cli sessions against qm7rt-bench
// over a real pseudo-terminal (a slow tool, answering byte by byte), as a
// technician would run them.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/live_programs.h"

namespace {

// `QM7RT_BUILD_DIR` chooses where the CLI is looked for; without it the path is taken relative to
// the current directory.
std::string buildDir() {
    const char* dir = std::getenv("QM7RT_BUILD_DIR");
    return dir ? dir : ".";
}

// The child wrote through a file description shared with this one, which leaves its offset at the
// end. The read must therefore start from offset 0, and it continues until end of file or an
// error.
std::string slurp(int fd) {
    std::string s;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    return s;
}

// `exitCode` stays −1 when the session could not be started, so any test expecting 0 fails.
struct Result {
    int exitCode = -1;
    std::string out, err;
};

// qm7rt-cli --port PORT session, fed the script on its standard input.
Result runSession(const std::string& port, const std::string& script) {
    // `mkstemp` fills in each template, so the arrays later name the files to unlink. Files are
    // used instead of pipes because the parent waits for the child before reading. A pipe could
    // fill up and block the child.
    char inName[] = "/tmp/qm7rt-params-in-XXXXXX";
    char outName[] = "/tmp/qm7rt-params-out-XXXXXX";
    char errName[] = "/tmp/qm7rt-params-err-XXXXXX";
    const int inFd = ::mkstemp(inName);
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    // A short write of the script returns a `Result` with exit code −1.
    if (::write(inFd, script.data(), script.size()) != static_cast<ssize_t>(script.size())) return {};
    ::lseek(inFd, 0, SEEK_SET);
    const std::string cli = buildDir() + "/app/cli/qm7rt-cli";
    // The child's standard streams are dup2'ed from the temp files and share their offsets, so the
    // rewound input is read from its start. Code 127 is returned only when `execl` fails.
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        ::execl(cli.c_str(), cli.c_str(), "--port", port.c_str(), "session", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    Result r;
    // A normal exit gives its status. A session killed by a signal gives 128 plus the signal
    // number, e.g. 139 for signal 11.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = slurp(outFd);
    r.err = slurp(errFd);
    for (int fd : {inFd, outFd, errFd}) ::close(fd);
    for (const char* name : {inName, outName, errName}) ::unlink(name);
    return r;
}

// Matches text that ends a line. "Text_xfl=3.900" is found in "Text_xfl=3.900\n" but not in
// "Text_xfl=3.9001\n".
bool has(const std::string& out, const std::string& line) { return out.find(line + "\n") != std::string::npos; }

TEST(ParamsEndToEnd, ChangedValuesSurviveWriteAllAndShowInTheNextReadAll) {
    live::Bench bench;
    ASSERT_FALSE(bench.pty().empty()) << "qm7rt-bench reported no port";

    // The script reads, changes values of several encodings and lists, writes all, then reads
    // again. The next read shows what the board stored, not just what was typed.
    const Result first = runSession(bench.pty(),
                                    "click Command_LJ_EVM\n"
                                    "click Command_read_all\n"
                                    "status\n"
                                    "get Text_gain\n"
                                    "get Text_id\n"
                                    "set Text_gain 1.2345\n"
                                    "select ComboBox_xfe 1\n"
                                    "set Text_xfl 3.9\n"
                                    "set Text_lvbo 2.5\n"
                                    "set Text_id -5\n"
                                    "select ComboBox_pga 6\n"
                                    "select ComboBox_fut 3\n"
                                    "click Command_write_all\n"
                                    "status\n"
                                    "click Command_read_all\n"
                                    "get Text_xfl\n");
    EXPECT_EQ(first.exitCode, 0) << first.err << first.out;
    EXPECT_TRUE(has(first.out, "数据读取更新完毕。")) << first.out;
    EXPECT_TRUE(has(first.out, "Text_gain=1.0000")) << first.out;
    EXPECT_TRUE(has(first.out, "Text_id=12345")) << first.out;
    EXPECT_TRUE(has(first.out, "CONFIRM: 全部写入保存将改动以下参数（板卡上次读取的值 → 写入的值）。写入吗？")) << first.out;
    // The confirm question lists each change as the last value read from the board, an arrow, and
    // the value to be written.
    EXPECT_TRUE(has(first.out, "        增益系数 (gain_coefficient): 1.0000 → 1.2345")) << first.out;
    EXPECT_TRUE(has(first.out, "写入后回读校验一致，新数据已生效。")) << first.out;
    EXPECT_TRUE(has(first.out, "Text_xfl=3.900")) << first.out;
    // No `MSGBOX` line means none of the edited values was refused, including the ID −5 and the
    // filter value 2.5.
    EXPECT_EQ(first.out.find("MSGBOX"), std::string::npos) << first.out;

    // A new station, so the values can only have come from the board.
    const Result second = runSession(bench.pty(),
                                     "click Command_LJ_EVM\n"
                                     "click Command_read_all\n"
                                     "get Text_gain\n"
                                     "get Text_xfl\n"
                                     "get Text_lvbo\n"
                                     "get Text_id\n"
                                     "get ComboBox_pga\n"
                                     "get ComboBox_fut\n"
                                     "get ComboBox_uut\n");
    EXPECT_EQ(second.exitCode, 0) << second.err << second.out;
    EXPECT_TRUE(has(second.out, "Text_gain=1.2345")) << second.out;
    EXPECT_TRUE(has(second.out, "Text_xfl=3.900")) << second.out;
    EXPECT_TRUE(has(second.out, "Text_lvbo=2")) << second.out;  // 2.5: the half goes to the even 2
    EXPECT_TRUE(has(second.out, "Text_id=-5")) << second.out;
    // A `get` of a list prints the selected index, a bar, then the item text.
    EXPECT_TRUE(has(second.out, "ComboBox_pga=6|64")) << second.out;
    EXPECT_TRUE(has(second.out, "ComboBox_fut=3|bar")) << second.out;
    // `ComboBox_uut` was never selected in the script. It reads 3 because picking the factory unit
    // also sets the user unit.
    EXPECT_TRUE(has(second.out, "ComboBox_uut=3|bar")) << second.out;
}

TEST(ParamsEndToEnd, RefusedValueWritesNothing) {
    live::Bench bench;
    ASSERT_FALSE(bench.pty().empty());
    const Result r = runSession(bench.pty(),
                                "click Command_LJ_EVM\n"
                                "click Command_read_all\n"
                                "set Text_lvbo 300\n"
                                "click Command_write_all\n"
                                "status\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_TRUE(has(r.out, "MSGBOX: 下列数据无法写入板卡，本次没有写入任何数据：")) << r.out;
    // 300 is outside the byte range of the filter value, so the whole write is refused before any
    // transaction.
    EXPECT_TRUE(has(r.out, "滤波系数：“300”超出范围 0～255")) << r.out;
    // The last status is still read-all's: nothing was sent.
    EXPECT_TRUE(has(r.out, "数据读取更新完毕。")) << r.out;
}

// A board swapped under a running station: write-all stops before its first
// write and names both boards, until the new one has been read.
TEST(ParamsEndToEnd, ASwappedBoardIsNotWrittenUntilItHasBeenRead) {
    live::Bench bench;
    ASSERT_FALSE(bench.pty().empty());
    // One long-running session, so the station keeps its read values while the bench swaps the
    // board under it.
    live::Child station(live::cliSession(bench.pty()));
    station.send("click Command_read_all\n");
    ASSERT_EQ(station.ask("status"), "数据读取更新完毕。");
    ASSERT_EQ(bench.ask("swap factory 20417"), "OK board swapped: factory, ID 20417");

    station.send("set Text_gain 1.5\nclick Command_write_all\n");
    EXPECT_EQ(station.lineAfterQuestion().value_or("<nothing>"),
              "MSGBOX: 调试器上的板卡(ID 20417)不是窗口中数据所属的板卡(ID 12345)。请先点击 全部读取更新。本次操作将停止执行。");
    // The status must not turn to the save status, since nothing may be written to the swapped
    // board.
    EXPECT_NE(station.ask("status"), "保存数据。");

    station.send("click Command_read_all\n");
    EXPECT_EQ(station.ask("status"), "数据读取更新完毕。");
    EXPECT_EQ(station.ask("get Text_id"), "Text_id=20417");
    // After reading the new board, the same edit passes its check and is written and verified.
    station.send("set Text_gain 1.5\nclick Command_write_all\nstatus\n");
    EXPECT_EQ(station.lineAfterQuestion(), "写入后回读校验一致，新数据已生效。");

    // Closing input ends the session. It must exit 0 and write nothing to stderr beyond stored
    // records.
    station.closeInput();
    EXPECT_EQ(station.wait(), 0);
    EXPECT_EQ(station.errorsBesideStoredRecords(), "");
}

}  // namespace
