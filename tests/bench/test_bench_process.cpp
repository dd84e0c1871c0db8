// The qm7rt-bench program: its pseudo-terminal answers like the tool, and its
// standard input drives the bench.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "pty_test_util.h"

extern char** environ;

namespace qm7rt::bench {
namespace {

std::string benchBinary() {
    if (const char* dir = std::getenv("QM7RT_BUILD_DIR"); dir && *dir) {
        return std::string(dir) + "/app/bench/qm7rt-bench";
    }
    return QM7RT_BENCH_BINARY;
}

// Runs the bench with pipes on its standard input and output.
class BenchProcess {
public:
    explicit BenchProcess(std::vector<std::string> args) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&fa, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        const std::string bin = benchBinary();
        std::vector<char*> argv{const_cast<char*>(bin.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~BenchProcess() {
        closeInput();
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            waitExit(3000);
        }
        if (stdout_ >= 0) ::close(stdout_);
    }

    bool started() const { return pid_ > 0; }

    // One line of standard output, or "" after timeoutMs.
    std::string readLine(int timeoutMs = 5000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const size_t nl = buf_.find('\n');
            if (nl != std::string::npos) {
                std::string line = buf_.substr(0, nl);
                buf_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return "";
            pollfd p{stdout_, POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char tmp[512];
            const ssize_t n = ::read(stdout_, tmp, sizeof tmp);
            if (n <= 0) return "";
            buf_.append(tmp, static_cast<size_t>(n));
        }
    }

    void say(const std::string& line) {
        const std::string l = line + "\n";
        EXPECT_EQ(::write(stdin_, l.data(), l.size()), static_cast<ssize_t>(l.size()));
    }

    void closeInput() {
        if (stdin_ >= 0) ::close(stdin_);
        stdin_ = -1;
    }

    // The exit status, or -1 when it is still running after timeoutMs.
    int waitExit(int timeoutMs) {
        for (int waited = 0; waited <= timeoutMs; waited += 10) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                pid_ = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(10000);
        }
        return -1;
    }

    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    int stdout_ = -1;
    std::string buf_;
};

using testutil::listen;
using testutil::openRaw;
using testutil::transact;

TEST(BenchProcess, AnswersOnItsPseudoTerminalAndTakesCommands) {
    BenchProcess bench({"--input", "0.8"});
    ASSERT_TRUE(bench.started()) << benchBinary();
    const std::string first = bench.readLine();
    ASSERT_EQ(first.rfind("PORT ", 0), 0u) << first;
    const std::string path = first.substr(5);

    const int fd = openRaw(path);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(transact(fd, "VER", 2), "KW21V1.04");
    EXPECT_EQ(transact(fd, "OWIRA=142N=3", 7), "0 0 48 57");
    EXPECT_EQ(transact(fd, "A_ADP", 0), "11.9999");

    bench.say("input 0");
    EXPECT_EQ(bench.readLine(), "OK input 0");
    EXPECT_EQ(transact(fd, "A_ADP", 5), "3.9995");

    bench.say("fault noanswer 1");
    EXPECT_EQ(bench.readLine().rfind("OK fault NoAnswer", 0), 0u);
    EXPECT_EQ(transact(fd, "VER", 2, 300), "<silence>");
    EXPECT_EQ(transact(fd, "VER", 2), "KW21V1.04");

    bench.say("log 2");
    EXPECT_EQ(bench.readLine(), "LOG 2 of 6 requests");
    EXPECT_EQ(bench.readLine(), "  VER");
    EXPECT_EQ(bench.readLine(), "  VER");

    bench.say("nonsense");
    EXPECT_EQ(bench.readLine().rfind("ERR", 0), 0u);

    // The station closing its side and coming back finds the bench still there.
    ::close(fd);
    const int again = openRaw(path);
    ASSERT_GE(again, 0);
    EXPECT_EQ(transact(again, "AVS_MA0", 3), "OK");
    ::close(again);

    bench.say("quit");
    EXPECT_EQ(bench.readLine(), "OK bye");
    EXPECT_EQ(bench.waitExit(3000), 0);
}

TEST(BenchProcess, EndOfInputQuitsUnlessToldToStayAndTheLinkGoesAway) {
    {
        BenchProcess bench({});
        ASSERT_EQ(bench.readLine().rfind("PORT ", 0), 0u);
        bench.closeInput();
        EXPECT_EQ(bench.waitExit(3000), 0);
    }
    char dir[] = "/tmp/qm7rt-bench-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string link = std::string(dir) + "/tool";
    {
        BenchProcess bench({"--stay", "--link", link, "--board", "temperature"});
        const std::string first = bench.readLine();
        ASSERT_EQ(first.rfind("PORT ", 0), 0u);
        bench.closeInput();
        EXPECT_EQ(bench.waitExit(300), -1);  // still running

        const int fd = openRaw(link);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(transact(fd, "OWIRA=0N=3", 4), "0 0 0 1");  // a temperature board
        ::close(fd);

        ::kill(bench.pid(), SIGTERM);
        EXPECT_EQ(bench.waitExit(3000), 0);
        struct stat st{};
        EXPECT_NE(lstat(link.c_str(), &st), 0);
    }
    rmdir(dir);
}

TEST(BenchProcess, LatencyLateAnswersSwapsAndTheCable) {
    char dir[] = "/tmp/qm7rt-bench-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string first = std::string(dir) + "/ttyUSB0";
    const std::string second = std::string(dir) + "/ttyUSB1";
    BenchProcess bench({"--link", first, "--latency", "20,2"});
    ASSERT_EQ(bench.readLine().rfind("PORT ", 0), 0u);

    bench.say("latency");
    EXPECT_EQ(bench.readLine(), "OK latency 20 ms, jitter 2 ms");
    int fd = openRaw(first);
    ASSERT_GE(fd, 0);
    // Never sooner than the processing time (a busy machine may make it later).
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(transact(fd, "VER", 2), "KW21V1.04");
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));

