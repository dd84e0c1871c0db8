// The reply path: bytes in, answer out. An input scripts the far side of one
// Comm_Send: the port's state, the time-out, the key of each attempt, the
// command, stale bytes, and for each request the reply, how it is cut into
// pieces and when each piece arrives. A model of the transaction written
// apart from the station's runs the same script on its own clock; both must
// reach the same answer, requests, messages and end time.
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

    while (!in.empty() && s.replies.size() < static_cast<size_t>(kMaxAttempts)) {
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
    std::vector<Bytes> requests;
    std::vector<std::string> statuses;
    uint64_t endMs = 0;
};

// The transaction as the tool's documentation tells it, on its own clock.
Outcome model(const Script& s) {
    Outcome o;
    uint64_t t = kStartMs;
    auto finish = [&](std::string answer) {
        o.answer = std::move(answer);
        o.endMs = t;
        return o;
    };
    if (s.port == PortMode::Unopenable) return finish(kAnswerErr);

    Line line;
    line.schedule(t, s.stale);
    for (int attempt = 0;; ++attempt) {
        const unsigned sendOffset = protocol::kSendKeyTable[s.keys[attempt]];
        const Bytes request = requestBytes(s.command, sendOffset);
        if (request.empty()) return finish(kAnswerErr);
        line.take(t);  // stale bytes belong to nobody
        if (attempt == s.failingWrite) return finish(kAnswerErr);
        o.requests.push_back(request);
        if (static_cast<size_t>(attempt) < s.replies.size())
            line.scheduleReply(t, replyPieces(s.replies[attempt], sendOffset));
        if (s.drainStuck) {
            t += kDrainLimitMs + 1;
            return finish(kAnswerErr);
        }
        t += static_cast<uint64_t>(s.drainMs) + kSettleMs;
        const uint64_t start = t;

        ReplyDecoder reply(protocol::kReplyKeyTable[sendOffset]);
        for (;;) {
            ++t;
            if (line.due(t) > 0) {
                reply.read(line.take(t));
                if (reply.broken) return finish(kAnswerErr);
            }
            if (reply.ended()) {
                if (!reply.checksumHolds()) return finish(kAnswerErr);
                const std::string& text = reply.text;
                if (text.front() == '{') return finish(text.substr(1, text.size() - 4));
                o.statuses.push_back(kStatusMalformed);
                if (attempt + 1 >= kMaxAttempts) return finish("");
                break;
            }
            if (static_cast<int64_t>(t - start) > s.commdelay) {
                o.statuses.push_back(kStatusTimeout);
                return finish(kAnswerErr);
            }
        }
    }
}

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

    const std::string answer = link.Comm_Send(script.command, script.commdelay);

    // What holds whatever the far side does.
    FUZZ_CHECK(trace.size() == 1);
    const Transaction& tr = trace.front();
    FUZZ_CHECK(tr.answer == answer);
    FUZZ_CHECK(port.requests.size() <= static_cast<size_t>(kMaxAttempts));
    FUZZ_CHECK(tr.requests == port.requests);
    const uint64_t perAttempt = kSettleMs + static_cast<uint64_t>(std::max(script.commdelay, 0)) + 2 +
                                (script.drainStuck ? kDrainLimitMs + 1 : static_cast<uint64_t>(script.drainMs));
    FUZZ_CHECK(tr.endMs - tr.startMs <= kMaxAttempts * perAttempt);
    FUZZ_CHECK(tr.endMs == clock.nowMs());
    FUZZ_CHECK(port.isOpen() == (script.port != PortMode::Unopenable));
    if (answer != kAnswerErr && !answer.empty()) {
        // A payload comes only from a whole frame read in the last attempt,
        // whose first byte is a scrambled "{".
        const size_t frameLen = goodFrame(answer).size();
        FUZZ_CHECK(frameLen <= tr.received.size());
        const uint8_t first = tr.received[tr.received.size() - frameLen];
        FUZZ_CHECK(first >= 114 && first <= 123);
    }
    if (answer.empty() && port.requests.size() == static_cast<size_t>(kMaxAttempts)) {
        FUZZ_CHECK(statuses.size() >= static_cast<size_t>(kMaxAttempts) - 1);
    }
    for (const Bytes& req : port.requests) FUZZ_CHECK(!req.empty() && req[0] >= 125 && req[0] <= 125 + 7);

    // And the same story as the model tells it.
    const Outcome expected = model(script);
    FUZZ_CHECK(answer == expected.answer);
    FUZZ_CHECK(port.requests == expected.requests);
    FUZZ_CHECK(statuses == expected.statuses);
    FUZZ_CHECK(tr.endMs == expected.endMs);
    return 0;
}

}  // namespace qm7rt::fuzz
