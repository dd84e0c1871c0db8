/*
 * Simulates the debugging tool at the byte level. receive() feeds the PC's bytes through the
 * request reader, logs each recognised request and runs it through execute(), which answers
 * version, power, meter and meter-point commands itself and passes OWIRA/OWIWA commands to the
 * board. It then frames the answer, applies the line faults and has deliver() scramble it and time
 * each byte. Two line-busy times, one per direction, keep requests and replies queued in order
 * across calls. FaultInjector keeps one slot per fault kind, and an armed count takes precedence
 * over a seeded rate.
 */
#include "bench/kw21_tool.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "protocol/kw21_protocol.h"

namespace qm7rt::bench {

namespace {

// Each kind carries its full name, which faultKindName returns, and a short name that
// faultKindFromName also accepts.
struct FaultName {
    FaultKind kind;
    std::string_view name;
    std::string_view shortName;
};
constexpr FaultName kFaultNames[] = {
    {FaultKind::NoAnswer, "NoAnswer", "noanswer"},
    {FaultKind::BadChecksum, "BadChecksum", "badchecksum"},
    {FaultKind::Malformed, "Malformed", "malformed"},
    {FaultKind::Chunked, "Chunked", "chunked"},
    {FaultKind::ChunkedReset, "ChunkedReset", "chunkedreset"},
    {FaultKind::TrailingBytes, "TrailingBytes", "trailing"},
    {FaultKind::LateAnswer, "LateAnswer", "late"},
    {FaultKind::BoardSilent, "BoardSilent", "silent"},
    {FaultKind::BoardLocked, "BoardLocked", "locked"},
    {FaultKind::WriteLost, "WriteLost", "lost"},
};

// Characters go through unsigned char first, because std::tolower is undefined for negative char
// values.
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// A byte that, first in a reply, tells the station the reply's offset.
bool looksLikeFrameStart(uint8_t b) { return b >= 114 && b <= 123; }

// A stalled reply: the first stall lasts this long, each later one this much
// longer, so that the station reads the pieces apart.
constexpr double kChunkHoldMs = 20.0;
// With two stalls the first holds 20 ms and the second 20 + 6 = 26 ms.
constexpr double kChunkGapMs = 6.0;

// rfind at position 0 is a prefix test, so a command that only contains the text further on does
// not match.
bool isBoardWrite(const std::string& c) { return c.rfind("OWIWA=", 0) == 0; }
bool isBoardRead(const std::string& c) { return c.rfind("OWIRA=", 0) == 0; }

// A decimal number written plainly: sign, digits, one point, optional exponent.
bool isNumberText(std::string_view s) {
    // Accepts "5.", ".5" and "-1.5e3". It rejects "." (no digits), "1e" (exponent without digits)
    // and "1.5x" (text left over).
    size_t i = 0;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
    size_t digits = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++digits;
    }
    if (digits == 0) return false;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        ++i;
        if (i < s.size() && (s[i] == '+' || s[i] == '-')) ++i;
        size_t exp = 0;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) ++i, ++exp;
        if (exp == 0) return false;
    }
    return i == s.size();
}

// Text strtod cannot read gives 0. Every caller passes stored meter-point texts, and those are
// checked by isNumberText when they are written.
double numberOf(const std::string& s) { return std::strtod(s.c_str(), nullptr); }

// Example: -0.00004 at 4 decimals prints as "-0.0000" and comes back as "0.0000".
std::string fixed(double v, int decimals) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    std::string s = buf;
    // No "-0.000" for a reading that rounds to zero.
    if (s[0] == '-' && s.find_first_not_of("-0.") == std::string::npos) s.erase(0, 1);
    return s;
}

// NaN and infinity give "0", because llround has no defined result for them. Halves round away
// from zero.
std::string whole(double v) {
    if (!std::isfinite(v)) return "0";
    return std::to_string(std::llround(v));
}

// The meters' ADCs are 16 bits wide.
constexpr double kMeterAdcMax = 65535.0;

// Returns y0 when both x points are equal, which avoids a division by zero. Example with the
// factory ammeter line: 10 mA gives 6553 + 8 × 52429 / 16 = 32767.5, which whole() shows as 32768.
double lineMap(double x, double x0, double x1, double y0, double y1) {
    if (x1 == x0) return y0;
    return y0 + (x - x0) * (y1 - y0) / (x1 - x0);
}

