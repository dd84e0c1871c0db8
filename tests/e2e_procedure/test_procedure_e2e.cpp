// One command, no further input: qm7rt-cli drives the bench's reference (over
// TCP, and over its own pseudo-terminal) through a whole calibration of the
// bench's board on the real clock; the board is calibrated, written, verified
// and recorded, and its certificate exported.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "common/live_programs.h"

namespace {

struct ReferenceBench {
    explicit ReferenceBench(const char* kind) : process({live::program("app/bench/qm7rt-bench"), "--reference", kind}) {
        port = process.line().value_or("");
        terminal = process.line().value_or("");
        tcp = process.line().value_or("");
        if (port.rfind("PORT ", 0) == 0) port.erase(0, 5);
        if (terminal.rfind("REFERENCE ", 0) == 0) terminal.erase(0, 10);
        if (tcp.rfind("REFERENCE-TCP ", 0) == 0) tcp.erase(0, 14);
    }
    live::Child process;
    std::string port, terminal, tcp;
};

// A cli command to its end: its exit code, standard output and standard error.
struct Ran {
    int code = -1;
    std::string out, err;
};
Ran cliRun(const std::vector<std::string>& words) {
    std::vector<std::string> args{live::program("app/cli/qm7rt-cli")};
    args.insert(args.end(), words.begin(), words.end());
    live::Child c(args);
    Ran r;
    while (const auto l = c.line(60000)) r.out += *l + "\n";
    r.code = c.wait();
    r.err = c.errors();
    return r;
}

class ProcedureEndToEnd : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        // A configuration of the test's own: short dwells keep the run short.
        const std::string base = std::string(std::getenv("QM7RT_BUILD_DIR")) + "/test-data/procedure-e2e-" + GetParam();
        std::filesystem::remove_all(base);
        config = base + "/config";
        std::filesystem::create_directories(config + "/qm7rt/qm7rt-station");
        std::ofstream(config + "/qm7rt/qm7rt-station/station.ini") << "reference_dwell_s=1\nreference_point_timeout_s=60\n";
        ::setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (base + "/data").c_str(), 1);
        data = base + "/data";
    }
    std::string config, data;
};

TEST_P(ProcedureEndToEnd, OneCommandCalibratesWritesVerifiesAndRecordsTheBoard) {
    ReferenceBench bench("pressure");
    ASSERT_FALSE(bench.port.empty());
    const std::string reference = std::string(GetParam()) == std::string("tcp") ? "tcp:" + bench.tcp : "serial:" + bench.terminal;
    std::vector<std::string> args{live::program("app/cli/qm7rt-cli"), "--port", bench.port, "procedure", "run", "--reference",
                                  reference, "--kind", "pressure", "--as-left", "--serial", "SN-0042"};
    // The as-found run once, over TCP: the serial line needs no second one.
    // There the run's standard comes from the register; on the serial line a
    // standard the register does not hold is refused before anything moves.
    const bool tcp = reference.rfind("tcp:", 0) == 0;
    if (tcp) {
        const Ran added = cliRun({"standards", "add", "--name", "压力控制器", "--serial", "BP-E2E", "--certificate", "C-2026-17",
                                  "--calibrated", "2026-01-05", "--due", "2099-01-05", "--uncertainty", "0.02%span", "--k", "2"});
        ASSERT_EQ(added.code, 0) << added.err;
        args.insert(args.end(), {"--as-found", "--standard", "BP-E2E"});
    } else {
        std::vector<std::string> unknown = args;
        unknown.insert(unknown.end(), {"--standard", "NO-SUCH"});
        live::Child refused(unknown);
        EXPECT_EQ(refused.wait(), 2);
        EXPECT_NE(refused.errors().find("standard NO-SUCH is not in the register"), std::string::npos) << refused.errors();
    }
    live::Child cli(args);
    const auto record = cli.line(400000);
    const int code = cli.wait();
    const std::string said = cli.errors();
    ASSERT_TRUE(record) << said;
    EXPECT_EQ(code, 0) << said;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(*record, m, std::regex("RECORD ([0-9a-f-]{36})"))) << *record;
    const std::string uuid = m[1];
    EXPECT_NE(said.find("RECORD " + uuid + " stored"), std::string::npos) << said;
    EXPECT_NE(said.find("线性化 第5点"), std::string::npos) << said;
    EXPECT_NE(said.find("校准完成：合格"), std::string::npos) << said;
    EXPECT_NE(said.find("标准器已排气"), std::string::npos) << said;
    // The certificate, named by the record.
    bool certificate = false;
    for (const auto& f : std::filesystem::recursive_directory_iterator(data))
        if (f.path().extension() == ".pdf" && f.path().filename().string().find(uuid.substr(0, 8)) != std::string::npos)
            certificate = std::filesystem::file_size(f.path()) > 1000;
    EXPECT_TRUE(certificate);

    if (tcp) {
        const Ran shown = cliRun({"records", "show", uuid});
        EXPECT_EQ(shown.code, 0) << shown.err;
        EXPECT_NE(shown.out.find("BP-E2E"), std::string::npos) << shown.out;
        EXPECT_NE(shown.out.find("C-2026-17"), std::string::npos) << shown.out;
    }

    // The reference was left vented.
    const std::string status = bench.process.ask("reference status", 5000);
    EXPECT_NE(status.find("output off, vent open"), std::string::npos) << status;
}

INSTANTIATE_TEST_SUITE_P(Lines, ProcedureEndToEnd, ::testing::Values("tcp", "serial"));

}  // namespace
