/*
 * Turns board-map entries into window text and back into typed board writes, and gathers the
 * problems that keep values off the board. displayText decodes an entry from the read image by its
 * encoding. storedValue and checkWritable wrap ParamValues::storedValue to record each refusal
 * with its label, text and limits. checkSpans compares paired ends once both can be stored, and
 * writeStored picks the board writer matching the encoding.
 */
#include "parammap/param_map.h"

#include <algorithm>
#include <cmath>

#include "board/numbers.h"

namespace qm7rt::params {

const std::vector<Id>& hardwareOrder() {
    static const std::vector<Id> order = {Id::Gain, Id::DataRate, Id::Excitation, Id::Reference};
    return order;
}

std::string displayText(const boardmap::Entry& e, const BoardAccess& board) {
    const BoardImage& img = board.image();
    switch (e.encoding) {
    case Encoding::Byte: return std::to_string(img[e.address]);
    case Encoding::Int16: return std::to_string(board.rint(e.address));
    // MA16 holds microamps in 16 bits and is shown in mA: a stored 4000 becomes 4, then the
    // entry's pattern formats it.
    case Encoding::MA16: return num::format(board.rint(e.address) / 1000.0, std::string(e.pattern));
    case Encoding::Int32: return std::to_string(board.rlong(e.address));
    case Encoding::Float32: {
        const float v = board.rfloat(e.address);
        return e.pattern.empty() ? num::shortestSingle(v) : num::formatSingle(v, std::string(e.pattern));
    }
    }
    // Reached only for an encoding the switch does not name, giving empty text.
    return {};
}

std::optional<Stored> storedValue(const ParamValues& values, Id id, Problem* problem) {
    Refusal why{};
    std::string refused;
    const auto v = values.storedValue(id, &why, &refused);
    // The Problem is filled only on a refusal and only when a pointer is given. The encoding is
    // kept so an OutOfRange line can name the bounds, and the limits are kept only for
    // OutsideLimits.
    if (!v && problem) {
        const boardmap::Entry& e = values.entry(id);
        *problem = {nullptr, values.label(id), why, refused, e.encoding, {}};
        if (why == Refusal::OutsideLimits) problem->limits = e.limits;
        problem->param = id;
    }
    return v;
}

std::vector<Problem> checkWritable(const ParamValues& values, const std::vector<Id>& ids) {
    std::vector<Problem> problems;
    for (Id id : ids) {
        Problem pr;
        // Gives one problem per refused id, in the order of ids.
        if (!storedValue(values, id, &pr)) problems.push_back(pr);
    }
    return problems;
}

namespace {

struct Span {
    Id low;
    Id high;
    bool limits;  // 限幅: the low end may not lie above the high end, and only while limiting is on
};

// A pair is checked only when both its ends are among the ids being written. Only the pair with
// limits set is checked for order rather than equality.
constexpr Span kSpans[] = {
    {Id::CalibrationZero, Id::CalibrationFull, false}, {Id::OutputZero, Id::OutputFull, false},
    {Id::NormZeroCollected, Id::NormFullCollected, false}, {Id::TargetLow, Id::TargetHigh, false},
    {Id::LimitLow, Id::LimitHigh, true},
};

bool contains(const std::vector<Id>& ids, Id id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A stored value as one number: µA and indices as they are, a single as it is written.
double asNumber(Encoding e, const Stored& s) {
    return e == Encoding::Float32 ? static_cast<double>(num::normaliseSingle(s.single)) : static_cast<double>(s.whole);
}

}  // namespace

Problem equalSpan(const form::Control& control, std::string lowLabel, std::string highLabel, std::string lowText) {
    return {&control, std::move(lowLabel), Refusal::EqualSpan, std::move(lowText), Encoding::Float32,
            std::move(highLabel)};
}

std::vector<Problem> checkSpans(const ParamValues& values, const std::vector<Id>& ids) {
    std::vector<Problem> problems;
    for (const Span& span : kSpans) {
        if (!contains(ids, span.low) || !contains(ids, span.high)) continue;
        const auto a = values.storedValue(span.low);
        const auto b = values.storedValue(span.high);
        // An end that cannot be stored is already reported by checkWritable, so the pair is
        // skipped rather than reported twice.
        if (!a || !b) continue;
        const Encoding e = values.entry(span.low).encoding;
        Problem p{nullptr, values.label(span.low), Refusal::EqualSpan, values.valueText(span.low), e,
                  values.label(span.high)};
        p.param = span.low;
        if (!span.limits) {
            if (asNumber(e, *a) == asNumber(values.entry(span.high).encoding, *b)) {
                // An equal span carries Float32 whatever the ends' encoding, since its message
                // uses only the labels and the low end's text.
                p.encoding = Encoding::Float32;
                problems.push_back(p);
            }
            continue;
        }
        // Crossed limits count only while Limiting stores a non-zero index, and not at all if
        // Limiting itself cannot be stored. The ends are compared by their whole fields: a low of
        // 50 and a high of 20 with limiting on give LimitsCrossed.
        const auto limiting = values.storedValue(Id::Limiting);
        if (limiting && limiting->whole != 0 && a->whole > b->whole) {
            p.why = Refusal::LimitsCrossed;
            problems.push_back(p);
        }
    }
    return problems;
}

Result<void> writeStored(BoardAccess& board, const boardmap::Entry& e, const Stored& v) {
    switch (e.encoding) {
    // Each case narrows the whole value to the width its writer takes. Int16 and MA16 share the
    // 16-bit writer.
    case Encoding::Byte: return board.wr_char(static_cast<uint8_t>(v.whole), e.address);
    case Encoding::Int16:
    case Encoding::MA16: return board.wr_int(static_cast<int16_t>(v.whole), e.address);
    case Encoding::Int32: return board.wr_long(static_cast<int32_t>(v.whole), e.address);
    case Encoding::Float32: return board.wr_float(v.single, e.address);
    }
    // An encoding outside the switch fails as Invalid without touching the board.
    return Failure{FailureKind::Invalid, "未知的数据编码"};
}

}  // namespace qm7rt::params