    bench.say("late 400");
    EXPECT_EQ(bench.readLine(), "OK the next 1 answer(s) come 400 ms late");
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(transact(fd, "A_ADL", 3, 300), "<silence>");
    EXPECT_EQ(listen(fd, 3), "6553");  // the late one, on its own
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));

    bench.say("swap temperature 55");
    EXPECT_EQ(bench.readLine(), "OK board swapped: temperature, ID 55");
    EXPECT_EQ(transact(fd, "OWIRA=142N=3", 1), "0 0 0 55");
    EXPECT_EQ(transact(fd, "OWIRA=0N=3", 1), "0 0 0 1");  // a temperature board
    bench.say("swap blank");
    EXPECT_EQ(bench.readLine(), "OK board swapped: blank");
    EXPECT_EQ(transact(fd, "OWIRA=142N=3", 1), "255 255 255 255");

    // The cable pulled: the path is gone and the open port hangs up.
    bench.say("unplug");
    EXPECT_EQ(bench.readLine(), "OK unplugged");
    struct stat st{};
    EXPECT_NE(lstat(first.c_str(), &st), 0);
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    ::close(fd);
    bench.say("unplug");
    EXPECT_EQ(bench.readLine().rfind("ERR", 0), 0u);

    // Plugged in again: a new path to the same tool and board.
    bench.say("plug " + second);
    EXPECT_EQ(bench.readLine().rfind("OK plugged /dev/", 0), 0u);
    EXPECT_NE(lstat(first.c_str(), &st), 0);
    fd = openRaw(second);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(transact(fd, "OWIRA=142N=3", 6), "255 255 255 255");
    ::close(fd);
    bench.say("plug " + first);
    EXPECT_EQ(bench.readLine().rfind("ERR already plugged in", 0), 0u);

    for (const char* bad : {"latency x", "latency -1", "late", "swap nothing", "plug a b"}) {
        bench.say(bad);
        EXPECT_EQ(bench.readLine().rfind("ERR", 0), 0u) << bad;
    }
    bench.say("latency default");
    EXPECT_EQ(bench.readLine(), "OK latency default (3 ms tool, 8 ms board read, 20 ms board write, jitter 4 ms)");
    bench.say("quit");
    EXPECT_EQ(bench.readLine(), "OK bye");
    EXPECT_EQ(bench.waitExit(3000), 0);
    EXPECT_NE(lstat(second.c_str(), &st), 0);  // the link goes with the bench
    rmdir(dir);
}

}  // namespace
}  // namespace qm7rt::bench
