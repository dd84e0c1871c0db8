// Faults the tool can be told to commit.
#include <gtest/gtest.h>

#include <algorithm>

#include "bench/kw21_tool.h"
#include "bench_test_util.h"

namespace qm7rt::bench {
namespace {

using testutil::bytesOf;
using testutil::decodeLikeStation;
using testutil::parseFrame;
using testutil::ToolBench;

constexpr unsigned kOffset = 2;  // send offset used below; reply table gives 6
// The table's reply offset for send offset 2, which the station decodes these replies with.
const unsigned kReplyOffset = protocol::kReplyKeyTable[kOffset];

// Decodes chunks as the station would and parses the frame; this holds only for requests sent with
// kOffset, since the reply offset is fixed to it.
testutil::Frame frameOf(const std::vector<Chunk>& chunks) {
    return parseFrame(decodeLikeStation(bytesOf(chunks), kReplyOffset));
}

TEST(Faults, NamesRoundTrip) {
    // Every kind's name maps back to that kind; the lookup ignores case, as "CHUNKED" shows, and
    // an unknown name gives nullopt.
    for (size_t i = 0; i < kFaultKindCount; ++i) {
        const auto kind = static_cast<FaultKind>(i);
        EXPECT_EQ(faultKindFromName(faultKindName(kind)), kind);
    }
    EXPECT_EQ(faultKindFromName("late"), FaultKind::LateAnswer);
    EXPECT_EQ(faultKindFromName("CHUNKED"), FaultKind::Chunked);
    EXPECT_EQ(faultKindFromName("nonsense"), std::nullopt);
}

TEST(Faults, NoAnswerLosesTheRequest) {
    ToolBench b;
    b.tool.faults().arm(FaultKind::NoAnswer, 1);
    // The lost request still reaches the command log but is not carried out: the board stays
    // locked and no bytes come back.
    b.ask("OWIWA=240N=3D=90E=165F=1G=254");  // unlock, lost
    EXPECT_TRUE(b.last.empty());
    EXPECT_TRUE(b.tool.board().locked());
    EXPECT_EQ(b.tool.commandLog().size(), 1u);  // it was on the line all the same
    // The one armed shot is spent, so the next request is answered normally.
    EXPECT_EQ(b.ask("VER"), "KW21V1.04");
    EXPECT_EQ(b.tool.faults().fired(FaultKind::NoAnswer), 1);
}

TEST(Faults, BadChecksumKeepsTheFrameButNotItsSum) {
    ToolBench b;
    b.tool.faults().arm(FaultKind::BadChecksum, 1);
    // The frame keeps both braces and its payload; only the checksum fails.
    const auto f = frameOf(b.send("VER", kOffset));
    EXPECT_TRUE(f.startsWithBrace);
    EXPECT_TRUE(f.endsWithBrace);
    EXPECT_FALSE(f.checksumOk);
    EXPECT_EQ(f.payload, "KW21V1.04");
    EXPECT_EQ(b.ask("VER"), "KW21V1.04");
}

TEST(Faults, MalformedFrameHasARightSumButNoOpeningBrace) {
    // Checked at every send offset from 0 to 8, since the reply key depends on it.
    for (unsigned offset = 0; offset < 9; ++offset) {
        SCOPED_TRACE(offset);
        ToolBench b;
        b.tool.faults().arm(FaultKind::Malformed, 1);
        const auto chunks = b.send("VER", offset);
        ASSERT_FALSE(chunks.empty());
        // The station keeps the table's offset for it, and the sum checks out.
        EXPECT_FALSE(chunks.front().bytes.front() >= 114 && chunks.front().bytes.front() <= 123);
        const auto f = parseFrame(decodeLikeStation(bytesOf(chunks), protocol::kReplyKeyTable[offset]));
        EXPECT_FALSE(f.startsWithBrace);
        EXPECT_TRUE(f.endsWithBrace);
        EXPECT_TRUE(f.checksumOk);
        EXPECT_EQ(f.payload, "KW21V1.04");
    }
}

TEST(Faults, ChunkedReplyStallsOnTheWayAndStillJoins) {
    const char* commands[] = {"VER", "OWIRA=142N=3", "A_ADP", "AVS_MA0", "OWIRA=0N=0"};
    for (const char* cmd : commands) {
        for (unsigned offset = 0; offset < 9; ++offset) {
            SCOPED_TRACE(testing::Message() << cmd << " offset " << offset);
            ToolBench b;
            // The unfaulted reply to the same command and offset is the payload the joined pieces
            // must match.
            const std::string plain = b.ask(cmd, offset);
            b.tool.faults().arm(FaultKind::Chunked, 1);
            const auto pieces = testutil::piecesOf(b.send(cmd, offset), 10.0);
            // Two stalls, long enough that the station reads the pieces apart.
            ASSERT_EQ(pieces.size(), 3u);
            // Decoded together with the table's offset, the pieces must rebuild the exact
            // unfaulted reply.
            const auto f = parseFrame(decodeLikeStation(bytesOf(pieces), protocol::kReplyKeyTable[offset]));
            EXPECT_TRUE(f.startsWithBrace && f.endsWithBrace && f.checksumOk);
            EXPECT_EQ(f.payload, plain);
        }
    }
}

TEST(Faults, ChunkedResetStallsRightBeforeAByteThatCouldStartAReply) {
    // "OK" with send offset 2: the final "}" goes out as 125 - (6 + 5) = 114.
    ToolBench b;
    b.tool.faults().arm(FaultKind::ChunkedReset, 1);
    // AVS_MA0 answers "OK"; the stall falls right before its final brace, which at send offset 2
    // is the byte 114.
    const auto pieces = testutil::piecesOf(b.send("AVS_MA0", kOffset), 10.0);
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces.back().bytes, Bytes{114});
    EXPECT_EQ(b.tool.faults().fired(FaultKind::ChunkedReset), 1);
    // Inside a reply such a piece keeps the running offset: a good frame.
    EXPECT_EQ(parseFrame(decodeLikeStation(bytesOf(pieces), kReplyOffset)).payload, "OK");
    // Taken for a new "{", it would have broken the frame.
    std::string misread;
    // Decoding each piece on its own restarts the offset for every piece, as if each began a
    // reply, so the lone last byte no longer decodes as the closing brace.
    for (const auto& p : pieces) misread += decodeLikeStation({p.bytes}, kReplyOffset);
    EXPECT_NE(misread.back(), '}');
}

TEST(Faults, TrailingBytesFollowTheFinalBraceInTheSameChunk) {
    ToolBench b;
    b.tool.faults().arm(FaultKind::TrailingBytes, 1);
    const auto chunks = b.send("VER", kOffset);
    ASSERT_FALSE(chunks.empty());
    const Bytes& last = chunks.back().bytes;
    ASSERT_GE(last.size(), 3u);
    // CR and LF follow the brace inside the last chunk, so the decoded text has '}' followed by
    // two more characters.
    EXPECT_EQ(last[last.size() - 2], 0x0D);
    EXPECT_EQ(last[last.size() - 1], 0x0A);
    const std::string text = decodeLikeStation(bytesOf(chunks), kReplyOffset);
    EXPECT_EQ(text[text.size() - 3], '}');
    EXPECT_NE(text.back(), '}');
    // Cutting those two characters off leaves a good frame.
    EXPECT_EQ(parseFrame(text.substr(0, text.size() - 2)).payload, "KW21V1.04");
}

TEST(Faults, LateAnswerArrivesAfterTheDelay) {
    ToolBench b;
    const uint64_t sent = b.now;
    b.tool.faults().arm(FaultKind::LateAnswer, 1);
    auto chunks = b.send("VER", kOffset);
    ASSERT_FALSE(chunks.empty());
    // By default the reply is held back 1000 ms after the send and then goes out in under 20 ms.
    EXPECT_GE(chunks.front().atMs, sent + 1000);
    EXPECT_LT(chunks.back().atMs, sent + 1020);
    EXPECT_EQ(frameOf(chunks).payload, "KW21V1.04");

    // setLateDelayMs changes the hold-back, here to 300 ms.
    b.tool.faults().setLateDelayMs(300);
    b.tool.faults().arm(FaultKind::LateAnswer, 1);
    const uint64_t sent2 = b.now;
    chunks = b.send("VER", kOffset);
    EXPECT_GE(chunks.front().atMs, sent2 + 300);
    EXPECT_LT(chunks.front().atMs, sent2 + 320);
}

// The tool answers one request after the other: an answer that comes late
// holds up the answers to the requests sent after it, never overtaken.
TEST(Faults, ALateAnswerHoldsUpTheAnswersAfterIt) {
    ToolBench b;
    b.tool.faults().setLateDelayMs(345);
    b.tool.faults().arm(FaultKind::LateAnswer, 1);
    // receive() is called directly with explicit times so the second request can arrive at +320
    // ms, while the first reply is still held until +345 ms.
    const std::vector<Chunk> late = b.tool.receive(testutil::requestBytes("A_ADL", kOffset), static_cast<double>(b.now));
    const std::vector<Chunk> next =
        b.tool.receive(testutil::requestBytes("VER", kOffset), static_cast<double>(b.now + 320));
    ASSERT_FALSE(late.empty());
    ASSERT_FALSE(next.empty());
    EXPECT_GE(late.front().atMs, static_cast<double>(b.now + 345));
    // The second reply starts only after the last chunk of the late one, though its request came
    // before the late reply went out.
    EXPECT_GT(next.front().atMs, late.back().atMs);
    EXPECT_EQ(frameOf(next).payload, "KW21V1.04");
}

TEST(Faults, BoardSilentHitsOnlyBoardAccess) {
    ToolBench b;
    // Two shots: VER and A_ADP do not use them, and the board read and write that follow do.
    b.tool.faults().arm(FaultKind::BoardSilent, 2);
    EXPECT_EQ(b.ask("VER"), "KW21V1.04");
    EXPECT_EQ(b.ask("A_ADP"), "3.9995");
    EXPECT_EQ(b.ask("OWIRA=0N=3"), "Err");
    EXPECT_EQ(b.ask("OWIWA=240N=3D=90E=165F=1G=254"), "Err");
    // The refused unlock left the board locked.
    EXPECT_TRUE(b.tool.board().locked());
    EXPECT_EQ(b.ask("OWIRA=142N=3"), "0 0 48 57");
    EXPECT_EQ(b.tool.faults().fired(FaultKind::BoardSilent), 2);
}

TEST(Faults, BoardLockedRefusesParameterWritesButTakesCommands) {
    ToolBench b;
    b.tool.faults().arm(FaultKind::BoardLocked, 1);
    // A command-block write is not a parameter write: the unlock is taken and the fault stays
    // armed.
    EXPECT_EQ(b.ask("OWIWA=240N=3D=90E=165F=1G=254"), "OK");  // unlock still taken
    EXPECT_FALSE(b.tool.board().locked());
    EXPECT_EQ(b.ask("OWIWA=8N=0D=3"), "NAK");
    EXPECT_EQ(b.tool.board().u8(8), 7);
    // The single shot went on the first parameter write, so the repeat is stored.
    EXPECT_EQ(b.ask("OWIWA=8N=0D=3"), "OK");
    EXPECT_EQ(b.tool.board().u8(8), 3);
}

TEST(Faults, WriteLostAnswersOkButTheBoardKeepsNothing) {
    ToolBench b;
    b.tool.faults().arm(FaultKind::WriteLost, 1);
    EXPECT_EQ(b.ask("OWIWA=8N=0D=3"), "NAK");  // locked: refused as ever, the fault still armed
    EXPECT_EQ(b.ask("OWIWA=240N=3D=90E=165F=1G=254"), "OK");  // the unlock is taken
    EXPECT_FALSE(b.tool.board().locked());
    EXPECT_EQ(b.ask("OWIWA=8N=0D=3"), "OK");
    // The write answered OK but stored nothing; with the shot spent the repeat is stored.
    EXPECT_EQ(b.tool.board().u8(8), 7);
    EXPECT_EQ(b.ask("OWIWA=8N=0D=3"), "OK");
    EXPECT_EQ(b.tool.board().u8(8), 3);
}

TEST(Faults, ArmedCountsRunOutAndClearStopsEverything) {
    ToolBench b;
    auto& f = b.tool.faults();
    f.arm(FaultKind::BadChecksum, 2);
    // "<bad frame>" is what ask returns when the reply fails the frame check; each ask uses one of
    // the two armed shots.
    EXPECT_EQ(b.ask("VER"), "<bad frame>");
    EXPECT_EQ(f.armed(FaultKind::BadChecksum), 1);
    EXPECT_EQ(b.ask("VER"), "<bad frame>");
    EXPECT_EQ(b.ask("VER"), "KW21V1.04");

    f.arm(FaultKind::NoAnswer, 5);
    // A rate of 1.0 with seed 7 would hit every request; clear() removes it together with the
    // armed counts and resets the fired counters.
    f.setRate(FaultKind::Malformed, 1.0, 7);
    EXPECT_TRUE(f.any());
    f.clear();
    EXPECT_FALSE(f.any());
    EXPECT_EQ(f.fired(FaultKind::BadChecksum), 0);
    EXPECT_EQ(b.ask("VER"), "KW21V1.04");
}

TEST(Faults, RatesAreRepeatableWithTheSameSeed) {
    auto pattern = [](uint32_t seed) {
        ToolBench b;
        b.tool.faults().setRate(FaultKind::NoAnswer, 0.3, seed);
        std::string p;
        // "<silence>" marks a request that got no reply.
        for (int i = 0; i < 200; ++i) p += b.ask("VER") == "<silence>" ? 'x' : '.';
        return p;
    };
    const std::string a = pattern(42);
    // The same seed gives the same pattern of hits and a different seed a different one.
    EXPECT_EQ(a, pattern(42));
    EXPECT_NE(a, pattern(43));
    const auto hits = std::count(a.begin(), a.end(), 'x');
    // At rate 0.3 over 200 requests about 60 hits are expected; the bounds leave room for chance.
    EXPECT_GT(hits, 30);
    EXPECT_LT(hits, 90);
}

}  // namespace
}  // namespace qm7rt::bench
