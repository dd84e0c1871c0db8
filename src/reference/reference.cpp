#include "reference/reference.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "protocol/reference_protocol.h"

namespace qm7rt::reference {

namespace {

// The cast to unsigned char keeps toupper defined for bytes above 0x7F.
std::string upper(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Splits at every comma and trims each field. The result always has at least one field: "" gives
// one empty field, and "A,,B" gives three with an empty middle. When no comma is left, the count
// passed to substr wraps to a huge value, so the last field takes the rest.
std::vector<std::string> fields(const std::string& s) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t comma = s.find(',', start);
        out.push_back(trimmed(std::string_view(s).substr(start, comma - start)));
        if (comma == std::string::npos) return out;
        start = comma + 1;
    }
}

// The whole text one decimal number, nothing before or after it.
std::optional<double> numberOf(const std::string& text) {
    const std::string t = trimmed(text);
    if (t.empty()) return std::nullopt;
    char* end = nullptr;
    // errno is reset so that only this call's ERANGE is seen. end must reach the last character,
    // so "1.5V" is rejected while "+1.25E+02" gives 125.
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    if (errno != 0 || end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    // strtod also takes hex, inf and nan: an instrument sends none of them.
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    return v;
}

// Only an exact "1" or "0" after trimming counts; "1.0" or "ON" give none.
std::optional<bool> flagOf(const std::string& text) {
    const std::string t = trimmed(text);
    if (t == "1") return true;
    if (t == "0") return false;
    return std::nullopt;
}

// code,"text": the code, or none for anything else.
std::optional<long> errorCodeOf(const std::string& text) {
    // `-113,"text"` gives -113 and `0,"text"` gives 0. Text with no comma, a leading comma, or a
    // code that is not a whole decimal number gives none.
    const std::string t = trimmed(text);
    const size_t comma = t.find(',');
    if (comma == std::string::npos || comma == 0) return std::nullopt;
    const std::string code = t.substr(0, comma);
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(code.c_str(), &end, 10);
    if (errno != 0 || end != code.c_str() + code.size()) return std::nullopt;
    return v;
}

// Only the first "{}" is replaced; a command without one ignores the argument.
std::string withArgument(std::string_view text, const std::string& argument) {
    std::string out(text);
    const size_t at = out.find("{}");
    if (at != std::string::npos) out.replace(at, 2, argument);
    return out;
}

std::string msText(uint64_t ms) {
    // Whole seconds only from 10 s up: 30000 gives "30 s", but 2000 gives "2000 ms" and 12500
    // gives "12500 ms".
    if (ms % 1000 == 0 && ms >= 10000) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// Bytes as a technician can read them: control characters as \r, \n, \xNN.
std::string shown(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == '\r') out += "\\r";
        else if (c == '\n') out += "\\n";
        else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else out += static_cast<char>(c);
        // The cut comes once the escaped text passes 60 characters, so a \xNN counts as four.
        if (out.size() > 60) return out + "…";
    }
    return out;
}

}  // namespace

std::string_view problemName(Problem p) {
    switch (p) {
    case Problem::None: return "none";
    case Problem::OpenFailed: return "open_failed";
    case Problem::WriteFailed: return "write_failed";
    case Problem::NoAnswer: return "no_answer";
    case Problem::AnswerCut: return "answer_cut";
    case Problem::Disconnected: return "disconnected";
    case Problem::ErrorReported: return "error_reported";
    case Problem::BadAnswer: return "bad_answer";
    case Problem::OutOfRange: return "out_of_range";
    case Problem::NeverInLimits: return "never_in_limits";
    case Problem::Drift: return "drift";
    case Problem::NotSafe: return "not_safe";
    case Problem::WrongIdentity: return "wrong_identity";
    }
    // Reached only for a value outside the enum's cases.
    return "?";
}

