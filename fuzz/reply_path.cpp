// The reply path: bytes in, answer out. An input scripts the far side of two
// Comm_Sends in a row: the port's state, the time-out, the key of each
// attempt, the command, stale bytes, and for each request the reply, how it is
// cut into pieces and when each piece arrives (a reply to the first call may
// still be coming while the second runs, which then goes out behind a version
// probe). A model of the transaction written apart from the station's runs the
// same script on its own clock; both must reach the same answers, requests,
// messages and end times.
#include <algorithm>
#include <array>
#include <deque>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "link/clock.h"
#include "link/serial_port.h"
#include "link/tool_link.h"
#include "protocol/kw21_protocol.h"

namespace qm7rt::fuzz {

namespace {

constexpr int kMaxAttempts = 6;
constexpr uint64_t kStartMs = 1000;
constexpr uint64_t kSettleMs = 16;
constexpr uint64_t kDrainLimitMs = 2000;
constexpr int kCalls = 2;
const std::string kVersionRequest = "VER";
const std::string kVersionHead = "KW21V";

enum class PortMode { Open, Closed, Unopenable };

struct Piece {
    uint64_t delayMs = 0;  // after the request (first piece) or the piece before
    Bytes bytes;
};

// The answer to one request: bytes made from the script, cut into pieces.
struct ReplyScript {
    enum Kind { Raw, Frame, Malformed, Damaged };
    Kind kind = Raw;
    unsigned offsetMode = 0;  // 0, 1: the right offset; 2: another key's; 3: any
    uint8_t anyOffset = 0;
    uint8_t otherKey = 0;
    std::string body;         // the payload, or the raw bytes
    uint8_t firstChar = 0;    // Malformed: what stands where "{" would
    uint8_t damagePos = 0, damageXor = 1;
    Bytes trailing;
    std::vector<std::pair<uint8_t, uint8_t>> cuts;  // (piece length, delay) per piece but the last
    uint8_t lastDelay = 0;
};

struct Script {
    PortMode port = PortMode::Open;
    int drainMs = 0;           // how long the output buffer takes to empty
    bool drainStuck = false;   // it never empties
    int failingWrite = -1;     // this attempt's write fails (the device is gone)
    int32_t commdelay = 0;
    std::array<int, kMaxAttempts> keys{};
    std::string command;
    Bytes stale;               // waiting in the receive buffer before the call
    std::vector<ReplyScript> replies;
};

const char* const kCommands[] = {
    "VER",        "POWER_OFF!", "AVS_MA0",   "A_ADP",         "A_ADC",        "V_ADP",
    "A_V_SAVE!",  "A_ADL",      "W_A_DSL=2.000", "OWIRA=0N=3", "OWIRA=144N=3", "OWIRA=255N=0",
    "OWIWA=240N=3D=90E=165F=1G=254", "OWIWA=12N=1D=18E=52", "", "}",
};

Script parse(Input& in) {
    Script s;
    const uint8_t setup = in.byte();
    const int port = setup & 3;
    s.port = port == 2 ? PortMode::Closed : port == 3 ? PortMode::Unopenable : PortMode::Open;
    const bool stale = (setup >> 2) & 1;
    const int drain = (setup >> 3) & 3;
    s.drainMs = drain == 3 ? 0 : drain;
    s.drainStuck = drain == 3;
    const int failAt = (setup >> 5) & 7;
    s.failingWrite = failAt >= 1 && failAt <= kMaxAttempts ? failAt - 1 : -1;

    s.commdelay = static_cast<int32_t>(in.byte() % 52) - 1;  // -1 .. 50
    const uint16_t keyBits = in.u16();
    for (int i = 0; i < kMaxAttempts; ++i) s.keys[i] = (keyBits >> (2 * i)) & 3;

    const uint8_t pick = in.byte();
    if (pick < 0x80) {
        s.command = kCommands[pick % std::size(kCommands)];
    } else {
        s.command = in.text(in.u16() % 300);
    }
    if (stale) s.stale = in.bytes(in.byte());

    while (!in.empty() && s.replies.size() < static_cast<size_t>(kCalls * kMaxAttempts)) {
        ReplyScript r;
        const uint8_t m = in.byte();
        r.kind = static_cast<ReplyScript::Kind>(m & 3);
        const int pieces = 1 + ((m >> 2) & 7);
        const bool trailing = (m >> 5) & 1;
        r.offsetMode = (m >> 6) & 3;
        if (r.offsetMode == 2) r.otherKey = in.byte();
        if (r.offsetMode == 3) r.anyOffset = in.byte();
        // A body and how often it repeats: long replies (over one read's
        // 256 bytes, or long enough for the offset to run away) stay cheap.
        const std::string unit = in.text(in.byte());
        const int repeat = 1 + in.byte() % 4;
        for (int i = 0; i < repeat; ++i) r.body += unit;
        if (r.kind == ReplyScript::Malformed) r.firstChar = in.byte();
        if (r.kind == ReplyScript::Damaged) {
            r.damagePos = in.byte();
            r.damageXor = static_cast<uint8_t>(in.byte() | 1);
        }
        if (trailing) r.trailing = in.bytes(2);
        for (int p = 1; p < pieces; ++p) {
            const uint8_t len = in.byte();
            r.cuts.emplace_back(len, in.byte());
        }
        r.lastDelay = in.byte();
        s.replies.push_back(std::move(r));
    }
    return s;
}

// The bytes of a reply to a request sent with sendOffset, and when each piece
// arrives, counted from the moment the request was written.
std::vector<Piece> replyPieces(const ReplyScript& r, unsigned sendOffset) {
    const auto& table = protocol::kReplyKeyTable;
    unsigned offset = table[sendOffset % table.size()];
    if (r.offsetMode == 2) offset = table[protocol::kSendKeyTable[r.otherKey % 4]];
    if (r.offsetMode == 3) offset = r.anyOffset;

    Bytes bytes;
    switch (r.kind) {
    case ReplyScript::Raw:
        bytes.assign(r.body.begin(), r.body.end());
        break;
    case ReplyScript::Frame:
        bytes = replyBytes(goodFrame(r.body), offset);
        break;
    case ReplyScript::Malformed: {
        std::string text(1, static_cast<char>(r.firstChar == '{' ? '[' : r.firstChar));
        text += r.body;
        text += xorHex(text);
        text += '}';
        bytes = replyBytes(text, offset);
        break;
    }
    case ReplyScript::Damaged:
        bytes = replyBytes(goodFrame(r.body), offset);
        bytes[r.damagePos % bytes.size()] ^= r.damageXor;
        break;
    }
    bytes.insert(bytes.end(), r.trailing.begin(), r.trailing.end());

    std::vector<Piece> pieces;
    size_t at = 0;
    for (const auto& [len, delay] : r.cuts) {
        const size_t n = std::min<size_t>(len, bytes.size() - at);
        pieces.push_back({static_cast<uint64_t>(delay % 64), Bytes(bytes.begin() + at, bytes.begin() + at + n)});
        at += n;
    }
    pieces.push_back({static_cast<uint64_t>(r.lastDelay % 64), Bytes(bytes.begin() + at, bytes.end())});
    return pieces;
}

// Bytes that become readable at a time; pieces due at the same time are read
// together, in the order they were sent.
class Line {
public:
    void schedule(uint64_t atMs, Bytes bytes) {
        if (bytes.empty()) return;
        auto pos = std::upper_bound(queue_.begin(), queue_.end(), atMs,
                                    [](uint64_t t, const Due& d) { return t < d.at; });
        queue_.insert(pos, Due{atMs, std::move(bytes)});
    }
    size_t due(uint64_t now) const {
        size_t n = 0;
        for (const auto& d : queue_)
            if (d.at <= now) n += d.bytes.size();
        return n;
    }
    Bytes take(uint64_t now) {
        Bytes out;
        while (!queue_.empty() && queue_.front().at <= now) {
            out.insert(out.end(), queue_.front().bytes.begin(), queue_.front().bytes.end());
            queue_.pop_front();
        }
        return out;
    }
    // Pieces of one request go out in order, each after the one before.
    void scheduleReply(uint64_t writtenAt, const std::vector<Piece>& pieces) {
        uint64_t t = writtenAt;
        for (const auto& p : pieces) {
            t += p.delayMs;
            schedule(t, p.bytes);
        }
    }

private:
    struct Due {
        uint64_t at;
        Bytes bytes;
    };
    std::deque<Due> queue_;
};

// The far side as the station's port sees it.
class ScriptPort : public SerialPort {
public:
    ScriptPort(TestClock& clock, const Script& script) : clock_(clock), script_(script) {
        open_ = script.port == PortMode::Open;
        line_.schedule(clock.nowMs(), script.stale);
    }

