/*
 * Reads a certificate's stated uncertainty from text, builds a point's uncertainty budget and
 * converts between units of one quantity. parseUncertainty splits the text on "+" and passes each
 * term to addTerm, which reads its leading number with leadingNumber and files it by the suffix.
 * unitFactor looks both names up in kUnits and divides their scales.
 */
#include "records/uncertainty.h"

#include <cmath>
#include <cstdlib>

namespace qm7rt::records {

namespace {

std::string trimmedText(std::string_view s) {
    size_t a = 0, b = s.size();
    while (a < b && (s[a] == ' ' || s[a] == '\t')) ++a;
    while (b > a && (s[b - 1] == ' ' || s[b - 1] == '\t')) --b;
    return std::string(s.substr(a, b - a));
}

// A plain decimal number at the start of s: its value and how long it is.
std::optional<std::pair<double, size_t>> leadingNumber(const std::string& s) {
    // Digits and points are taken up to the first other character; nothing taken, or a second
    // point among them ("1.2.3"), gives none.
    size_t i = 0;
    while (i < s.size() && ((s[i] >= '0' && s[i] <= '9') || s[i] == '.')) ++i;
    if (i == 0 || s.find('.') != s.rfind('.', i)) return std::nullopt;
    char* end = nullptr;
    const std::string number = s.substr(0, i);
    const double v = std::strtod(number.c_str(), &end);
    // strtod must use every character taken, so a lone "." is refused; "0.02%span" gives 0.02 and
    // length 4.
    if (end != number.c_str() + number.size() || !std::isfinite(v)) return std::nullopt;
    return std::make_pair(v, i);
}

// The suffix picks the part: "%reading"/"%rdg" and "%span"/"%fs" add to the percentages; anything
// else, "" included, is a fixed value.
bool addTerm(StatedUncertainty& stated, const std::string& term, std::string* why) {
    const auto number = leadingNumber(term);
    if (!number) {
        if (why) *why = "“" + term + "”不是数值";
        return false;
    }
    const std::string rest = term.substr(number->second);
    if (rest == "%reading" || rest == "%rdg") stated.percentOfReading += number->first;
    else if (rest == "%span" || rest == "%fs") stated.percentOfSpan += number->first;
    else if (stated.fixed != 0 && rest != stated.fixedUnit) {
        if (why) *why = "固定值只能有一个单位";
        return false;
    } else {
        stated.fixed += number->first;
        stated.fixedUnit = rest;
    }
    return true;
}

}  // namespace

// k is not applied here. Example: 0.01%reading+0.02%span at reading 12 and span 16 gives 0.0012 +
// 0.0032 = 0.0044.
double StatedUncertainty::expanded(double reading, double span, double fixedFactor) const {
    return std::abs(reading) * percentOfReading / 100 + std::abs(span) * percentOfSpan / 100 + fixed * fixedFactor;
}

std::optional<StatedUncertainty> parseUncertainty(std::string_view text, std::string* why) {
    StatedUncertainty stated;
    std::string all = trimmedText(text);
    if (all.empty()) {
        if (why) *why = "不确定度为空";
        return std::nullopt;
    }
    // A trailing or doubled "+" leaves an empty term, which leadingNumber refuses, so "0.1+"
    // fails; k is never read and stays 2.
    for (size_t at = 0; at <= all.size();) {
        const size_t plus = all.find('+', at);
        const std::string term = trimmedText(std::string_view(all).substr(at, plus == std::string::npos ? std::string::npos : plus - at));
        if (!addTerm(stated, term, why)) return std::nullopt;
        if (plus == std::string::npos) break;
        at = plus + 1;
    }
    return stated;
}

Budget pointBudget(const BudgetInputs& in, double k) {
    Budget b;
    b.k = k;
    b.reference = in.reference;
    b.meter = in.meter;
    // Half a digit over sqrt(3): a digit of 0.0001 gives about 0.0000289.
    b.resolution = in.resolution / 2 / std::sqrt(3.0);
    const size_t n = in.readings.size();
    if (n >= 2) {
        double mean = 0;
        for (double r : in.readings) mean += r;
        mean /= static_cast<double>(n);
        double ss = 0;
        for (double r : in.readings) ss += (r - mean) * (r - mean);
        // Sample deviation with n - 1, then of the mean: readings 4.000 and 4.002 give s ≈
        // 0.001414 and repeatability 0.001.
        const double s = std::sqrt(ss / static_cast<double>(n - 1));
        b.repeatability = s / std::sqrt(static_cast<double>(n));
    }
    b.stability = in.stabilitySpread / (2 * std::sqrt(3.0));
    double sum = b.reference * b.reference + b.resolution * b.resolution + b.stability * b.stability;
    if (b.meter) sum += *b.meter * *b.meter;
    if (b.repeatability) sum += *b.repeatability * *b.repeatability;
    b.combined = std::sqrt(sum);
    b.expanded = k * b.combined;
    return b;
}

namespace {

// Pressure scales are in Pa, current in mA, temperature difference in kelvin, length in m;
// quantity is only compared for equality.
struct UnitScale {
    const char* name;
    const char* quantity;
    double scale;  // in the quantity's base unit
};

// Names compared without case; the board's own spellings ("Mpa", "Kgcm2") too.
constexpr UnitScale kUnits[] = {
    {"pa", "p", 1},          {"kpa", "p", 1e3},         {"mpa", "p", 1e6},       {"bar", "p", 1e5},
    {"mbar", "p", 1e2},      {"psi", "p", 6894.757},    {"kgcm2", "p", 98066.5}, {"kgf/cm²", "p", 98066.5},
    {"atm", "p", 101325},    {"torr", "p", 133.3224},   {"mmhg", "p", 133.3224}, {"mhg", "p", 133322.4},
    {"inhg", "p", 3386.389}, {"mh2o", "p", 9806.65},    {"mmh2o", "p", 9.80665}, {"inh2o", "p", 249.0889},
    {"fth2o", "p", 2989.067}, {"a", "i", 1e3},          {"ma", "i", 1},          {"ua", "i", 1e-3},
    {"µa", "i", 1e-3},       {"μa", "i", 1e-3},         {"℃", "t", 1},           {"°c", "t", 1},
    {"c", "t", 1},           {"k", "t", 1},             {"℉", "t", 5.0 / 9},     {"°f", "t", 5.0 / 9},
    {"m", "l", 1},           {"cm", "l", 1e-2},         {"mm", "l", 1e-3},
};

// Only ASCII letters are lowered; non-ASCII spellings must match as written. The pointer is into
// the static table.
const UnitScale* unitNamed(const std::string& name) {
    std::string lower;
    for (char c : name) lower += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    for (const UnitScale& u : kUnits)
        if (lower == u.name) return &u;
    return nullptr;
}

}  // namespace

// Identical text gives 1 even for an unknown name; an empty `to` with a named `from` gives none.
// kPa to MPa: 1e3 / 1e6 = 0.001.
std::optional<double> unitFactor(const std::string& from, const std::string& to) {
    const std::string f = trimmedText(from), t = trimmedText(to);
    if (f.empty() || f == t) return 1.0;
    const UnitScale* a = unitNamed(f);
    const UnitScale* b = unitNamed(t);
    if (!a || !b || std::string(a->quantity) != b->quantity) return std::nullopt;
    return a->scale / b->scale;
}

// The negated test also gives none for a negative or NaN U; tolerance 0.08 with U 0.02 gives 4.
std::optional<double> testUncertaintyRatio(double tolerance, double expanded) {
    if (!(expanded > 0)) return std::nullopt;
    return tolerance / expanded;
}

}  // namespace qm7rt::records
