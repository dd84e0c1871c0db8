#include "link/tool_link.h"

#include <random>

#include "codec/hex.h"
#include "protocol/kw21_protocol.h"

namespace qm7rt {

namespace {

constexpr const char* kAnswerNak = "NAK";  // a locked board's answer to a write
constexpr int kMaxRequestText = 256;
constexpr size_t kMaxChunk = 256;
constexpr int kSettleMs = 16;
constexpr uint16_t kMaxMalformed = 5;  // the sixth malformed frame ends the call
// The first byte of a reply is its "{" less the reply offset; a first byte
// from kReplyStartCode - kMaxReplyOffset to kReplyStartCode tells the offset.
constexpr unsigned kMaxReplyOffset = 9;
constexpr unsigned kReplyStartCode = static_cast<unsigned char>(protocol::kReplyStart);
// A port whose output never drains (a stuck adapter) must not hang the station.
constexpr uint64_t kDrainLimitMs = 2000;

// A dashed part read as hexadecimal: up to four significant digits is a 16-bit
// number, up to eight a 32-bit one, so 8000..FFFF read negative.
int64_t hexField(const std::string& part) {
    uint64_t v = 0;
    int significant = 0;
    for (char c : part) {
        const int d = hex::digit(c);
        if (d < 0) break;
        v = (v << 4) | static_cast<uint64_t>(d);
        if (significant > 0 || d != 0) ++significant;
        v &= 0xFFFFFFFFull;
    }
    if (significant <= 4) return static_cast<int16_t>(static_cast<uint16_t>(v));
    return static_cast<int32_t>(static_cast<uint32_t>(v));
}

// The reply put together from the bytes as they come, unscrambled, and what
// to make of it once it ends with "}". A probe takes frames apart as they end
// (a late answer and the version may come in one read) and throws away all
// but the version; anything else judges once a read has been taken.
class Frame {
public:
    enum class Verdict { Wait, Good, Malformed, Checksum, Short };

    Frame(Transaction& tr, unsigned tableOffset, bool probe, bool versionAsked)
        : tr_(tr), tableOffset_(tableOffset), replyOffset_(tableOffset), probe_(probe), versionAsked_(versionAsked) {}

    // Takes the bytes of one read; false when they cannot be a frame (and this is no probe).
    bool takeAll(const Bytes& chunk) {
        if (chunk.size() > kMaxChunk) {
            if (!probe_) return false;
            received_.append(chunk.begin(), chunk.end());
            throwAway();
            return true;
        }
        for (uint8_t b : chunk) {
            if (!take(b)) return false;
            if (good_) return true;
        }
        return true;
    }
    // A probe's version answer, whole.
    bool good() const { return good_; }

    Verdict judge() {
        if (received_.empty() || received_.back() != protocol::kReplyEnd) return Verdict::Wait;
        const size_t len = received_.size();
        if (len < 4) return Verdict::Short;
        if (ToolLink::PARITY_XORB(received_) != received_.substr(len - 3, 2)) return Verdict::Checksum;
        if (received_.front() != protocol::kReplyStart) return Verdict::Malformed;
        const bool version = received_.compare(1, tool::kVersionHead.size(), tool::kVersionHead) == 0;
        if (probe_ ? !version : (version && !versionAsked_)) {
            throwAway();
            return Verdict::Wait;
        }
        return Verdict::Good;
    }
    std::string payload() const { return received_.substr(1, received_.size() - 4); }

private:
    bool take(uint8_t b) {
        // Only where a reply starts can its first byte reveal the offset:
        // inside a reply, a piece starting with such a byte is just a piece
        // (the serial adapter cut the reply there).
        if (received_.empty() && b + kMaxReplyOffset >= kReplyStartCode && b <= kReplyStartCode)
            replyOffset_ = kReplyStartCode - b;
        // A byte that has no character in the frame alphabet cannot be part of a frame.
        if (b + replyOffset_ > 255 || replyOffset_ + 1 > 255) {
            if (!probe_) return false;
            received_ += static_cast<char>(b);
            throwAway();
            return true;
        }
        received_ += static_cast<char>(b + replyOffset_);
        ++replyOffset_;
        if (!probe_) return true;
        const Verdict v = judge();
        if (v == Verdict::Good)
            good_ = true;
        else if (v != Verdict::Wait || received_.size() > kMaxChunk)
            throwAway();
        return true;
    }
    void throwAway() {
        tr_.discarded.push_back(received_);
        received_.clear();
        replyOffset_ = tableOffset_;
    }