// Reads "<letter>=<decimal>" at pos; false when it is not there.
bool field(const std::string& s, size_t& pos, char letter, long& value) {
    // pos moves on even when this returns false. More than six digits fails, so the value stays at
    // most 999999. "A=" with no digits also fails.
    if (pos + 2 > s.size() || s[pos] != letter || s[pos + 1] != '=') return false;
    pos += 2;
    size_t digits = 0;
    value = 0;
    while (pos < s.size() && std::isdigit(static_cast<unsigned char>(s[pos]))) {
        if (++digits > 6) return false;
        value = value * 10 + (s[pos] - '0');
        ++pos;
    }
    return digits > 0;
}

// Longer texts could not be echoed in a reply frame.
constexpr size_t kMaxMeterText = 20;

}  // namespace

// "?" is returned only for a kind that has no entry in the table.
std::string_view faultKindName(FaultKind kind) {
    for (const auto& f : kFaultNames)
        if (f.kind == kind) return f.name;
    return "?";
}

std::optional<FaultKind> faultKindFromName(std::string_view name) {
    for (const auto& f : kFaultNames)
        if (equalsIgnoreCase(name, f.name) || equalsIgnoreCase(name, f.shortName)) return f.kind;
    return std::nullopt;
}

// --- faults -------------------------------------------------------------------

void FaultInjector::arm(FaultKind kind, int count) { slot(kind).count = std::max(0, count); }

// Reseeding here makes the sequence of rate draws repeatable from this call onward.
void FaultInjector::setRate(FaultKind kind, double rate, uint32_t seed) {
    Slot& s = slot(kind);
    s.rate = std::clamp(rate, 0.0, 1.0);
    s.rng.seed(seed);
}

// Resets everything in each slot: counts, rates, fired totals and generator state.
void FaultInjector::clear() {
    for (auto& s : slots_) s = Slot{};
    lateDelayMs_ = 1000;
}

// Unlike clear(), this keeps the kind's fired total and leaves its generator where it was.
void FaultInjector::clear(FaultKind kind) {
    Slot& s = slot(kind);
    s.count = 0;
    s.rate = 0;
}

bool FaultInjector::any() const {
    return std::any_of(slots_.begin(), slots_.end(), [](const Slot& s) { return s.count > 0 || s.rate > 0; });
}

// While a count is armed the rate is not used and no number is drawn, so the rate's sequence is
// untouched until the count runs out.
bool FaultInjector::strike(FaultKind kind) {
    Slot& s = slot(kind);
    bool hit = false;
    if (s.count > 0) {
        --s.count;
        hit = true;
    } else if (s.rate > 0) {
        hit = std::uniform_real_distribution<double>(0.0, 1.0)(s.rng) < s.rate;
    }
    if (hit) ++s.fired;
    return hit;
}

// --- the tool -----------------------------------------------------------------

Kw21Tool::Kw21Tool(std::function<uint64_t()> nowMs) : now_(std::move(nowMs)) { setDefaultLatency(); }

// Negative values become 0.
void Kw21Tool::setLatency(double ms, double jitterMs) {
    latency_ = Latency{true, std::max(0.0, ms), std::max(0.0, jitterMs)};
}

void Kw21Tool::setDefaultLatency() { latency_ = Latency{false, 0, kDefaultJitterMs}; }

// %g drops trailing zeros, so 20.0 prints as "20".
std::string Kw21Tool::latencyText() const {
    auto ms = [](double v) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%g", v);
        return std::string(buf);
    };
    const std::string jitter = ", jitter " + ms(latency_.jitterMs) + " ms";
    if (latency_.flat) return ms(latency_.ms) + " ms" + jitter;
    return "default (" + ms(kToolCommandMs) + " ms tool, " + ms(kBoardReadMs) + " ms board read, " +
           ms(kBoardWriteMs) + " ms board write" + jitter + ")";
}

// Example with the default latency: a board write takes 20 ms plus a uniform 0–4 ms draw. The
// generator is seeded with 1, so the draws repeat from run to run.
double Kw21Tool::processingMs(const std::string& command) {
    double ms = latency_.ms;
    if (!latency_.flat) ms = isBoardWrite(command) ? kBoardWriteMs : isBoardRead(command) ? kBoardReadMs : kToolCommandMs;
    if (latency_.jitterMs > 0) ms += std::uniform_real_distribution<double>(0.0, latency_.jitterMs)(jitterRng_);
    return ms;
}

