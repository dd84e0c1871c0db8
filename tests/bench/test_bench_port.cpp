// The in-process port: named endpoints, delivery on the test clock, and the
// station's transaction running against the bench.
#include <gtest/gtest.h>

#include "bench/bench_port.h"
#include "bench/in_process_bench.h"
#include "bench_test_util.h"
#include "link/tool_link.h"

namespace qm7rt::bench {
namespace {

using testutil::requestBytes;

// Each row reopens one name: a registered tool or silent port opens with no error, a name added as
// unopenable fails with the error it was added with, and a name never added fails with NotFound.
TEST(BenchPort, OpensOnlyWhatExists) {
    TestClock clock;
    Kw21Tool tool([&] { return clock.nowMs(); });
    BenchPort port(clock);
    port.addTool("ttyUSB0", tool);
    port.addSilent("ttyS0");
    port.addUnopenable("ttyS1", PortError::PermissionDenied);
    port.addUnopenable("ttyS2", PortError::Busy);

    struct Case {
        const char* name;
        bool opens;
        PortError error;
    };
    const Case cases[] = {
        {"ttyUSB0", true, PortError::None},
        {"ttyS0", true, PortError::None},
        {"ttyS1", false, PortError::PermissionDenied},
        {"ttyS2", false, PortError::Busy},
        {"ttyACM7", false, PortError::NotFound},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each row so that a row expecting None is not judged on the error left by
        // the row before it.
        port.clearError();
        port.setPortName(c.name);
        EXPECT_EQ(port.open(), c.opens);
        EXPECT_EQ(port.isOpen(), c.opens);
        EXPECT_EQ(port.lastError(), c.error);
        if (!c.opens) {
            EXPECT_FALSE(port.lastErrorText().empty());
        }
        // Closed after every row, opened or not, because open on a port that is already open is
        // refused, as a later test shows.
        port.close();
    }
}

TEST(BenchPort, RepliesBecomeReadableOnlyWhenTheirTimeHasCome) {
    InProcessBench b;
    ASSERT_TRUE(b.port.open());
    const uint64_t t0 = b.clock.nowMs();
    // The request is built for key index 2; the reply below is decoded with the reply key at that
    // same index.
    ASSERT_TRUE(b.port.write(requestBytes("VER", 2)));
    // The write hands its bytes over at once, with nothing left to send, but the reply is not
    // readable at the instant of the write.
    EXPECT_EQ(b.port.bytesToWrite(), 0u);
    EXPECT_EQ(b.port.bytesAvailable(), 0u);
    EXPECT_TRUE(b.port.readAll().empty());

    // Part of the reply after a few ms, all of it a little later.
    size_t seen = 0;
    Bytes all;
    // The clock moves 1 ms per step over 16 ms. Each read must return exactly what bytesAvailable
    // announced, and the first bytes may show up no sooner than 2 ms after t0.
    for (int ms = 1; ms <= 16; ++ms) {
        b.clock.advance(1);
        const size_t n = b.port.bytesAvailable();
        const Bytes got = b.port.readAll();
        EXPECT_EQ(got.size(), n);
        all.insert(all.end(), got.begin(), got.end());
        if (!got.empty() && seen == 0) {
            EXPECT_GE(b.clock.nowMs(), t0 + 2);
        }
        seen += got.size();
    }
    // The pieces gathered over all steps must add up to one whole reply frame and decode to the
    // version text.
    EXPECT_EQ(all.size(), replyFrameText("KW21V1.04").size());
    EXPECT_EQ(testutil::parseFrame(testutil::decodeLikeStation({all}, protocol::kReplyKeyTable[2])).payload,
              "KW21V1.04");
    // No chunk is still queued once 16 ms have passed, so the whole reply was delivered inside the
    // loop.
    EXPECT_EQ(b.port.pendingChunks(), 0u);
}

// A silent port takes the write and records it, yet nothing is readable even 5 s later.
TEST(BenchPort, SilentPortSwallowsEverything) {
    TestClock clock;
    BenchPort port(clock);
    port.addSilent("ttyS0");
    port.setPortName("ttyS0");
    ASSERT_TRUE(port.open());
    EXPECT_TRUE(port.write(requestBytes("VER", 0)));
    clock.advance(5000);
    EXPECT_EQ(port.bytesAvailable(), 0u);
    EXPECT_EQ(port.writes().size(), 1u);
}

TEST(BenchPort, VanishedDeviceFailsItsIoUntilItComesBack) {
    InProcessBench b;
    ASSERT_TRUE(b.port.open());
    b.port.write(requestBytes("VER", 2));
    // After vanish the port still reports open, but reads come back empty, writes fail with
    // NotFound, and a reopen after close fails the same way.
    b.port.vanish("bench0");
    b.clock.advance(50);
    EXPECT_TRUE(b.port.isOpen());
    EXPECT_EQ(b.port.bytesAvailable(), 0u);
    EXPECT_TRUE(b.port.readAll().empty());
    EXPECT_FALSE(b.port.write(requestBytes("VER", 2)));
    EXPECT_EQ(b.port.lastError(), PortError::NotFound);
    b.port.close();
    EXPECT_FALSE(b.port.open());
    EXPECT_EQ(b.port.lastError(), PortError::NotFound);

    // Plugged in again.
    b.port.addTool("bench0", b.tool);
    b.port.clearError();
    ASSERT_TRUE(b.port.open());
    b.port.write(requestBytes("VER", 2));
    b.clock.advance(20);
    EXPECT_GT(b.port.bytesAvailable(), 0u);
}

TEST(BenchPort, ClosingDropsWhatWasWaitingAndOpeningTwiceIsRefused) {
    InProcessBench b;
    ASSERT_TRUE(b.port.open());
    // A second open while open is refused and does not close the port.
    EXPECT_FALSE(b.port.open());
    EXPECT_TRUE(b.port.isOpen());
    b.port.write(requestBytes("VER", 2));
    b.clock.advance(20);
    // The reply is already due after 20 ms, but close drops it: the write after close fails, and
    // after reopening nothing is available.
    b.port.close();
    EXPECT_FALSE(b.port.write(requestBytes("VER", 2)));
    b.port.clearError();
    ASSERT_TRUE(b.port.open());
    EXPECT_EQ(b.port.bytesAvailable(), 0u);
}

// The station's own transaction against the bench.
struct LinkOnBench : ::testing::Test {
    InProcessBench b;
    // Declared after b, and members are built in declaration order, so the bench port and clock
    // exist before the link takes references to them.
    ToolLink link{b.port, b.clock};
    std::vector<std::string> status;
    void SetUp() override {
        // Every status message the link reports is kept, so a test can check that a clean run
        // reported none.
        link.setStatusSink([this](const std::string& s) { status.push_back(s); });
    }
};

TEST_F(LinkOnBench, EveryKeyIndexGetsTheVersionAndBoardBytes) {
    // Key indexes 0 to 3 must all reach the same version and board answers, and the loop must
    // raise no status message.
    for (int key = 0; key < 4; ++key) {
        SCOPED_TRACE(key);
        link.setKeyIndexSource([key] { return key; });
        EXPECT_EQ(link.Comm_Send("VER", 400), "KW21V1.04");
        EXPECT_EQ(link.PC_COMMAND("OWIR-8E-03", 500), "0 0 48 57");
    }
    EXPECT_TRUE(status.empty());
}

TEST_F(LinkOnBench, UnlockWriteAndReadBack) {
    // The power is cut and the clock moved 120 ms before the board commands. After one F0 write
    // the write to 08 is answered OK and reads back; after a different F0 write the same kind of
    // write is answered NAK.
    link.PC_COMMAND("POWER_OFF!", 800);
    b.clock.sleepMs(120);
    EXPECT_EQ(link.PC_COMMAND("OWIW-F0-3-5A-A5-1-FE", 400), "OK");
    EXPECT_EQ(link.PC_COMMAND("OWIW-08-0-3", 400), "OK");
    EXPECT_EQ(link.PC_COMMAND("OWIR-08-03", 500), "3 2 0 2");
    EXPECT_EQ(link.PC_COMMAND("OWIW-F0-3-5A-A5-2-FD", 400), "OK");
    EXPECT_EQ(link.PC_COMMAND("OWIW-08-0-4", 400), "NAK");
}

TEST_F(LinkOnBench, LineFaultsAsTheStationSeesThem) {
    link.setKeyIndexSource([] { return 0; });
    auto& f = b.tool.faults();
    // After a failure the next transaction is a version probe, which only the
    // version answer ends: each fault below meets a line in step again.
    auto inStep = [&] { EXPECT_EQ(link.Comm_Send("VER", 400), "KW21V1.04"); };

    // Each fault is armed for the number of answers given as the second argument. A chunked answer
    // still assembles to the version.
    f.arm(FaultKind::Chunked, 1);
    EXPECT_EQ(link.Comm_Send("VER", 400), "KW21V1.04");

    f.arm(FaultKind::NoAnswer, 1);
    // No answer ends in Err with the timeout status.
    EXPECT_EQ(link.Comm_Send("VER", 400), "Err");
    EXPECT_EQ(status.back(), kStatusTimeout);
    inStep();

    // A bad checksum also gives Err, but it raises no status message.
    f.arm(FaultKind::BadChecksum, 1);
    status.clear();
    EXPECT_EQ(link.Comm_Send("VER", 400), "Err");
    EXPECT_TRUE(status.empty());
    inStep();

    // Two malformed answers are still followed by the version, with the malformed status. Six end
    // in an empty result instead.
    f.arm(FaultKind::Malformed, 2);
    EXPECT_EQ(link.Comm_Send("VER", 400), "KW21V1.04");
    EXPECT_EQ(status.back(), kStatusMalformed);
    f.arm(FaultKind::Malformed, 6);
    EXPECT_EQ(link.Comm_Send("VER", 400), "");
    inStep();

    f.arm(FaultKind::TrailingBytes, 1);
    status.clear();
    EXPECT_EQ(link.Comm_Send("VER", 400), "Err");
    EXPECT_EQ(status.back(), kStatusTimeout);
    inStep();

    // The late answer is thrown away by the probe ahead of the next command.
    f.arm(FaultKind::LateAnswer, 1);
    // The answer is delayed 600 ms, past the 400 ms wait. The tool's log must show the probe VER
    // directly before AVS_MA0, proving the stray answer was taken by the probe and not by AVS_MA0.
    f.setLateDelayMs(600);
    EXPECT_EQ(link.Comm_Send("VER", 400), "Err");
    b.clock.sleepMs(300);
    EXPECT_EQ(link.Comm_Send("AVS_MA0", 400), "OK");
    EXPECT_EQ(b.tool.commandLog().back(), "AVS_MA0");
    EXPECT_EQ(b.tool.commandLog()[b.tool.commandLog().size() - 2], "VER");

    // A silent board fails only the first board read; the next read answers.
    f.arm(FaultKind::BoardSilent, 1);
    EXPECT_EQ(link.PC_COMMAND("OWIR-00-03", 500), "Err");
    EXPECT_EQ(link.PC_COMMAND("OWIR-00-03", 500), "0 0 0 0");
}

TEST_F(LinkOnBench, ChunkedResetIsReadAsTheReplyItIs) {
    // Key index 0 = send offset 2: the "}" of "OK" comes as byte 114, after a stall.
    link.setKeyIndexSource([] { return 0; });
    // The observer records every transaction. The last one must have at least two pieces, the
    // final piece being the single byte the comment above names.
    std::vector<Transaction> trace;
    link.addObserver([&](const Transaction& t) { trace.push_back(t); });
    b.tool.faults().arm(FaultKind::ChunkedReset, 1);
    EXPECT_EQ(link.Comm_Send("AVS_MA0", 400), "OK");
    EXPECT_EQ(b.tool.faults().fired(FaultKind::ChunkedReset), 1);
    ASSERT_GE(trace.back().pieces.size(), 2u);
    EXPECT_EQ(trace.back().pieces.back().bytes, Bytes{114});
    EXPECT_TRUE(status.empty());
}

TEST_F(LinkOnBench, PowerCycleSilenceIsOverAfterTheStationsSettleTime) {
    link.setKeyIndexSource([] { return 1; });
    // Reading right after POWER_OFF! gives Err. After a second POWER_OFF! and the settle sleep,
    // the same read answers.
    link.PC_COMMAND("POWER_OFF!", 800);
    EXPECT_EQ(link.PC_COMMAND("OWIR-00-03", 500), "Err");
    link.PC_COMMAND("POWER_OFF!", 800);
    b.clock.sleepMs(110);  // the shortest settle the station uses
    EXPECT_EQ(link.PC_COMMAND("OWIR-00-03", 500), "0 0 0 0");
}

}  // namespace
}  // namespace qm7rt::bench
