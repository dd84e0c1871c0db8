// Pt100 resistance thermometer (R0 = 100 Ω, IEC 60751 coefficients): the
// temperature of a resistance and back, each rounded to four decimals.
#pragma once

namespace qm7rt::calib {

// Resistance in Ω at t °C in double precision, before any rounding; 0 outside
// -200 ... 850 °C.
double pt100Resistance(double t);

// Resistance at t °C, four decimals (halves away from zero), as a float.
float T_To_R(double t);

// Temperature in °C of a resistance, four decimals, as a float: 850 above
// 390.481 Ω; -200 below 18.52 Ω, where the equation no longer holds.
float R_To_T(double r);

}  // namespace qm7rt::calib