// step cycles through -0.5, 0.5, 1.5, 2.5, -1.5 as swaps_ goes 1, 2, 3, 4, 5. The first swap with
// no ID gets ID 12346, a slope 0.2 % below the factory line and a zero 0.0055 mA lower. The sensor
// input is read before load() and set again after it, so a swap keeps the bench's input.
int32_t Kw21Tool::swapBoard(BoardModel::Preset preset, std::optional<int32_t> id) {
    ++swaps_;
    const int32_t newId = id.value_or(12345 + swaps_);
    // Each board's DAC is a little off the factory line and off the board before it.
    const double step = (swaps_ % 5) - 1.5;  // never 0
    const double slope = kDacSlopeMaPerCode * (1.0 + 0.004 * step);
    const double zero = kDacZeroMa + 0.011 * step;
    const double input = board_.sensorInput();
    board_.load(preset, newId, slope, zero);
    board_.setSensorInput(input);
    return preset == BoardModel::Preset::Blank ? -1 : newId;
}

// Reads 0 mA while the board is unpowered or not answering.
double Kw21Tool::ammeterMa(double atMs) const {
    return board_.answersAt(atMs) ? board_.outputCurrentMa() : 0.0;
}

// The stored point texts are parsed on every call, so a point written to the tool changes the next
// raw reading at once.
double Kw21Tool::ammeterRaw(double atMs) const {
    return std::clamp(lineMap(ammeterMa(atMs), numberOf(amPoints_.dsl), numberOf(amPoints_.dsh),
                              numberOf(amPoints_.adl), numberOf(amPoints_.adh)),
                      0.0, kMeterAdcMax);
}

double Kw21Tool::voltmeterRaw() const {
    return std::clamp(lineMap(supplyVolts_, numberOf(vmPoints_.dsl), numberOf(vmPoints_.dsh),
                              numberOf(vmPoints_.adl), numberOf(vmPoints_.adh)),
                      0.0, kMeterAdcMax);
}

// t starts at the later of nowMs and the end of earlier input, and each byte adds one byte time.
// Bytes written while the line is still busy therefore queue behind the earlier ones.
std::vector<Chunk> Kw21Tool::receive(const Bytes& in, double nowMs) {
    std::vector<Chunk> out;
    double t = std::max(nowMs, inLineFreeMs_);
    for (uint8_t b : in) {
        t += kByteTimeMs;
        auto request = reader_.feed(b, t);
        if (!request) continue;
        log_.push_back(request->text);
        // NoAnswer strikes after logging, so a lost request still shows in the command log.
        // Nothing is executed for it.
        if (faults_.strike(FaultKind::NoAnswer)) continue;

        // The command acts at this time. Board state and the input source are sampled here, not
        // when the bytes arrived.
        const double actAt = request->endMs + processingMs(request->text);
        Outcome o = execute(request->text, actAt);

        std::string frame;
        if (faults_.strike(FaultKind::Malformed)) {
            // A first character the station cannot take for "{", checksum still right.
            frame = "[" + o.text;
            frame += xorChecksum(frame);
            frame += protocol::kReplyEnd;
        } else {
            frame = replyFrameText(o.text);
        }
        if (faults_.strike(FaultKind::BadChecksum)) {
            // Flips the character two from the end between '0' and '1'. Any character other than
            // '0' becomes '0'.
            char& last = frame[frame.size() - 2];
            last = (last == '0') ? '1' : '0';
        }
        // ChunkedReset is struck first. When it hits, || skips the Chunked strike, so an armed
        // Chunked count is not used up.
        const bool chunkedReset = faults_.strike(FaultKind::ChunkedReset);
        const bool chunked = faults_.strike(FaultKind::Chunked) || chunkedReset;
        const bool trailing = faults_.strike(FaultKind::TrailingBytes);
        const uint64_t delay = faults_.strike(FaultKind::LateAnswer) ? faults_.lateDelayMs() : 0;
        const unsigned offset = protocol::kReplyKeyTable[request->sendOffset];
        // extraMs, the board timeout on a silent board, delays the start of the reply.
        auto chunks = deliver(frame, offset, actAt + o.extraMs, chunked, chunkedReset, trailing, delay);
        out.insert(out.end(), chunks.begin(), chunks.end());
    }
    inLineFreeMs_ = t;
    return out;
}

