#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <algorithm>
#include <functional>
#include <map>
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
        // Each on a port of its own: after a failure the next transaction there is a probe.
        port.setPortName("case " + std::to_string(c.malformedCount));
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
                    // A version answers only the version request (to anything else it is a probe's, come late).
                    const std::string command =
                        answerText.rfind(tool::kVersionHead, 0) == 0 ? std::string(kProbeCommand.name) : "X";
                    ASSERT_EQ(link.Comm_Send(command, 300), answerText)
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

// A late answer: A_ADL times out, and its answer comes later, at any moment.
// Answers name no command, so the next transaction on the port first asks the
// tool's version, an answer nothing else has, and throws away whatever comes
// before it.
struct LateAnswer : LinkFixture {
    // A tool that answers in order, one answer after the other: VER with its
    // version, every other command from the table; none for a command it lacks.
    std::map<std::string, std::string> answers{{"VER", "KW21V1.04"}, {"A_ADH", "58982"}, {"A_DSL", "2.000"}, {"X", "OK"}};
    std::map<std::string, int> delayMs;  // processing time by command; 5 ms when not given
    uint64_t lineFreeAt = 0;             // the tool's last answer has left by then

    LateAnswer() { tool(); }
    static std::string commandOf(const Bytes& req) {
        const std::string text = unscrambleRequest(req);
        return text.substr(1, text.size() - 2);
    }
    void tool() {
        port.onRequest = [this](const Bytes& req, int) {
            const auto found = answers.find(commandOf(req));
            if (found == answers.end()) return;
            const auto delay = delayMs.find(found->first);
            reply(std::max(clock.nowMs() + (delay == delayMs.end() ? 5 : delay->second), lineFreeAt),
                  scrambleReply(frameText(found->second), replyOffsetFor(req)));
        };
    }
    void reply(uint64_t at, const Bytes& bytes) {
        port.deliver(at, bytes);
        lineFreeAt = at + 1;
    }
    // A_ADL goes unanswered for now; returns when the station gave up.
    uint64_t timeOut() {
        answers.erase("A_ADL");
        EXPECT_EQ(link.Comm_Send("A_ADL", 300), "Err");
        return clock.nowMs();
    }
    // A_ADL's answer, as it comes late.
    Bytes lateBytes() { return scrambleReply(frameText("6553"), replyOffsetFor(port.requests.at(0))); }
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const Bytes& r : port.requests) out.push_back(commandOf(r));
        return out;
    }
    size_t bytesIn(const std::vector<Piece>& pieces) const {
        size_t n = 0;
        for (const Piece& p : pieces) n += p.bytes.size();
        return n;
    }
};