    Transaction& tr_;
    const unsigned tableOffset_;
    unsigned replyOffset_;
    const bool probe_;
    const bool versionAsked_;
    std::string received_;
    bool good_ = false;
};

int defaultKeyIndex() {
    static std::mt19937 rng{std::random_device{}()};
    return std::uniform_int_distribution<int>(0, 3)(rng);
}

}  // namespace

ToolLink::ToolLink(SerialPort& port, Clock& clock) : port_(port), clock_(clock) {}

void ToolLink::showStatus(const std::string& text) {
    if (status_) status_(text);
}

std::string ToolLink::PARITY_XORB(const std::string& ckeck_text) {
    const size_t len = ckeck_text.size();
    unsigned x = 0;
    if (len < 5) {
        if (len > 0) x = static_cast<unsigned char>(ckeck_text[0]);
    } else {
        for (size_t i = 0; i + 3 < len; ++i) x ^= static_cast<unsigned char>(ckeck_text[i]);
    }
    return hex2(x);
}

Bytes ToolLink::scramble(const std::string& command, uint8_t sendOffset) {
    std::string text;
    text.reserve(command.size() + 2);
    text += protocol::kRequestStart;
    text += command;
    text += protocol::kRequestEnd;
    if (static_cast<int>(text.size()) > kMaxRequestText) return {};
    Bytes out;
    out.reserve(text.size());
    for (size_t k = 0; k < text.size(); ++k) {
        const unsigned code = static_cast<unsigned char>(text[k]);
        if (code > 127) return {};
        const size_t b = code + k + sendOffset;
        if (b > 255) return {};
        out.push_back(static_cast<uint8_t>(b));
    }
    return out;
}

std::string ToolLink::wireForm(const std::string& dashed) {
    static const char* prefixes[] = {"A=", "N=", "D=", "E=", "F=", "G="};
    std::string wire;
    size_t start = 0;
    int part = 0;
    for (;;) {
        const size_t dash = dashed.find('-', start);
        const std::string piece = dashed.substr(start, dash == std::string::npos ? std::string::npos : dash - start);
        if (part == 0) {
            wire += piece;
        } else if (part <= 6) {
            wire += prefixes[part - 1];
            wire += std::to_string(hexField(piece));
        }
        if (dash == std::string::npos) break;
        start = dash + 1;
        ++part;
    }
    return wire;
}

std::string ToolLink::PC_COMMAND(const std::string& command, int32_t chao) {
    return Comm_Send(wireForm(command), chao);
}

std::string ToolLink::Comm_Send(const std::string& command, int32_t commdelay) {
    return transact(command, commdelay).answer;
}

Result<std::string> ToolLink::ask(const tool::Command& command, std::string_view arguments,
                                  std::optional<int32_t> timeoutMs) {
    const Transaction tr = transact(std::string(command.name).append(arguments), timeoutMs.value_or(command.timeoutMs));
    if (tr.end != TransactionEnd::Answer) return Failure{FailureKind::NoAnswer, tr.answer};
    if (tr.answer == kAnswerErr || tr.answer == kAnswerNak) return Failure{FailureKind::Refused, tr.answer};
    if (command.answer == tool::Answer::OkNak && tr.answer != kAnswerOk) return Failure{FailureKind::BadAnswer, tr.answer};
    return tr.answer;
}

Result<std::string> ToolLink::askDashed(const tool::Command& command, const std::string& dashed,
                                        std::optional<int32_t> timeoutMs) {
    // The name is sent as it is; only the fields after it are rewritten.
    return ask(command, wireForm(dashed), timeoutMs);
}

Transaction ToolLink::transact(const std::string& command, int32_t commdelay, bool probe) {
    Transaction tr;
    tr.probe = probe;
    tr.command = command;
    tr.timeoutMs = commdelay;
    tr.startMs = clock_.nowMs();
    tr.answer = run(command, commdelay, tr);
    tr.endMs = clock_.nowMs();
    for (auto& obs : observers_) obs(tr);
    return tr;
}

bool ToolLink::resynchronise(int32_t commdelay) {
    // The port is unsettled, so the version request runs as a probe.
    return transact(std::string(kProbeCommand.name), commdelay, true).answer.rfind(tool::kVersionHead, 0) == 0;
}

std::string ToolLink::run(const std::string& command, int32_t commdelay, Transaction& tr) {
    uint16_t malformed = 0;
    if (!port_.isOpen() && !port_.open()) {
        tr.end = TransactionEnd::PortClosed;
        return kAnswerErr;
    }
    // A late answer can only come on the port that was asked.
    if (unsettled_.count(port_.portName())) {
        if (command == kProbeCommand.name) {
            tr.resync = true;
        } else {
            if (!resynchronise(commdelay)) {
                tr.end = TransactionEnd::Unsynced;
                return kAnswerErr;
            }
            tr.startMs = clock_.nowMs();
        }
    }

    for (int attempt = 0;; ++attempt) {
        uint8_t sendOffset = 0;
        switch (send(command, attempt, tr, sendOffset)) {
        case Sent::Ok: break;
        // Nothing left for this try; only an earlier one can have an answer on its way.
        case Sent::NotBuilt:
            if (attempt) return unsettle(tr, TransactionEnd::NotSent);
            tr.end = TransactionEnd::NotSent;
            return kAnswerErr;
        case Sent::Failed: return unsettle(tr, TransactionEnd::WriteFailed);
        }
        const Reply reply = receive(sendOffset, commdelay, attempt, tr);
        if (reply.kind == Reply::Kind::Good) {
            unsettled_.erase(port_.portName());
            return reply.text;
        }
        if (reply.kind == Reply::Kind::Failed) return unsettle(tr, reply.end, reply.text);
        showStatus(kStatusMalformed);
        if (++malformed > kMaxMalformed) return unsettle(tr, TransactionEnd::Malformed, "");
        // Malformed: send again with a new key.
    }
}

// Once a request has gone out, every end but a good frame leaves the line unsettled.
std::string ToolLink::unsettle(Transaction& tr, TransactionEnd end, std::string answer) {
    tr.end = end;
    unsettled_.insert(port_.portName());
    return answer;
}

ToolLink::Sent ToolLink::send(const std::string& command, int attempt, Transaction& tr, uint8_t& sendOffset) {
    const int keyIndex = keyIndex_ ? keyIndex_() : defaultKeyIndex();
    if (keyIndex < 0 || keyIndex > 3) return Sent::NotBuilt;
    sendOffset = protocol::kSendKeyTable[keyIndex];
    if (sendOffset >= protocol::kReplyKeyTable.size()) return Sent::NotBuilt;
    const Bytes request = scramble(command, sendOffset);
    if (request.empty()) return Sent::NotBuilt;

    // Whatever is still waiting belongs to an earlier transaction.
    if (port_.bytesAvailable() > 0) {
        Bytes stale = port_.readAll();
        if (!stale.empty()) tr.drained.push_back({clock_.nowMs(), attempt, std::move(stale)});
    }
    const uint64_t writtenAt = clock_.nowMs();
    if (!port_.write(request)) return Sent::Failed;
    tr.requests.push_back(request);
    tr.writtenMs.push_back(writtenAt);
    const uint64_t drainStart = clock_.nowMs();
    while (port_.bytesToWrite() > 0) {
        if (!port_.isOpen() || clock_.nowMs() - drainStart > kDrainLimitMs) return Sent::Failed;
    }
    tr.sentMs = clock_.nowMs();
    return Sent::Ok;
}

ToolLink::Reply ToolLink::receive(uint8_t sendOffset, int32_t commdelay, int attempt, Transaction& tr) {
    // Bytes that cannot be a frame: outside the alphabet, too short, too many at once.
    const Reply bad{Reply::Kind::Failed, kAnswerErr, TransactionEnd::BadReply};
    // A probe waits for the version answer alone: every other frame, and
    // whatever cannot be a frame, is an earlier request's and goes. Anything
    // else takes the first whole frame, unless it is a version answer that
    // nothing but a probe asked for.
    const bool probe = tr.resync;
    Frame frame(tr, protocol::kReplyKeyTable[sendOffset], probe, tr.command == kProbeCommand.name);
    clock_.sleepMs(kSettleMs);
    const uint32_t start = clock_.tickMs();

    for (;;) {
        clock_.sleepMs(1);
        if (port_.bytesAvailable() >= 1) {
            const Bytes chunk = port_.readAll();
            tr.received.insert(tr.received.end(), chunk.begin(), chunk.end());
            tr.pieces.push_back({clock_.nowMs(), attempt, chunk});
            if (!frame.takeAll(chunk)) return bad;
            if (frame.good()) return {Reply::Kind::Good, frame.payload()};
        }
        if (!probe) {
            switch (frame.judge()) {
            case Frame::Verdict::Wait: break;
            case Frame::Verdict::Good: return {Reply::Kind::Good, frame.payload()};
            case Frame::Verdict::Short: return bad;
            case Frame::Verdict::Checksum: return {Reply::Kind::Failed, kAnswerErr, TransactionEnd::Checksum};
            case Frame::Verdict::Malformed: return {Reply::Kind::Malformed, {}};
            }
        }
        const uint32_t elapsed = clock_.tickMs() - start;
        if (static_cast<int64_t>(elapsed) > commdelay) {
            showStatus(kStatusTimeout);
            return {Reply::Kind::Failed, kAnswerErr, TransactionEnd::Timeout};
        }
    }
}

}  // namespace qm7rt
