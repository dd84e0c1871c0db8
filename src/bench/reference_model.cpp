/*
 * Simulates a reference instrument, either a pressure controller or a resistance source, that
 * answers SCPI-style command lines. A control loop stepped once per millisecond moves the applied
 * value toward the set-point with a slew limit, a damped second-order response, repeatable noise
 * and injected faults. A two-second history of samples lets questions dated slightly in the past
 * be answered. receive cuts incoming bytes into lines and schedules each reply; command advances
 * the loop and hands the line to execute, which dispatches to output, source and tolerance, all
 * sharing the set-point, band, dwell, unit and error queue. boardInputFrom turns the applied value
 * into the board's input.
 */
#include "bench/reference_model.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>

#include "protocol/reference_protocol.h"

namespace qm7rt::bench {

namespace {

// advanceTo takes one step for each whole millisecond, while t_ + 1 still does not pass the asked
// time.
constexpr double kStepMs = 1.0;
// How far back a question may reach (the tool acts a little ahead of the station's clock).
constexpr double kHistoryMs = 2000.0;
// Past this the loop has long settled: the model jumps instead of stepping through it.
constexpr double kJumpMs = 600000.0;
// Once ten errors are queued, pushError overwrites the last entry instead of adding one.
constexpr size_t kErrorQueueSize = 10;

// Each char is cast to unsigned char first, because toupper and isspace are undefined for negative
// values other than EOF.
std::string upper(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// A header word against a mnemonic: its short form (the capitals) or the whole of it.
bool is(const std::string& word, std::string_view mnemonic) {
    // The short form is the mnemonic's capitals: for "SOURce" both "sour" and "SOURCE" match,
    // while "SOURC" matches neither.
    std::string shortForm;
    for (char c : mnemonic)
        if (std::isupper(static_cast<unsigned char>(c))) shortForm += c;
    const std::string w = upper(word);
    return w == shortForm || w == upper(mnemonic);
}

// The character filter rejects whitespace, letters other than e/E, and words such as "inf" or
// "nan". strtod must then use the whole text, with no range error and a finite result: "1e400" and
// "+-" both give nothing.
std::optional<double> number(const std::string& s) {
    if (s.empty()) return std::nullopt;
    for (char c : s)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s.c_str(), &end);
    if (errno != 0 || end != s.c_str() + s.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Case-insensitive: "on", "ON" and "1" are true; anything other than the four words is a data type
// error for the callers.
std::optional<bool> onOff(const std::string& s) {
    const std::string u = upper(s);
    if (u == "1" || u == "ON") return true;
    if (u == "0" || u == "OFF") return false;
    return std::nullopt;
}

// One kPa in each pressure word.
struct PressureWord {
    const char* word;
    double kPa;
};
// The match is exact and case-sensitive, so "BAR" never matches "MBAR". Callers pass text that is
// already upper case.
constexpr PressureWord kPressureWords[] = {
    {"KPA", 1.0}, {"MPA", 1000.0}, {"BAR", 100.0}, {"MBAR", 0.1}, {"PA", 0.001}, {"PSI", 6.894757293168361},
};

// Used both to check a UNIT argument and to scale values; unit_ only ever holds a word that passed
// this check or "KPA", so the dereferences in toBase and fromBase always find a value.
std::optional<double> kPaOf(const std::string& word) {
    for (const auto& w : kPressureWords)
        if (word == w.word) return w.kPa;
    return std::nullopt;
}

// A repeatable standard normal number for a knot of the noise.
double gaussian(uint32_t seed, int64_t k) {
    // A 64-bit bit mixer; the same seed and k always give the same number, so noise is identical
    // across runs and repeated questions.
    auto mix = [](uint64_t z) {
        z += 0x9E3779B97F4A7C15ull;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    };
    // The seed is shifted into the high bits so that different seeds give different sequences for
    // the same k.
    const uint64_t a = mix(static_cast<uint64_t>(k) * 2 + (static_cast<uint64_t>(seed) << 40));
    const uint64_t b = mix(a);
    // The +1.0 keeps u1 above zero, so the log below stays finite.
    const double u1 = (static_cast<double>(a >> 11) + 1.0) / 9007199254740993.0;
    const double u2 = static_cast<double>(b >> 11) / 9007199254740992.0;
    // Box–Muller transform: two uniform numbers give one standard normal number.
    return std::sqrt(-2.0 * std::log(u1)) * std::cos(2.0 * std::numbers::pi * u2);
}

// The texts are what SYSTem:ERRor? returns: a code, then the quoted message.
const char* const kErrUndefined = "-113,\"Undefined header\"";
const char* const kErrDataType = "-104,\"Data type error\"";
const char* const kErrMissing = "-109,\"Missing parameter\"";
const char* const kErrRange = "-222,\"Data out of range\"";
const char* const kErrConflict = "-221,\"Settings conflict\"";
const char* const kErrHardware = "-240,\"Hardware error\"";
const char* const kErrRefused = "-200,\"Execution error; device fault\"";

}  // namespace

// Only the exact lower-case names are accepted; anything else gives nothing.
std::optional<ReferenceKind> referenceKindFromName(std::string_view name) {
    if (name == "pressure") return ReferenceKind::Pressure;
    if (name == "resistance") return ReferenceKind::Resistance;
    return std::nullopt;
}

// Any kind other than Pressure is named "resistance".
const char* referenceKindName(ReferenceKind kind) {
    return kind == ReferenceKind::Pressure ? "pressure" : "resistance";
}

// Each name here maps back through referenceFaultName, with "off" standing for None.
std::optional<ReferenceFault> referenceFaultFromName(std::string_view name) {
    if (name == "off") return ReferenceFault::None;
    if (name == "silent") return ReferenceFault::Silent;
    if (name == "error") return ReferenceFault::Error;
    if (name == "unstable") return ReferenceFault::Unstable;
    if (name == "drift") return ReferenceFault::Drift;
    if (name == "disconnect") return ReferenceFault::Disconnect;
    return std::nullopt;
}

const char* referenceFaultName(ReferenceFault fault) {
    switch (fault) {
    case ReferenceFault::None: return "off";
    case ReferenceFault::Silent: return "silent";
    case ReferenceFault::Error: return "error";
    case ReferenceFault::Unstable: return "unstable";
    case ReferenceFault::Drift: return "drift";
    case ReferenceFault::Disconnect: return "disconnect";
    }
    return "?";
}

// Values are in the base unit, kPa or ohm; low and high bound the set-points that source accepts.
// noisePeriodMs spaces the noise knots, and latencyMs delays every reply in receive.
ReferenceBehaviour defaultBehaviour(ReferenceKind kind) {
    ReferenceBehaviour b;
    if (kind == ReferenceKind::Pressure) {
        b.slewPerS = 200;  // kPa/s
        b.naturalHz = 0.5;
        b.damping = 0.6;
        b.noise = 0.02;
        b.band = 0.2;
        b.dwellMs = 2000;
        b.ventPerS = 400;
        b.low = 0;
        b.high = 2500;
    } else {
        b.slewPerS = 100;  // Ω/s
        b.naturalHz = 2;
        b.damping = 0.6;
        b.noise = 0.001;
        b.band = 0.005;
        b.dwellMs = 1000;
        b.ventPerS = 0;
        b.low = 0;
        b.high = 400;
    }
    b.noisePeriodMs = 100;
    b.latencyMs = 15;
    return b;
}

// Inverts BoardModel::pt100Ohm by halving the interval -200..850 °C a hundred times; this relies
// on the resistance rising with temperature. Resistances beyond the ends clamp to -200 or 850.
double pt100Celsius(double ohm) {
    double lo = -200, hi = 850;
    if (ohm <= BoardModel::pt100Ohm(lo)) return lo;
    if (ohm >= BoardModel::pt100Ohm(hi)) return hi;
    for (int i = 0; i < 100; ++i) {
        const double mid = (lo + hi) / 2;
        (BoardModel::pt100Ohm(mid) < ohm ? lo : hi) = mid;
    }
    return (lo + hi) / 2;
}

ReferenceModel::ReferenceModel(ReferenceKind kind, uint32_t seed)
    : kind_(kind), behaviour_(defaultBehaviour(kind)), seed_(seed) {
    // reset sets the operator-visible settings; the fault, the error queue and the loop's motion
    // are left as they are.
    reset();
}

// The state after *RST: output off, the pressure vent open, set-point 0, band and dwell back to
// their defaults, and the unit back to KPA or OHM. The value x_ is not touched, so the loop goes
// on from where it is.
void ReferenceModel::reset() {
    output_ = false;
    vent_ = kind_ == ReferenceKind::Pressure;
    setPoint_ = 0;
    band_ = behaviour_.band;
    dwellMs_ = behaviour_.dwellMs;
    unit_ = kind_ == ReferenceKind::Pressure ? "KPA" : "OHM";
    inBandSince_.reset();
    flag_ = false;
    driftFrom_.reset();
}

std::string ReferenceModel::identity() const {
    return kind_ == ReferenceKind::Pressure ? "QM7RT-BENCH,PRESSURE-CONTROLLER,BP-0001,1.0"
                                            : "QM7RT-BENCH,RESISTANCE-SOURCE,BR-0001,1.0";
}

const char* ReferenceModel::baseUnit() const { return kind_ == ReferenceKind::Pressure ? "kPa" : "ohm"; }

// The model is advanced first, so the time up to atMs runs under the old fault. Disconnects are
// counted, and the hardware error queued, only on entering that fault. Any change clears the drift
// start, so leaving Drift removes the offset.
void ReferenceModel::setFault(ReferenceFault fault, double atMs) {
    advanceTo(atMs);
    if (fault == ReferenceFault::Disconnect && fault_ != ReferenceFault::Disconnect) ++disconnects_;
    if (fault == ReferenceFault::Error && fault_ != ReferenceFault::Error) pushError(kErrHardware);
    fault_ = fault;
    driftFrom_.reset();
    // A fault that starts while the value holds starts to drift at once.
    if (fault == ReferenceFault::Drift && flag_) driftFrom_ = t_;
}

// With ten entries queued, an eleventh replaces the tenth with the overflow entry, and every later
// one overwrites it again.
void ReferenceModel::pushError(const std::string& entry) {
    if (errors_.size() >= kErrorQueueSize) {
        errors_.back() = "-350,\"Queue overflow\"";
        return;
    }
    errors_.push_back(entry);
}

// ---- the control loop ----

double ReferenceModel::noiseAt(double t) const {
    // Interpolates linearly between Gaussian knots spaced noisePeriodMs apart: with a period of
    // 100 and t = 250, k is 2 and f is 0.5, giving noise times the mean of knots 2 and 3. The
    // period is kept at 1 ms or more to avoid dividing by zero.
    if (behaviour_.noise <= 0) return 0;
    const double period = std::max(behaviour_.noisePeriodMs, 1.0);
    const double k = std::floor(t / period);
    const double f = t / period - k;
    const auto ik = static_cast<int64_t>(k);
    return behaviour_.noise * ((1 - f) * gaussian(seed_, ik) + f * gaussian(seed_, ik + 1));
}

// Noise applies always; the Unstable and Drift effects apply only while the output controls.
// Unstable pulls the value 2 to 4 bands low on a 1.2 s sine, so it never enters the band. Drift
// adds one band per second since driftFrom_, so after 1.5 s the value sits about 1.5 bands off and
// the flag has dropped.
double ReferenceModel::disturbance(double t) {
    double d = noiseAt(t);
    if (!controlling()) return d;
    if (fault_ == ReferenceFault::Unstable)
        d -= band_ * (3.0 + std::sin(2.0 * std::numbers::pi * t / 1200.0));
    if (driftFrom_) d += band_ * (t - *driftFrom_) / 1000.0;
    return d;
}

// While controlling, target_ slews toward the set-point, for pressure at most 0.2 kPa per step at
// 200 kPa/s. x_ follows target_ as a damped spring, integrated with the new v_. Without control,
// an open vent pulls x_ toward 0, and target_ tracks x_ so that switching control on does not
// cause a jump.
void ReferenceModel::step() {
    const double t = t_ + kStepMs;
    if (controlling()) {
        const double slew = behaviour_.slewPerS * kStepMs / 1000.0;
        target_ += std::clamp(setPoint_ - target_, -slew, slew);
        // Natural frequency in radians per millisecond, to match the 1 ms step.
        const double wn = 2.0 * std::numbers::pi * behaviour_.naturalHz / 1000.0;  // per ms
        const double a = wn * wn * (target_ - x_) - 2.0 * behaviour_.damping * wn * v_;
        v_ += a * kStepMs;
        x_ += v_ * kStepMs;
    } else {
        if (vent_) {
            const double vent = behaviour_.ventPerS * kStepMs / 1000.0;
            x_ += std::clamp(0.0 - x_, -vent, vent);
        }
        v_ = 0;
        target_ = x_;
    }
    t_ = t;
    const double value = x_ + disturbance(t);
    // The flag rises only after the value has stayed within the band for dwellMs_ without a break:
    // first in band at 5000 with a 2000 ms dwell gives the flag at 7000. The Error fault holds the
    // flag down.
    if (controlling() && fault_ != ReferenceFault::Error && std::fabs(value - setPoint_) <= band_) {
        if (!inBandSince_) inBandSince_ = t;
        flag_ = t - *inBandSince_ >= dwellMs_;
    } else {
        inBandSince_.reset();
        flag_ = false;
    }
    // Under Drift, drifting begins the first time the flag rises.
    if (flag_ && fault_ == ReferenceFault::Drift && !driftFrom_) driftFrom_ = t;
    // Only the last kHistoryMs are kept, which is about 2001 samples at one per millisecond.
    history_.push_back({t, value, flag_});
    while (!history_.empty() && history_.front().t < t - kHistoryMs) history_.pop_front();
}

// The first call anchors t_ at the whole millisecond of atMs and records one sample without
// stepping. Later calls step up to atMs, so a time at or before t_ changes nothing.
void ReferenceModel::advanceTo(double atMs) {
    if (!started_) {
        started_ = true;
        t_ = std::floor(atMs);
        history_.push_back({t_, x_ + noiseAt(t_), false});
        return;
    }
    if (atMs - t_ > kJumpMs) {
        // Long left alone: the loop has come to rest where it was going.
        if (controlling()) {
            x_ = target_ = setPoint_;
        } else if (vent_) {
            x_ = 0;
        }
        v_ = 0;
        t_ = std::floor(atMs) - kHistoryMs;
        history_.clear();
        // The in-band start is moved back a whole dwell, so if the value is still in band the flag
        // is up as soon as stepping resumes.
        if (inBandSince_) inBandSince_ = t_ - dwellMs_;
    }
    while (t_ + kStepMs <= atMs) step();
}

// The history is never empty after advanceTo, because the first call and every step add a sample.
const ReferenceModel::Sample& ReferenceModel::sampleAt(double atMs) {
    advanceTo(atMs);
    // The latest sample not after atMs (the oldest kept when it reaches further back).
    auto it = std::upper_bound(history_.begin(), history_.end(), atMs,
                               [](double t, const Sample& s) { return t < s.t; });
    // upper_bound finds the first sample later than atMs; stepping back one gives the latest
    // sample at or before it.
    if (it != history_.begin()) --it;
    return *it;
}

// A resistance source with its output off is an open circuit and has no value; pressure always
// reports one.
std::optional<double> ReferenceModel::applied(double atMs) {
    const Sample& s = sampleAt(atMs);
    if (kind_ == ReferenceKind::Resistance && !output_) return std::nullopt;
    return s.value;
}

bool ReferenceModel::inLimits(double atMs) { return sampleAt(atMs).inLimits; }

// ---- units ----

std::optional<double> ReferenceModel::toBase(double v) const {
    // Pressure scales by the table, so 2 in BAR gives 200 kPa. A CEL value outside -200..850 gives
    // nothing, which source reports as out of range.
    if (kind_ == ReferenceKind::Pressure) return v * *kPaOf(unit_);
    if (unit_ == "OHM") return v;
    if (v < -200 || v > 850) return std::nullopt;
    return BoardModel::pt100Ohm(v);
}

// CEL goes through pt100Celsius, so resistances beyond the Pt100 range read as -200 or 850.
double ReferenceModel::fromBase(double v) const {
    if (kind_ == ReferenceKind::Pressure) return v / *kPaOf(unit_);
    if (unit_ == "OHM") return v;
    return pt100Celsius(v);
}

// Seven significant digits: 101.325 prints as "101.325" and 12345678 as "1.234568E+07". A negative
// zero would print as "-0", so it is mapped to "0".
std::string ReferenceModel::numberText(double v) const {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.7G", v);
    std::string s = buf;
    return s == "-0" ? "0" : s;
}

// ---- the protocol ----

std::vector<Chunk> ReferenceModel::receive(Link& link, const Bytes& in, double atMs) {
    // Under Disconnect the bytes are dropped without even being buffered. Partial lines persist in
    // link.partial between calls; CR and LF each end a line, so the empty line after CR LF is
    // skipped.
    std::vector<Chunk> out;
    if (fault_ == ReferenceFault::Disconnect) return out;
    for (uint8_t b : in) {
        if (b != '\n' && b != '\r') {
            // A line that never ends is noise; a real instrument's buffer is not endless either.
            if (link.partial.size() < 256) link.partial += static_cast<char>(b);
            continue;
        }
        std::string line = trim(link.partial);
        link.partial.clear();
        if (line.empty()) continue;
        // The trimmed command plus one terminator counts as the bytes the question took on the
        // line.
        const size_t inBytes = line.size() + 1;
        const std::string answer = command(line, atMs);
        if (answer.empty()) continue;
        const bool serial = link.line == ReferenceLine::Serial;
        const std::string text = answer + (serial ? "\r\n" : "\n");
        const double lineEnd = atMs + (serial ? static_cast<double>(inBytes) * kReferenceByteMs : 0.0);
        // A serial reply starts after the question has finished arriving plus the latency, and
        // never before the previous reply has left. For "*IDN?" that is 6 byte times after atMs
        // plus 15 ms. Each byte is then due one byte time after the one before.
        const double start = std::max(lineEnd + behaviour_.latencyMs, link.outFreeMs);
        if (serial) {
            double t = start;
            for (char c : text) {
                t += kReferenceByteMs;
                out.push_back({t, Bytes{static_cast<uint8_t>(c)}});
            }
            link.outFreeMs = t;
        } else {
            // Any other line sends the reply as two halves, kReferencePieceGapMs apart.
            const size_t half = text.size() / 2;
            out.push_back({start, Bytes(text.begin(), text.begin() + static_cast<long>(half))});
            out.push_back({start + kReferencePieceGapMs, Bytes(text.begin() + static_cast<long>(half), text.end())});
            link.outFreeMs = start + kReferencePieceGapMs;
        }
    }
    return out;
}

std::string ReferenceModel::command(const std::string& line, double atMs) {
    advanceTo(atMs);
    // Silent and Disconnect give no answer, no log entry and no error, but the loop has still been
    // advanced.
    if (fault_ == ReferenceFault::Silent || fault_ == ReferenceFault::Disconnect) return {};
    log_.push_back(line);
    // A question dated before the model's present is answered at the present.
    return execute(line, std::max(atMs, t_));
}

// One command line taken apart: "SOUR:PRES:TOL 0.5" is nodes SOUR, PRES, TOL and argument 0.5.
struct ReferenceModel::Parsed {
    // An empty header yields one empty node, which matches nothing and ends as an undefined
    // header.
    std::string header, arg;
    bool query = false;
    std::vector<std::string> nodes;

    // The header runs to the first space or tab, and the rest, trimmed, is the argument. A
    // trailing '?' marks a query, and a leading colon is dropped before splitting: "SOUR:PRES?" is
    // a query with nodes SOUR and PRES and no argument.
    explicit Parsed(const std::string& line) {
        const size_t space = line.find_first_of(" \t");
        header = line.substr(0, space);
        arg = space == std::string::npos ? "" : trim(line.substr(space + 1));
        query = !header.empty() && header.back() == '?';
        std::string rest = query ? header.substr(0, header.size() - 1) : header;
        if (!rest.empty() && rest.front() == ':') rest.erase(0, 1);
        size_t start = 0;
        for (;;) {
            const size_t colon = rest.find(':', start);
            nodes.push_back(rest.substr(start, colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    // An index past the last node never matches.
    bool at(size_t i, std::string_view m) const { return i < nodes.size() && is(nodes[i], m); }
    bool needsArgument() const { return !query && arg.empty(); }
};

// Queues the error and returns an empty answer, which receive never sends.
std::string ReferenceModel::fail(const char* error) {
    pushError(error);
    return {};
}

std::string ReferenceModel::execute(const std::string& line, double atMs) {
    const Parsed p(line);
    // The common commands, and what a device fault leaves working.
    const std::string common = upper(p.query ? p.header.substr(0, p.header.size() - 1) : p.header);
    if (common == "*IDN" && p.query) return identity();
    if (common == "*CLS" && !p.query) {
        errors_.clear();
        return {};
    }
    if (common == "*RST" && !p.query) {
        // Under the Error fault *RST is accepted but changes nothing.
        if (fault_ != ReferenceFault::Error) reset();
        return {};
    }
    if (common == "*OPC" && p.query) return "1";
    // Both SYST:ERR? and SYST:ERR:NEXT? take the oldest entry; an empty queue gives the no-error
    // text.
    if (p.query && p.at(0, "SYSTem") && p.at(1, "ERRor") && (p.nodes.size() == 2 || (p.nodes.size() == 3 && p.at(2, "NEXT")))) {
        if (errors_.empty()) return std::string(protocol::kReferenceNoError);
        std::string e = errors_.front();
        errors_.pop_front();
        return e;
    }
    // Everything after this point is refused while the Error fault lasts.
    if (fault_ == ReferenceFault::Error) return fail(kErrRefused);

    const std::string_view quantity = kind_ == ReferenceKind::Pressure ? "PRESsure" : "RESistance";
    // A '?' inside a non-query header, or a query that carries an argument, is an undefined
    // header.
    if (!p.query && p.header.find('?') != std::string::npos) return fail(kErrUndefined);
    if (p.query && !p.arg.empty()) return fail(kErrUndefined);
    // OUTPut[:STATe]
    if (p.at(0, "OUTPut") && (p.nodes.size() == 1 || (p.nodes.size() == 2 && p.at(1, "STATe")))) return output(p);
    // MEASure[:<quantity>]?
    if (p.at(0, "MEASure") && p.query && (p.nodes.size() == 1 || (p.nodes.size() == 2 && p.at(1, quantity)))) {
        const auto v = applied(atMs);
        // The not-a-number value stands for the open resistance output.
        if (!v) return numberText(protocol::kReferenceNotANumber);
        return numberText(fromBase(*v));
    }
    // UNIT:<quantity>
    if (p.at(0, "UNIT") && p.at(1, quantity) && p.nodes.size() == 2) {
        if (p.query) return unit_;
        if (p.needsArgument()) return fail(kErrMissing);
        const std::string word = upper(p.arg);
        // Pressure accepts any word from the table, resistance only OHM or CEL. The set-point and
        // band are stored in base units, so changing the unit changes only how they read.
        const bool known = kind_ == ReferenceKind::Pressure ? kPaOf(word).has_value() : (word == "OHM" || word == "CEL");
        if (!known) return fail(kErrDataType);
        unit_ = word;
        return {};
    }
    // SOURce:<quantity>[:TOLerance|:DWELl|:INLimits|:VENT]
    if (p.at(0, "SOURce") && p.at(1, quantity)) return source(p, atMs);
    return fail(kErrUndefined);
}

std::string ReferenceModel::output(const Parsed& p) {
    if (p.query) return output_ ? "1" : "0";
    if (p.needsArgument()) return fail(kErrMissing);
    const auto on = onOff(p.arg);
    if (!on) return fail(kErrDataType);
    // Switching on is refused while the vent is open.
    if (*on && vent_) return fail(kErrConflict);
    if (*on && !output_) {
        // Control starts from where the value is.
        target_ = x_;
        v_ = 0;
    }
    output_ = *on;
    // Any accepted setting, even a repeated one, restarts the dwell.
    inBandSince_.reset();
    flag_ = false;
    return {};
}

std::string ReferenceModel::source(const Parsed& p, double atMs) {
    if (p.nodes.size() == 2) {
        if (p.query) return numberText(fromBase(setPoint_));
        if (p.needsArgument()) return fail(kErrMissing);
        // The value is read in the present unit and bounded in base units: with pressure, 20 in
        // BAR is 2000 kPa and accepted, while 30 in BAR is 3000 kPa and out of range.
        const auto v = number(p.arg);
        if (!v) return fail(kErrDataType);
        const auto base = toBase(*v);
        if (!base || *base < behaviour_.low || *base > behaviour_.high) return fail(kErrRange);
        setPoint_ = *base;
        inBandSince_.reset();
        flag_ = false;
        driftFrom_.reset();
        return {};
    }
    if (p.nodes.size() != 3) return fail(kErrUndefined);
    if (p.at(2, "INLimits")) {
        // INLimits can only be asked, never set.
        if (!p.query) return fail(kErrUndefined);
        return inLimits(atMs) ? "1" : "0";
    }
    if (p.at(2, "TOLerance")) return tolerance(p);
    if (p.at(2, "DWELl")) {
        // Dwell is given and reported in seconds, 0 to 3600, and kept in milliseconds.
        if (p.query) return numberText(dwellMs_ / 1000.0);
        if (p.needsArgument()) return fail(kErrMissing);
        const auto v = number(p.arg);
        if (!v) return fail(kErrDataType);
        if (*v < 0 || *v > 3600) return fail(kErrRange);
        dwellMs_ = *v * 1000.0;
        return {};
    }
    // VENT exists only for pressure; on a resistance source it is an undefined header.
    if (p.at(2, "VENT") && kind_ == ReferenceKind::Pressure) {
        // Reports 1 only once the vent is open and the value has come exactly to 0, which the
        // clamped venting step reaches.
        if (p.query) return vent_ && x_ == 0.0 ? "1" : "0";
        if (p.needsArgument()) return fail(kErrMissing);
        const auto on = onOff(p.arg);
        if (!on) return fail(kErrDataType);
        // Venting takes the pressure away: control stops first.
        if (*on) output_ = false;
        vent_ = *on;
        inBandSince_.reset();
        flag_ = false;
        return {};
    }
    return fail(kErrUndefined);
}

std::string ReferenceModel::tolerance(const Parsed& p) {
    // In °C the band is that many degrees at the set-point, as ohms.
    const bool celsius = kind_ == ReferenceKind::Resistance && unit_ == "CEL";
    const double t = celsius ? fromBase(setPoint_) : 0;
    // The slope is taken over one degree centred on the set-point, so the same degree band becomes
    // a different number of ohms at another set-point.
    const double ohmPerDegree = celsius ? BoardModel::pt100Ohm(t + 0.5) - BoardModel::pt100Ohm(t - 0.5) : 1;
    if (p.query) return numberText(celsius ? band_ / ohmPerDegree : fromBase(band_));
    if (p.needsArgument()) return fail(kErrMissing);
    const auto v = number(p.arg);
    if (!v) return fail(kErrDataType);
    // A band must be above zero. For pressure it is given in the present unit: 0.5 in BAR is
    // stored as 50 kPa.
    if (*v <= 0) return fail(kErrRange);
    band_ = celsius ? *v * ohmPerDegree : *toBase(*v);
    return {};
}

// One-line summary; the set-point and applied value are in base units whatever unit_ says.
std::string ReferenceModel::status(double atMs) {
    const Sample& s = sampleAt(atMs);
    std::string out = std::string("reference ") + referenceKindName(kind_) + ": set-point " +
                      numberText(setPoint_) + " " + baseUnit() + ", applied ";
    out += (kind_ == ReferenceKind::Resistance && !output_) ? std::string("none (open)") : numberText(s.value) + " " + baseUnit();
    out += std::string(", in limits ") + (s.inLimits ? "1" : "0") + ", output " + (output_ ? "on" : "off");
    if (kind_ == ReferenceKind::Pressure) out += std::string(", vent ") + (vent_ ? "open" : "closed");
    out += ", unit " + unit_ + ", " + std::to_string(errors_.size()) + " error(s) queued, fault " +
           referenceFaultName(fault_) + ", latency " + numberText(behaviour_.latencyMs) + " ms";
    return out;
}

// ---- the board's input ----

std::optional<double> boardInputFrom(ReferenceModel& reference, const BoardModel& board, double atMs) {
    const bool pressure = reference.kind() == ReferenceKind::Pressure;
    // Gives nothing when the reference's kind does not match the board's sensor.
    if (pressure != (board.sensor() == BoardModel::Sensor::Pressure)) return std::nullopt;
    const auto v = reference.applied(atMs);
    // An open resistance output reads as 850 °C, the top of the range.
    if (!pressure) return v ? pt100Celsius(*v) : 850.0;
    // kPa into the board's calibration unit, by the unit list's index.
    double perUnit = 1000.0;  // Mpa, also for a unit that is no pressure
    switch (board.memory()[addr::kCalUnit]) {
    case 1: perUnit = 1.0; break;                  // Kpa
    case 2: perUnit = 0.001; break;                // Pa
    case 3: perUnit = 100.0; break;                // bar
    case 4: perUnit = 0.1; break;                  // mbar
    case 5: perUnit = 6.894757293168361; break;    // PSI
    default: break;
    }
    // Example: 250 kPa with unit index 3 gives 2.5.
    return *v / perUnit;
}

}  // namespace qm7rt::bench
