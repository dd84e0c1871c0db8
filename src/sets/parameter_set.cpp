/*
 * Converts between the board's read-span bytes and per-parameter values, using each board-map
 * entry's address, encoding, limits and list items. namedValue and valueText read a value out of
 * the bytes. storeValue writes one back in the board's big-endian encoding and returns a reason
 * text when it cannot. sameStored, difference and notTaken compare two byte images entry by entry
 * over each entry's encoded width, while parseClasses and takeClasses choose which classes of
 * entries a load copies from one image into another. The functions are free and share no state
 * beyond the map.
 */
#include "sets/parameter_set.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "board/numbers.h"
#include "codec/big_endian.h"

#ifndef QM7RT_SOFTWARE_VERSION
#error "the build names the software version"
#endif

namespace qm7rt::sets {

using boardmap::Class;
using boardmap::Encoding;
using boardmap::Entry;

namespace {

// Copies an already encoded value into b at offset at; the caller must give an offset whose N
// bytes lie inside the span.
template <size_t N>
void put(Bytes& b, int at, const std::array<uint8_t, N>& in) {
    std::memcpy(b.data() + at, in.data(), N);
}

float singleAt(const Bytes& b, int at) { return bigendian::f32(bigendian::slice<4>(b, static_cast<size_t>(at))); }

// Widens a whole-number encoding to int64. Byte is read unsigned (0 to 255), while Int16, MA16 and
// Int32 are sign-extended through their signed casts, so bytes FF FF give -1 for Int16. Float32
// yields 0 here, and namedValue and valueText handle Float32 before calling this.
int64_t wholeAt(const Entry& e, const Bytes& b) {
    const auto at = static_cast<size_t>(e.address);
    switch (e.encoding) {
    case Encoding::Byte: return b[at];
    case Encoding::Int16:
    case Encoding::MA16: return static_cast<int16_t>(bigendian::u16(bigendian::slice<2>(b, at)));
    case Encoding::Int32: return static_cast<int32_t>(bigendian::u32(bigendian::slice<4>(b, at)));
    case Encoding::Float32: break;
    }
    return 0;
}

// The list item the byte chooses; none for an index beyond the items.
const std::string_view* itemAt(const Entry& e, const Bytes& b) {
    // The byte at the entry's address is a 0-based index: with three items, bytes 0 to 2 choose an
    // item and 3 or more give null.
    const size_t i = b[static_cast<size_t>(e.address)];
    return i < e.items.size() ? &e.items[i] : nullptr;
}

// The shortest text that reads back as exactly this single (up to 9 digits),
// so that a file keeps every bit a board holds.
double exactShortest(float f) {
    // to_chars without a precision writes the shortest text that round-trips the float, and strtod
    // reads that text back as a double, so 0.1f becomes the double 0.1.
    char buf[32];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, f);
    *p = '\0';
    return std::strtod(buf, nullptr);
}

std::string limitsText(double low, double high) {
    return num::generalDouble(low) + " 到 " + num::generalDouble(high);
}

// Joins the items with '|' (items a, b, c give a|b|c) for storeValue's refusal texts.
std::string itemsText(const Entry& e) {
    std::string s;
    for (size_t i = 0; i < e.items.size(); ++i) s += (i ? "|" : "") + std::string(e.items[i]);
    return s;
}

}  // namespace

std::string softwareVersion() { return QM7RT_SOFTWARE_VERSION; }

// Keeps the first kReadSpan bytes of the 256-byte image and drops the rest.
Bytes readSpanOf(const std::array<uint8_t, 256>& memory) {
    Bytes b{};
    std::memcpy(b.data(), memory.data(), b.size());
    return b;
}

// v stays Null unless a usable value is found: an index past the list's items, a NaN or infinite
// single, or a whole number outside the entry's limits all return it untouched.
NamedValue namedValue(const Entry& e, const Bytes& bytes) {
    NamedValue v;
    if (e.isList()) {
        if (const auto* item = itemAt(e, bytes)) {
            v.kind = NamedValue::Kind::Item;
            v.item = std::string(*item);
        }
        return v;
    }
    if (e.encoding == Encoding::Float32) {
        const float f = singleAt(bytes, e.address);
        if (!std::isfinite(f)) return v;
        v.kind = NamedValue::Kind::Number;
        v.number = exactShortest(f);
        return v;
    }
    const int64_t w = wholeAt(e, bytes);
    // MA16 stores thousandths of a mA, so a stored 4000 is judged against the limits as 4.0.
    const double number = e.encoding == Encoding::MA16 ? static_cast<double>(w) / 1000.0 : static_cast<double>(w);
    // Beyond the map's own limits, as a list's index beyond its items: no
    // valid value (an unprogrammed board's DAC targets).
    if (!boardmap::withinLimits(e, number)) return v;
    v.kind = NamedValue::Kind::Number;
    v.number = number;
    return v;
}

