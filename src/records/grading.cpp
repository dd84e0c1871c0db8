/*
 * Grades verification points and whole runs. expectedCurrentMa sends the applied input through the
 * board's mapping. grade turns the output and reading errors into percentages of span and builds
 * uncertainty budgets when sourcesOf found usable standards. decide then applies the tolerance and
 * the decision rule to each quantity, and the worse result is the point's outcome. runVerdict
 * folds the point outcomes over a run, and recordVerdict chooses which run decides. A span that is
 * zero or not finite yields NaN, which withinTolerance never accepts, so such points fail.
 */
#include "records/grading.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm7rt::records {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An error in % of span: NaN when there is no span to speak of.
double percentOf(double error, double span) {
    // !(span > 0) also rejects a NaN span, since every comparison with NaN is false. Example: span
    // 16 mA and error 0.008 mA give 0.05 %.
    if (!(span > 0) || !std::isfinite(span)) return kNaN;
    return error / span * 100.0;
}
}  // namespace

// Verdict::None falls out of the switch to "none"; so does any value outside the enum.
const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::Pass:
        return "pass";
    case Verdict::Fail:
        return "fail";
    case Verdict::Changed:
        return "changed";
    case Verdict::Conditional:
        return "conditional";
    case Verdict::None:
        break;
    }
    return "none";
}

const char* verdictText(Verdict v) {
    switch (v) {
    case Verdict::Pass:
        return "合格";
    case Verdict::Fail:
        return "不合格";
    case Verdict::Changed:
        return "检验后已改动";
    case Verdict::Conditional:
        return "有条件";
    case Verdict::None:
        break;
    }
    return "未检验";
}

std::optional<Verdict> verdictFromName(const std::string& name) {
    for (Verdict v : {Verdict::None, Verdict::Pass, Verdict::Fail, Verdict::Changed, Verdict::Conditional})
        if (name == verdictName(v)) return v;
    return std::nullopt;
}

// Example: out 0…100 onto 4…20 mA with value 25 gives 4 + 0.25·16 = 8 mA. Reversed as 100…0, range
// is −100 and (25−100)/−100 = 0.75, giving 16 mA.
double expectedCurrentMa(const Mapping& m, double value) {
    const double range = m.outFull - m.outZero;
    if (range == 0) return kNaN;
    double ma = m.targetLowMa + (value - m.outZero) / range * (m.targetHighMa - m.targetLowMa);
    // As the board clips: into the band between the two limits, whichever is lower.
    if (m.limitOn)
        ma = std::clamp(ma, std::min(m.limitLowMa, m.limitHighMa), std::max(m.limitLowMa, m.limitHighMa));
    return ma;
}

double currentSpanMa(const Mapping& m) { return std::abs(m.targetHighMa - m.targetLowMa); }
double calSpan(const Mapping& m) { return std::abs(m.calFull - m.calZero); }

// Not taken as an absolute value, so a reversed range runs downward. Example: calZero 0, calFull
// 200 and 25 % give 50.
double appliedFor(const Mapping& m, double percent) {
    return m.calZero + percent / 100.0 * (m.calFull - m.calZero);
}

std::vector<double> defaultPlan(bool hysteresis) {
    std::vector<double> plan{0, 25, 50, 75, 100};
    // With hysteresis there are nine points; 100 is not repeated.
    if (hysteresis) plan.insert(plan.end(), {75, 50, 25, 0});
    return plan;
}

bool validTolerance(double t) { return std::isfinite(t) && t > 0; }

// Both sides are rounded to whole steps of 0.0001 %. With tolerance 0.5 (5000 steps), an error of
// 0.50003 rounds to 5000 and passes, while 0.50007 rounds to 5001 and fails.
bool withinTolerance(double errorPercent, double tolerancePercent) {
    if (!std::isfinite(errorPercent) || !validTolerance(tolerancePercent)) return false;
    return std::llround(std::abs(errorPercent) / kErrorResolutionPercent) <=
           std::llround(tolerancePercent / kErrorResolutionPercent);
}

Grade grade(const Mapping& m, double tolerancePercent, const Point& p) {
    VerificationRun run;
    run.mapping = m;
    run.tolerancePercent = tolerancePercent;
    // An empty Sources has no reference, so no budget is built and U stays unknown.
    return grade(run, p, Sources{});
}

namespace {

// A standard's stated uncertainty, parsed, with the factor of its fixed term
// into the unit the run measures in; what is wrong otherwise.
void takeStandard(const Standard& s, const std::string& unit, std::optional<StatedUncertainty>& stated, double& factor,
                  std::string& problem) {
    // Checks run in order: parse, then k, then unit conversion. The first failure sets problem and
    // returns, leaving stated and factor untouched.
    std::string why;
    auto parsed = parseUncertainty(s.uncertainty, &why);
    if (!parsed) {
        problem = "标准器 " + s.serial + " 的不确定度“" + s.uncertainty + "”无法使用：" + why;
        return;
    }
    if (!(s.k > 0) || !std::isfinite(s.k)) {
        problem = "标准器 " + s.serial + " 的包含因子 k 无效";
        return;
    }
    // The standard's own k replaces whatever parsing gave.
    parsed->k = s.k;
    const auto f = unitFactor(parsed->fixedUnit, unit);
    if (!f) {
        problem = "标准器 " + s.serial + " 的不确定度单位 " + parsed->fixedUnit + " 无法换算为 " + unit;
        return;
    }
    stated = parsed;
    factor = *f;
}

// Max minus min; 0 for no samples. Example: {4.001, 4.003, 3.999} gives 0.004.
double spreadOf(const std::vector<double>& v) {
    if (v.empty()) return 0;
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return *hi - *lo;
}

std::optional<double> percentU(const std::optional<Budget>& b, double span) {
    if (!b) return std::nullopt;
    const double u = percentOf(b->expanded, span);
    return std::isfinite(u) ? std::optional<double>(u) : std::nullopt;
}

// One quantity's outcome under the rule; why when within tolerance but not a pass.
Outcome decide(double errorPercent, const VerificationRun& run, const std::optional<double>& uPercent, std::string& why) {
    if (!withinTolerance(errorPercent, run.tolerancePercent)) return Outcome::Fail;
    if (uPercent && *uPercent >= run.tolerancePercent) {
        why = "扩展不确定度达到允差，不能判定合格";
        return Outcome::Conditional;
    }
    if (run.rule == DecisionRule::Simple) return Outcome::Pass;
    if (!uPercent) {
        why = "不确定度未知，无法按保护带判定";
        return Outcome::Conditional;
    }
    if (withinTolerance(errorPercent, run.tolerancePercent - *uPercent)) return Outcome::Pass;
    why = "误差在允差内，但超出接受限（允差 − U）";
    return Outcome::Conditional;
}

// Relies on the enum order Pass < Conditional < Fail.
Outcome worse(Outcome a, Outcome b) { return static_cast<int>(a) > static_cast<int>(b) ? a : b; }

}  // namespace

