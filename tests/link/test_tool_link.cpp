#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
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

TEST_F(LinkFixture, APieceStartingInTheBraceRangeInsideAReplyKeepsTheRunningOffset) {
    // "z" right after "{" scrambles into 114..123 with every offset: an adapter
    // that cuts the reply right before it hands over a piece that starts with
    // a byte the first-byte rule would take for a new "{".
    const std::string payload = "z12";
    for (int key = 0; key < 4; ++key) {
        SCOPED_TRACE(key);
        keyIndex = key;
        size_t cut = 0;
        port.onRequest = [&](const Bytes& req, int) {
            const Bytes all = scrambleReply(frameText(payload), replyOffsetFor(req));
            for (size_t i = 1; i < all.size() && !cut; ++i)
                if (all[i] >= 114 && all[i] <= 123) cut = i;
            ASSERT_NE(cut, 0u);
            port.deliver(clock.nowMs() + 20, Bytes(all.begin(), all.begin() + cut));
            port.deliver(clock.nowMs() + 24, Bytes(all.begin() + cut, all.end()));
        };
        EXPECT_EQ(link.Comm_Send("X", 100), payload);
        ASSERT_EQ(trace.back().pieces.size(), 2u);  // read apart, as cut
        EXPECT_TRUE(statuses.empty());
    }
}

TEST_F(LinkFixture, TheFirstByteOfAReplyRevealsItsOffset) {
    // Scrambled with another offset than the table gives for the request: the
    // scrambled "{" tells the offset, however the reply is cut afterwards.
    for (int offset = 0; offset <= 9; ++offset) {
        SCOPED_TRACE(offset);
        port.onRequest = [&](const Bytes&, int) {
            const Bytes all = scrambleReply(frameText("12 0 255 7"), offset);
            port.deliver(clock.nowMs() + 20, Bytes(all.begin(), all.begin() + 1));
            port.deliver(clock.nowMs() + 22, Bytes(all.begin() + 1, all.end()));
        };
        EXPECT_EQ(link.Comm_Send("OWIRA=12N=3", 500), "12 0 255 7");
    }
}

// Every kind of answer the station relies on, cut in two at every point, with
// the tool starting to answer after every processing time from 0 to 40 ms and
// sending at 38400 baud: the second piece is always read on its own.
TEST_F(LinkFixture, EveryAnswerCutAnywhereAfterAnyProcessingTimeDecodes) {
    const std::vector<std::string> answers = {"OK", "NAK", "Err", "SAVE OK", "12 0 255 7", "0 0 48 57",
                                              "255 255 255 255", "4.0123", "24.000", "58982", "2.000",
                                              "KW21V1.04", ""};
    constexpr double kByteMs = 10.0 * 1000.0 / 38400.0;
    int runs = 0;
    for (int key = 0; key < 4; ++key) {
        keyIndex = key;
        for (const std::string& answerText : answers) {
            const size_t len = frameText(answerText).size();
            for (int processingMs = 0; processingMs <= 40; ++processingMs) {
                for (size_t cut = 1; cut < len; ++cut) {
                    port.onRequest = [&, processingMs, cut](const Bytes& req, int) {
                        const Bytes all = scrambleReply(frameText(answerText), replyOffsetFor(req));
                        const uint64_t sent = clock.nowMs();
                        // Byte j is in the port's buffer (processing + (j + 1) byte times) after the request.
                        auto readable = [&](size_t j) {
                            return sent + static_cast<uint64_t>(std::ceil(processingMs + (j + 1) * kByteMs));
                        };
                        const uint64_t first = readable(cut - 1);
                        // The station's first read comes 17 ms after the request.
                        const uint64_t second = std::max(readable(len - 1), std::max(first, sent + 17) + 1);
                        port.deliver(first, Bytes(all.begin(), all.begin() + static_cast<long>(cut)));
                        port.deliver(second, Bytes(all.begin() + static_cast<long>(cut), all.end()));
                    };
                    trace.clear();
                    ASSERT_EQ(link.Comm_Send("X", 300), answerText)
                        << "key " << key << ", processing " << processingMs << " ms, cut after byte " << cut;
                    ASSERT_EQ(trace.back().pieces.size(), 2u);
                    ++runs;
                }
            }
        }
    }
    EXPECT_TRUE(statuses.empty());
    EXPECT_GT(runs, 4 * 41 * 60);
}