Failure failureOf(Problem p, std::string command, std::string message) {
    // This default also covers OpenFailed, WriteFailed, AnswerCut, Disconnected and None.
    FailureKind kind = FailureKind::NoAnswer;  // the port, the line, a time-out
    switch (p) {
    case Problem::ErrorReported: kind = FailureKind::Refused; break;
    case Problem::BadAnswer: kind = FailureKind::BadAnswer; break;
    case Problem::OutOfRange: kind = FailureKind::Invalid; break;
    case Problem::NeverInLimits:
    case Problem::Drift:
    case Problem::NotSafe: kind = FailureKind::NotSettled; break;
    case Problem::WrongIdentity: kind = FailureKind::WrongInstrument; break;
    default: break;
    }
    Failure f;
    f.kind = kind;
    f.message = std::move(message);
    f.problem = p;
    f.command = std::move(command);
    return f;
}

std::string numberText(double v) {
    // -0 compares equal to 0, so it is caught here too. %.10g gives 0.1 as "0.1" and 1e-12 as
    // "1e-12".
    if (v == 0) return "0";  // never "-0"
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.10g", v);
    return buf;
}

Identity parseIdentity(const std::string& answer) {
    Identity id;
    id.raw = trimmed(answer);
    const auto f = fields(id.raw);
    std::string* parts[] = {&id.manufacturer, &id.model, &id.serial, &id.firmware};
    // Fields past the fourth are dropped; missing fields stay empty.
    for (size_t i = 0; i < 4 && i < f.size(); ++i) *parts[i] = f[i];
    return id;
}

std::optional<Failure> checkIdentity(const Identity& id, const std::string& expected, const std::string& expectedSerial) {
    const std::string got[] = {id.manufacturer, id.model, id.serial, id.firmware};
    bool same = true;
    // An empty field in expected matches anything. A fifth non-empty field never matches, because
    // the answer has only four. With both expected and expectedSerial empty, every identity
    // passes.
    if (!trimmed(expected).empty()) {
        const auto want = fields(expected);
        for (size_t i = 0; i < want.size(); ++i)
            if (!want[i].empty() && (i >= 4 || upper(want[i]) != upper(got[i]))) same = false;
    }
    if (!trimmed(expectedSerial).empty() && upper(trimmed(expectedSerial)) != upper(id.serial)) same = false;
    if (same) return std::nullopt;
    std::string named = trimmed(expected);
    // The message names the expected text and the serial together, joined only when both are
    // given.
    if (!trimmed(expectedSerial).empty()) named += (named.empty() ? "" : "，") + std::string("序列号 ") + trimmed(expectedSerial);
    return failureOf(Problem::WrongIdentity, "*IDN?",
                     "标准器的身份与设置不符：设置为“" + named + "”，*IDN? 回答“" + id.raw + "”。");
}

Reference::Reference(const Table& table, Port& port, Clock& clock, Unit referenceUnit, Unit calibrationUnit)
    : table_(table),
      port_(port),
      clock_(clock),
      referenceUnit_(referenceUnit),
      calibrationUnit_(calibrationUnit),
      wait_([this](int ms) { clock_.sleepMs(ms); }) {}

std::string Reference::describe() const { return std::string(table_.what) + " " + port_.name(); }

Failure Reference::failure(Problem p, const std::string& command, const std::string& what) const {
    return failureOf(p, command, "标准器（" + describe() + "）" + what);
}

std::string Reference::valueText(double referenceValue) const {
    return numberText(referenceValue) + " " + std::string(unitName(referenceUnit_));
}

// Whatever waits is stale; after a failure, also what comes until the line is quiet.
void Reference::settleLine(Exchange& ex) {
    // Bytes left in pending_ after the last answer go first into the discarded record.
    ex.discarded = std::move(pending_);
    pending_.clear();
    if (unsettled_) {
        // Quiet time counts from the failure itself. For example, a failure at 1000 ms and a
        // settle at 1300 ms with nothing waiting ends on the first pass, since 300 ≥ 200. A line
        // that keeps sending is cut off after 2000 ms from the start of the settle.
        uint64_t quietSince = failedAtMs_;
        const uint64_t begin = clock_.nowMs();
        for (;;) {
            if (port_.bytesAvailable() > 0) {
                ex.discarded += port_.readAll();
                quietSince = clock_.nowMs();
            }
            const uint64_t now = clock_.nowMs();
            if (now - quietSince >= static_cast<uint64_t>(kQuietMs) || now - begin >= static_cast<uint64_t>(kQuietLimitMs))
                break;
            if (!port_.isOpen()) break;
            clock_.sleepMs(1);
        }
        unsettled_ = false;
    }
    // A final read takes anything that arrived during the last checks.
    if (port_.isOpen() && port_.bytesAvailable() > 0) ex.discarded += port_.readAll();
}

