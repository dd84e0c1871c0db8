// The tool through raw bytes: request recognition, reply frames and timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "bench/kw21_tool.h"
#include "bench_test_util.h"

namespace qm7rt::bench {
namespace {

using testutil::bytesOf;
using testutil::decodeLikeStation;
using testutil::parseFrame;
using testutil::requestBytes;
using testutil::ToolBench;

// VER is sent at each index of the reply key table, and the reply must be scrambled with that
// table's entry for the same index.
TEST(ToolFrames, EverySendOffsetIsAnsweredWithItsReplyOffsetAndAGoodChecksum) {
    for (unsigned offset = 0; offset < protocol::kReplyKeyTable.size(); ++offset) {
        SCOPED_TRACE(offset);
        ToolBench b;
        const auto chunks = b.send("VER", offset);
        ASSERT_FALSE(chunks.empty());
        const unsigned replyOffset = protocol::kReplyKeyTable[offset];
        // The first reply byte is the scrambled "{".
        EXPECT_EQ(chunks.front().bytes.front(), 123u - replyOffset);

        // Unscramble with the table's offset only, ignoring the first-byte rule.
        std::string text;
        unsigned j = 0;
        for (const auto& c : chunks)
            for (uint8_t byte : c.bytes) text += static_cast<char>(byte + replyOffset + j++);
        unsigned x = 0;
        // The checksum is the XOR of "{" and every payload character, written as two hex digits
        // just before the closing "}".
        for (char ch : std::string("{KW21V1.04")) x ^= static_cast<unsigned char>(ch);
        EXPECT_EQ(text, "{KW21V1.04" + testutil::hex2(x) + "}");
    }
}

TEST(ToolFrames, ChecksumHasALeadingZeroBelowSixteen) {
    // "{" is 0x7B on its own; XOR with 0x70 gives 0x0B, which must keep its leading zero, and an
    // empty payload frames as "{7B}".
    EXPECT_EQ(xorChecksum("{"), "7B");
    EXPECT_EQ(xorChecksum(std::string("{") + static_cast<char>(0x70)), "0B");
    EXPECT_EQ(replyFrameText(""), "{7B}");
}

TEST(ToolFrames, RequestsTheToolDoesNotRecogniseGetNoAnswerAtAll) {
    struct Case {
        const char* what;
        Bytes bytes;
    };
    // Both copies are a valid VER request at offset 2: noEnd loses its last byte, and wrongEnd has
    // its last byte raised by one.
    Bytes noEnd = requestBytes("VER", 2);
    noEnd.pop_back();
    Bytes wrongEnd = requestBytes("VER", 2);
    wrongEnd.back() = static_cast<uint8_t>(wrongEnd.back() + 1);
    // None of these yields a reply or a log entry, whether the first byte is unknown, the final
    // code 1 is missing, or it is wrong.
    const Case cases[] = {
        {"offset 9 (first byte 134)", requestBytes("VER", 9)},
        {"first byte 124", {124, 'V' + 0, 'E' + 1, 'R' + 2, 1 + 3}},
        {"first byte 0", {0, 1, 2, 3}},
        {"no character of code 1", noEnd},
        {"last character not code 1", wrongEnd},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ToolBench b;
        EXPECT_TRUE(b.tool.receive(c.bytes, b.now).empty());
        EXPECT_TRUE(b.tool.commandLog().empty());
        // After a pause the tool listens again.
        b.now += 50;
        EXPECT_EQ(b.ask("VER"), "KW21V1.04");
    }
}

TEST(ToolFrames, RequestSplitAnywhereIsJoinedAndTwoRequestsInOneWriteGetTwoAnswers) {
    ToolBench b;
    const Bytes req = requestBytes("OWIRA=142N=3", 5);
    std::vector<Chunk> replies;
    // Fed one byte per call, the request gets no reply until its last byte arrives, and then a
    // whole frame.
    for (size_t i = 0; i < req.size(); ++i) {
        auto r = b.tool.receive(Bytes{req[i]}, b.now);
        if (i + 1 < req.size()) {
            EXPECT_TRUE(r.empty());
        }
        replies.insert(replies.end(), r.begin(), r.end());
    }
    // The reply is decoded with key-table entry 5 because the request went out at offset 5; the
    // payload is four decimal byte values.
    auto f = parseFrame(decodeLikeStation(bytesOf(replies), protocol::kReplyKeyTable[5]));
    EXPECT_TRUE(f.checksumOk);
    EXPECT_EQ(f.payload, "0 0 48 57");

    b.now += 50;
    Bytes two = requestBytes("VER", 0);
    const Bytes second = requestBytes("AVS_MA0", 7);
    two.insert(two.end(), second.begin(), second.end());
    const auto chunks = b.tool.receive(two, b.now);
    // Three entries, because the split request from the first half is still in the log ahead of
    // VER and AVS_MA0.
    ASSERT_EQ(b.tool.commandLog().size(), 3u);
    EXPECT_EQ(b.tool.commandLog()[1], "VER");
    EXPECT_EQ(b.tool.commandLog()[2], "AVS_MA0");
    // Both replies, one after the other on the line.
    size_t total = 0;
    for (const auto& c : chunks) total += c.bytes.size();
    // Each reply is counted at its full framed length, so neither reply is dropped or shortened
    // when two requests share one write.
    EXPECT_EQ(total, replyFrameText("KW21V1.04").size() + replyFrameText("OK").size());
    for (size_t i = 1; i < chunks.size(); ++i) EXPECT_LE(chunks[i - 1].atMs, chunks[i].atMs);
}

TEST(ToolFrames, ReplyBytesComeOneByOneAtLineSpeedAfterTheProcessingTime) {
    for (double latency : {0.0, 5.0, 20.0, 40.0}) {
        SCOPED_TRACE(latency);
        ToolBench b;
        b.tool.setLatency(latency);
        const uint64_t sent = b.now;
        const auto chunks = b.send("VER", 2);
        const size_t requestLen = requestBytes("VER", 2).size();
        const size_t replyLen = replyFrameText("KW21V1.04").size();
        ASSERT_EQ(chunks.size(), replyLen);
        // 10 bits a byte at 38400 baud, both ways, plus the tool's processing time.
        for (size_t j = 0; j < replyLen; ++j) {
            EXPECT_EQ(chunks[j].bytes.size(), 1u);
            // Reply byte j lands after the whole request, then j + 1 byte times, then the latency;
            // for example, j = 0 arrives one byte time after the request's end plus the latency.
            EXPECT_NEAR(chunks[j].atMs, sent + (requestLen + j + 1) * kByteTimeMs + latency, 1e-9);
        }
    }
}

TEST(ToolFrames, TheToolTakesLongerForTheBoardAndJittersRepeatably) {
    // The first reply byte, counted from the request's last byte.
    auto delays = [](const char* command) {
        ToolBench b;
        std::vector<double> d;
        for (int i = 0; i < 50; ++i) {
            const uint64_t sent = b.now;
            const auto chunks = b.send(command, 2);
            // Removes the request's own line time and the first reply byte's transfer time,
            // leaving only the tool's processing delay.
            d.push_back(chunks.front().atMs - kByteTimeMs - sent - requestBytes(command, 2).size() * kByteTimeMs);
        }
        return d;
    };
    struct Case {
        const char* command;
        double ms;
    };
    const Case cases[] = {{"VER", kToolCommandMs}, {"A_ADP", kToolCommandMs}, {"OWIRA=142N=3", kBoardReadMs},
                          {"OWIWA=240N=3D=90E=165F=2G=253", kBoardWriteMs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const auto d = delays(c.command);
        // Running the same 50 requests on a new bench gives the same delays, so the jitter is
        // repeatable rather than random per run.
        EXPECT_EQ(d, delays(c.command));  // the same every run
        const auto [lo, hi] = std::minmax_element(d.begin(), d.end());
        EXPECT_GE(*lo, c.ms - 1e-9);
        // Each delay stays within the command's base time plus the default jitter, and the spread
        // shows the jitter is really applied.
        EXPECT_LE(*hi, c.ms + kDefaultJitterMs);
        EXPECT_GT(*hi - *lo, kDefaultJitterMs / 2);  // it does jitter
    }
    ToolBench b;
    EXPECT_EQ(b.tool.latencyText(), "default (3 ms tool, 8 ms board read, 20 ms board write, jitter 4 ms)");
    // With an explicit latency and jitter, the text shows only those two values instead of the
    // per-kind defaults.
    b.tool.setLatency(20, 3);
    EXPECT_EQ(b.tool.latencyText(), "20 ms, jitter 3 ms");
}

TEST(ToolFrames, CommandLogKeepsTheUnscrambledTextsInOrderUntilCleared) {
    ToolBench b;
    b.ask("VER", 0);
    b.ask("OWIRA=0N=3", 7);
    b.ask("nonsense", 3);
    // "nonsense" is logged because it arrived as a well-framed request, even though the tool has
    // no command by that name.
    EXPECT_EQ(b.tool.commandLog(), (std::vector<std::string>{"VER", "OWIRA=0N=3", "nonsense"}));
    b.tool.clearCommandLog();
    EXPECT_TRUE(b.tool.commandLog().empty());
    b.ask("AVS_MA0");
    EXPECT_EQ(b.tool.commandLog(), (std::vector<std::string>{"AVS_MA0"}));
}

}  // namespace
}  // namespace qm7rt::bench
