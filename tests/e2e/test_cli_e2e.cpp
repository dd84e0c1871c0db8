// qm7rt-cli against qm7rt-bench over a real pseudo-terminal: both programs as
// a user runs them, no test doubles.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "boardmap/board_map.h"
#include "common/disk_faults.h"
#include "common/temp_dir.h"

namespace {

// QM7RT_BUILD_DIR names where the built programs live; without it, program paths are relative to
// the current folder.
std::string buildDir() {
    const char* dir = std::getenv("QM7RT_BUILD_DIR");
    return dir ? dir : ".";
}

// exitCode stays -1 when runProgram gives up before starting the program; otherwise it holds the
// exit code, or 128 plus the signal that ended it.
struct Result {
    int exitCode = -1;
    std::string out, err;
};

// Reads until end of file or a read error from wherever the descriptor's offset stands, so
// runProgram seeks each file back to its start first.
std::string slurp(int fd) {
    std::string s;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
    return s;
}

// Runs a program to its end with input on its standard input; its output goes
// to files so that no pipe can fill up.
Result runProgram(const std::vector<std::string>& args, const std::string& input = "") {
    // mkstemp replaces the XXXXXX in place, so each array afterwards holds the real file name that
    // unlink needs at the end.
    char inName[] = "/tmp/qm7rt-e2e-in-XXXXXX";
    char outName[] = "/tmp/qm7rt-e2e-out-XXXXXX";
    char errName[] = "/tmp/qm7rt-e2e-err-XXXXXX";
    const int inFd = ::mkstemp(inName);
    const int outFd = ::mkstemp(outName);
    const int errFd = ::mkstemp(errName);
    // Empty input skips the write and leaves an empty file, which the child reads as an immediate
    // end of input; the rewind below makes the child read from the first byte.
    if (!input.empty() && ::write(inFd, input.data(), input.size()) != static_cast<ssize_t>(input.size())) return {};
    ::lseek(inFd, 0, SEEK_SET);
    Result r;
    const pid_t pid = ::fork();
    // In the child the three temporary files replace descriptors 0 to 2; if execv fails the child
    // exits 127, which the parent then reports as the exit code.
    if (pid == 0) {
        ::dup2(inFd, 0);
        ::dup2(outFd, 1);
        ::dup2(errFd, 2);
        // execv needs a null-terminated array of mutable pointers; the strings of args stay valid
        // because the child either replaces its image or exits.
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A program ended by a signal reports 128 plus the signal number, as a shell does, so a crash
    // is not read as a clean exit.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    ::lseek(outFd, 0, SEEK_SET);
    ::lseek(errFd, 0, SEEK_SET);
    // Both outputs are read only after the child has ended, so nothing is lost and the child never
    // blocks on a full pipe.
    r.out = slurp(outFd);
    r.err = slurp(errFd);
    ::close(inFd);
    ::close(outFd);
    ::close(errFd);
    ::unlink(inName);
    ::unlink(outName);
    ::unlink(errName);
    return r;
}

// qm7rt-bench as a child: we write its standard input and read its output.
class BenchProcess {
public:
    // The bench starts with no arguments; its first output line announces its pseudo-terminal,
    // which the fixture's SetUp reads.
    BenchProcess() {
        int in[2], out[2];
        // If a pipe cannot be made, pid_ and both descriptors stay -1: the destructor then does
        // nothing, and readLine returns an empty string once its timeout passes.
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::close(in[1]);
            ::close(out[0]);
            const std::string path = buildDir() + "/app/bench/qm7rt-bench";
            ::execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        // The test keeps only the write end of the input pipe and the read end of the output pipe;
        // closing the child's ends lets a read see end of file once the bench exits.
        toBench_ = in[1];
        fromBench_ = out[0];
    }
    // Standard input is closed first, then the bench is ended with SIGTERM and reaped before the
    // output pipe is closed.
    ~BenchProcess() {
        if (toBench_ >= 0) ::close(toBench_);
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
        if (fromBench_ >= 0) ::close(fromBench_);
    }

    // One line of the bench's output, or "" when none comes in time.
    std::string readLine(int timeoutMs = 5000) {
        // Lines already buffered are handed out before any read, so output that arrives in one
        // chunk still comes back one line per call; a timeout, an error or end of file all give
        // "", the same as an empty line.
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string line = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return line;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{fromBench_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char buf[512];
            const ssize_t n = ::read(fromBench_, buf, sizeof buf);
            if (n <= 0) return {};
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    void send(const std::string& command) {
        const std::string line = command + "\n";
        // A fatal assertion in a void function ends only this call on a short write; the test that
        // called it goes on.
        ASSERT_EQ(::write(toBench_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    }

private:
    pid_t pid_ = -1;
    int toBench_ = -1;
    int fromBench_ = -1;
    std::string buffer_;
};

class CliAgainstBench : public ::testing::Test {
protected:
    // The bench's first line must be PORT followed by an absolute path; if it is not, the
    // assertion stops the test before any case runs.
    void SetUp() override {
        const std::string first = bench.readLine();
        std::smatch m;
        ASSERT_TRUE(std::regex_match(first, m, std::regex("PORT (/\\S+)"))) << "bench said: " << first;
        port = m[1];
    }
    // Runs qm7rt-cli's send with text as one argument against the bench's port, with empty
    // standard input.
    Result send(const std::string& text) {
        return runProgram({buildDir() + "/app/cli/qm7rt-cli", "--port", port, "send", text});
    }
    // A bench command; the bench confirms each one with a line.
    void benchCommand(const std::string& command) {
        bench.send(command);
        const std::string reply = bench.readLine();
        // A reply not starting with OK fails the test and names the command, so a fault the bench
        // did not take is caught before the cli runs.
        ASSERT_EQ(reply.rfind("OK", 0), 0u) << command << ": bench said " << reply;
    }

    BenchProcess bench;
    std::string port;
};

TEST_F(CliAgainstBench, SendVerPrintsTheToolsVersion) {
    // The cli prints the tool's answer followed by a newline, and nothing on standard error.
    const Result r = send("VER");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "KW21V1.04\n");
    EXPECT_EQ(r.err, "");
}

TEST_F(CliAgainstBench, SendBoardReadPrintsFourByteValues) {
    const Result r = send("OWIR-00-03");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::smatch m;
    // A board read prints its four bytes as decimal numbers separated by spaces; each must fit in
    // a byte.
    ASSERT_TRUE(std::regex_match(r.out, m, std::regex("(\\d+) (\\d+) (\\d+) (\\d+)\n"))) << r.out;
    for (int k = 1; k <= 4; ++k) EXPECT_LE(std::stoi(m[k]), 255);
}

TEST_F(CliAgainstBench, FaultsGiveExitOneAndTheStatusText) {
    struct Case { const char* fault; const char* err; };
    const Case cases[] = {
        {"fault noanswer 1", "通信超时！\n"},
        // Each malformed frame is sent again; the sixth in a row gives up.
        {"fault malformed 6", "接受数据不符合规范。\n"},
        // A bad checksum leaves the message panel alone: the bare answer is all there is.
        {"fault badchecksum 1", "Err\n"},
    };
    for (const Case& c : cases) {
        // Each case arms one fault, sends VER and expects exit 1, nothing on standard output and
        // the case's text on standard error.
        benchCommand(c.fault);
        const Result r = send("VER");
        EXPECT_EQ(r.exitCode, 1) << c.fault;
        EXPECT_EQ(r.out, "") << c.fault;
        EXPECT_EQ(r.err, c.err) << c.fault;
        // Clearing after each case keeps one case's fault from reaching the next send.
        benchCommand("fault clear");
    }
}

TEST_F(CliAgainstBench, ResendsOutliveFiveMalformedFrames) {
    // Five malformed frames are each resent, and the sixth attempt gets through: one fewer than
    // the count that makes the previous test give up.
    benchCommand("fault malformed 5");
    const Result r = send("VER");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "KW21V1.04\n");
}

// A text the tool would take for another command (a control character ends a
// request inside the tool) never leaves; the refusal cannot be mistaken for
// the tool's own "Err", which exits 1.
TEST_F(CliAgainstBench, ACommandThatCannotBeSentAsTypedIsRefusedWithoutSending) {
    const std::string cli = buildDir() + "/app/cli/qm7rt-cli";
    // Control characters, a newline, a tab, DEL, a non-ASCII letter and a 300-character text: each
    // must be refused with exit 2 and the "not sent" prefix.
    const std::vector<std::string> texts = {"VER\x01junk", "W_A_DSL=1\x01VER", "VER\n", "VER\t", "V\x7F",
                                            "VÉR", std::string(300, 'V')};
    for (const std::string& text : texts) {
        const Result r = runProgram({cli, "--port", port, "send", text});
        EXPECT_EQ(r.exitCode, 2) << text;
        EXPECT_EQ(r.out, "") << text;
        EXPECT_EQ(r.err.rfind("qm7rt-cli: not sent: ", 0), 0u) << r.err;
    }
    // The bench's log counts the requests it received; "0 of 0" shows that none of the refused
    // texts reached the port.
    bench.send("log");
    EXPECT_EQ(bench.readLine(), "LOG 0 of 0 requests");

    // A sendable but unknown command does reach the tool, which answers Err: exit 1, and the log
    // then counts one request.
    const Result err = send("NOPE");
    EXPECT_EQ(err.exitCode, 1);
    EXPECT_EQ(err.err, "Err\n");
    bench.send("log");
    EXPECT_EQ(bench.readLine(), "LOG 1 of 1 requests");
}

// The trace of a send: the port's opening, then the transaction, its resend included.
TEST_F(CliAgainstBench, SendWritesItsTraceAsJsonLines) {
    char dir[] = "/tmp/qm7rt-e2e-trace-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string trace = std::string(dir) + "/t.jsonl";
    // One malformed frame makes the first run resend once, so its transaction line carries resends
    // 1.
    benchCommand("fault malformed 1");
    const Result r = runProgram({buildDir() + "/app/cli/qm7rt-cli", "--port", port, "--trace", trace, "send", "VER"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "KW21V1.04\n");
    // The same file through the --trace= spelling: it is appended to, so four lines follow, open
    // and transaction for each run.
    const Result again = runProgram({buildDir() + "/app/cli/qm7rt-cli", "--port", port, "--trace=" + trace, "send", "VER"});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    std::ifstream in(trace);
    std::vector<std::string> lines;
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    // Appended: each run's open and its transaction.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0].rfind("{\"seq\":1,\"type\":\"port\",\"event\":\"open\"", 0), 0u) << lines[0];
    EXPECT_NE(lines[1].find("\"command\":\"VER\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"status\":\"ok\""), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"resends\":1,"), std::string::npos) << lines[1];
    EXPECT_NE(lines[1].find("\"answer\":\"KW21V1.04\""), std::string::npos) << lines[1];
    // lines[3] is the second run's transaction; the fault was spent in the first run, so it made
    // no resend.
    EXPECT_NE(lines[3].find("\"resends\":0,"), std::string::npos) << lines[3];
    ::unlink(trace.c_str());

    // A trace path inside a folder that does not exist gives exit 2 and an error naming the trace.
    const Result bad = runProgram({buildDir() + "/app/cli/qm7rt-cli", "--port", port, "--trace",
                                   std::string(dir) + "/none/t.jsonl", "send", "VER"});
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_NE(bad.err.find("cannot write the trace"), std::string::npos) << bad.err;
    ::rmdir(dir);
}

// A session drives the station's form as the window would: the one port
// given is the link's port, message boxes print, bad lines are skipped.
TEST_F(CliAgainstBench, SessionReadsTheBoardAndGoesOnAfterBadLines) {
    const std::string cli = buildDir() + "/app/cli/qm7rt-cli";
    const Result r = runProgram({cli, "--port", port, "session"},
                                "click Command_read_all\n"
                                "get Text_id\n"
                                "bogus\n"
                                "set Text_lvbo 300\n"
                                "click Command_write_all\n"
                                "status\n");
    // The bad line gives exit 2, yet the session runs the lines after it, as the output checked
    // below shows.
    EXPECT_EQ(r.exitCode, 2);
    // Only the unknown command reaches standard error, numbered by its line in the input.
    EXPECT_EQ(r.err, "line 3: unknown command \"bogus\"\n");
    // Write-all refuses a filter factor beyond one byte before touching the board.
    std::smatch m;
    // Read-all and set print nothing; get prints name=value, write-all its message box with
    // indented lines, and status the message panel's text.
    ASSERT_TRUE(std::regex_match(r.out, m, std::regex("Text_id=12345\nMSGBOX: ([^\n]+)\n(        [^\n]*\n)+数据读取更新完毕。\n")))
        << r.out;
}

TEST_F(CliAgainstBench, SessionFromAFileExitsOneWhenAUserActionIsRefused) {
    char name[] = "/tmp/qm7rt-e2e-session-XXXXXX";
    const int fd = ::mkstemp(name);
    const std::string script = "# before a read-all, step 2 is locked\nclick Command_dac_jz\ncaption\n";
    ASSERT_EQ(::write(fd, script.data(), script.size()), static_cast<ssize_t>(script.size()));
    ::close(fd);
    // The session file comes right after session and --port follows it, so options may come after
    // the command.
    const Result r = runProgram({buildDir() + "/app/cli/qm7rt-cli", "session", name, "--port", port});
    ::unlink(name);
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "QM-7RT校准软件V1.1\n");
    EXPECT_EQ(r.err, "line 2: Command_dac_jz is disabled\n");
}

// The user's folders for one run: the records and station.ini in a fresh folder.
class Folders {
public:
    // Saves both XDG variables, noting whether each was set, then points them into a fresh
    // TempDir; the records folder exists before any case spoils it.
    Folders() {
        for (const char* name : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* v = std::getenv(name);
            saved_.push_back({name, v ? std::optional<std::string>(v) : std::nullopt});
        }
        std::filesystem::create_directories(records());
        ::setenv("XDG_DATA_HOME", (dir_.path() / "data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (dir_.path() / "config").c_str(), 1);
    }
    // Restores each variable, unsetting one that was unset before; dir_ is destroyed after this
    // body, so the folder goes only once the environment is back.
    ~Folders() {
        for (const auto& [name, v] : saved_) {
            if (v)
                ::setenv(name.c_str(), v->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }
    std::filesystem::path records() const { return dir_.path() / "data" / "qm7rt" / "records"; }

private:
    qm7rt::testing::TempDir dir_;
    // Each variable's name and former value; nullopt marks one that was not set.
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The session's record, made by 应用参数 on the board read, closes with the
// session; standard error says what became of it, and the exit code tells a
// record kept nowhere from one kept.
TEST_F(CliAgainstBench, SessionSaysWhatBecameOfItsRecord) {
    enum class Store { Works, Corrupt, FileForFolder, ReadOnly };
    const struct Case {
        const char* what;
        Store store;
        const char* fate;  // after "RECORD <uuid> "
        int exitCode;
    } cases[] = {
        {"a store that works", Store::Works, "stored", 0},
        {"a local file that is no database", Store::Corrupt, "queued: 本机记录库文件", 0},
        {"a file where the records folder should be", Store::FileForFolder, "not stored: ", 4},
        {"a read-only records folder", Store::ReadOnly, "not stored: ", 4},
    };
    const std::string cli = buildDir() + "/app/cli/qm7rt-cli";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets its own folders, so one case's broken store does not reach the next.
        Folders folders;
        std::optional<qm7rt::testing::ScratchMount> readOnly;
        switch (c.store) {
        case Store::Works:
            break;
        case Store::Corrupt:
            // 4096 bytes of 'x' stand where the record database would be; the record is still
            // queued and the session exits 0.
            std::ofstream(folders.records() / "records.sqlite") << std::string(4096, 'x');
            break;
        case Store::FileForFolder:
            // The empty records folder is removed so that a plain file can take its name.
            std::filesystem::remove(folders.records());
            std::ofstream(folders.records()) << "not a folder";
            break;
        case Store::ReadOnly:
            // Someone other than root is stopped by permissions alone: read and execute for the
            // owner, no write.
            if (::geteuid() != 0) {
                std::filesystem::permissions(folders.records(), std::filesystem::perms::owner_read |
                                                                     std::filesystem::perms::owner_exec);
                break;
            }
            // Root ignores those permissions, so a read-only bind mount is needed; where none can
            // be made, the case is reported as skipped and the loop goes on.
            readOnly.emplace(qm7rt::testing::ScratchMount::readOnly(folders.records().string()));
            if (!readOnly->made()) {
                std::cout << "[  SKIPPED ] " << c.what << ": root writes into a read-only folder and no read-only "
                          << "bind mount can be made here (" << readOnly->why() << ")\n";
                continue;
            }
            break;
        }
        const Result r = runProgram({cli, "--port", port, "session"}, "click Command_read_all\nclick Command_yjcs_en\n");
        // The mount is undone right after the run, so the folders can be removed when the case
        // ends.
        readOnly.reset();
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err << r.out;
        std::smatch m;
        // The record line is RECORD, a 36-character lowercase uuid and its fate, either at the
        // start of standard error or after a newline.
        ASSERT_TRUE(std::regex_search(r.err, m, std::regex("(^|\n)RECORD ([0-9a-f-]{36}) ([^\n]*)\n"))) << r.err;
        EXPECT_EQ(m[3].str().rfind(c.fate, 0), 0u) << m[3].str();
        const std::string uuid = m[2];
        if (c.store == Store::Works) {
            // With a working store, records list starts with the new record's uuid and a tab.
            const Result list = runProgram({cli, "records", "list"});
            EXPECT_EQ(list.out.rfind(uuid + "\t", 0), 0u) << list.out << list.err;
        }
        // Exit 4, a record kept nowhere, also shows a message box naming that record.
        if (c.exitCode == 4) EXPECT_NE(r.out.find("MSGBOX: 校验记录 " + uuid), std::string::npos) << r.out;
    }
}

TEST(CliUsage, ABadCommandLineExitsTwo) {
    const std::string cli = buildDir() + "/app/cli/qm7rt-cli";
    // Each command line is wrong in its own way; every one must exit 2 and print usage.
    const std::vector<std::vector<std::string>> lines = {
        {cli},
        {cli, "frobnicate"},
        {cli, "send", "VER"},                                   // no port
        {cli, "--port", "/dev/null", "send"},                   // no text
        {cli, "--port", "/dev/null", "send", "VER", "--timeout", "soon"},
        {cli, "--port"},
        {cli, "ports", "extra"},
        {cli, "map", "extra"},
    };
    for (const auto& args : lines) {
        const Result r = runProgram(args);
        EXPECT_EQ(r.exitCode, 2) << args.back();
        EXPECT_NE(r.err.find("usage:"), std::string::npos) << args.back();
    }
}

TEST(CliUsage, TimeOutsAndWaitsBeyondTheirCapsAreUsageErrors) {
    const std::string cli = buildDir() + "/app/cli/qm7rt-cli";
    // 60001 is one past the cap, 2073600000 far past it, and -1 below zero.
    for (const char* ms : {"60001", "2073600000", "-1"}) {
        const Result r = runProgram({cli, "--port", "/dev/qm7rt-no-such-port", "send", "VER", "--timeout", ms});
        EXPECT_EQ(r.exitCode, 2) << ms;
        EXPECT_NE(r.err.find("--timeout needs milliseconds from 0 to 60000"), std::string::npos) << r.err;
    }
    // A minute is taken: the port is what fails then.
    const Result minute = runProgram({cli, "--port", "/dev/qm7rt-no-such-port", "send", "VER", "--timeout=60000"});
    EXPECT_EQ(minute.exitCode, 1) << minute.err;

    // Session wait is capped at 3600000 ms; the bad wait gives exit 2, but the session goes on, so
    // caption still prints.
    const Result wait = runProgram({cli, "session"}, "wait 2073600000\ncaption\n");
    EXPECT_EQ(wait.exitCode, 2);
    EXPECT_EQ(wait.err, "line 1: wait needs milliseconds from 0 to 3600000\n");
    EXPECT_EQ(wait.out, "QM-7RT校准软件V1.1\n");
}

TEST(CliUsage, ASessionFolderIsAUsageError) {
    char dir[] = "/tmp/qm7rt-e2e-dir-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    // A folder given as the session file is refused with exit 2 and no output.
    const Result r = runProgram({buildDir() + "/app/cli/qm7rt-cli", "session", dir});
    ::rmdir(dir);
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_NE(r.err.find("is a folder, not a session file"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "");
}

TEST(CliUsage, APortThatCannotBeOpenedIsNamed) {
    const Result r = runProgram({buildDir() + "/app/cli/qm7rt-cli", "--port", "/dev/qm7rt-no-such-port", "send", "VER"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("cannot open /dev/qm7rt-no-such-port"), std::string::npos) << r.err;
}

TEST(CliUsage, PortsListsTheSystemsPortsThenEveryPortGiven) {
    // --port may come before or after the command, in either spelling; the ports given follow the
    // system's, in the order given.
    const Result r = runProgram({buildDir() + "/app/cli/qm7rt-cli", "--port", "/dev/pts/77", "ports", "--port=/dev/pts/78"});
    EXPECT_EQ(r.exitCode, 0);
    const std::string tail = "/dev/pts/77\n/dev/pts/78\n";
    // Only the tail is checked, since the system's own ports differ from one machine to the next.
    ASSERT_GE(r.out.size(), tail.size());
    EXPECT_EQ(r.out.substr(r.out.size() - tail.size()), tail);
}

TEST(CliUsage, MapPrintsTheBoardMapOneParameterALine) {
    const Result r = runProgram({buildDir() + "/app/cli/qm7rt-cli", "map"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out.rfind("QM-7RT board map " + std::to_string(qm7rt::boardmap::kVersion) + "\n", 0), 0u) << r.out;
    // A header line naming the map version, then one line per map entry, so the newlines number
    // the entries plus one.
    EXPECT_EQ(static_cast<size_t>(std::count(r.out.begin(), r.out.end(), '\n')), qm7rt::boardmap::kMap.size() + 1);
    // Two sample entries: address, type, group, name and caption, followed by either items or
    // limits.
    for (const char* line : {"\n03 byte configuration product_type 产品类型 items=[压力类型|温度类型]\n",
                             "\n8E int32 identity id ID limits=-2147483648..2147483647\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line;
}

}  // namespace