    void setPortName(const std::string& n) override { name_ = n; }
    std::string portName() const override { return name_; }
    bool open() override {
        if (open_ || script_.port == PortMode::Unopenable) return false;
        open_ = true;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    PortError lastError() const override { return PortError::None; }
    std::string lastErrorText() const override { return {}; }
    void clearError() override {}
    size_t bytesAvailable() override { return line_.due(clock_.nowMs()); }
    // The station waits for the output without sleeping; time passes all the same.
    size_t bytesToWrite() override {
        if (script_.drainStuck || clock_.nowMs() < drainedAt_) {
            clock_.advance(1);
            return 1;
        }
        return 0;
    }
    Bytes readAll() override { return line_.take(clock_.nowMs()); }
    bool write(const Bytes& data) override {
        const int attempt = writes_++;
        if (attempt == script_.failingWrite) return false;
        requests.push_back(data);
        drainedAt_ = clock_.nowMs() + static_cast<uint64_t>(script_.drainMs);
        if (static_cast<size_t>(attempt) < script_.replies.size() && !data.empty()) {
            const unsigned sendOffset = static_cast<unsigned>(data[0] - 125) % protocol::kReplyKeyTable.size();
            line_.scheduleReply(clock_.nowMs(), replyPieces(script_.replies[attempt], sendOffset));
        }
        return true;
    }

    std::vector<Bytes> requests;

private:
    TestClock& clock_;
    const Script& script_;
    Line line_;
    std::string name_ = "fuzz";
    bool open_ = false;
    int writes_ = 0;
    uint64_t drainedAt_ = 0;
};

struct Outcome {
    std::string answer;
    std::vector<Bytes> requests;  // every request of the call, a probe's first
    std::vector<std::string> statuses;
    uint64_t endMs = 0;
    bool probed = false;  // a version probe went ahead of the command
};

// Whether a frame's payload is a version answer.
bool versionFrame(const std::string& text) { return text.size() >= 6 && text.compare(1, 5, kVersionHead) == 0; }

// The transactions as the tool's documentation tells them, on their own clock.
class Model {
public:
    explicit Model(const Script& s) : s_(s) {
        line_.schedule(t_, s.stale);
        open_ = s.port == PortMode::Open;
    }