// A late answer: A_ADL times out, then its answer comes while A_ADH is about
// to be asked. Answers carry no command, so it must never reach A_ADH.
struct LateAnswer : LinkFixture {
    // The first request goes unanswered; returns when it gave up.
    uint64_t timeOut() {
        port.onRequest = [](const Bytes&, int) {};
        EXPECT_EQ(link.Comm_Send("A_ADL", 300), "Err");
        return clock.nowMs();
    }
    Bytes lateBytes() { return scrambleReply(frameText("6553"), replyOffsetFor(port.requests.front())); }
    void answerNextWith(const std::string& payload) {
        port.onRequest = [this, payload](const Bytes& req, int) {
            port.deliver(clock.nowMs() + 5, scrambleReply(frameText(payload), replyOffsetFor(req)));
        };
    }
};

TEST_F(LateAnswer, AnyAnswerStartingWithinTheQuietTimeIsThrownAway) {
    constexpr double kByteMs = 10.0 * 1000.0 / 38400.0;
    for (int late = 0; late <= kQuietMs; ++late) {
        for (bool byteByByte : {false, true}) {
            SCOPED_TRACE(::testing::Message() << late << " ms late, byte by byte " << byteByByte);
            port.requests.clear();
            trace.clear();
            const uint64_t gaveUp = timeOut();
            const Bytes stale = lateBytes();
            if (byteByByte) {
                for (size_t j = 0; j < stale.size(); ++j)
                    port.deliver(gaveUp + late + static_cast<uint64_t>(std::ceil(j * kByteMs)), Bytes{stale[j]});
            } else {
                port.deliver(gaveUp + late, stale);
            }
            answerNextWith("58982");
            EXPECT_EQ(link.Comm_Send("A_ADH", 400), "58982");
            const Transaction& t = trace.back();
            ASSERT_EQ(t.writtenMs.size(), 1u);
            // Every stale byte was thrown away before the request, which left
            // only after 20 quiet ms.
            size_t drained = 0;
            for (const Piece& p : t.drained) drained += p.bytes.size();
            EXPECT_EQ(drained, stale.size());
            ASSERT_FALSE(t.drained.empty());
            EXPECT_GE(t.writtenMs[0], t.drained.back().atMs + kQuietMs);
            EXPECT_TRUE(t.waitedForQuiet);
            clock.advance(1000);
        }
    }
}

