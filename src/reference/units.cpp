/*
 * Maps between Unit values, their names and their conversions. A private table gives each unit its
 * name and, for pressures, its size in pascals; rowOf finds a unit's row for unitName and convert.
 * Pressures convert through pascals, while Celsius and ohm go through the station's Pt100
 * functions within fixed ranges. trimmed also serves the settings code.
 */
#include "reference/units.h"

#include <algorithm>
#include <array>
#include <cctype>

#include "calib/pt100.h"

namespace qm7rt::reference {

namespace {

struct UnitRow {
    Unit unit;
    std::string_view name;
    double pascals;  // pressures: one unit in Pa
};

// There is one row per Unit enumerator, which is what lets rowOf dereference its search result
// without a check; the resistance and temperature rows have no factor because they never convert
// through pascals.
constexpr std::array<UnitRow, 8> kUnits{{
    {Unit::Pa, "Pa", 1.0},
    {Unit::kPa, "kPa", 1e3},
    {Unit::MPa, "MPa", 1e6},
    {Unit::bar, "bar", 1e5},
    {Unit::mbar, "mbar", 1e2},
    {Unit::psi, "psi", 6894.757293168361},
    {Unit::Ohm, "ohm", 0},
    {Unit::Celsius, "°C", 0},
}};

const UnitRow& rowOf(Unit u) {
    return *std::find_if(kUnits.begin(), kUnits.end(), [u](const UnitRow& r) { return r.unit == u; });
}

std::string lower(std::string_view s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

Quantity quantityOf(Unit u) { return u == Unit::Ohm || u == Unit::Celsius ? Quantity::Pt100 : Quantity::Pressure; }

std::string_view unitName(Unit u) { return rowOf(u).name; }

std::string trimmed(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
    while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
    return std::string(s.substr(a, b - a));
}

// Only spaces and tabs are trimmed; the name is then matched case-blind against the table, and
// after that against the extra spellings.
std::optional<Unit> unitFromName(std::string_view name) {
    while (!name.empty() && (name.front() == ' ' || name.front() == '\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    const std::string n = lower(name);
    for (const UnitRow& r : kUnits)
        if (n == lower(r.name)) return r.unit;
    if (n == "ω" || n == "Ω" || n == "ohms") return Unit::Ohm;
    if (n == "℃" || n == "c" || n == "degc" || n == "cel") return Unit::Celsius;
    return std::nullopt;
}

// A pressure goes through pascals: 1 bar to kPa is 1 × 1e5 / 1e3 = 100.
std::optional<double> convert(double value, Unit from, Unit to) {
    if (quantityOf(from) != quantityOf(to)) return std::nullopt;
    if (from == to) return value;
    if (quantityOf(from) == Quantity::Pressure) return value * rowOf(from).pascals / rowOf(to).pascals;
    if (from == Unit::Celsius) {
        // The equation's own range; outside it the forward conversion answers 0 Ω.
        if (!(value >= -200.0 && value <= 850.0)) return std::nullopt;
        return calib::pt100Resistance(value);
    }
    // The resistance has to lie in this range before it goes through the inverse Pt100 function;
    // NaN fails here as well.
    if (!(value >= 18.52 && value <= 390.481)) return std::nullopt;
    return static_cast<double>(calib::R_To_T(value));
}

}  // namespace qm7rt::reference