    // One call. After a call on this port that did not end in a good frame,
    // the line may still carry that call's answer: the command goes out only
    // behind a version request, whose answer nothing else has; a version
    // request is such a probe itself.
    Outcome transaction() {
        Outcome o;
        if (!open_ && s_.port == PortMode::Unopenable) return finish(o, kAnswerErr);
        open_ = true;
        bool resync = false;
        if (unsettled_) {
            if (s_.command == kVersionRequest) {
                resync = true;
            } else {
                o.probed = true;
                if (exchange(kVersionRequest, true, o).rfind(kVersionHead, 0) != 0) return finish(o, kAnswerErr);
            }
        }
        return finish(o, exchange(s_.command, resync, o));
    }

private:
    Outcome& finish(Outcome& o, std::string answer) {
        o.answer = std::move(answer);
        o.endMs = t_;
        return o;
    }

    // One command's requests and replies; its answer. Anything but a good
    // frame once a request has gone out leaves the line unsettled.
    std::string exchange(const std::string& command, bool resync, Outcome& o) {
        auto fail = [&](std::string answer) {
            unsettled_ = true;
            return answer;
        };
        for (int attempt = 0;; ++attempt) {
            const unsigned sendOffset = protocol::kSendKeyTable[s_.keys[std::min(keys_++, kMaxAttempts - 1)]];
            const Bytes request = requestBytes(command, sendOffset);
            if (request.empty()) return attempt ? fail(kAnswerErr) : std::string(kAnswerErr);
            line_.take(t_);  // stale bytes belong to nobody
            const int write = writes_++;
            if (write == s_.failingWrite) return fail(kAnswerErr);
            o.requests.push_back(request);
            if (static_cast<size_t>(write) < s_.replies.size())
                line_.scheduleReply(t_, replyPieces(s_.replies[static_cast<size_t>(write)], sendOffset));
            if (s_.drainStuck) {
                t_ += kDrainLimitMs + 1;
                return fail(kAnswerErr);
            }
            t_ += static_cast<uint64_t>(s_.drainMs) + kSettleMs;
            const uint64_t start = t_;
            const unsigned table = protocol::kReplyKeyTable[sendOffset];

            if (resync) {
                // Only a version answer ends it; every other frame, and
                // whatever is no frame, is thrown away as it ends.
                std::string text;
                unsigned offset = table;
                auto restart = [&] {
                    text.clear();
                    offset = table;
                };
                for (;;) {
                    ++t_;
                    if (line_.due(t_) > 0) {
                        const Bytes chunk = line_.take(t_);
                        if (chunk.size() > 256) {
                            restart();
                        } else {
                            for (uint8_t b : chunk) {
                                if (text.empty() && b >= 114 && b <= 123) offset = 123u - b;
                                if (b + offset > 255 || offset + 1 > 255) {
                                    restart();
                                    continue;
                                }
                                text += static_cast<char>(b + offset);
                                ++offset;
                                if (text.back() != '}') {
                                    if (text.size() > 256) restart();
                                    continue;
                                }
                                const size_t n = text.size();
                                const bool good = n >= 4 && xorHex(text.substr(0, n - 3)) == text.substr(n - 3, 2) &&
                                                  text.front() == '{' && versionFrame(text);
                                if (good) {
                                    unsettled_ = false;
                                    return text.substr(1, n - 4);
                                }
                                restart();
                            }
                        }
                    }
                    if (static_cast<int64_t>(t_ - start) > s_.commdelay) {
                        o.statuses.push_back(kStatusTimeout);
                        return fail(kAnswerErr);
                    }
                }
            }

            ReplyDecoder reply(table);
            bool again = false;
            while (!again) {
                ++t_;
                if (line_.due(t_) > 0) {
                    reply.read(line_.take(t_));
                    if (reply.broken) return fail(kAnswerErr);
                }
                if (reply.ended()) {
                    if (!reply.checksumHolds()) return fail(kAnswerErr);
                    const std::string& text = reply.text;
                    if (text.front() == '{') {
                        // A version answers only a version request: to anything else it is a probe's, late.
                        if (!versionFrame(text) || command == kVersionRequest) {
                            unsettled_ = false;
                            return text.substr(1, text.size() - 4);
                        }
                        reply = ReplyDecoder(table);
                    } else {
                        o.statuses.push_back(kStatusMalformed);
                        if (attempt + 1 >= kMaxAttempts) return fail("");
                        again = true;
                        continue;
                    }
                }
                if (static_cast<int64_t>(t_ - start) > s_.commdelay) {
                    o.statuses.push_back(kStatusTimeout);
                    return fail(kAnswerErr);
                }
            }
        }
    }