TEST_F(LateAnswer, TheLineIsWatchedForTwentyQuietMsAfterAFailureOnly) {
    struct Case {
        const char* what;
        int waitBeforeNextMs;   // the caller's own wait between the two
        int lateMs;             // when the stale answer comes, after the failure (-1: never)
        uint64_t requestAfterMs;  // the next request leaves this long after the failure
    };
    const Case cases[] = {
        {"nothing comes: 20 ms of quiet", 0, -1, 20},
        {"the caller waited longer already", 50, -1, 50},
        {"an answer waiting in the buffer", 50, 30, 70},
        {"an answer in the last quiet ms", 0, 20, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port.requests.clear();
        trace.clear();
        const uint64_t gaveUp = timeOut();
        if (c.lateMs >= 0) port.deliver(gaveUp + c.lateMs, lateBytes());
        clock.advance(c.waitBeforeNextMs);
        answerNextWith("58982");
        EXPECT_EQ(link.Comm_Send("A_ADH", 400), "58982");
        EXPECT_EQ(trace.back().writtenMs.at(0) - gaveUp, c.requestAfterMs);
        clock.advance(1000);
    }
    // After a good answer the next request goes at once.
    answerNextWith("OK");
    trace.clear();
    EXPECT_EQ(link.Comm_Send("X", 400), "OK");
    EXPECT_FALSE(trace.back().waitedForQuiet);
    EXPECT_EQ(trace.back().writtenMs.at(0), trace.back().startMs);
}

TEST_F(LateAnswer, ANoisyLineDelaysTheNextRequestByTwoHundredMsAtMost) {
    const uint64_t gaveUp = timeOut();
    for (int ms = 0; ms < 2000; ms += 5) port.deliver(gaveUp + ms, Bytes{0x55});
    port.onRequest = [](const Bytes&, int) {};
    EXPECT_EQ(link.Comm_Send("A_ADH", 400), "Err");
    EXPECT_EQ(trace.back().writtenMs.at(0) - gaveUp, static_cast<uint64_t>(kQuietLimitMs));
}

TEST_F(LateAnswer, EveryFailureUnsettlesTheLine) {
    struct Case {
        const char* what;
        std::function<void(const Bytes&)> reply;
    };
    const Case cases[] = {
        {"checksum mismatch",
         [this](const Bytes& req) {
             std::string text = frameText("OK");
             text[text.size() - 2] ^= 1;
             port.deliver(clock.nowMs() + 3, scrambleReply(text, replyOffsetFor(req)));
         }},
        {"bytes after the frame", [this](const Bytes& req) {
             Bytes b = scrambleReply(frameText("OK"), replyOffsetFor(req));
             b.push_back(0x0D);
             port.deliver(clock.nowMs() + 3, b);
         }},
        {"six malformed frames", [this](const Bytes& req) {
             port.deliver(clock.nowMs() + 3, scrambleReply("XOK" + testing::checksumOf("XOK") + "}", replyOffsetFor(req)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port.onRequest = [&](const Bytes& req, int) { c.reply(req); };
        EXPECT_NE(link.Comm_Send("X", 100), "OK");
        answerNextWith("OK");
        trace.clear();
        EXPECT_EQ(link.Comm_Send("X", 100), "OK");
        EXPECT_TRUE(trace.back().waitedForQuiet);
    }
}

TEST_F(LateAnswer, AnotherPortIsNotWaitedFor) {
    timeOut();
    port.setPortName("other");
    answerNextWith("KW21V1.04");
    trace.clear();
    EXPECT_EQ(link.Comm_Send("VER", 600), "KW21V1.04");
    EXPECT_FALSE(trace.back().waitedForQuiet);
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

namespace qm7rt {
namespace {

// The record says where a transaction ended, for a trace to show.
TEST_F(LinkFixture, TheRecordNamesHowTheTransactionEnded) {
    struct Case {
        const char* what;
        std::function<void()> setup;
        std::string command;
        TransactionEnd end;
    };
    auto reply = [this](std::string text, int delayMs = 3) {
        port.onRequest = [this, text, delayMs](const Bytes& req, int) {
            port.deliver(clock.nowMs() + delayMs, scrambleReply(text, replyOffsetFor(req)));
        };
    };
    std::string badSum = frameText("OK");
    badSum[badSum.size() - 2] ^= 1;
    const Case cases[] = {
        {"a good frame", [&] { answer("Err"); }, "X", TransactionEnd::Answer},
        {"no answer", [&] { port.onRequest = [](const Bytes&, int) {}; }, "X", TransactionEnd::Timeout},
        {"wrong checksum", [&] { reply(badSum); }, "X", TransactionEnd::Checksum},
        {"too short a frame", [&] { reply("{7}"); }, "X", TransactionEnd::BadReply},
        {"six malformed frames", [&] { reply("XOK" + testing::checksumOf("XOK") + "}"); }, "X",
         TransactionEnd::Malformed},
        {"port cannot be opened", [&] { port.close(); port.openable = false; }, "X", TransactionEnd::PortClosed},
        {"port vanished", [&] { port.vanished = true; }, "X", TransactionEnd::WriteFailed},
        {"non-ASCII command", [] {}, "V\xC3\xA9R", TransactionEnd::NotSent},
    };
    for (const Case& c : cases) {
        port.openable = true;
        port.vanished = false;
        c.setup();
        trace.clear();
        link.Comm_Send(c.command, 100);
        ASSERT_EQ(trace.size(), 1u) << c.what;
        EXPECT_EQ(trace[0].end, c.end) << c.what;
        clock.advance(1000);
    }
}

}  // namespace
}  // namespace qm7rt