// Each problem starts as a "missing" message and is cleared once a standard of that role is met.
// Every role other than Reference counts as the ammeter.
Sources sourcesOf(const Record& r) {
    Sources s;
    s.referenceProblem = "记录没有标准器";
    s.meterProblem = "记录没有电流表的标准";
    for (const StandardUsed& u : r.standards) {
        if (u.role == StandardUsed::Role::Reference) {
            s.referenceProblem.clear();
            takeStandard(u.standard, r.unit, s.reference, s.referenceFactor, s.referenceProblem);
        } else {
            s.meterProblem.clear();
            takeStandard(u.standard, "mA", s.meter, s.meterFactor, s.meterProblem);
            // A resolution of zero or less keeps kAmmeterResolutionMa.
            if (u.standard.resolution > 0) s.meterResolutionMa = u.standard.resolution;
        }
    }
    return s;
}

Grade grade(const VerificationRun& run, const Point& p, const Sources& sources) {
    const Mapping& m = run.mapping;
    Grade g;
    g.expectedMa = expectedCurrentMa(m, p.applied);
    g.outputErrorPercent = percentOf(p.currentMa - g.expectedMa, currentSpanMa(m));
    g.readingErrorPercent = percentOf(p.reading - p.applied, calSpan(m));
    if (sources.reference) {
        // Dividing the expanded uncertainty by k gives back the standard uncertainty that
        // pointBudget takes.
        const double ref = sources.reference->expanded(p.applied, calSpan(m), sources.referenceFactor) / sources.reference->k;
        BudgetInputs reading{ref, std::nullopt, run.readingResolution, p.samplesValue, spreadOf(p.samplesValue)};
        g.readingBudget = pointBudget(reading);
        // The input's uncertainty reaches the output through the board's mapping.
        const double sensitivity = std::abs((m.targetHighMa - m.targetLowMa) / (m.outFull - m.outZero));
        if (sources.meter && std::isfinite(sensitivity)) {
            const double meter = sources.meter->expanded(p.currentMa, currentSpanMa(m), sources.meterFactor) / sources.meter->k;
            BudgetInputs output{ref * sensitivity, meter, sources.meterResolutionMa, p.samplesMa, spreadOf(p.samplesMa)};
            g.outputBudget = pointBudget(output);
        }
    }
    g.outputUPercent = percentU(g.outputBudget, currentSpanMa(m));
    g.readingUPercent = percentU(g.readingBudget, calSpan(m));
    if (g.outputUPercent) g.outputRatio = testUncertaintyRatio(run.tolerancePercent, *g.outputUPercent);
    if (g.readingUPercent) g.readingRatio = testUncertaintyRatio(run.tolerancePercent, *g.readingUPercent);
    std::string whyOutput, whyReading;
    g.output = decide(g.outputErrorPercent, run, g.outputUPercent, whyOutput);
    g.reading = decide(g.readingErrorPercent, run, g.readingUPercent, whyReading);
    g.outcome = worse(g.output, g.reading);
    g.outputPass = g.output == Outcome::Pass;
    g.readingPass = g.reading == Outcome::Pass;
    g.pass = g.outcome == Outcome::Pass;
    // The output's reason takes precedence, and the prefix names which quantity it is.
    if (g.outcome == Outcome::Conditional) g.why = !whyOutput.empty() ? "输出：" + whyOutput : "读数：" + whyReading;
    return g;
}

// Never returns Changed.
Verdict runVerdict(const VerificationRun& run, const Sources& sources) {
    if (run.points.empty()) return Verdict::None;
    Outcome all = Outcome::Pass;
    for (const Point& p : run.points) all = worse(all, grade(run, p, sources).outcome);
    return all == Outcome::Pass ? Verdict::Pass : all == Outcome::Fail ? Verdict::Fail : Verdict::Conditional;
}

// changedAfterVerification matters only when an as-left run with points exists. Otherwise the
// as-found run decides, and with neither the verdict is None.
Verdict recordVerdict(const Record& r) {
    const Sources sources = sourcesOf(r);
    if (r.asLeft && !r.asLeft->points.empty())
        return r.changedAfterVerification ? Verdict::Changed : runVerdict(*r.asLeft, sources);
    if (r.asFound) return runVerdict(*r.asFound, sources);
    return Verdict::None;
}

}  // namespace qm7rt::records
