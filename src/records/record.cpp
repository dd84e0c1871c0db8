#include "records/record.h"

#include <cstdio>
#include <random>

#include "codec/big_endian.h"
#include "records/versions.h"

namespace qm7rt::records {

namespace {

// Where the mapping lives in the board's memory (big-endian, as the board
// stores every value).
constexpr size_t at(boardmap::Id id) { return static_cast<size_t>(boardmap::address(id)); }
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
double mA16(const std::vector<uint8_t>& b, size_t a) {
    return static_cast<int16_t>(bigendian::u16(bigendian::slice<2>(b, a))) / 1000.0;
}

}  // namespace

std::string makeUuid() {
    thread_local std::mt19937_64 gen([] {
        std::random_device rd;
        std::seed_seq seq{rd(), rd(), rd(), rd(), rd(), rd(), rd(), rd()};
        return std::mt19937_64(seq);
    }());
    uint8_t b[16];
    for (int i = 0; i < 16; i += 8) {
        const uint64_t v = gen();
        for (int k = 0; k < 8; ++k) b[i + k] = static_cast<uint8_t>(v >> (8 * k));
    }
    b[6] = (b[6] & 0x0F) | 0x40;  // version 4
    b[8] = (b[8] & 0x3F) | 0x80;  // RFC 4122 variant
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
    m.limitOn = b[kAddrLimitOn] != 0;
    m.limitLowMa = mA16(b, kAddrLimitLow);
    m.limitHighMa = mA16(b, kAddrLimitHigh);
    return m;
}

std::optional<int64_t> boardIdFromBytes(const std::vector<uint8_t>& b) {
    if (b.size() < kBoardBytes) return std::nullopt;
    return static_cast<int32_t>(bigendian::u32(bigendian::slice<4>(b, kAddrId)));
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

Collect::Kind collectKindFromName(const std::string& name) {
    if (name == "norm_low") return Collect::Kind::NormLow;
    if (name == "norm_high") return Collect::Kind::NormHigh;
    return Collect::Kind::Point;
}

}  // namespace qm7rt::records
