// The bench on a pseudo-terminal in-process: the port answers like the tool,
// the cable comes out and goes back in, and the loop serves the port and the
// command lines together until quit or the end of its input.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <thread>

#include "bench/pty_bench.h"
#include "pty_test_util.h"

namespace qm7rt::bench {
namespace {

using testutil::openRaw;
using testutil::transact;

class TempFolder {
public:
    TempFolder() {
        char dir[] = "/tmp/qm7rt-bench-pty-XXXXXX";
        if (mkdtemp(dir)) path_ = dir;
    }
    ~TempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    bool made() const { return !path_.empty(); }

private:
    std::string path_;
};

bool exists(const std::string& path) {
    struct stat st{};
    return lstat(path.c_str(), &st) == 0;
}

TEST(BenchPty, PlugsInLinkedAndComesOutWithoutALeftover) {
    TempFolder dir;
    ASSERT_TRUE(dir.made());
    PtyBench bench;
    EXPECT_FALSE(bench.plugged());
    std::string error;
    ASSERT_TRUE(bench.plugIn(dir / "ttyUSB0", error)) << error;
    EXPECT_TRUE(bench.plugged());
    EXPECT_EQ(bench.path().rfind("/dev/", 0), 0u) << bench.path();
    EXPECT_EQ(bench.link(), dir / "ttyUSB0");
    EXPECT_EQ(std::filesystem::read_symlink(dir / "ttyUSB0").string(), bench.path());

    const int fd = openRaw(dir / "ttyUSB0");
    ASSERT_GE(fd, 0);
    bench.unplug();
    EXPECT_FALSE(bench.plugged());
    EXPECT_EQ(bench.path(), "");
    EXPECT_FALSE(exists(dir / "ttyUSB0"));
    pollfd p{fd, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    ::close(fd);
}

TEST(BenchPty, ALinkThatCannotBeMadeLeavesItUnplugged) {
    PtyBench bench;
    std::string error;
    EXPECT_FALSE(bench.plugIn("/nonexistent-folder/ttyUSB0", error));
    EXPECT_EQ(error, "cannot link /nonexistent-folder/ttyUSB0: No such file or directory");
    EXPECT_FALSE(bench.plugged());
    // An old link of ours at that place is replaced, not refused.
    TempFolder dir;
    ASSERT_TRUE(dir.made());
    ASSERT_EQ(symlink("/dev/null", (dir / "kw21").c_str()), 0);
    ASSERT_TRUE(bench.plugIn(dir / "kw21", error)) << error;
    EXPECT_EQ(std::filesystem::read_symlink(dir / "kw21").string(), bench.path());
}

// The loop on its own thread, its input a pipe.
class Serving : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(pipe(input_), 0);
        std::string error;
        ASSERT_TRUE(bench.plugIn("", error)) << error;
        port = openRaw(bench.path());
        ASSERT_GE(port, 0);
    }
    void TearDown() override {
        closeInput();
        if (loop_.joinable()) loop_.join();
        if (port >= 0) ::close(port);
        if (input_[0] >= 0) ::close(input_[0]);
    }
    void start(bool stay) {
        loop_ = std::thread([this, stay] { serve(bench, console, input_[0], out, stay, stop_); });
    }
    void say(const std::string& text) {
        ASSERT_EQ(::write(input_[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    void closeInput() {
        if (input_[1] >= 0) ::close(input_[1]);
        input_[1] = -1;
    }
    // Waits for the loop to end; what it answered.
    std::string finished() {
        loop_.join();
        return out.str();
    }

    PtyBench bench;
    Console console{bench.tool(), bench};
    std::ostringstream out;
    int port = -1;

private:
    int input_[2] = {-1, -1};
    volatile std::sig_atomic_t stop_ = 0;
    std::thread loop_;
};

TEST_F(Serving, AnswersThePortAndRunsTheLinesUntilQuit) {
    start(false);
    EXPECT_EQ(transact(port, "VER", 2), "KW21V1.04");
    // Lines may come in pieces and end in CR LF; the lines after quit are not run.
    say("input 0\r\nsup");
    say("ply 12\n");
    EXPECT_EQ(transact(port, "OWIRA=142N=3", 7), "0 0 48 57");
    say("quit\ninput 5\n");
    EXPECT_EQ(finished(), "OK input 0\nOK supply 12 V\nOK bye\n");
    EXPECT_EQ(bench.tool().sensorInput(), 0);
    EXPECT_EQ(bench.tool().supplyVolts(), 12);
}

TEST_F(Serving, TheEndOfItsInputEndsIt) {
    start(false);
    say("input 0.5\n");
    closeInput();
    EXPECT_EQ(finished(), "OK input 0.5\n");
}

}  // namespace
}  // namespace qm7rt::bench