// A frame that cannot be scrambled goes out as a scrambled "Err".
std::vector<Chunk> Kw21Tool::deliver(const std::string& frameText, unsigned offset, double startMs, bool chunked,
                                     bool chunkedReset, bool trailing, uint64_t delayMs) {
    auto scrambled = scrambleReply(frameText, offset);
    if (!scrambled) scrambled = scrambleReply(replyFrameText("Err"), offset);
    const Bytes bytes = std::move(*scrambled);
    const size_t frameLen = bytes.size();

    // Where a stalled reply stops for a while: before these bytes.
    std::vector<size_t> stalls;
    // Replies under three bytes are never stalled. The reset search runs backward and stops at
    // index 1, so it finds the last matching byte and never byte 0. Example: a match at 6 gives
    // stalls at 3 and 6. With no match, a 9-byte frame gives stalls at 3 and 6.
    if (chunked && frameLen >= 3) {
        std::optional<size_t> resetAt;
        if (chunkedReset)
            for (size_t p = frameLen - 1; p >= 1 && !resetAt; --p)
                if (looksLikeFrameStart(bytes[p])) resetAt = p;
        if (resetAt) {
            if (*resetAt >= 2) stalls.push_back(*resetAt / 2);
            stalls.push_back(*resetAt);
        } else {
            stalls = {frameLen / 3, 2 * frameLen / 3};
            if (stalls[0] == 0 || stalls[0] == stalls[1]) stalls.erase(stalls.begin());
        }
    }

    // One byte at a time at the line's pace, held up at each stall. The tool
    // answers one request after the other: a late answer holds up the ones
    // after it, as a real tool's would.
    const double lineStart = std::max(startMs + static_cast<double>(delayMs), outLineFreeMs_);
    std::vector<Chunk> chunks;
    double held = 0;
    size_t nextStall = 0;
    // With stalls at {3, 6}, bytes 0–2 carry no hold, bytes 3–5 are 20 ms later and bytes 6 onward
    // are 46 ms later. Byte j becomes readable (j + 1) byte times after that.
    for (size_t j = 0; j < frameLen; ++j) {
        if (nextStall < stalls.size() && stalls[nextStall] == j)
            held += kChunkHoldMs + kChunkGapMs * static_cast<double>(nextStall++);
        chunks.push_back({lineStart + held + static_cast<double>(j + 1) * kByteTimeMs, Bytes{bytes[j]}});
    }
    // CR LF rides in the final chunk, which is moved two byte times later.
    if (trailing) {
        // CR LF on the heels of the final "}": a read takes the three together.
        Bytes& last = chunks.back().bytes;
        last.push_back(0x0D);
        last.push_back(0x0A);
        chunks.back().atMs += 2 * kByteTimeMs;
    }
    // The next reply cannot start before this reply's last byte.
    outLineFreeMs_ = chunks.back().atMs;
    return chunks;
}

// Goes through execute(), so the input source is sampled and state changes happen here as well.
// extraMs is dropped.
std::string Kw21Tool::answer(const std::string& command, double atMs) { return execute(command, atMs).text; }

// The input source is asked first, so every command sees the sensor input at atMs. POWER_OFF!
// rounds the time up to whole ms.
Kw21Tool::Outcome Kw21Tool::execute(const std::string& c, double atMs) {
    if (inputSource_)
        if (const auto v = inputSource_(atMs)) board_.setSensorInput(*v);
    if (c == "VER") return {std::string(protocol::kVersionAnswer)};
    if (c == "POWER_OFF!") {
        board_.powerCycle(static_cast<uint64_t>(std::ceil(atMs)));
        return {"OK"};
    }
    if (c == "AVS_MA0") return {"OK"};
    // Copies the current points into the saved copies. Nothing in this file reads the saved copies
    // back.
    if (c == "A_V_SAVE!") {
        amSaved_ = amPoints_;
        vmSaved_ = vmPoints_;
        return {"SAVE OK"};
    }
    if (c == "A_ADP") return {fixed(ammeterMa(atMs), 4)};
    if (c == "A_ADC") return {whole(ammeterRaw(atMs))};
    if (c == "V_ADP") return {fixed(supplyVolts_, 3)};
    if (c == "V_ADC") return {whole(voltmeterRaw())};

    // A member pointer picks the field. "A_ADL" reads the stored text, and "W_A_ADL=1.50" stores
    // "1.50" as written, with no reformatting.
    struct PointRef {
        const char* name;
        std::string MeterPoints::*member;
        bool ammeter;
    };
    static const PointRef points[] = {
        {"A_ADL", &MeterPoints::adl, true},  {"A_ADH", &MeterPoints::adh, true},
        {"A_DSL", &MeterPoints::dsl, true},  {"A_DSH", &MeterPoints::dsh, true},
        {"V_ADL", &MeterPoints::adl, false}, {"V_ADH", &MeterPoints::adh, false},
        {"V_DSL", &MeterPoints::dsl, false}, {"V_DSH", &MeterPoints::dsh, false},
    };
    for (const auto& p : points) {
        MeterPoints& mp = p.ammeter ? amPoints_ : vmPoints_;
        if (c == p.name) return {mp.*(p.member)};
        const std::string write = std::string("W_") + p.name + "=";
        if (c.rfind(write, 0) == 0) {
            const std::string value = c.substr(write.size());
            if (!isNumberText(value) || value.size() > kMaxMeterText) return {"Err"};
            mp.*(p.member) = value;
            return {"OK"};
        }
    }
    if (c.rfind("OWIRA=", 0) == 0) return boardRead(c, atMs);
    if (c.rfind("OWIWA=", 0) == 0) return boardWrite(c, atMs);
    return {"Err"};
}

