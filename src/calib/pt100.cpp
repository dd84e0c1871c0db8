#include "calib/pt100.h"

#include <cmath>

#include "board/numbers.h"

namespace qm7rt::calib {

namespace {

constexpr double A = 3.9083e-3;
constexpr double B = -5.775e-7;
constexpr double C = -4.183e-12;
constexpr double R0 = 100.0;
constexpr double kLowestT = -200.0;
constexpr double kHighestT = 850.0;
constexpr double kLowestR = 18.52;
constexpr double kHighestR = 390.481;
constexpr double kTolerance = 0.0001;
constexpr int kIterations = 50;

// Both conversions hand back the value of their four-decimal text.
float fourDecimals(double v) { return num::valSingle(num::format(v, "##0.0000")); }

double rBelowZero(double t) { return R0 * (1 + A * t + B * t * t + C * (t - 100) * t * t * t); }
double slopeBelowZero(double t) { return R0 * (A + 2 * B * t - 300 * C * t * t + 4 * C * t * t * t); }
double rFromZero(double t) { return R0 * (1 + A * t + B * t * t); }
double slopeFromZero(double t) { return R0 * (A + 2 * B * t); }

// Newton's method, always the full count of iterations: once a step is below
// the tolerance the estimate is frozen and the same step comes back each time.
template <class R, class Slope>
double newton(double r, double t, R rOf, Slope slopeOf) {
    double tn = t;
    for (int i = 0; i < kIterations; ++i) {
        tn = t + (r - rOf(t)) / slopeOf(t);
        if (std::fabs(tn - t) >= kTolerance) t = tn;
    }
    return tn;
}

}  // namespace

double pt100Resistance(double t) {
    if (t >= kLowestT && t < 0) return rBelowZero(t);
    if (t >= 0 && t <= kHighestT) return rFromZero(t);
    return 0;
}

float T_To_R(double t) { return fourDecimals(pt100Resistance(t)); }

float R_To_T(double r) {
    if (r > kHighestR) return static_cast<float>(kHighestT);
    // Below 18.52 Ω lies below -200 °C, outside the equation's range: answer
    // its end, as 850 °C answers above the top.
    if (!(r >= kLowestR)) return static_cast<float>(kLowestT);
    const double first = (r / R0 - 1) / A;
    if (r < R0) return fourDecimals(newton(r, first, rBelowZero, slopeBelowZero));
    return fourDecimals(newton(r, first, rFromZero, slopeFromZero));
}

}  // namespace qm7rt::calib