Result<std::string> Reference::transact(const std::string& text, const Command& c) {
    Exchange ex;
    ex.command = text;
    ex.startMs = clock_.nowMs();
    // Each exit passes through finish, so the observer sees failures too. NoAnswer, AnswerCut and
    // BadAnswer leave the line unsettled for the next settleLine; any other result resets
    // unsettled_ to false.
    const auto finish = [&](Result<std::string> r) {
        ex.endMs = clock_.nowMs();
        if (!r && r.failure().problem == Problem::Disconnected) connected_ = false;
        if (!r) {
            ex.problem = r.failure().problem;
            unsettled_ = r.failure().problem == Problem::NoAnswer || r.failure().problem == Problem::AnswerCut ||
                         r.failure().problem == Problem::BadAnswer;
            failedAtMs_ = ex.endMs;
        } else {
            ex.answer = *r;
        }
        if (observer_) observer_(ex);
        return r;
    };

    // A port found closed right after a good exchange is reported once as Disconnected without
    // reopening; the next call then tries open(). Old pending bytes belong to the lost session.
    if (!port_.isOpen()) {
        pending_.clear();
        unsettled_ = false;
        // Lost since the last exchange: that is what happened, not a port that will not open.
        if (connected_) {
            connected_ = false;
            return finish(failure(Problem::Disconnected, text, "断开了连接（" + text + " 之前）：" + port_.errorText() + "。"));
        }
        if (!port_.open()) return finish(failure(Problem::OpenFailed, text, "无法打开：" + port_.errorText() + "。"));
        connected_ = true;
    }
    settleLine(ex);
    // Draining the line can itself reveal that the port is gone.
    if (!port_.isOpen())
        return finish(failure(Problem::Disconnected, text, "断开了连接（" + text + " 之前）：" + port_.errorText() + "。"));
    if (!port_.write(text + protocol::kReferenceLineEnd)) {
        // Tells a lost port apart from a write that simply failed.
        const bool gone = !port_.isOpen();
        return finish(failure(gone ? Problem::Disconnected : Problem::WriteFailed, text,
                              (gone ? "断开了连接，" : "") + std::string("无法发送 ") + text + "：" + port_.errorText() + "。"));
    }
    // A setting succeeds with an empty answer and no wait.
    if (c.reply == Reply::None) return finish(std::string());

    return finish(awaitAnswer(text, c));
}

// The first line with something on it, within the command's time-out.
Result<std::string> Reference::awaitAnswer(const std::string& text, const Command& c) {
    std::string got;
    // The time-out runs from after the write, not from the start of the exchange.
    const uint64_t deadline = clock_.nowMs() + static_cast<uint64_t>(c.timeoutMs);
    for (;;) {
        if (port_.bytesAvailable() > 0) got += port_.readAll();
        // The first line with something on it is the answer; what follows it is kept for the next settle.
        size_t nl;
        // Lines that trim to nothing are skipped, so a stray empty line ahead of the answer is not
        // taken as the answer.
        while ((nl = got.find(protocol::kReferenceLineEnd)) != std::string::npos) {
            std::string line = trimmed(got.substr(0, nl));
            got.erase(0, nl + 1);
            if (line.empty()) continue;
            pending_ = std::move(got);
            return line;
        }
        // Checked only after complete lines are taken out, so this fails only when more than 4096
        // bytes arrive with no line end.
        if (got.size() > kMaxAnswerBytes)
            return failure(Problem::BadAnswer, text, "对 " + text + " 的回答超过 " + std::to_string(kMaxAnswerBytes) +
                                                                 " 字节仍未结束：“" + shown(got) + "”。");
        // Checked before the deadline, so a lost port is reported as a disconnect rather than a
        // time-out.
        if (!port_.isOpen())
            return failure(Problem::Disconnected, text,
                                  "在回答 " + text + " 之前断开了连接：" + port_.errorText() +
                                      (got.empty() ? "。" : "（已收到“" + shown(got) + "”）。"));
        // Nothing received gives NoAnswer; a partial line gives AnswerCut.
        if (clock_.nowMs() >= deadline) {
            if (got.empty())
                return failure(Problem::NoAnswer, text, "在 " + msText(static_cast<uint64_t>(c.timeoutMs)) + " 内没有回答 " + text + "。");
            return failure(Problem::AnswerCut, text,
                                  "对 " + text + " 的回答不完整：" + msText(static_cast<uint64_t>(c.timeoutMs)) + " 内只收到“" +
                                      shown(got) + "”。");
        }
        clock_.sleepMs(1);
    }
}