Kw21Tool::Outcome Kw21Tool::boardRead(const std::string& c, double atMs) {
    // pos 4 points at the "A=" inside the "OWIRA=" prefix. N counts bytes beyond the first.
    // Example: "OWIRA=10N=2" reads addresses 10–12 and answers three decimal numbers separated by
    // spaces.
    size_t pos = 4;
    long address = 0, n = 0;
    if (!field(c, pos, 'A', address) || !field(c, pos, 'N', n) || pos != c.size()) return {"Err"};
    // Four bytes is what fits a reply the tool can scramble.
    if (address > 255 || n > 3 || address + n > 255) return {"Err"};
    // A silent or unpowered board answers Err only after the tool's board timeout.
    if (faults_.strike(FaultKind::BoardSilent) || !board_.answersAt(atMs)) return {"Err", kBoardTimeoutMs};
    const auto bytes = board_.read(static_cast<uint8_t>(address), static_cast<size_t>(n + 1));
    if (!bytes) return {"Err"};
    std::string text;
    for (size_t i = 0; i < bytes->size(); ++i) {
        if (i) text += ' ';
        text += std::to_string((*bytes)[i]);
    }
    return {text};
}

// Data fields must follow in order D, E, F, G, and their number must equal N + 1. Example:
// "OWIWA=240N=1D=5E=6" writes two bytes.
Kw21Tool::Outcome Kw21Tool::boardWrite(const std::string& c, double atMs) {
    size_t pos = 4;
    long address = 0, n = 0;
    if (!field(c, pos, 'A', address) || !field(c, pos, 'N', n)) return {"Err"};
    if (address > 255 || n > 3 || address + n > 255) return {"Err"};
    std::vector<uint8_t> bytes;
    for (char letter : {'D', 'E', 'F', 'G'}) {
        if (pos == c.size()) break;
        long v = 0;
        if (!field(c, pos, letter, v) || v > 255) return {"Err"};
        bytes.push_back(static_cast<uint8_t>(v));
    }
    if (pos != c.size() || bytes.size() != static_cast<size_t>(n + 1)) return {"Err"};

    if (faults_.strike(FaultKind::BoardSilent) || !board_.answersAt(atMs)) return {"Err", kBoardTimeoutMs};
    // A write counts as outside when any byte it touches lies outside the four cells starting at
    // the command block.
    const bool outsideBlock = address < addr::kCommandBlock || address + n > addr::kCommandBlock + 3;
    // BoardLocked is checked first. WriteLost only strikes on an unlocked board, so the board's
    // own refusal is never hidden, and on a locked board the WriteLost count is not used up.
    if (outsideBlock && faults_.strike(FaultKind::BoardLocked)) return {"NAK"};
    if (outsideBlock && !board_.locked() && faults_.strike(FaultKind::WriteLost)) return {"OK"};
    // OutOfRange leaves the switch and answers Err.
    switch (board_.write(static_cast<uint8_t>(address), bytes)) {
    case BoardModel::WriteResult::Ok:
        return {"OK"};
    case BoardModel::WriteResult::Refused:
        return {"NAK"};
    case BoardModel::WriteResult::OutOfRange:
        break;
    }
    return {"Err"};
}

}  // namespace qm7rt::bench