    const Script& s_;
    Line line_;
    uint64_t t_ = kStartMs;
    bool open_ = false;
    int keys_ = 0;
    int writes_ = 0;
    bool unsettled_ = false;
};

}  // namespace

int replyPath(const uint8_t* data, size_t size) {
    Input in(data, size);
    const Script script = parse(in);

    TestClock clock(kStartMs);
    ScriptPort port(clock, script);
    ToolLink link(port, clock);
    int attempt = 0;
    link.setKeyIndexSource([&] { return script.keys[std::min(attempt++, kMaxAttempts - 1)]; });
    std::vector<std::string> statuses;
    link.setStatusSink([&](const std::string& s) { statuses.push_back(s); });
    std::vector<Transaction> trace;
    link.addObserver([&](const Transaction& t) { trace.push_back(t); });

    Model model(script);
    for (int call = 0; call < kCalls; ++call) {
        trace.clear();
        statuses.clear();
        const size_t requestsBefore = port.requests.size();
        const std::string answer = link.Comm_Send(script.command, script.commdelay);

        // What holds whatever the far side does. A version probe may go
        // ahead of the command, as a transaction of its own.
        FUZZ_CHECK(trace.size() == 1 || trace.size() == 2);
        const Transaction& tr = trace.back();
        FUZZ_CHECK(!tr.probe);
        FUZZ_CHECK(tr.answer == answer);
        const std::vector<Bytes> sent(port.requests.begin() + static_cast<long>(requestsBefore), port.requests.end());
        std::vector<Bytes> recorded;
        for (const Transaction& t : trace) recorded.insert(recorded.end(), t.requests.begin(), t.requests.end());
        FUZZ_CHECK(recorded == sent);
        FUZZ_CHECK(tr.requests.size() <= static_cast<size_t>(kMaxAttempts));
        FUZZ_CHECK(tr.writtenMs.size() == tr.requests.size());
        const uint64_t perAttempt = kSettleMs + static_cast<uint64_t>(std::max(script.commdelay, 0)) + 2 +
                                    (script.drainStuck ? kDrainLimitMs + 1 : static_cast<uint64_t>(script.drainMs));
        FUZZ_CHECK(trace.front().endMs - trace.front().startMs <= kMaxAttempts * perAttempt);
        FUZZ_CHECK(tr.endMs - tr.startMs <= kMaxAttempts * perAttempt);
        FUZZ_CHECK(tr.endMs == clock.nowMs());
        FUZZ_CHECK(port.isOpen() == (script.port != PortMode::Unopenable));
        if (trace.size() == 2) {
            const Transaction& probe = trace.front();
            FUZZ_CHECK(probe.probe && probe.resync && probe.command == kVersionRequest);
            FUZZ_CHECK(probe.requests.size() <= 1);
            // Without a version answer the command did not go out.
            if (probe.answer.rfind(kVersionHead, 0) != 0)
                FUZZ_CHECK(tr.end == TransactionEnd::Unsynced && tr.requests.empty() && answer == kAnswerErr);
        }
        for (const Transaction& t : trace) {
            // Every byte read is in the record, in the pieces it came in.
            Bytes pieces;
            for (const qm7rt::Piece& p : t.pieces) pieces.insert(pieces.end(), p.bytes.begin(), p.bytes.end());
            FUZZ_CHECK(pieces == t.received);
            // A version request after a failure ends only with a version answer.
            if (t.resync && t.end == TransactionEnd::Answer) FUZZ_CHECK(t.answer.rfind(kVersionHead, 0) == 0);
        }
        // A version answers nothing but the version request.
        if (script.command != kVersionRequest) FUZZ_CHECK(answer.rfind(kVersionHead, 0) != 0);
        if (answer != kAnswerErr && !answer.empty() && !tr.resync) {
            // A payload comes only from a whole frame read in the last attempt,
            // whose first byte is a scrambled "{".
            const size_t frameLen = goodFrame(answer).size();
            FUZZ_CHECK(frameLen <= tr.received.size());
            const uint8_t first = tr.received[tr.received.size() - frameLen];
            FUZZ_CHECK(first >= 114 && first <= 123);
        }
        if (answer.empty() && tr.requests.size() == static_cast<size_t>(kMaxAttempts)) {
            FUZZ_CHECK(statuses.size() >= static_cast<size_t>(kMaxAttempts) - 1);
        }
        for (const Bytes& req : sent) FUZZ_CHECK(!req.empty() && req[0] >= 125 && req[0] <= 125 + 7);

        // And the same story as the model tells it.
        const Outcome expected = model.transaction();
        FUZZ_CHECK(answer == expected.answer);
        FUZZ_CHECK(sent == expected.requests);
        FUZZ_CHECK(statuses == expected.statuses);
        FUZZ_CHECK(tr.endMs == expected.endMs);
        FUZZ_CHECK((trace.size() == 2) == expected.probed);
    }
    return 0;
}

}  // namespace qm7rt::fuzz