Result<std::string> Reference::exchange(const Command& c, const std::string& argument) {
    const std::string text = withArgument(c.text, argument);
    Result<std::string> r = transact(text, c);
    if (r) {
        const std::string& a = *r;
        // transact already recorded success, so a rejected answer must mark the line unsettled
        // here for the next settleLine to drain.
        const auto bad = [&](const char* what) {
            unsettled_ = true;
            failedAtMs_ = clock_.nowMs();
            return Result<std::string>(failure(Problem::BadAnswer, text, "对 " + text + " 的回答“" + shown(a) + "”" + what + "。"));
        };
        switch (c.reply) {
        case Reply::None:
        case Reply::Text: break;
        case Reply::Number: {
            const auto v = numberOf(a);
            if (!v) return bad("不是数值");
            // A magnitude at or above 99% of the protocol's not-a-number value marks an overload
            // or open circuit, not a reading.
            if (std::fabs(*v) >= protocol::kReferenceNotANumber * 0.99)
                return bad("不是测量值（超量程或开路）");
            break;
        }
        case Reply::Flag:
            if (!flagOf(a)) return bad("不是 0 或 1");
            break;
        case Reply::Error:
            if (!errorCodeOf(a)) return bad("不是错误队列的条目");
            break;
        }
        return r;
    }
    // A query the reference did not answer: its error queue may say why.
    const Problem p = r.failure().problem;
    // The error queue is asked once, and never for an error query itself, which would recurse. If
    // that query fails or reports code 0, the original failure is returned. The query's own
    // settleLine drains first, because the time-out left the line unsettled.
    if ((p == Problem::NoAnswer || p == Problem::AnswerCut) && c.op != Op::NextError) {
        const auto rows = table_.rows(Op::NextError);
        if (!rows.empty()) {
            const Result<std::string> e = exchange(*rows.front());
            if (e) {
                const auto code = errorCodeOf(*e);
                if (code && *code != 0)
                    return failure(Problem::ErrorReported, text, "没有回答 " + text + "，并报告错误：" + *e + "。");
            }
        }
    }
    return r;
}

Result<Done> Reference::checkErrorQueue(const std::string& after) {
    const auto rows = table_.rows(Op::NextError);
    // Without an error-query row, nothing is checked.
    if (rows.empty()) return Done{};
    const Result<std::string> e = exchange(*rows.front());
    if (!e) {
        Failure f = e.failure();
        // The full stop is removed so the suffix naming the earlier command fits before a new one.
        if (f.message.ends_with("。")) f.message.resize(f.message.size() - std::string_view("。").size());
        f.message += "（" + after + " 之后）。";
        return f;
    }
    const auto code = errorCodeOf(*e);
    if (code && *code != 0) return failure(Problem::ErrorReported, after, "报告错误：" + *e + "（" + after + "）。");
    return Done{};
}

