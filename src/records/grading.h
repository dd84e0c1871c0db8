// How a verification point and a run are graded.
//
// Output error: the current the board should drive for the applied input by
// its own mapping (变送零位…变送满度 onto 电流L…电流H, reversed when 变送零位
// lies above 变送满度, clipped to 限幅零位…限幅满度 when limiting is on),
// against the ammeter, in % of the current span |电流H − 电流L|. Reading
// error: the board's calibrated value against the applied input, in % of the
// calibration span |校准满度 − 校准零位|. Both carry a sign: positive reads high.
//
// A point passes when both errors lie within ±tolerance; the tolerance edge
// itself passes. Errors are compared at a resolution of 0.0001 % of span (far
// below the ammeter's 0.1 µA), so a reading exactly on the edge is not failed
// by the last bit of a binary fraction. A span of zero grades nothing: the
// error is not a number and the point fails.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.h"

namespace qm7rt::records {

// None: nothing to grade. Changed: a record's as-left run no longer holds,
// the board having been written after it (a record's verdict only).
enum class Verdict { None, Pass, Fail, Changed };
const char* verdictName(Verdict v);  // "none", "pass", "fail", "changed"
// As certificates and the window say it: "合格", "不合格", "未检验", "检验后已改动".
const char* verdictText(Verdict v);
std::optional<Verdict> verdictFromName(const std::string& name);

// The resolution errors are compared at, in % of span.
inline constexpr double kErrorResolutionPercent = 0.0001;

// The current the board's mapping gives for value; NaN when 变送零位 = 变送满度.
double expectedCurrentMa(const Mapping& m, double value);

double currentSpanMa(const Mapping& m);  // |电流H − 电流L|
double calSpan(const Mapping& m);        // |校准满度 − 校准零位|

// The input planned for a point at percent of the calibration range.
double appliedFor(const Mapping& m, double percent);

// Test points in % of the calibration range; with hysteresis down again.
std::vector<double> defaultPlan(bool hysteresis = false);

// |error| ≤ tolerance at the comparison resolution; never for a non-finite error.
bool withinTolerance(double errorPercent, double tolerancePercent);
// A tolerance a run can be graded against: finite and above zero.
bool validTolerance(double tolerancePercent);

struct Grade {
    double expectedMa = 0;
    double outputErrorPercent = 0;
    double readingErrorPercent = 0;
    bool outputPass = false;
    bool readingPass = false;
    bool pass = false;
};

Grade grade(const Mapping& m, double tolerancePercent, const Point& p);

// Pass when the run has points and every one passes.
Verdict runVerdict(const VerificationRun& run);
// The board as it leaves decides: the as-left run, or the as-found run when
// there is no as-left one with points; Changed when the board was written
// after its as-left run.
Verdict recordVerdict(const Record& r);

}  // namespace qm7rt::records
