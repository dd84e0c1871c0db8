// The station's window program as a technician starts it, with a script of
// session lines instead of hands: --port names the bench's pseudo-terminal,
// --script alone (no screenshot) drives the window, and 关闭软件 in the
// script ends the program.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "common/live_programs.h"

namespace {

using live::Bench;
using live::Child;
using live::program;

// The lines the program prints until it ends; nothing when it does not end
// within a long while (a hang, not a time limit).
std::optional<std::vector<std::string>> linesUntilTheEnd(Child& station) {
    constexpr int kHangMs = 60000;
    const auto start = live::Clock::now();
    std::vector<std::string> lines;
    while (auto l = station.line(kHangMs)) lines.push_back(*l);
    if (live::msSince(start) >= kHangMs) return std::nullopt;
    return lines;
}

TEST(StationEndToEnd, AScriptAloneConnectsReadsAndTheCloseButtonEndsTheProgram) {
    Bench bench;
    ASSERT_FALSE(bench.pty().empty()) << "qm7rt-bench printed no PORT line";
    live::TempDir dir;
    const std::string script = dir.path() + "/connect.session";
    std::ofstream(script) << "click Command_LJ_EVM\n"
                             "caption\n"
                             "get Com\n"
                             "click Command_read_all\n"
                             "status\n"
                             "get Text_id\n"
                             "click Command_end\n"
                             "caption\n";
    Child station({program("app/station/qm7rt-station"), "--port", bench.pty(), "--script", script});
    ASSERT_TRUE(station.started());

    const auto lines = linesUntilTheEnd(station);
    ASSERT_TRUE(lines) << "the program did not end after 关闭软件: " << station.errors();
    // 连接KW21 works at once: the --port is in the list from the start.
    EXPECT_EQ(*lines, (std::vector<std::string>{"QM-7RT校准软件V1.1/已建立连接!", "Com=0|" + bench.pty(),
                                                "数据读取更新完毕。", "Text_id=12345"}));
    EXPECT_EQ(station.wait(), 0) << station.errors();
}

TEST(StationEndToEnd, TheUsageNamesTheScriptAndTheScreenshot) {
    Child station({program("app/station/qm7rt-station"), "--help"});
    std::string usage;
    while (auto l = station.line(20000)) usage += *l + "\n";
    EXPECT_EQ(station.wait(), 0);
    for (const char* option : {"--port PATH", "--script FILE", "--screenshot FILE", "--screenshot-tab", "--trace FILE"})
        EXPECT_NE(usage.find(option), std::string::npos) << option << " in\n" << usage;
}

// With no display at all (no X, no Wayland, no platform chosen) the toolkit
// cannot start; the usage and a wrong option must not need it.
TEST(StationEndToEnd, UsageAndWrongOptionsNeedNoDisplay) {
    struct Case {
        std::vector<std::string> args;
        int exit;
        const char* said;  // on standard output for 0, on standard error otherwise
        bool usage;        // the usage follows on standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "--screenshot-tab N", false},
        {{"-h"}, 0, "usage: qm7rt-station", false},
        {{"--port", "/dev/ttyUSB0", "--help"}, 0, "usage: qm7rt-station", false},
        {{"--bogus"}, 2, "unknown option --bogus", true},
        {{"--screenshot-tab", "9"}, 2, "--screenshot-tab needs", true},
        {{"--port"}, 2, "--port needs a path", true},
        {{"--script", "/no/such/file.session"}, 2, "cannot read /no/such/file.session", false},
    };
    for (const Case& c : cases) {
        std::vector<std::string> argv{"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                                      program("app/station/qm7rt-station")};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        Child station(argv);
        std::string out;
        while (auto l = station.line(20000)) out += *l + "\n";
        const int exit = station.wait();
        const std::string err = station.errors();
        const std::string& where = c.exit == 0 ? out : err;
        EXPECT_EQ(exit, c.exit) << c.args.front() << "\n" << out << err;
        EXPECT_NE(where.find(c.said), std::string::npos) << c.args.front() << "\n" << out << err;
        EXPECT_EQ(err.find("usage: qm7rt-station") != std::string::npos, c.usage) << c.args.front() << "\n" << err;
    }
}

// The toolkit's own options still reach it: here its platform, chosen on the
// command line where no display is.
TEST(StationEndToEnd, TheToolkitsOwnOptionsPassThrough) {
    live::TempDir dir;
    const std::string shot = dir.path() + "/window.png";
    Child station({"/usr/bin/env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM",
                   program("app/station/qm7rt-station"), "-platform", "offscreen", "--screenshot", shot});
    EXPECT_EQ(station.wait(), 0) << station.errors();
    std::ifstream png(shot, std::ios::binary);
    char magic[4] = {};
    png.read(magic, 4);
    EXPECT_EQ(std::string(magic + 1, 3), "PNG") << station.errors();
}

// Every transaction and port event of the run, one JSON line each, in order.
TEST(StationEndToEnd, TheTraceFileHoldsTheWholeRun) {
    Bench bench;
    ASSERT_FALSE(bench.pty().empty());
    live::TempDir dir;
    const std::string script = dir.path() + "/read.session";
    const std::string trace = dir.path() + "/trace.jsonl";
    std::ofstream(script) << "click Command_LJ_EVM\nclick Command_read_all\nstatus\nclick Command_end\n";
    Child station({program("app/station/qm7rt-station"), "--port", bench.pty(), "--trace", trace, "--script", script});
    const auto lines = linesUntilTheEnd(station);
    ASSERT_TRUE(lines) << station.errors();
    EXPECT_EQ(*lines, std::vector<std::string>{"数据读取更新完毕。"});
    EXPECT_EQ(station.wait(), 0) << station.errors();

    std::ifstream in(trace);
    std::vector<std::string> json;
    for (std::string l; std::getline(in, l);) json.push_back(l);
    ASSERT_GT(json.size(), 40u);
    for (size_t i = 0; i < json.size(); ++i)
        EXPECT_EQ(json[i].rfind("{\"seq\":" + std::to_string(i + 1) + ",", 0), 0u) << json[i];
    EXPECT_EQ(json[0].rfind("{\"seq\":1,\"type\":\"port\",\"event\":\"open\",", 0), 0u) << json[0];
    EXPECT_NE(json[0].find("\"port\":\"" + bench.pty() + "\",\"ok\":true"), std::string::npos) << json[0];
    size_t reads = 0;
    for (const std::string& l : json)
        if (l.find("\"command\":\"OWIR\"") != std::string::npos && l.find("\"board\":{\"op\":\"read\"") != std::string::npos &&
            l.find("\"status\":\"ok\"") != std::string::npos)
            ++reads;
    EXPECT_GE(reads, 30u);
}

TEST(StationEndToEnd, ATraceFileThatCannotBeWrittenEndsAtOnce) {
    live::TempDir dir;
    Child station({program("app/station/qm7rt-station"), "--trace", dir.path() + "/no/such/folder/trace.jsonl"});
    EXPECT_EQ(station.wait(), 2);
    EXPECT_NE(station.errors().find("cannot write the trace"), std::string::npos) << station.errors();
}

}  // namespace