// Each row of the operation; a setting is followed by a look at the error queue.
Result<Done> Reference::run(Op op, const std::string& argument) {
    // Stops at the first failure. Only settings are followed by an error-queue check, and the same
    // argument fills every row.
    for (const Command* c : table_.rows(op)) {
        const Result<std::string> r = exchange(*c, argument);
        if (!r) return r.failure();
        if (c->reply == Reply::None) {
            const Result<Done> q = checkErrorQueue(withArgument(c->text, argument));
            if (!q) return q;
        }
    }
    return Done{};
}

Result<Identity> Reference::identify() {
    const auto rows = table_.rows(Op::Identify);
    // A table without an identify row gives an empty Identity, not a failure.
    if (rows.empty()) return Identity{};
    const Result<std::string> r = exchange(*rows.front());
    if (!r) return r.failure();
    return parseIdentity(*r);
}

Result<Done> Reference::prepare(std::optional<double> band, std::optional<int> dwellMs) {
    // The order is fixed: clear the queue, then set unit, band and dwell, and leave the safe state
    // last. The dwell goes out in seconds, so 5000 ms is sent as "5"; an empty unit word skips
    // that step.
    if (Result<Done> r = run(Op::Clear); !r) return r;
    const std::string_view word = table_.wordOf(referenceUnit_);
    if (!word.empty())
        if (Result<Done> r = run(Op::SetUnit, std::string(word)); !r) return r;
    if (band)
        if (Result<Done> r = run(Op::SetBand, numberText(*band)); !r) return r;
    if (dwellMs)
        if (Result<Done> r = run(Op::SetDwell, numberText(*dwellMs / 1000.0)); !r) return r;
    return run(Op::LeaveSafe);
}

Result<Done> Reference::setPoint(double value) {
    const auto v = convert(value, calibrationUnit_, referenceUnit_);
    // A value that cannot be converted fails before any command is sent and leaves setPoint_
    // unchanged.
    if (!v)
        return failureOf(Problem::OutOfRange, "",
                       "设定点 " + numberText(value) + " " + std::string(unitName(calibrationUnit_)) + " 无法换算为 " +
                           std::string(unitName(referenceUnit_)) + "。");
    setPoint_ = value;
    // Clearing held_ restarts the drift watch for the new set-point.
    held_ = false;
    return run(Op::SetPoint, numberText(*v));
}

Result<Done> Reference::outputOn() { return run(Op::OutputOn); }

Result<Reading> Reference::read() {
    const auto measure = table_.rows(Op::Measure);
    const auto inLimits = table_.rows(Op::InLimits);
    Reading reading;
    if (!measure.empty()) {
        const Result<std::string> m = exchange(*measure.front());
        if (!m) return m.failure();
        // These dereferences rely on the Measure row replying Number and the InLimits row replying
        // Flag, which exchange has already checked.
        reading.referenceValue = *numberOf(*m);
        reading.value = convert(reading.referenceValue, referenceUnit_, calibrationUnit_);
    }
    if (!inLimits.empty()) {
        const Result<std::string> f = exchange(*inLimits.front());
        if (!f) return f.failure();
        reading.inLimits = *flagOf(*f);
    }
    // The queue is checked after both queries and is named after the measure command.
    if (Result<Done> q = checkErrorQueue(measure.empty() ? std::string() : std::string(measure.front()->text)); !q)
        return q.failure();
    reading.atMs = clock_.nowMs();
    // On its way a value may lie outside what the units carry over (a Pt100
    // source coming up from 0 Ω); in limits it must not.
    if (reading.inLimits && !reading.value && !measure.empty())
        return failure(Problem::OutOfRange, std::string(measure.front()->text),
                       "测得 " + valueText(reading.referenceValue) + "，无法换算为 " + std::string(unitName(calibrationUnit_)) + "。");
    // Once the flag has been 1 for this set-point, any later 0 is a Drift failure. The set-point
    // converted before, so converting it again succeeds.
    if (reading.inLimits) {
        held_ = true;
    } else if (held_ && setPoint_) {
        const double sp = *convert(*setPoint_, calibrationUnit_, referenceUnit_);
        return failure(Problem::Drift, inLimits.empty() ? "" : std::string(inLimits.front()->text),
                       "在设定点 " + valueText(sp) + " 已在限内后又离开了限内（测得 " + valueText(reading.referenceValue) + "）。");
    }
    return reading;
}

