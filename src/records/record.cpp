/*
 * Builds records and reads board memory images. makeUuid, openRecord and correctionOf make new
 * records stamped with the running software and board-map versions; mappingFromBytes and
 * boardIdFromBytes read values from a raw copy of the board's memory at the addresses the board
 * map gives, and parameterChanges compares two such copies into readable before and after texts.
 * Each of these three readers first requires at least kBoardBytes bytes, so the fixed addresses
 * stay inside the copy. The remaining functions turn a record's enums into the names written in
 * files and back.
 */
#include "records/record.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

#include "codec/big_endian.h"
#include "codec/hex.h"
#include "records/versions.h"

namespace qm7rt::records {

namespace {

// Where the mapping lives in the board's memory (big-endian, as the board
// stores every value).
constexpr size_t at(boardmap::Id id) { return static_cast<size_t>(boardmap::address(id)); }
// Resolved at compile time from the board map.
constexpr size_t kAddrCalZero = at(boardmap::Id::CalibrationZero);
constexpr size_t kAddrCalFull = at(boardmap::Id::CalibrationFull);
constexpr size_t kAddrOutZero = at(boardmap::Id::OutputZero);
constexpr size_t kAddrOutFull = at(boardmap::Id::OutputFull);
constexpr size_t kAddrLimitOn = at(boardmap::Id::Limiting);
constexpr size_t kAddrLimitLow = at(boardmap::Id::LimitLow);
constexpr size_t kAddrLimitHigh = at(boardmap::Id::LimitHigh);
constexpr size_t kAddrId = at(boardmap::Id::BoardId);
constexpr size_t kAddrTargetLow = at(boardmap::Id::TargetLow);
constexpr size_t kAddrTargetHigh = at(boardmap::Id::TargetHigh);

double f32(const std::vector<uint8_t>& b, size_t a) { return bigendian::f32(bigendian::slice<4>(b, a)); }
// A signed 16-bit value divided by 1000: bytes 0F A0 give 4.0 and FF 38 give -0.2.
double mA16(const std::vector<uint8_t>& b, size_t a) {
    return static_cast<int16_t>(bigendian::u16(bigendian::slice<2>(b, a))) / 1000.0;
}

// A single as the station shows it: its shortest text, or the entry's pattern
// of fixed decimals ("0.0000").
std::string singleText(float v, std::string_view pattern) {
    // With pattern "0.0000" the dot leaves 4 decimals, so 1.5f prints as 1.5000; an empty pattern,
    // NaN or infinity takes the shortest text that reads back as the same float, e.g. 0.1f as 0.1.
    // A failed conversion shows ?.
    char text[64];
    const size_t dot = pattern.find('.');
    const int decimals = dot == std::string_view::npos ? 0 : static_cast<int>(pattern.size() - dot - 1);
    const auto [end, ec] = pattern.empty() || !std::isfinite(v)
                               ? std::to_chars(text, text + sizeof text, v)
                               : std::to_chars(text, text + sizeof text, static_cast<double>(v),
                                               std::chars_format::fixed, decimals);
    return ec == std::errc() ? std::string(text, end) : std::string("?");
}

// A parameter's value in bytes as people read it, with its unit.
std::string valueText(const boardmap::Entry& e, const std::vector<uint8_t>& b) {
    const size_t a = static_cast<size_t>(e.address);
    std::string text;
    switch (e.encoding) {
    case boardmap::Encoding::Byte:
        // A list byte beyond the items shows a fixed text with the raw number instead of indexing
        // past the list.
        if (e.isList())
            text = b[a] < e.items.size() ? std::string(e.items[b[a]]) : "无效值 " + std::to_string(b[a]);
        else
            text = std::to_string(b[a]);
        break;
    case boardmap::Encoding::Int16:
        text = std::to_string(static_cast<int16_t>(bigendian::u16(bigendian::slice<2>(b, a))));
        break;
    case boardmap::Encoding::MA16: {
        char t[32];
        std::snprintf(t, sizeof t, "%.3f", mA16(b, a));
        text = t;
        break;
    }
    case boardmap::Encoding::Int32:
        text = std::to_string(static_cast<int32_t>(bigendian::u32(bigendian::slice<4>(b, a))));
        break;
    case boardmap::Encoding::Float32:
        text = singleText(bigendian::f32(bigendian::slice<4>(b, a)), e.pattern);
        break;
    }
    std::string unit;
    if (e.unit == boardmap::Unit::MilliAmp) {
        unit = "mA";
    } else if (e.unit == boardmap::Unit::CalibrationUnit) {
        // The unit is the list item named by the board's own unit byte; an out-of-range byte or
        // the blank item adds no unit.
        const uint8_t u = b[at(boardmap::Id::CalibrationUnit)];
        if (u < boardmap::kUnitItems.size() && boardmap::kUnitItems[u] != " ") unit = boardmap::kUnitItems[u];
    }
    return unit.empty() ? text : text + " " + unit;
}

}  // namespace

std::string makeUuid() {
    // One generator per thread, seeded once from 8 random_device words, so threads never share its
    // state.
    thread_local std::mt19937_64 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }());
    uint8_t b[16];
    // Two 64-bit draws give the 16 bytes, each draw laid out low byte first.
    for (int i = 0; i < 16; i += 8) {
        const uint64_t v = gen();
        for (int k = 0; k < 8; ++k) b[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    b[6] = (b[6] & 0x0F) | 0x40;  // version 4
    b[8] = (b[8] & 0x3F) | 0x80;  // RFC 4122 variant
    // 36 characters of uuid text plus the terminating NUL.
    char text[37];
    std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", b[0], b[1],
                  b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    return text;
}

Record openRecord(UtcMs nowMs) {
    Record r;
    r.uuid = makeUuid();
    r.softwareVersion = softwareVersion();
    r.boardMapVersion = boardMapVersion();
    r.startedMs = nowMs;
    return r;
}

Record correctionOf(const Record& old, const std::string& reason, UtcMs nowMs) {
    // Copies everything, then gives the correction its own identity: a new uuid, a link to the old
    // one, the reason as its note (the old note is replaced), the current versions, and both start
    // and end at nowMs.
    Record r = old;
    r.uuid = makeUuid();
    r.refersTo = old.uuid;
    r.note = reason;
    r.softwareVersion = softwareVersion();
    r.boardMapVersion = boardMapVersion();
    r.startedMs = nowMs;
    r.endedMs = nowMs;
    return r;
}

std::optional<Mapping> mappingFromBytes(const std::vector<uint8_t>& b) {
    if (b.size() < kBoardBytes) return std::nullopt;
    Mapping m;
    m.calZero = f32(b, kAddrCalZero);
    m.calFull = f32(b, kAddrCalFull);
    m.outZero = f32(b, kAddrOutZero);
    m.outFull = f32(b, kAddrOutFull);
    m.targetLowMa = mA16(b, kAddrTargetLow);
    m.targetHighMa = mA16(b, kAddrTargetHigh);
    // Any nonzero byte turns limiting on.
    m.limitOn = b[kAddrLimitOn] != 0;
    m.limitLowMa = mA16(b, kAddrLimitLow);
    m.limitHighMa = mA16(b, kAddrLimitHigh);
    return m;
}

std::optional<int64_t> boardIdFromBytes(const std::vector<uint8_t>& b) {
    if (b.size() < kBoardBytes) return std::nullopt;
    // Read as signed 32-bit before widening, so FF FF FF FF gives -1, not 4294967295.
    return static_cast<int32_t>(bigendian::u32(bigendian::slice<4>(b, kAddrId)));
}

std::vector<ParameterChange> parameterChanges(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after) {
    // Marks each byte that any entry covers, Live ones included, and reports changed non-Live
    // entries as text; bytes no entry covers are compared one by one and named by their hex
    // address. A change inside a Live entry therefore never shows, neither as an entry nor as
    // bytes.
    std::vector<ParameterChange> out;
    // Either copy shorter than kBoardBytes gives no changes at all.
    if (before.size() < kBoardBytes || after.size() < kBoardBytes) return out;
    std::vector<bool> named(kBoardBytes, false);
    for (const boardmap::Entry& e : boardmap::kMap) {
        const size_t a = static_cast<size_t>(e.address), n = static_cast<size_t>(boardmap::width(e.encoding));
        for (size_t i = a; i < a + n && i < kBoardBytes; ++i) named[i] = true;
        if (e.kind == boardmap::Class::Live) continue;
        if (std::equal(before.begin() + a, before.begin() + a + n, after.begin() + a)) continue;
        out.push_back({std::string(e.label), valueText(e, before), valueText(e, after)});
    }
    for (size_t a = 0; a < kBoardBytes; ++a)
        if (!named[a] && before[a] != after[a])
            out.push_back({"字节 " + qm7rt::hex2(static_cast<unsigned>(a)), qm7rt::hex2(before[a]), qm7rt::hex2(after[a])});
    return out;
}

const char* collectKindName(Collect::Kind k) {
    switch (k) {
    case Collect::Kind::NormLow:
        return "norm_low";
    case Collect::Kind::NormHigh:
        return "norm_high";
    case Collect::Kind::Point:
        break;
    }
    return "point";
}

// Any unknown name becomes Point, while the two lookups below give nullopt for names they do not
// know.
Collect::Kind collectKindFromName(const std::string& name) {
    if (name == "norm_low") return Collect::Kind::NormLow;
    if (name == "norm_high") return Collect::Kind::NormHigh;
    return Collect::Kind::Point;
}

// Every value but GuardBand is named simple.
const char* decisionRuleName(DecisionRule r) { return r == DecisionRule::GuardBand ? "guard_band" : "simple"; }

std::optional<DecisionRule> decisionRuleFromName(const std::string& name) {
    // Inverted by trying each value against its name function, so each name is spelled in one
    // place.
    for (DecisionRule r : {DecisionRule::Simple, DecisionRule::GuardBand})
        if (name == decisionRuleName(r)) return r;
    return std::nullopt;
}

const char* standardRoleName(StandardUsed::Role r) { return r == StandardUsed::Role::Meter ? "meter" : "reference"; }

std::optional<StandardUsed::Role> standardRoleFromName(const std::string& name) {
    for (StandardUsed::Role r : {StandardUsed::Role::Reference, StandardUsed::Role::Meter})
        if (name == standardRoleName(r)) return r;
    return std::nullopt;
}

}  // namespace qm7rt::records