// Every check runs before any byte is written, so a refusal leaves bytes unchanged; a null value
// writes nothing and counts as stored.
std::string storeValue(const Entry& e, const NamedValue& v, Bytes& bytes) {
    using K = NamedValue::Kind;
    if (v.kind == K::Null) return {};
    if (e.isList()) {
        if (v.kind != K::Item) return "应为列表中的一项（" + itemsText(e) + "）";
        // The text must match one of the entry's items exactly; its 0-based index becomes the
        // stored byte.
        const int i = boardmap::indexOf(e.items, v.item);
        if (i < 0) return "“" + v.item + "”不是列表中的一项（" + itemsText(e) + "）";
        bytes[static_cast<size_t>(e.address)] = static_cast<uint8_t>(i);
        return {};
    }
    if (v.kind != K::Number) return "应为一个数";
    if (e.encoding == Encoding::Float32) {
        // A double too large for a float becomes infinite in the cast, so 1e300 is refused here
        // along with an input that is already NaN or infinite.
        const float f = static_cast<float>(v.number);
        if (!std::isfinite(v.number) || !std::isfinite(f)) return num::generalDouble(v.number) + " 超出单精度数的范围";
        put(bytes, e.address, bigendian::bytes(f));
        return {};
    }
    // The map's own limits, as write-all and the DAC calibration judge them,
    // then what the encoding holds after rounding.
    if (!boardmap::withinLimits(e, v.number))
        return num::generalDouble(v.number) + " 超出范围（" + limitsText(e.limits.low, e.limits.high) + "）";
    // Second check: after scaling, the value must round to a whole number the encoding can hold.
    // For example, 4.0 mA scales to 4000 and is stored big-endian as 0F A0.
    const boardmap::Limits r = boardmap::encodingLimits(e.encoding);
    const double scale = e.encoding == Encoding::MA16 ? 1000.0 : 1.0;
    const auto whole = num::toWhole(v.number * scale, std::llround(r.low * scale), std::llround(r.high * scale));
    if (!whole) return num::generalDouble(v.number) + " 超出范围（" + limitsText(r.low, r.high) + "）";
    // Negative whole numbers pass through the unsigned casts as two's complement, so -1 in an
    // Int16 is stored as FF FF and wholeAt reads it back as -1.
    switch (boardmap::width(e.encoding)) {
    case 1: bytes[static_cast<size_t>(e.address)] = static_cast<uint8_t>(*whole); break;
    case 2: put(bytes, e.address, bigendian::bytes(static_cast<uint16_t>(*whole))); break;
    default: put(bytes, e.address, bigendian::bytes(static_cast<uint32_t>(*whole))); break;
    }
    return {};
}

// Whole encodings print in plain decimal. MA16 is divided by 1000 and printed in the entry's
// pattern, and a single uses the pattern when the entry has one, else its shortest text.
std::string valueText(const Entry& e, const Bytes& bytes) {
    if (e.isList()) {
        const auto* item = itemAt(e, bytes);
        return item ? std::string(*item) : "—";
    }
    switch (e.encoding) {
    case Encoding::Byte:
    case Encoding::Int16:
    case Encoding::Int32: return std::to_string(wholeAt(e, bytes));
    case Encoding::MA16: return num::format(static_cast<double>(wholeAt(e, bytes)) / 1000.0, e.pattern);
    case Encoding::Float32: {
        const float f = singleAt(bytes, e.address);
        if (!std::isfinite(f)) return "—";
        return e.pattern.empty() ? num::shortestSingle(f) : num::formatSingle(f, e.pattern);
    }
    }
    return {};
}

// For CalibrationUnit the unit comes from the calibration-unit list entry in the same bytes, so
// one image's unit setting labels all of its calibration values; an index past that list gives no
// unit.
std::string unitText(const Entry& e, const Bytes& bytes) {
    switch (e.unit) {
    case boardmap::Unit::None: return {};
    case boardmap::Unit::MilliAmp: return "mA";
    case boardmap::Unit::DacCode: return "DAC";
    case boardmap::Unit::AdcCount: return "ADC";
    case boardmap::Unit::CalibrationUnit: {
        const auto* unit = itemAt(boardmap::entry(boardmap::Id::CalibrationUnit), bytes);
        // The blank item is a unit too: the board shows nothing.
        return unit && *unit != " " ? std::string(*unit) : std::string();
    }
    }
    return {};
}