Result<Reading> Reference::waitInLimits(int timeoutMs, int pollMs, const Progress& progress) {
    const uint64_t begin = clock_.nowMs();
    for (;;) {
        Result<Reading> r = read();
        // The first reading in limits returns at once. Drift and other read failures end the wait.
        if (!r || r->inLimits) return r;
        const uint64_t waited = clock_.nowMs() - begin;
        if (progress) progress(*r, waited);
        // Checked only after a read, so a timeout of 0 still reads once. progress is called only
        // for readings out of limits.
        if (waited >= static_cast<uint64_t>(timeoutMs)) {
            const std::string sp = setPoint_ ? valueText(*convert(*setPoint_, calibrationUnit_, referenceUnit_)) : "?";
            const auto rows = table_.rows(Op::InLimits);
            return failure(Problem::NeverInLimits, rows.empty() ? "" : std::string(rows.front()->text),
                           "在 " + msText(static_cast<uint64_t>(timeoutMs)) + " 内没有在设定点 " + sp +
                               " 的限内稳定下来（最后测得 " + valueText(r->referenceValue) + "）。");
        }
        wait_(pollMs);
    }
}

Result<Done> Reference::makeSafe() {
    // Every command of the safe state goes out, whatever the one before met:
    // a vent refused must not keep the output from going off.
    std::optional<Failure> first;
    // A port lost before is opened again at once: the safe state cannot wait for a report.
    if (!port_.isOpen()) connected_ = false;
    // Every row is sent; only the first failure is kept and returned. The set-point and drift
    // watch are dropped even when a row fails.
    for (const Command* c : table_.rows(Op::Safe)) {
        Result<std::string> r = exchange(*c);
        if (r && c->reply == Reply::None) {
            const Result<Done> q = checkErrorQueue(std::string(c->text));
            if (!q && !first) first = q.failure();
        } else if (!r && !first) {
            first = r.failure();
        }
    }
    setPoint_.reset();
    held_ = false;
    if (first) return *first;
    return Done{};
}

Result<bool> Reference::isSafe() {
    const auto rows = table_.rows(Op::SafeQuery);
    // A table without a safe query counts as safe. Otherwise the trimmed answer must equal the
    // table's safeAnswer exactly.
    if (rows.empty()) return true;
    const Result<std::string> r = exchange(*rows.front());
    if (!r) return r.failure();
    return trimmed(*r) == table_.safeAnswer;
}

Result<Done> Reference::waitSafe(int timeoutMs, int pollMs) {
    const uint64_t begin = clock_.nowMs();
    for (;;) {
        const Result<bool> r = isSafe();
        if (!r) return r.failure();
        if (*r) return Done{};
        // Time is checked only after a not-safe answer, so a timeout of 0 still asks once.
        if (clock_.nowMs() - begin >= static_cast<uint64_t>(timeoutMs)) {
            const auto rows = table_.rows(Op::SafeQuery);
            const std::string q = rows.empty() ? "" : std::string(rows.front()->text);
            return failure(Problem::NotSafe, q, "在 " + msText(static_cast<uint64_t>(timeoutMs)) + " 内没有进入安全状态（" + q + "）。");
        }
        wait_(pollMs);
    }
}

Result<std::vector<std::string>> Reference::errors() {
    std::vector<std::string> out;
    const auto rows = table_.rows(Op::NextError);
    if (rows.empty()) return out;
    // At most 32 entries are read, which ends a queue that never reports code 0; an entry with
    // code 0 ends the list and is not included.
    for (int i = 0; i < 32; ++i) {
        const Result<std::string> e = exchange(*rows.front());
        if (!e) return e.failure();
        if (errorCodeOf(*e) == 0L) break;
        out.push_back(*e);
    }
    return out;
}

}  // namespace qm7rt::reference
