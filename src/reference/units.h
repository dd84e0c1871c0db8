// The units a reference speaks and the calibration units of a board, and the
// conversion between them: pressures by their factors, a Pt100's resistance
// and its temperature through the station's own Pt100 equation.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace qm7rt::reference {

enum class Unit { Pa, kPa, MPa, bar, mbar, psi, Ohm, Celsius };

// What a unit measures: a pressure, or a Pt100 by its resistance or temperature.
enum class Quantity { Pressure, Pt100 };
Quantity quantityOf(Unit u);

// "kPa", "MPa", "bar", "psi", "Pa", "mbar", "ohm", "°C".
std::string_view unitName(Unit u);
// A unit as a technician or the board writes it, case aside: kPa, Kpa, MPa,
// Mpa, bar, mbar, psi, PSI, Pa, ohm, Ω, °C, ℃, C, degC.
std::optional<Unit> unitFromName(std::string_view name);

// value in from, in to; none when the two measure different things or the
// value lies outside the Pt100 equation (-200 to 850 °C).
std::optional<double> convert(double value, Unit from, Unit to);

// Without the blanks around it: a setting's value, an answer's line.
std::string trimmed(std::string_view s);

}  // namespace qm7rt::reference