// No unit follows "—", so a missing value never reads as "— mA".
std::string valueWithUnit(const Entry& e, const Bytes& bytes) {
    const std::string value = valueText(e, bytes);
    const std::string unit = unitText(e, bytes);
    return unit.empty() || value == "—" ? value : value + " " + unit;
}

// Only the entry's encoded width at its address is compared; bytes that no entry names never
// affect the result.
bool sameStored(const Entry& e, const Bytes& a, const Bytes& b) {
    const auto at = static_cast<size_t>(e.address);
    return std::memcmp(a.data() + at, b.data() + at, static_cast<size_t>(boardmap::width(e.encoding))) == 0;
}

int32_t boardId(const Bytes& bytes) {
    return static_cast<int32_t>(wholeAt(boardmap::entry(boardmap::Id::BoardId), bytes));
}

std::string typeText(const Bytes& bytes) { return valueText(boardmap::entry(boardmap::Id::ProductType), bytes); }

// Live values are never taken by a load, whatever the flags say.
bool Classes::takes(Class c) const {
    switch (c) {
    case Class::Configuration: return configuration;
    case Class::SensorCalibration: return sensorCalibration;
    case Class::BoardCalibration: return boardCalibration;
    case Class::Identity: return identity;
    case Class::Live: return false;
    }
    return false;
}

// Starts from no class and turns on each one named, so the default of configuration alone holds
// only when no list is given. Words are split on commas and trimmed of spaces, and '_' and '-'
// become spaces, so "sensor_calibration" matches. An empty word, as from the trailing comma in
// "sensor,", refuses the whole list.
std::optional<Classes> parseClasses(const std::string& list, std::string* why) {
    Classes c{false, false, false, false};
    bool any = false;
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(',', start);
        if (end == std::string::npos) end = list.size();
        std::string word = list.substr(start, end - start);
        while (!word.empty() && word.front() == ' ') word.erase(word.begin());
        while (!word.empty() && word.back() == ' ') word.pop_back();
        for (char& ch : word)
            if (ch == '_' || ch == '-') ch = ' ';
        if (word == "configuration" || word == "config") {
            c.configuration = true;
        } else if (word == "sensor" || word == "sensor calibration") {
            c.sensorCalibration = true;
        } else if (word == "board" || word == "board calibration") {
            c.boardCalibration = true;
        } else if (word == "identity" || word == "id") {
            c.identity = true;
        } else if (word == "all") {
            c = {true, true, true, true};
        } else {
            if (why) *why = word.empty() ? "an empty class" : "no class \"" + word + "\"";
            return std::nullopt;
        }
        any = true;
        start = end + 1;
    }
    if (!any) {
        if (why) *why = "no class given";
        return std::nullopt;
    }
    return c;
}

// Lists the taken classes in this fixed order, joined by ", "; Live never appears.
std::string classesText(const Classes& c) {
    std::string s;
    for (Class k : {Class::Configuration, Class::SensorCalibration, Class::BoardCalibration, Class::Identity})
        if (c.takes(k)) s += (s.empty() ? "" : ", ") + std::string(boardmap::className(k));
    return s;
}

// With configuration alone, for example, the calibration and identity bytes keep to's values while
// every configuration entry's width is copied from from.
Bytes takeClasses(const Bytes& to, const Bytes& from, const Classes& classes) {
    Bytes out = to;
    for (const Entry& e : boardmap::kMap) {
        if (!classes.takes(e.kind)) continue;
        const auto at = static_cast<size_t>(e.address);
        std::memcpy(out.data() + at, from.data() + at, static_cast<size_t>(boardmap::width(e.encoding)));
    }
    return out;
}

// Live entries are always skipped, and Written scope also skips entries whose written flag is off.
// Entries are compared by stored bytes, not by their displayed text, and the result follows kMap
// order.
std::vector<Change> difference(const Bytes& before, const Bytes& after, Scope scope) {
    std::vector<Change> changes;
    for (const Entry& e : boardmap::kMap) {
        if (e.kind == Class::Live || (scope == Scope::Written && !e.written)) continue;
        if (sameStored(e, before, after)) continue;
        changes.push_back({&e, valueWithUnit(e, before), valueWithUnit(e, after)});
    }
    return changes;
}

std::string changeLine(const Change& c) {
    return std::string(c.entry->label) + " (" + std::string(c.entry->name) + "): " + c.before + " → " + c.after;
}

// Unlike difference, only the written flag selects entries here, and the bytes sent are compared
// with the bytes read back.
std::vector<Change> notTaken(const Bytes& written, const Bytes& read) {
    std::vector<Change> changes;
    for (const Entry& e : boardmap::kMap)
        if (e.written && !sameStored(e, written, read))
            changes.push_back({&e, valueWithUnit(e, written), valueWithUnit(e, read)});
    return changes;
}

}  // namespace qm7rt::sets
