// The station's trace against the in-process bench: what a time-out, an
// answer in pieces, a resend, a probe and a late answer thrown away look like
// in it; and a trace file the disk cannot take.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/station_on_bench.h"
#include "common/temp_dir.h"
#include "os/system.h"
#include "trace/trace.h"

namespace qm7rt::testing {
namespace {

using bench::FaultKind;
using trace::Entry;
using trace::EventKind;

class StationTrace : public ::testing::Test {
protected:
    StationTrace() {
        s.station.trace.setWallClock([] { return int64_t{1796958301000}; });
        s.bench.clock.advance(500);  // the board has booted
    }
    // The transactions recorded since `from`.
    std::vector<std::shared_ptr<const Entry>> transactionsFrom(uint64_t seq) const {
        std::vector<std::shared_ptr<const Entry>> out;
        for (const auto& e : s.station.trace.entries())
            if (e->seq > seq && e->kind == EventKind::Transaction) out.push_back(e);
        return out;
    }
    std::string send(const std::string& command, int timeoutMs = 400) {
        std::string answer;
        s.station.userEvent([&] { answer = s.station.link.PC_COMMAND(command, timeoutMs); });
        return answer;
    }
    StationOnBench s{1, {bench::InProcessBench::kPortName}};
};

TEST_F(StationTrace, ATimeOutThenAProbeThatThrowsItsLateAnswerAway) {
    // The answer starts about 10 ms after the station gave up on it (16 + 401
    // ms after the request): the request's bytes, 8 ms processing, 415 ms late.
    s.bench.tool.setLatency(8);
    s.bench.tool.faults().setLateDelayMs(415);
    s.bench.tool.faults().arm(FaultKind::LateAnswer, 1);
    const uint64_t before = s.station.trace.recorded();
    EXPECT_EQ(send("OWIR-61-03"), "Err");
    EXPECT_NE(send("OWIR-61-03"), "Err");

    const auto tx = transactionsFrom(before);
    ASSERT_EQ(tx.size(), 3u);
    const Entry& late = *tx[0];
    EXPECT_EQ(trace::statusCode(late), "timeout");
    EXPECT_TRUE(late.tx.pieces.empty());
    EXPECT_EQ(late.tx.requests.size(), 1u);
    EXPECT_EQ(late.tx.endMs - late.tx.startMs, 16u + 401u);
    ASSERT_TRUE(late.board);
    EXPECT_EQ(late.board->address, 97);
    EXPECT_FALSE(late.board->write);
    EXPECT_TRUE(late.board->bytes.empty());
    // Stamped when it ended, dated back to its start.
    EXPECT_EQ(late.wallMs, 1796958301000 - static_cast<int64_t>(late.tx.endMs - late.tx.startMs));

    // The link asked the version first; the late answer came while it waited and was thrown away.
    const Entry& probe = *tx[1];
    EXPECT_EQ(probe.tx.command, "VER");
    EXPECT_TRUE(probe.tx.probe);
    EXPECT_TRUE(probe.tx.resync);
    EXPECT_EQ(trace::statusCode(probe), "ok");
    EXPECT_EQ(probe.tx.answer, "KW21V1.04");
    ASSERT_EQ(probe.tx.discarded.size(), 1u);

    const Entry& next = *tx[2];
    EXPECT_EQ(trace::statusCode(next), "ok");
    EXPECT_FALSE(next.tx.probe);
    EXPECT_TRUE(next.tx.discarded.empty());
    // The same read of the same value: what was thrown away is this answer's frame.
    const std::string& thrown = probe.tx.discarded[0];
    ASSERT_GE(thrown.size(), 4u);
    EXPECT_EQ(thrown.substr(1, thrown.size() - 4), next.tx.answer);
    ASSERT_TRUE(next.board);
    EXPECT_EQ(next.board->bytes.size(), 4u);

    const std::string line = trace::jsonLine(probe);
    EXPECT_NE(line.find("\"status\":\"ok\""), std::string::npos);
    EXPECT_NE(line.find(",\"resync\":true,\"probe\":true,\"discarded\":[\"{" + next.tx.answer), std::string::npos)
        << line;
    EXPECT_EQ(trace::jsonLine(next).find("resync"), std::string::npos);
}

// --trace on a disk that fills up: the message panel says so once, and the
// station goes on working and keeping the trace for its page.
TEST_F(StationTrace, ATraceFileTheDiskCannotTakeIsSaidOnce) {
    TempDir dir;
    const std::string path = (dir.path() / "trace.jsonl").string();
    ASSERT_TRUE(s.station.trace.writeTo(path));
    std::vector<std::string> messages;
    s.station.form.StatusBar1.onView([&] { messages.push_back(s.station.form.status()); });
    struct Room {
        ~Room() { os::simulateFullDisk(std::nullopt); }
    } room;
    os::simulateFullDisk(50);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(send("VER"), "KW21V1.04");
    const std::string said = std::string(kStatusTraceFileStopped) + path + "（" + std::strerror(ENOSPC) + "）" +
                             kStatusTraceFileStoppedTail;
    EXPECT_EQ(std::count(messages.begin(), messages.end(), said), 1);
    EXPECT_EQ(s.station.form.status(), said);
    EXPECT_EQ(s.station.trace.entries().back()->tx.answer, "KW21V1.04");
}

TEST_F(StationTrace, AnAnswerInPiecesAndAResend) {
    const uint64_t before = s.station.trace.recorded();
    s.bench.tool.faults().arm(FaultKind::Chunked, 1);
    EXPECT_EQ(send("VER"), "KW21V1.04");
    s.bench.tool.faults().arm(FaultKind::Malformed, 1);
    EXPECT_EQ(send("OWIW-F0-3-5A-A5-04-FB"), "OK");

    const auto tx = transactionsFrom(before);
    ASSERT_EQ(tx.size(), 2u);
    const Entry& pieces = *tx[0];
    EXPECT_EQ(trace::statusCode(pieces), "ok");
    // The reply stalled twice on its way: at least three reads brought it.
    EXPECT_GE(pieces.tx.pieces.size(), 3u);
    Bytes joined;
    for (const auto& p : pieces.tx.pieces) {
        EXPECT_FALSE(p.bytes.empty());
        joined.insert(joined.end(), p.bytes.begin(), p.bytes.end());
    }
    EXPECT_EQ(joined, pieces.tx.received);
    EXPECT_EQ(joined.size(), std::string("{KW21V1.04xx}").size());
    EXPECT_FALSE(pieces.board);

    const Entry& resent = *tx[1];
    EXPECT_EQ(trace::statusCode(resent), "ok");
    ASSERT_EQ(resent.tx.requests.size(), 2u);
    EXPECT_LT(resent.tx.writtenMs[0], resent.tx.writtenMs[1]);
    // Pieces of both replies, each with the request it answered.
    EXPECT_EQ(resent.tx.pieces.front().attempt, 0);
    EXPECT_EQ(resent.tx.pieces.back().attempt, 1);
    ASSERT_TRUE(resent.board);
    EXPECT_TRUE(resent.board->write);
    EXPECT_EQ(resent.board->address, 0xF0);
    EXPECT_EQ(resent.board->bytes, (std::vector<int>{0x5A, 0xA5, 0x04, 0xFB}));
    EXPECT_NE(trace::jsonLine(resent).find("\"resends\":1,"), std::string::npos);
}

TEST_F(StationTrace, TheStationsOwnOperationsAreTracedWithThePortsEvents) {
    s.station.userEvent([&] { s.f().Command_LJ_EVM.click(); });
    ASSERT_EQ(s.f().caption(), "QM-7RT校准软件V1.1/已建立连接!");
    const auto& entries = s.station.trace.entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_EQ(entries.front()->kind, EventKind::PortOpen);
    EXPECT_TRUE(entries.front()->ok);
    EXPECT_EQ(entries.front()->port, bench::InProcessBench::kPortName);
    size_t transactions = 0;
    for (const auto& e : entries) transactions += e->kind == EventKind::Transaction;
    EXPECT_EQ(transactions, s.sent.size());
}

}  // namespace
}  // namespace qm7rt::testing
