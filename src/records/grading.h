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
//
// Within the tolerance, the run's decision rule decides. Simple acceptance
// passes it. A guard band of w = U passes it only within tolerance − U; between
// that and the tolerance the point is conditional, neither pass nor fail, as
// it is when U is not known. Under either rule a point whose U reaches the
// tolerance cannot pass. U is the point's expanded uncertainty (k = 2), from
// the standards the record names (sourcesOf) and the readings kept with the
// point (uncertainty.h); records from before the register have none.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/record.h"
#include "records/uncertainty.h"

namespace qm7rt::records {

// None: nothing to grade. Changed: a record's as-left run no longer holds,
// the board having been written after it (a record's verdict only).
// Conditional: within tolerance but not a pass under the decision rule.
enum class Verdict { None, Pass, Fail, Changed, Conditional };
const char* verdictName(Verdict v);  // "none", "pass", "fail", "changed", "conditional"
// As certificates and the window say it: "合格", "不合格", "未检验", "检验后已改动", "有条件".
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

// What a record's points are measured with, as their budgets need it: the
// standards' stated uncertainties with the factors that bring their fixed
// terms into the run's units.
struct Sources {
    std::optional<StatedUncertainty> reference;  // the input's standard
    double referenceFactor = 1;                // its fixed term into the calibration unit
    std::optional<StatedUncertainty> meter;      // the ammeter
    double meterFactor = 1;                    // its fixed term into mA
    double meterResolutionMa = kAmmeterResolutionMa;
    // Why a budget cannot be made, for the certificate; empty when it can.
    std::string referenceProblem;
    std::string meterProblem;
};
Sources sourcesOf(const Record& r);

enum class Outcome { Pass, Conditional, Fail };

struct Grade {
    double expectedMa = 0;
    double outputErrorPercent = 0;
    double readingErrorPercent = 0;
    bool outputPass = false;  // outcome Pass
    bool readingPass = false;
    bool pass = false;
    Outcome output = Outcome::Fail;
    Outcome reading = Outcome::Fail;
    Outcome outcome = Outcome::Fail;  // the worse of the two
    // The budgets: the output's in mA, the reading's in the calibration unit;
    // none when the standards are not known. U in % of span beside them, and
    // the test uncertainty ratio (tolerance / U).
    std::optional<Budget> outputBudget;
    std::optional<Budget> readingBudget;
    std::optional<double> outputUPercent;
    std::optional<double> readingUPercent;
    std::optional<double> outputRatio;
    std::optional<double> readingRatio;
    std::string why;  // why a point within tolerance is not a pass
};

// Simple acceptance, no uncertainty: the grading of records from before the register.
Grade grade(const Mapping& m, double tolerancePercent, const Point& p);
Grade grade(const VerificationRun& run, const Point& p, const Sources& sources);

// Fail when a point fails, else conditional when one is, else pass; none without points.
Verdict runVerdict(const VerificationRun& run, const Sources& sources = {});
// The board as it leaves decides: the as-left run, or the as-found run when
// there is no as-left one with points; Changed when the board was written
// after its as-left run.
Verdict recordVerdict(const Record& r);

}  // namespace qm7rt::records
