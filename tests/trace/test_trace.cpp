// The trace's record, its JSON line, the rotating file and the tracing port.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "bench/in_process_bench.h"
#include "os/system.h"
#include "trace/recorder.h"
#include "trace/rotating_file.h"
#include "trace/trace.h"
#include "trace/tracing_port.h"

namespace qm7rt::trace {
namespace {

namespace fs = std::filesystem;

TEST(TraceRecord, CommandNames) {
    const std::pair<const char*, const char*> cases[] = {
        {"OWIRA=97N=3", "OWIR"},   {"OWIWA=240N=3D=90E=165F=4G=251", "OWIW"},
        {"VER", "VER"},            {"POWER_OFF!", "POWER_OFF!"},
        {"W_A_ADL=6553", "W_A_ADL="}, {"", ""},
    };
    for (const auto& [wire, name] : cases) EXPECT_EQ(commandName(wire), name) << wire;
}

TEST(TraceRecord, BoardReadsAndWritesTakenApart) {
    struct Case {
        const char* what;
        std::string command;
        std::string answer;
        TransactionEnd end;
        std::optional<BoardBytes> board;
    };
    const Case cases[] = {
        {"read answered", "OWIRA=144N=3", "48 57 0 0", TransactionEnd::Answer, BoardBytes{false, 144, 4, {48, 57, 0, 0}}},
        {"read timed out", "OWIRA=97N=3", "Err", TransactionEnd::Timeout, BoardBytes{false, 97, 4, {}}},
        // The tool's own "Err" in a good frame holds no bytes either.
        {"read refused", "OWIRA=97N=3", "Err", TransactionEnd::Answer, BoardBytes{false, 97, 4, {}}},
        {"read of one byte", "OWIRA=20N=0", "4", TransactionEnd::Answer, BoardBytes{false, 20, 1, {4}}},
        {"write", "OWIWA=12N=1D=18E=52", "OK", TransactionEnd::Answer, BoardBytes{true, 12, 2, {18, 52}}},
        {"no board command", "A_ADP", "12.000", TransactionEnd::Answer, std::nullopt},
    };
    for (const Case& c : cases) {
        Transaction t;
        t.command = c.command;
        t.answer = c.answer;
        t.end = c.end;
        const auto got = decodeBoard(t);
        ASSERT_EQ(got.has_value(), c.board.has_value()) << c.what;
        if (!got) continue;
        EXPECT_EQ(got->write, c.board->write) << c.what;
        EXPECT_EQ(got->address, c.board->address) << c.what;
        EXPECT_EQ(got->count, c.board->count) << c.what;
        EXPECT_EQ(got->bytes, c.board->bytes) << c.what;
    }
}

TEST(TraceRecord, JsonStringsStayValid) {
    EXPECT_EQ(jsonString("OK"), "\"OK\"");
    EXPECT_EQ(jsonString("a\"b\\c"), "\"a\\\"b\\\\c\"");
    EXPECT_EQ(jsonString(std::string("\x01\n\x7f", 3)), "\"\\u0001\\u000a\\u007f\"");
    EXPECT_EQ(jsonString("通信超时！"), "\"通信超时！\"");
    // A payload is bytes: what is not UTF-8 is shown by its value.
    EXPECT_EQ(jsonString("\xff" "A\xe4\xb8"), "\"\\u00ffA\\u00e4\\u00b8\"");
    EXPECT_EQ(jsonString("\xed\xa0\x80"), "\"\\u00ed\\u00a0\\u0080\"");  // a surrogate
}

TEST(TraceRecord, TimesInUtc) {
    EXPECT_EQ(isoTime(0), "1970-01-01T00:00:00.000Z");
    EXPECT_EQ(isoTime(1797131101123), "2026-12-13T03:05:01.123Z");
}

// A transaction that was sent twice, after bytes were thrown away, and whose
// answer came in two pieces.
TEST(TraceRecord, JsonLineOfATransaction) {
    Entry e;
    e.seq = 7;
    e.ms = 1000;
    e.wallMs = 1797131101123;
    e.port = "/dev/pts/3";
    e.tx.command = "OWIRA=97N=3";
    e.tx.timeoutMs = 500;
    e.tx.drained = {{1001, 0, {0x7b, 0x4f}}};
    e.tx.requests = {{0x7d, 0x4f}, {0x7e, 0x50}};
    e.tx.writtenMs = {1002, 1040};
    e.tx.pieces = {{1020, 0, {0x01}}, {1060, 1, {0x02, 0xff}}};
    e.tx.answer = "1 2 3 4";
    e.tx.startMs = 1000;
    e.tx.endMs = 1061;
    e.board = decodeBoard(e.tx);
    EXPECT_EQ(jsonLine(e),
              "{\"seq\":7,\"type\":\"transaction\",\"time\":\"2026-12-13T03:05:01.123Z\",\"ms\":1000,"
              "\"port\":\"/dev/pts/3\",\"command\":\"OWIR\",\"text\":\"OWIRA=97N=3\",\"timeout_ms\":500,"
              "\"status\":\"ok\",\"duration_ms\":61,\"resends\":1,"
              "\"drained\":[{\"ms\":1001,\"attempt\":0,\"bytes\":\"7b 4f\"}],"
              "\"requests\":[{\"ms\":1002,\"bytes\":\"7d 4f\"},{\"ms\":1040,\"bytes\":\"7e 50\"}],"
              "\"pieces\":[{\"ms\":1020,\"attempt\":0,\"bytes\":\"01\"},{\"ms\":1060,\"attempt\":1,\"bytes\":\"02 ff\"}],"
              "\"answer\":\"1 2 3 4\",\"board\":{\"op\":\"read\",\"address\":97,\"count\":4,\"bytes\":[1,2,3,4]}}");
}

TEST(TraceRecord, JsonLineOfAPortEvent) {
    Entry e;
    e.seq = 1;
    e.kind = EventKind::PortOpen;
    e.ms = 5;
    e.wallMs = 0;
    e.port = "ttyUSB0";
    e.ok = false;
    e.error = "Permission denied";
    EXPECT_EQ(jsonLine(e),
              "{\"seq\":1,\"type\":\"port\",\"event\":\"open\",\"time\":\"1970-01-01T00:00:00.000Z\",\"ms\":5,"
              "\"port\":\"ttyUSB0\",\"ok\":false,\"error\":\"Permission denied\"}");
}

class TempDir : public ::testing::Test {
protected:
    TempDir() {
        dir = fs::temp_directory_path() /
              ("qm7rt-trace-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
    }
    ~TempDir() override { fs::remove_all(dir); }
    static std::string read(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    fs::path dir;
};

using Rotation = TempDir;

// Lines of 9 bytes and their line end: three fit in 30 bytes.
TEST_F(Rotation, FullFilesMoveUpAndTheOldestGoes) {
    const std::string path = (dir / "trace.jsonl").string();
    RotatingFile f(path, 30, 2);
    ASSERT_TRUE(f.open());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(f.writeLine("line " + std::string(3, static_cast<char>('0' + i))));
    // 0-2, 3-5, 6-8 filled files; 9 started a new one; the first file is gone.
    EXPECT_EQ(read(path), "line 999\n");
    EXPECT_EQ(read(path + ".1"), "line 666\nline 777\nline 888\n");
    EXPECT_EQ(read(path + ".2"), "line 333\nline 444\nline 555\n");
    EXPECT_FALSE(fs::exists(path + ".3"));
    for (const char* name : {"", ".1", ".2"}) EXPECT_LE(fs::file_size(path + name), 30u) << name;
}

TEST_F(Rotation, AFileFromBeforeIsAppendedToAndCounted) {
    const std::string path = (dir / "trace.jsonl").string();
    std::ofstream(path, std::ios::binary) << "0123456789012345678\n";  // 20 bytes
    RotatingFile f(path, 30, 5);
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.writeLine("12345678"));   // 29
    ASSERT_TRUE(f.writeLine("x"));          // would be 31: rotates
    EXPECT_EQ(read(path + ".1"), "0123456789012345678\n12345678\n");
    EXPECT_EQ(read(path), "x\n");
}

TEST_F(Rotation, ALineLongerThanTheLimitGoesAloneIntoItsFile) {
    const std::string path = (dir / "t").string();
    RotatingFile f(path, 10, 5);
    ASSERT_TRUE(f.open());
    ASSERT_TRUE(f.writeLine("a"));
    ASSERT_TRUE(f.writeLine(std::string(25, 'b')));
    ASSERT_TRUE(f.writeLine("c"));
    EXPECT_EQ(read(path + ".2"), "a\n");
    EXPECT_EQ(read(path + ".1"), std::string(25, 'b') + "\n");
    EXPECT_EQ(read(path), "c\n");
}

TEST_F(Rotation, AFileThatCannotBeOpenedSaysWhy) {
    RotatingFile f((dir / "no-such-folder" / "t").string());
    std::string why;
    EXPECT_FALSE(f.open(&why));
    EXPECT_FALSE(why.empty());
    EXPECT_FALSE(f.writeLine("x"));
}

#if !defined(_WIN32)
// A device that is always full: the first line already cannot be written.
TEST_F(Rotation, AFullDeviceStopsTheFileAtTheFirstLine) {
    RotatingFile f("/dev/full");
    ASSERT_TRUE(f.open());
    EXPECT_FALSE(f.writeLine("x"));
    EXPECT_EQ(f.failure(), std::strerror(ENOSPC));
    EXPECT_FALSE(f.writeLine("y"));
}
#endif

struct RecorderOnBench : TempDir {
    bench::InProcessBench bench;
    Recorder rec{bench.clock, 3};
    TracingPort port{bench.port, rec};
    RecorderOnBench() { rec.setWallClock([] { return int64_t{1797131101123}; }); }
    std::vector<std::string> events() const {
        std::vector<std::string> out;
        for (const auto& e : rec.entries()) out.push_back(std::string(kindName(e->kind)) + (e->ok ? "" : " failed"));
        return out;
    }
};

TEST_F(RecorderOnBench, KeepsTheLastEntriesAndWritesEveryOne) {
    const std::string path = (dir / "trace.jsonl").string();
    ASSERT_TRUE(rec.writeTo(path));
    ToolLink link(port, bench.clock);
    link.setKeyIndexSource([] { return 0; });
    rec.watch(link);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(link.Comm_Send("VER", 400), "KW21V1.04");
    // The port's opening and four transactions; the view keeps three.
    EXPECT_EQ(rec.recorded(), 5u);
    ASSERT_EQ(rec.entries().size(), 3u);
    EXPECT_EQ(rec.entries().front()->seq, 3u);
    EXPECT_EQ(rec.entries().back()->tx.answer, "KW21V1.04");
    EXPECT_EQ(rec.entries().back()->port, bench::InProcessBench::kPortName);
    std::istringstream lines(read(path));
    std::vector<std::string> all;
    for (std::string l; std::getline(lines, l);) all.push_back(l);
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[0].rfind("{\"seq\":1,\"type\":\"port\",\"event\":\"open\"", 0), 0u) << all[0];
    EXPECT_EQ(all[4], jsonLine(*rec.entries().back()));
}

// The disk fills while a line is being written: the file ends with the last
// whole line, the failure is told once, and the view keeps every entry.
TEST_F(RecorderOnBench, AFullDiskStopsTheFileAfterItsLastWholeLineAndIsToldOnce) {
    const std::string path = (dir / "trace.jsonl").string();
    ASSERT_TRUE(rec.writeTo(path));
    std::vector<std::string> told;
    rec.onFileFailure([&](const std::string& file, const std::string& why) { told.push_back(file + ": " + why); });
    ToolLink link(port, bench.clock);
    rec.watch(link);
    EXPECT_EQ(link.Comm_Send("VER", 400), "KW21V1.04");
    const std::string before = read(path);
    ASSERT_EQ(before.back(), '\n');
    struct Room {
        ~Room() { os::simulateFullDisk(std::nullopt); }
    } room;
    os::simulateFullDisk(100);  // a part of the next line
    for (int i = 0; i < 3; ++i) EXPECT_EQ(link.Comm_Send("VER", 400), "KW21V1.04");
    EXPECT_EQ(read(path), before);
    EXPECT_EQ(told, std::vector<std::string>{path + ": " + std::strerror(ENOSPC)});
    EXPECT_EQ(rec.fileFailure(), std::strerror(ENOSPC));
    EXPECT_EQ(rec.recorded(), 5u);
    EXPECT_EQ(rec.entries().back()->tx.answer, "KW21V1.04");
}

TEST_F(RecorderOnBench, PortOpenCloseAndErrorsAreEvents) {
    bench.port.addUnopenable("locked", PortError::PermissionDenied);
    port.setPortName("locked");
    EXPECT_FALSE(port.open());
    port.setPortName(bench::InProcessBench::kPortName);
    EXPECT_TRUE(port.open());
    port.close();
    port.close();  // already closed
    EXPECT_EQ(events(), (std::vector<std::string>{"open failed", "open", "close"}));

    // Pulled out while open: the first failing write is an error.
    ToolLink link(port, bench.clock);
    rec.watch(link);
    EXPECT_EQ(link.Comm_Send("VER", 400), "KW21V1.04");
    bench.port.vanish(bench::InProcessBench::kPortName);
    EXPECT_EQ(link.Comm_Send("VER", 400), "Err");
    const auto& last = rec.entries().back();
    EXPECT_EQ(last->kind, EventKind::Transaction);
    EXPECT_EQ(statusCode(*last), "write_failed");
    const auto& error = rec.entries()[rec.entries().size() - 2];
    EXPECT_EQ(error->kind, EventKind::PortError);
    EXPECT_FALSE(error->error.empty());
}

}  // namespace
}  // namespace qm7rt::trace