TEST_F(LateAnswer, TheNextCommandGoesOutOnlyAfterTheToolHasGivenItsVersion) {
    constexpr double kByteMs = 10.0 * 1000.0 / 38400.0;
    struct Case {
        const char* what;
        int lateMs;       // after the station gave up on A_ADL
        bool byteByByte;
        bool withVersion;  // the version answer in the same read
    };
    const Case cases[] = {
        {"waiting before the probe goes out", 0, false, false},
        {"while the probe waits", 10, false, false},
        {"byte by byte while the probe waits", 10, true, false},
        {"right after the probe's settle time", 17, false, false},
        {"in one read with the version", 30, false, true},
        {"after a long time", 300, false, false},
        {"byte by byte, long after", 250, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        port.requests.clear();
        trace.clear();
        lineFreeAt = 0;
        const uint64_t gaveUp = timeOut();
        const Bytes stale = lateBytes();
        const uint64_t at = gaveUp + static_cast<uint64_t>(c.lateMs);
        if (c.byteByByte) {
            for (size_t j = 0; j < stale.size(); ++j) reply(at + static_cast<uint64_t>(std::ceil(j * kByteMs)), Bytes{stale[j]});
        } else if (c.withVersion) {
            // The tool answers the probe at once after: both land before the next read.
            port.onRequest = [&](const Bytes& req, int) {
                Bytes both = stale;
                const Bytes version = scrambleReply(frameText("KW21V1.04"), replyOffsetFor(req));
                both.insert(both.end(), version.begin(), version.end());
                reply(at, both);
                tool();
            };
        } else {
            reply(at, stale);
        }
        EXPECT_EQ(link.Comm_Send("A_ADH", 400), "58982");
        EXPECT_EQ(commands(), (std::vector<std::string>{"A_ADL", "VER", "A_ADH"}));
        ASSERT_EQ(trace.size(), 3u);
        const Transaction& probe = trace[1];
        EXPECT_EQ(probe.command, "VER");
        EXPECT_TRUE(probe.resync);
        EXPECT_EQ(probe.answer, "KW21V1.04");
        EXPECT_EQ(probe.end, TransactionEnd::Answer);
        // Every stale byte went before A_ADH's request: waiting (drained) or read and thrown away.
        EXPECT_EQ(bytesIn(probe.drained) + probe.received.size() - frameText("KW21V1.04").size(), stale.size());
        if (c.lateMs > 0) {
            ASSERT_EQ(probe.discarded.size(), 1u);
            EXPECT_EQ(probe.discarded[0], frameText("6553"));
        }
        EXPECT_FALSE(trace[2].resync);
        EXPECT_TRUE(trace[2].drained.empty());
        EXPECT_EQ(trace[2].pieces.size(), 1u);
        clock.advance(1000);
        tool();
    }
}

TEST_F(LateAnswer, WithoutTheVersionTheCommandIsNotSentAndTheNextOneProbesAgain) {
    timeOut();
    answers.erase("VER");  // the tool stays silent
    statuses.clear();
    trace.clear();
    EXPECT_EQ(link.Comm_Send("A_ADH", 400), "Err");
    EXPECT_EQ(commands(), (std::vector<std::string>{"A_ADL", "VER"}));
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_TRUE(trace[0].resync);
    EXPECT_EQ(trace[0].end, TransactionEnd::Timeout);
    EXPECT_EQ(trace[1].command, "A_ADH");
    EXPECT_EQ(trace[1].end, TransactionEnd::Unsynced);
    EXPECT_TRUE(trace[1].requests.empty());
    EXPECT_EQ(statuses, std::vector<std::string>{kStatusTimeout});

    // The tool is back: a probe, then the command.
    answers["VER"] = "KW21V1.04";
    clock.advance(1000);
    EXPECT_EQ(link.Comm_Send("A_DSL", 400), "2.000");
    EXPECT_EQ(commands(), (std::vector<std::string>{"A_ADL", "VER", "VER", "A_DSL"}));
    // Settled: the next command goes straight out.
    EXPECT_EQ(link.Comm_Send("A_ADH", 400), "58982");
    EXPECT_EQ(commands().back(), "A_ADH");
    EXPECT_EQ(commands().size(), 5u);
}

TEST_F(LateAnswer, AVersionRequestIsItsOwnProbe) {
    const uint64_t gaveUp = timeOut();
    reply(gaveUp + 10, lateBytes());
    trace.clear();
    EXPECT_EQ(link.Comm_Send("VER", 600), "KW21V1.04");
    EXPECT_EQ(commands(), (std::vector<std::string>{"A_ADL", "VER"}));
    ASSERT_EQ(trace.size(), 1u);
    EXPECT_TRUE(trace[0].resync);
    EXPECT_EQ(trace[0].discarded, std::vector<std::string>{frameText("6553")});
}

// A probe that timed out leaves its version answer on the way; the next probe
// may take that one for its own, so its own comes while the command waits. It
// is thrown away there: no command but VER is answered with a version.
TEST_F(LateAnswer, ALateVersionAnswerIsNeverTakenForACommandsAnswer) {
    timeOut();
    delayMs["VER"] = 450;
    EXPECT_EQ(link.Comm_Send("A_ADH", 400), "Err");  // its probe timed out
    trace.clear();
    EXPECT_EQ(link.Comm_Send("A_DSL", 800), "2.000");
    EXPECT_EQ(commands(), (std::vector<std::string>{"A_ADL", "VER", "VER", "A_DSL"}));
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].answer, "KW21V1.04");  // the first probe's, come late
    EXPECT_EQ(trace[1].discarded, std::vector<std::string>{frameText("KW21V1.04")});
}

TEST_F(LateAnswer, EveryFailureAfterARequestMakesTheNextTransactionAProbe) {
    struct Case {
        const char* what;
        std::function<void(const Bytes&)> reply;
    };
    const Case cases[] = {
        {"no answer", [](const Bytes&) {}},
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
        tool();
        clock.advance(1000);
        port.requests.clear();
        EXPECT_EQ(link.Comm_Send("X", 100), "OK");
        EXPECT_EQ(commands(), (std::vector<std::string>{"VER", "X"}));
        // Settled again.
        port.requests.clear();
        EXPECT_EQ(link.Comm_Send("X", 100), "OK");
        EXPECT_EQ(commands(), std::vector<std::string>{"X"});
    }
}

TEST_F(LateAnswer, OnlyThePortThatFailedIsProbed) {
    timeOut();
    port.setPortName("other");
    EXPECT_EQ(link.Comm_Send("A_ADH", 400), "58982");
    EXPECT_EQ(commands(), (std::vector<std::string>{"A_ADL", "A_ADH"}));
    clock.advance(1000);
    port.setPortName("scripted");
    EXPECT_EQ(link.Comm_Send("A_ADH", 400), "58982");
    EXPECT_EQ(commands(), (std::vector<std::string>{"A_ADL", "A_ADH", "VER", "A_ADH"}));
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
        // Each on a port of its own: after a failure the next transaction there is a probe.
        port.setPortName(std::string("case ") + c.what);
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
    // Each on a port of its own: after a failure the next transaction there is a probe.
    port.setPortName("overlong");
    port.onRequest = [this](const Bytes&, int) { port.deliver(clock.nowMs() + 2, Bytes(257, 0x10)); };
    EXPECT_EQ(link.Comm_Send("X", 400), "Err");
    // First byte 114 sets offset 9; 250 bytes push it past 255.
    port.setPortName("runaway");
    port.onRequest = [this](const Bytes&, int) {
        Bytes b(250, 0x00);
        b[0] = 114;
        port.deliver(clock.nowMs() + 2, b);
    };
    EXPECT_EQ(link.Comm_Send("X", 400), "Err");
    // A byte that has no character once its offset is added.
    port.setPortName("no character");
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
        // Each on a port of its own: after a failure the next transaction there is a probe.
        port.setPortName(c.what);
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
