// The measurement uncertainty of a verification point (GUM): each
// contribution as a standard uncertainty, combined in quadrature and
// expanded with k = 2. Plain numbers in one unit (mA for the output, the
// calibration unit for the reading); the caller chooses which enter.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace qm7rt::records {

// An uncertainty as a certificate states it: a % of reading plus a % of
// span plus a fixed value, at coverage factor k.
struct StatedUncertainty {
    double percentOfReading = 0;
    double percentOfSpan = 0;
    double fixed = 0;          // in fixedUnit
    std::string fixedUnit;     // "uA", "mA", "kPa", ... ; "" for the measuring unit
    double k = 2;

    // Expanded, in the measuring unit; fixedFactor converts fixedUnit into it.
    double expanded(double reading, double span, double fixedFactor = 1) const;
};

// "0.02%span", "0.01%reading+0.005%span", "2uA", "0.05kPa", "0.1" (the
// measuring unit); terms joined by "+". None, with the reason, otherwise.
std::optional<StatedUncertainty> parseUncertainty(std::string_view text, std::string* why = nullptr);

struct BudgetInputs {
    double reference = 0;             // the standard's standard uncertainty (U / k)
    std::optional<double> meter;      // the ammeter's, for the output's budget
    double resolution = 0;            // the reading's last digit
    std::vector<double> readings;     // taken at the point
    double stabilitySpread = 0;       // max - min of the readings in the band over the dwell
};

struct Budget {
    double reference = 0;
    std::optional<double> meter;
    double resolution = 0;                // half a digit / sqrt(3)
    std::optional<double> repeatability;  // s / sqrt(n); none below two readings
    double stability = 0;                 // spread / (2 sqrt(3))
    double combined = 0;
    double k = 2;
    double expanded = 0;
};

// Combined in quadrature from what is known; a repeatability that cannot be
// computed (fewer than two readings) is left out and stays none.
Budget pointBudget(const BudgetInputs& in, double k = 2);

// The station's ammeter shows tenths of a µA.
inline constexpr double kAmmeterResolutionMa = 0.0001;

// How many of `to` one `from` is, for units of the same quantity (pressure,
// current, temperature difference, length); "" is `to` itself. None when they
// measure different things or a unit is not known. Board names ("Mpa") count.
std::optional<double> unitFactor(const std::string& from, const std::string& to);

// Test uncertainty ratio: tolerance / U; none when U is 0.
std::optional<double> testUncertaintyRatio(double tolerance, double expanded);

}  // namespace qm7rt::records
