#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "link/tool_link.h"
#include "scripted_port.h"

namespace qm7rt {
namespace {

using testing::frameText;
using testing::replyOffsetFor;
using testing::scrambleReply;
using testing::ScriptedPort;
using testing::unscrambleRequest;

TEST(WireForm, DashedCommandsBecomeLetteredDecimalFields) {
    struct Case { const char* dashed; const char* wire; };
    const Case cases[] = {
        {"OWIR-00-03", "OWIRA=0N=3"},
        {"OWIR-90-03", "OWIRA=144N=3"},
        {"OWIW-0C-1-12-34", "OWIWA=12N=1D=18E=52"},
        {"OWIW-0c-1-ff-0", "OWIWA=12N=1D=255E=0"},          // lower case, zero byte
        {"X-1-2-3-4-5-6-7-8", "XA=1N=2D=3E=4F=5G=6"},       // parts after the sixth dropped
        {"X--3", "XA=0N=3"},                                 // empty part reads 0
        {"X-zz-0012", "XA=0N=18"},                           // no digit reads 0; leading zeros vanish
        {"X-FFFF-8000-7FFF", "XA=-1N=-32768D=32767"},        // four digits are 16-bit
        {"X-10000-FFFFFFFF", "XA=65536N=-1"},                // longer values are 32-bit
        {"X-1g2", "XA=1"},                                   // reading stops at a non-digit
        {"POWER_OFF!", "POWER_OFF!"},
        {"AVS_MA0", "AVS_MA0"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolLink::wireForm(c.dashed), c.wire) << c.dashed;
}

TEST(Parity, XorOfFrameWithoutChecksumAndEnd) {
    struct Case { std::string text; std::string sum; };
    const Case cases[] = {
        {"{OK7F}", "7F"},         // "{" ^ "O" ^ "K"
        {"{\x01xx}", "7A"},       // a small value keeps its leading zero digit
        {"{{xx}", "00"},
        {"{7B}", "7B"},           // below five characters only the first counts
        {"{}", "7B"},
        {"A", "41"},
        {"", "00"},
    };
    for (const auto& c : cases) EXPECT_EQ(ToolLink::PARITY_XORB(c.text), c.sum) << c.text;
}

TEST(Scramble, EachByteAddsItsPositionAndTheSendOffset) {
    const Bytes b = ToolLink::scramble("VER", 7);
    ASSERT_EQ(b, (Bytes{125 + 7, 'V' + 1 + 7, 'E' + 2 + 7, 'R' + 3 + 7, 1 + 4 + 7}));
    EXPECT_EQ(unscrambleRequest(b), std::string("}VER\x01"));
}

TEST(Scramble, RefusesWhatCannotBeFramed) {
    EXPECT_TRUE(ToolLink::scramble("caf\xC3\xA9", 0).empty());          // not ASCII
    EXPECT_TRUE(ToolLink::scramble(std::string(140, 'z'), 0).empty());   // 'z' + 134 > 255
    // The closing character's byte is its position + 1, so 255 characters is the most that fits.
    EXPECT_FALSE(ToolLink::scramble(std::string(253, '\0'), 0).empty());
    EXPECT_TRUE(ToolLink::scramble(std::string(254, '\0'), 0).empty());
}

// A link over a scripted far side on the test clock.
struct LinkFixture : ::testing::Test {
    TestClock clock;
    ScriptedPort port{clock};
    ToolLink link{port, clock};
    std::vector<std::string> statuses;
    std::vector<Transaction> trace;
    int keyIndex = 0;

    LinkFixture() {
        link.setStatusSink([this](const std::string& s) { statuses.push_back(s); });
        link.addObserver([this](const Transaction& t) { trace.push_back(t); });
        link.setKeyIndexSource([this] { return keyIndex; });
    }
    // Answers every request with payload after delayMs, in one chunk.
    void answer(const std::string& payload, int delayMs = 5) {
        port.onRequest = [this, payload, delayMs](const Bytes& req, int) {
            port.deliver(clock.nowMs() + delayMs, scrambleReply(frameText(payload), replyOffsetFor(req)));
        };
    }
};

TEST_F(LinkFixture, GoodReplyWithEveryKeyIndex) {
    answer("KW21V1.04");
    for (int k = 0; k < 4; ++k) {
        keyIndex = k;
        EXPECT_EQ(link.Comm_Send("VER", 400), "KW21V1.04") << k;
        EXPECT_EQ(unscrambleRequest(port.requests.back()), std::string("}VER\x01"));
        EXPECT_EQ(testing::sendOffsetOf(port.requests.back()), protocol::kSendKeyTable[k]);
    }
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(port.opens, 1);  // the first transaction opened the closed port
}

TEST_F(LinkFixture, AnswerReturnsOneStepAfterTheFinalBraceArrives) {
    answer("OK", 30);
    EXPECT_EQ(link.Comm_Send("AVS_MA0", 800), "OK");
    ASSERT_EQ(trace.size(), 1u);
    // Reply lands 30 ms after sending; the loop starts 16 ms in, with 1 ms steps.
    EXPECT_EQ(trace[0].endMs - trace[0].sentMs, 30u);
    EXPECT_EQ(trace[0].answer, "OK");
    EXPECT_EQ(trace[0].requests.size(), 1u);
}

TEST_F(LinkFixture, PcCommandSendsTheWireForm) {
    answer("12 0 255 7");
    EXPECT_EQ(link.PC_COMMAND("OWIR-0C-03", 500), "12 0 255 7");
    EXPECT_EQ(unscrambleRequest(port.requests.back()), std::string("}OWIRA=12N=3\x01"));
}

TEST_F(LinkFixture, TimeOutCountsFrom16MsAfterTheRequestLeft) {
    // Checked after each read: a reply complete at elapsed = commdelay + 1 still counts.
    struct Case { int arrivalAfterSend; bool answered; };
    const Case cases[] = {{16 + 100, true}, {16 + 101, true}, {16 + 102, false}};
    for (const auto& c : cases) {
        answer("OK", c.arrivalAfterSend);
        statuses.clear();
        const uint64_t before = clock.nowMs();
        const std::string a = link.Comm_Send("X", 100);
        EXPECT_EQ(a, c.answered ? "OK" : "Err") << c.arrivalAfterSend;
        if (!c.answered) {
            EXPECT_EQ(statuses, std::vector<std::string>{kStatusTimeout});
            EXPECT_EQ(clock.nowMs() - before, 16u + 101u);
        }
        clock.advance(1000);  // let the late reply land before the next case
    }
}

TEST_F(LinkFixture, LateAnswerIsDiscardedByTheNextTransaction) {
    port.onRequest = [this](const Bytes& req, int attempt) {
        const std::string payload = attempt == 0 ? "STALE" : "FRESH";
        const int delay = attempt == 0 ? 700 : 5;
        port.deliver(clock.nowMs() + delay, scrambleReply(frameText(payload), replyOffsetFor(req)));
    };
    EXPECT_EQ(link.Comm_Send("A_ADP", 400), "Err");
    clock.advance(500);  // the stale reply is now waiting in the buffer
    EXPECT_EQ(link.Comm_Send("A_ADP", 400), "FRESH");
}

TEST_F(LinkFixture, ChecksumMismatchFailsAtOnceWithoutStatus) {
    port.onRequest = [this](const Bytes& req, int) {
        std::string text = frameText("OK");
        text[text.size() - 2] = text[text.size() - 2] == '0' ? '1' : '0';
        port.deliver(clock.nowMs() + 3, scrambleReply(text, replyOffsetFor(req)));
    };
    EXPECT_EQ(link.Comm_Send("X", 400), "Err");
    EXPECT_TRUE(statuses.empty());
    EXPECT_EQ(port.requests.size(), 1u);
}

TEST_F(LinkFixture, MalformedFramesAreSentAgainUpToSixTimes) {
    // A frame whose first character is not "{": its first byte cannot reveal
    // the offset, so the reply table's value must be used to read it at all.
    auto malformed = [this](const Bytes& req) {
        const std::string body = "XOK";
        port.deliver(clock.nowMs() + 4, scrambleReply(body + testing::checksumOf(body) + "}", replyOffsetFor(req)));
    };
    struct Case { int malformedCount; std::string answer; size_t requests; };
    const Case cases[] = {{5, "OK", 6}, {6, "", 6}, {9, "", 6}};
    for (const auto& c : cases) {
        port.requests.clear();
        statuses.clear();
        port.onRequest = [&, c](const Bytes& req, int attempt) {
            if (attempt < c.malformedCount) malformed(req);
            else port.deliver(clock.nowMs() + 4, scrambleReply(frameText("OK"), replyOffsetFor(req)));
        };
        int attemptKey = 0;
        link.setKeyIndexSource([&] { return attemptKey++ % 4; });  // a new key for every attempt
        EXPECT_EQ(link.Comm_Send("X", 400), c.answer) << c.malformedCount;
        EXPECT_EQ(port.requests.size(), c.requests);
        EXPECT_EQ(statuses.size(), std::min<size_t>(c.malformedCount, 6));
        EXPECT_EQ(statuses.back(), kStatusMalformed);
        // Every resend uses the next key index.
        EXPECT_EQ(testing::sendOffsetOf(port.requests[1]), protocol::kSendKeyTable[1]);
    }
}

TEST_F(LinkFixture, EmptyPayloadGivesTheEmptyText) {
    answer("");
    EXPECT_EQ(link.Comm_Send("X", 400), "");
    EXPECT_TRUE(statuses.empty());
}

TEST_F(LinkFixture, ShortTextEndingInBraceFails) {
    port.onRequest = [this](const Bytes& req, int) { port.deliver(clock.nowMs() + 2, scrambleReply("{7}", replyOffsetFor(req))); };
    EXPECT_EQ(link.Comm_Send("X", 400), "Err");
    EXPECT_TRUE(statuses.empty());
}

TEST_F(LinkFixture, ChunksAreJoinedAndTheOffsetRunsOn) {
    port.onRequest = [this](const Bytes& req, int) {
        const Bytes all = scrambleReply(frameText("12 34 56 78"), replyOffsetFor(req));
        // Split where no chunk after the first starts with a byte of 114..123.
        size_t cut1 = 0, cut2 = 0;
        for (size_t i = 2; i + 2 < all.size(); ++i) {
            if (all[i] < 114 || all[i] > 123) {
                if (!cut1) cut1 = i;
                else if (i > cut1 + 2) { cut2 = i; break; }
            }
        }
        ASSERT_TRUE(cut1 && cut2);
        // After the 16 ms settle, so that each chunk is its own read.
        port.deliver(clock.nowMs() + 20, Bytes(all.begin(), all.begin() + cut1));
        port.deliver(clock.nowMs() + 24, Bytes(all.begin() + cut1, all.begin() + cut2));
        port.deliver(clock.nowMs() + 28, Bytes(all.begin() + cut2, all.end()));
    };
    EXPECT_EQ(link.Comm_Send("OWIRA=0N=3", 500), "12 34 56 78");
    EXPECT_EQ(trace.back().received.size(), frameText("12 34 56 78").size());
    EXPECT_EQ(trace.back().endMs - trace.back().sentMs, 28u);
}

TEST_F(LinkFixture, ChunkStartingInTheBraceRangeResetsTheOffsetMidReply) {
    // Find a payload byte j whose scrambled value falls in 114..123, so a chunk
    // starting there is (mis)read as a new "{".
    std::string payload = "z12";  // "z" right after "{" scrambles into 114..123 with every offset
    Bytes all;
    size_t cut = 0;
    port.onRequest = [&](const Bytes& req, int) {
        all = scrambleReply(frameText(payload), replyOffsetFor(req));
        for (size_t i = 1; i < all.size(); ++i)
            if (all[i] >= 114 && all[i] <= 123) { cut = i; break; }
        ASSERT_NE(cut, 0u);
        port.deliver(clock.nowMs() + 20, Bytes(all.begin(), all.begin() + cut));
        port.deliver(clock.nowMs() + 24, Bytes(all.begin() + cut, all.end()));
    };
    EXPECT_EQ(link.Comm_Send("X", 100), "Err");
    EXPECT_EQ(statuses, std::vector<std::string>{kStatusTimeout});
    // The same bytes in one read decode fine: the reset alone broke the reply.
    port.onRequest = [&](const Bytes& req, int) { port.deliver(clock.nowMs() + 3, scrambleReply(frameText(payload), replyOffsetFor(req))); };
    EXPECT_EQ(link.Comm_Send("X", 100), payload);
}

TEST_F(LinkFixture, TrailingBytesAfterTheFrameMeanATimeOut) {
    port.onRequest = [this](const Bytes& req, int) {
        Bytes b = scrambleReply(frameText("OK"), replyOffsetFor(req));
        b.push_back(0x01);
        b.push_back(0x02);
        port.deliver(clock.nowMs() + 3, b);
    };
    EXPECT_EQ(link.Comm_Send("X", 300), "Err");
    EXPECT_EQ(statuses, std::vector<std::string>{kStatusTimeout});
}

TEST_F(LinkFixture, FailuresInsideTheTransactionAnswerErrSilently) {
    answer("OK");
    struct Case { const char* what; std::function<void()> setup; std::string command; };
    const Case cases[] = {
        {"port cannot be opened", [&] { port.close(); port.openable = false; }, "VER"},
        {"port vanished", [&] { port.vanished = true; }, "VER"},
        {"request byte over 255", [] {}, std::string(200, 'z')},
        {"non-ASCII command", [] {}, "V\xC3\xA9R"},
        {"request text over 256", [] {}, std::string(300, '\x01')},
    };
    for (const auto& c : cases) {
        port.openable = true;
        port.vanished = false;
        if (!port.isOpen()) port.open();
        const size_t sent = port.requests.size();
        statuses.clear();
        c.setup();
        EXPECT_EQ(link.Comm_Send(c.command, 400), "Err") << c.what;
        EXPECT_TRUE(statuses.empty()) << c.what;
        EXPECT_EQ(port.requests.size(), sent) << c.what;
    }
}

TEST_F(LinkFixture, OverlongReadsAndRunawayOffsetsFail) {
    port.onRequest = [this](const Bytes&, int) { port.deliver(clock.nowMs() + 2, Bytes(257, 0x10)); };
    EXPECT_EQ(link.Comm_Send("X", 400), "Err");
    // First byte 114 sets offset 9; 250 bytes push it past 255.
    port.onRequest = [this](const Bytes&, int) {
        Bytes b(250, 0x00);
        b[0] = 114;
        port.deliver(clock.nowMs() + 2, b);
    };
    EXPECT_EQ(link.Comm_Send("X", 400), "Err");
    // A byte that has no character once its offset is added.
    port.onRequest = [this](const Bytes&, int) { port.deliver(clock.nowMs() + 2, Bytes{123, 0xFF}); };
    EXPECT_EQ(link.Comm_Send("X", 400), "Err");
    EXPECT_TRUE(statuses.empty());
}

TEST_F(LinkFixture, BytesWaitingBeforeTheCallAreDiscarded) {
    port.open();
    port.deliverNow(scrambleReply(frameText("OLD"), 4));
    answer("NEW");
    EXPECT_EQ(link.Comm_Send("X", 400), "NEW");
}

}  // namespace
}  // namespace qm7rt
