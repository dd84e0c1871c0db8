/*
 * Checks the parameter table at compile time and turns its enums and entries into text. wellFormed
 * walks kMap in order and its static_assert stops the build when an entry breaks the table's
 * rules; describe then builds one line per entry from the name functions.
 */
#include "boardmap/board_map.h"

#include <cstdio>
#include <utility>

namespace qm7rt::boardmap {

namespace {

// Every entry sits at its own Id, the entries follow each other up the
// memory without overlapping, and all of them lie in what read-all reads.
constexpr bool wellFormed() {
    // The first free address after the previous entry: BSL at 12 (int16) leaves 14, exactly where
    // BSH starts; an entry below it overlaps.
    int next = 0;
    for (size_t i = 0; i < kMap.size(); ++i) {
        const Entry& e = kMap[i];
        if (static_cast<size_t>(e.id) != i || e.address < next) return false;
        next = e.address + width(e.encoding);
        if (e.name.empty() || e.label.empty()) return false;
        // Items are allowed only on byte entries, and a list always has items.
        if (e.isList() != (e.encoding == Encoding::Byte && e.items.size() > 0)) return false;
        if (e.kind == Class::Live && e.written) return false;
    }
    // The last entry must end within the read-all span, and the DAC register must lie beyond it.
    return next <= kReadSpan && kDacRegister >= kReadSpan;
}
static_assert(wellFormed());
// Pins these list positions, so reordering kTypeItems or kUnitItems stops the build.
static_assert(kTemperatureType == 1 && kCelsius == 20);

std::string number(double v) {
    char buf[32];
    // %.15g keeps limits such as -2147483648 and 32.767 exact.
    std::snprintf(buf, sizeof buf, "%.15g", v);
    return buf;
}

}  // namespace

const char* encodingName(Encoding e) {
    switch (e) {
    case Encoding::Byte: return "byte";
    case Encoding::Int16: return "int16";
    case Encoding::MA16: return "mA16";
    case Encoding::Float32: return "float32";
    case Encoding::Int32: return "int32";
    }
    return "";
}

const char* className(Class c) {
    switch (c) {
    case Class::Identity: return "identity";
    case Class::BoardCalibration: return "board calibration";
    case Class::SensorCalibration: return "sensor calibration";
    case Class::Configuration: return "configuration";
    case Class::Live: return "live";
    }
    return "";
}

const char* unitName(Unit u) {
    switch (u) {
    case Unit::None: return "";
    case Unit::MilliAmp: return "mA";
    case Unit::DacCode: return "DAC code";
    case Unit::AdcCount: return "ADC count";
    case Unit::CalibrationUnit: return "calibration unit";
    }
    return "";
}

std::string unitSymbol(std::string_view item) {
    static constexpr std::pair<std::string_view, std::string_view> kProper[] = {
        {"Mpa", "MPa"}, {"Kpa", "kPa"}, {"PSI", "psi"}, {"Kgcm2", "kgf/cm²"}, {"KG", "kg"}, {"PH", "pH"}, {" ", ""}};
    for (const auto& [listed, proper] : kProper)
        if (item == listed) return std::string(proper);
    return std::string(item);
}

std::string describe(const Entry& e) {
    char address[8];
    std::snprintf(address, sizeof address, "%02X", e.address);
    std::string line = std::string(address) + " " + encodingName(e.encoding) + " " + className(e.kind) + " " +
                       std::string(e.name) + " " + std::string(e.label);
    if (e.unit != Unit::None) line += " unit=" + std::string(unitName(e.unit));
    if (!e.pattern.empty()) line += " pattern=" + std::string(e.pattern);
    if (e.isList()) {
        // Bracketed: an item may be a blank.
        line += " items=[";
        for (size_t i = 0; i < e.items.size(); ++i) line += (i ? "|" : "") + std::string(e.items[i]);
        line += "]";
    } else if (e.encoding != Encoding::Float32) {
        line += " limits=" + number(e.limits.low) + ".." + number(e.limits.high);
    }
    if (!e.written) line += " read-only";
    return line;
}

}  // namespace qm7rt::boardmap
