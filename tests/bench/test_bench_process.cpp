// The qm7rt-bench program: its pseudo-terminal answers like the tool, and its
// standard input drives the bench.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <regex>
#include <sstream>
#include <string>

#include "pty_test_util.h"

// Passed to posix_spawn so the bench inherits this process's environment.
extern char** environ;

namespace qm7rt::bench {
namespace {

std::string benchBinary() {
    // A non-empty QM7RT_BUILD_DIR wins. Otherwise the path built into the test as
    // QM7RT_BENCH_BINARY is used.
    if (const char* dir = std::getenv("QM7RT_BUILD_DIR"); dir && *dir) {
        return std::string(dir) + "/app/bench/qm7rt-bench";
    }
    return QM7RT_BENCH_BINARY;
}

// Runs the bench with pipes on its standard input and output.
class BenchProcess {
public:
    // Test writes in[1], which the child reads as stdin; the child writes out[1] as stdout, which
    // the test reads from out[0]. The child closes the test's ends, and the test closes the
    // child's ends after spawning. That way closing in[1] gives the bench end of input, and out[0]
    // sees EOF once the bench exits. If either pipe fails, the constructor returns early and
    // started() stays false.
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
        // argv[0] is the binary path. The entries point into bin and args, both alive until
        // posix_spawn returns, and the list ends with nullptr as exec requires.
        std::vector<char*> argv{const_cast<char*>(bin.c_str())};
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        // When spawning fails, pid_ becomes -1, but the pipe ends are still stored so the
        // destructor closes stdout_.
        if (posix_spawn(&pid_, bin.c_str(), &fa, nullptr, argv.data(), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(in[0]);
        ::close(out[1]);
        stdin_ = in[1];
        stdout_ = out[0];
    }
    ~BenchProcess() {
        // Input is closed before SIGTERM, and the destructor waits up to 3 s for the exit.
        // waitExit resets pid_ when it reaps, so an already reaped bench is not signalled.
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
        // The deadline is fixed once for the whole call. Bytes after the first newline stay in
        // buf_ for the next call.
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
            // A poll timeout or interruption loops back, and the loop rechecks the deadline before
            // polling again.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            char tmp[512];
            const ssize_t n = ::read(stdout_, tmp, sizeof tmp);
            // EOF or a read error means the bench's stdout is gone, and that gives the same "" as
            // a timeout.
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
        // Checks every 10 ms, so 3000 ms is about 301 checks. A normal exit gives its code, and a
        // death by signal gives 128 plus the signal, for example 143 for an unhandled SIGTERM.
        // Tests that expect 0 after SIGTERM therefore need the bench to exit normally on it.
        for (int waited = 0; waited <= timeoutMs; waited += 10) {
            int status = 0;
            const pid_t r = waitpid(pid_, &status, WNOHANG);
            if (r == pid_) {
                // Reset once reaped so that no later kill can reach a pid the system has handed
                // out again.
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
    // The first line is "PORT " followed by the terminal path; substr(5) drops that prefix.
    const std::string path = first.substr(5);

    const int fd = openRaw(path);
    ASSERT_GE(fd, 0) << path;
    EXPECT_EQ(transact(fd, "VER", 2), "KW21V1.04");
    EXPECT_EQ(transact(fd, "OWIRA=142N=3", 7), "0 0 48 57");
    EXPECT_EQ(transact(fd, "A_ADP", 0), "11.9999");

    // A line on stdin changes the tool's input, so the same A_ADP query now answers differently.
    bench.say("input 0");
    EXPECT_EQ(bench.readLine(), "OK input 0");
    EXPECT_EQ(transact(fd, "A_ADP", 5), "3.9995");

    bench.say("fault noanswer 1");
    EXPECT_EQ(bench.readLine().rfind("OK fault NoAnswer", 0), 0u);
    // With the fault armed once, the first VER gets nothing within 300 ms and the next VER is
    // answered.
    EXPECT_EQ(transact(fd, "VER", 2, 300), "<silence>");
    EXPECT_EQ(transact(fd, "VER", 2), "KW21V1.04");

    bench.say("log 2");
    // Six requests have reached the tool so far: VER, OWIRA, two A_ADP and two VER. The last two
    // are both VER.
    EXPECT_EQ(bench.readLine(), "LOG 2 of 6 requests");
    EXPECT_EQ(bench.readLine(), "  VER");
    EXPECT_EQ(bench.readLine(), "  VER");

    bench.say("nonsense");
    EXPECT_EQ(bench.readLine().rfind("ERR", 0), 0u);

    // The station closing its side and coming back finds the bench still there.
    ::close(fd);
    // Reopening the same path after close must still reach the running bench.
    const int again = openRaw(path);
    ASSERT_GE(again, 0);
    EXPECT_EQ(transact(again, "AVS_MA0", 3), "OK");
    ::close(again);

    bench.say("quit");
    EXPECT_EQ(bench.readLine(), "OK bye");
    EXPECT_EQ(bench.waitExit(3000), 0);
}

// Without --stay, end of input exits with 0. With --stay, the bench still runs 300 ms after input
// ends, serves the link, exits 0 on SIGTERM and removes the link.
TEST(BenchProcess, EndOfInputQuitsUnlessToldToStayAndTheLinkGoesAway) {
    {
        BenchProcess bench({});
        ASSERT_EQ(bench.readLine().rfind("PORT ", 0), 0u);
        bench.closeInput();
        EXPECT_EQ(bench.waitExit(3000), 0);
    }
    // mkdtemp replaces the XXXXXX in the array itself, so dir then holds the folder it created.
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
    // rmdir removes only an empty folder, so it needs the link to be gone as well.
    rmdir(dir);
}

TEST(BenchProcess, LatencyLateAnswersSwapsAndTheCable) {
    char dir[] = "/tmp/qm7rt-bench-test-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string first = std::string(dir) + "/ttyUSB0";
    const std::string second = std::string(dir) + "/ttyUSB1";
    // "20,2" is echoed by the latency command below as 20 ms latency and 2 ms jitter.
    BenchProcess bench({"--link", first, "--latency", "20,2"});
    ASSERT_EQ(bench.readLine().rfind("PORT ", 0), 0u);

    bench.say("latency");
    EXPECT_EQ(bench.readLine(), "OK latency 20 ms, jitter 2 ms");
    int fd = openRaw(first);
    ASSERT_GE(fd, 0);
    // Never sooner than the processing time (a busy machine may make it later).
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(transact(fd, "VER", 2), "KW21V1.04");
    // Only a lower bound is checked.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(20));

    // The next answer waits 400 ms, so a 300 ms transact sees silence and listen then picks up
    // that late answer by itself. From t0 to the end, at least 400 ms must have passed.
    bench.say("late 400");
    EXPECT_EQ(bench.readLine(), "OK the next 1 answer(s) come 400 ms late");
    t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(transact(fd, "A_ADL", 3, 300), "<silence>");
    EXPECT_EQ(listen(fd, 3), "6553");  // the late one, on its own
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(400));

    // A swap changes the board's answers at once, with no reopen. A blank board reads as 255 in
    // every byte.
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

    // Each malformed command must get an ERR line, and the bench must keep running.
    for (const char* bad : {"latency x", "latency -1", "late", "swap nothing", "plug a b"}) {
        bench.say(bad);
        EXPECT_EQ(bench.readLine().rfind("ERR", 0), 0u) << bad;
    }
    bench.say("latency default");
    EXPECT_EQ(bench.readLine(), "OK latency default (3 ms tool, 8 ms board read, 20 ms board write, jitter 4 ms)");
    bench.say("quit");
    EXPECT_EQ(bench.readLine(), "OK bye");
    EXPECT_EQ(bench.waitExit(3000), 0);
    // Quitting removes the current link, here the second one.
    EXPECT_NE(lstat(second.c_str(), &st), 0);  // the link goes with the bench
    rmdir(dir);
}


// ---- the reference beside the tool ----

// One line from a pseudo-terminal or a socket (CR LF or LF), "<silence>" after
// timeoutMs, "<closed>" when the far end has gone.
std::string lineFrom(int fd, int timeoutMs = 3000) {
    // Reads one byte at a time so nothing past the newline is consumed. Later lines stay in the
    // descriptor for the next call.
    std::string line;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        if (left.count() <= 0) return "<silence>";
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
        char c = 0;
        const ssize_t n = ::read(fd, &c, 1);
        // A read of 0, or an error such as a hung-up terminal, counts as the far end having gone.
        if (n <= 0) return "<closed>";
        if (c == '\n') return line;
        if (c != '\r') line += c;
    }
}

std::string ask(int fd, const std::string& command, int timeoutMs = 3000) {
    const std::string l = command + "\n";
    // Writes the command with LF and waits for one line. A short write returns "<write failed>"
    // without reading.
    if (::write(fd, l.data(), l.size()) != static_cast<ssize_t>(l.size())) return "<write failed>";
    return lineFrom(fd, timeoutMs);
}

int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // A refused or failed connect returns -1, which callers check.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The board's calibrated value (105..108, a big-endian float) through the tool.
double calibratedOf(int toolFd) {
    // Four decimal bytes, most significant first, are packed into an integer and its bits copied
    // into a float. For example, "61 204 204 205" gives 0x3DCCCCCD, which is 0.1f. Because the
    // bits are shifted into place, the host's byte order does not matter.
    std::istringstream in(transact(toolFd, "OWIRA=105N=3", 2));
    uint32_t bits = 0;
    // If fewer than four numbers parse, the loop stops early and fewer bytes are packed.
    for (int i = 0, b = 0; i < 4 && in >> b; ++i) bits = (bits << 8) | static_cast<uint32_t>(b);
    float f = 0;
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

// Asks until the reference says it is in limits; false after timeoutMs.
bool inLimitsWithin(int fd, const std::string& query, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Asks every 100 ms until the deadline. Each ask may itself wait up to 3 s, so the total can
    // overrun timeoutMs by that much.
    while (std::chrono::steady_clock::now() < end) {
        if (ask(fd, query) == "1") return true;
        usleep(100000);
    }
    return false;
}

struct ReferenceLines {
    std::string port, reference;
    int tcpPort = 0;
};

// Expects the three lines in this order: PORT, REFERENCE and REFERENCE-TCP. substr(5) and
// substr(10) drop "PORT " and "REFERENCE ". tcpPort stays 0 when the last line does not match.
ReferenceLines readReferenceLines(BenchProcess& bench) {
    ReferenceLines r;
    const std::string port = bench.readLine(), ref = bench.readLine(), tcp = bench.readLine();
    EXPECT_EQ(port.rfind("PORT /dev/", 0), 0u) << port;
    EXPECT_EQ(ref.rfind("REFERENCE /dev/", 0), 0u) << ref;
    std::smatch m;
    EXPECT_TRUE(std::regex_match(tcp, m, std::regex("REFERENCE-TCP 127\\.0\\.0\\.1:([0-9]+)"))) << tcp;
    r.port = port.substr(5);
    r.reference = ref.substr(10);
    if (!m.empty()) r.tcpPort = std::stoi(m[1]);
    return r;
}

TEST(BenchProcess, APressureControllerOnItsOwnTerminalAndOnTcpDrivesTheBoard) {
    BenchProcess bench({"--reference", "pressure"});
    ASSERT_TRUE(bench.started()) << benchBinary();
    const ReferenceLines where = readReferenceLines(bench);
    const int pty = openRaw(where.reference);
    ASSERT_GE(pty, 0) << where.reference;
    const int tcp = connectTo(where.tcpPort);
    ASSERT_GE(tcp, 0) << where.tcpPort;
    const std::string idn = "QM7RT-BENCH,PRESSURE-CONTROLLER,BP-0001,1.0";
    EXPECT_EQ(ask(pty, "*IDN?"), idn);
    EXPECT_EQ(ask(tcp, "*IDN?"), idn);

    // One instrument behind both: told on one line, asked on the other.
    const std::string setup = "SOUR:PRES:VENT 0\nSOUR:PRES:TOL 0.5\nSOUR:PRES:DWEL 0.2\nSOUR:PRES 100\nOUTP ON\n";
    // Five commands in one write, none of which answers.
    ASSERT_EQ(::write(tcp, setup.data(), setup.size()), static_cast<ssize_t>(setup.size()));
    // The two lines are not ordered with each other: *OPC? answers once all before it on its line is done.
    EXPECT_EQ(ask(tcp, "*OPC?"), "1");
    EXPECT_EQ(ask(pty, "SOUR:PRES?"), "100");
    EXPECT_EQ(ask(tcp, "SYST:ERR?"), "0,\"No error\"");
    // Allows up to 60 s for the applied pressure to settle inside tolerance.
    ASSERT_TRUE(inLimitsWithin(tcp, "SOUR:PRES:INL?", 60000));

    // The board measures what the reference applies: 100 kPa is 0.1 MPa on the factory board.
    const int tool = openRaw(where.port);
    ASSERT_GE(tool, 0);
    EXPECT_NEAR(calibratedOf(tool), 0.1, 0.001);
    // While a reference drives the board, a manual input is refused.
    bench.say("input 0.5");
    EXPECT_EQ(bench.readLine(), "ERR the board's input follows the reference");
    bench.say("reference status");
    const std::string status = bench.readLine();
    EXPECT_EQ(status.rfind("reference pressure: set-point 100 kPa, applied ", 0), 0u) << status;
    EXPECT_NE(status.find("REFERENCE " + where.reference), std::string::npos) << status;

    bench.say("reference fault silent");
    EXPECT_EQ(bench.readLine(), "OK reference fault silent");
    // A silent reference gives no answer within 500 ms.
    EXPECT_EQ(ask(tcp, "*IDN?", 500), "<silence>");
    bench.say("reference fault off");
    EXPECT_EQ(bench.readLine(), "OK reference fault off");
    EXPECT_EQ(ask(tcp, "*IDN?"), idn);

    // Disconnected: the terminal hangs up, the connection closes, a new one is dropped at once.
    bench.say("reference fault disconnect");
    EXPECT_EQ(bench.readLine(), "OK reference fault disconnect");
    // The TCP peer sees EOF and the terminal sees a hang-up. A new connection may be refused
    // outright (-1) or accepted and closed at once; both pass.
    EXPECT_EQ(lineFrom(tcp), "<closed>");
    pollfd p{pty, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    EXPECT_TRUE(p.revents & POLLHUP);
    const int refused = connectTo(where.tcpPort);
    if (refused >= 0) {
        EXPECT_EQ(lineFrom(refused), "<closed>");
        ::close(refused);
    }
    bench.say("reference fault off");
    const std::string back = bench.readLine();
    // Recovery reports a new terminal path, while the TCP port stays the same one as before.
    ASSERT_EQ(back.rfind("OK reference fault off; REFERENCE /dev/", 0), 0u) << back;
    const int pty2 = openRaw(back.substr(back.find("/dev/")));
    ASSERT_GE(pty2, 0);
    EXPECT_EQ(ask(pty2, "*IDN?"), idn);
    const int tcp2 = connectTo(where.tcpPort);
    ASSERT_GE(tcp2, 0);
    EXPECT_EQ(ask(tcp2, "SOUR:PRES?"), "100");  // it kept its state through it all

    for (int fd : {pty, tcp, tool, pty2, tcp2}) ::close(fd);
    bench.say("quit");
    EXPECT_EQ(bench.readLine(), "OK bye");
    EXPECT_EQ(bench.waitExit(3000), 0);
}

TEST(BenchProcess, AResistanceSourceComesWithAPt100Board) {
    // Choosing a resistance reference also puts a temperature board behind the tool.
    BenchProcess bench({"--reference", "resistance"});
    const ReferenceLines where = readReferenceLines(bench);
    const int tool = openRaw(where.port);
    ASSERT_GE(tool, 0);
    EXPECT_EQ(transact(tool, "OWIRA=0N=3", 4), "0 0 0 1");  // a temperature board
    const int tcp = connectTo(where.tcpPort);
    ASSERT_GE(tcp, 0);
    EXPECT_EQ(ask(tcp, "*IDN?"), "QM7RT-BENCH,RESISTANCE-SOURCE,BR-0001,1.0");
    EXPECT_EQ(ask(tcp, "MEAS:RES?"), "9.91E+37");  // output off: an open circuit
    // 119.397 Ω is 50 °C on a Pt100.
    const std::string setup = "SOUR:RES:TOL 0.01\nSOUR:RES:DWEL 0.2\nSOUR:RES 119.397\nOUTP ON\n";
    ASSERT_EQ(::write(tcp, setup.data(), setup.size()), static_cast<ssize_t>(setup.size()));
    ASSERT_TRUE(inLimitsWithin(tcp, "SOUR:RES:INL?", 60000));
    // The board's calibrated value must be within 0.1 of 50 once the source is in limits.
    EXPECT_NEAR(calibratedOf(tool), 50, 0.1);
    ::close(tcp);
    ::close(tool);
}

}  // namespace
}  // namespace qm7rt::bench
