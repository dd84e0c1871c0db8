#include "records/grading.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qm7rt::records {

namespace {
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// An error in % of span: NaN when there is no span to speak of.
double percentOf(double error, double span) {
    if (!(span > 0) || !std::isfinite(span)) return kNaN;
    return error / span * 100.0;
}
}  // namespace

const char* verdictName(Verdict v) {
    switch (v) {
    case Verdict::Pass:
        return "pass";
    case Verdict::Fail:
        return "fail";
    case Verdict::Changed:
        return "changed";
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
    case Verdict::None:
        break;
    }
    return "未检验";
}

std::optional<Verdict> verdictFromName(const std::string& name) {
    for (Verdict v : {Verdict::None, Verdict::Pass, Verdict::Fail, Verdict::Changed})
        if (name == verdictName(v)) return v;
    return std::nullopt;
}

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

double appliedFor(const Mapping& m, double percent) {
    return m.calZero + percent / 100.0 * (m.calFull - m.calZero);
}

std::vector<double> defaultPlan(bool hysteresis) {
    std::vector<double> plan{0, 25, 50, 75, 100};
    if (hysteresis) plan.insert(plan.end(), {75, 50, 25, 0});
    return plan;
}

bool validTolerance(double t) { return std::isfinite(t) && t > 0; }

bool withinTolerance(double errorPercent, double tolerancePercent) {
    if (!std::isfinite(errorPercent) || !validTolerance(tolerancePercent)) return false;
    return std::llround(std::abs(errorPercent) / kErrorResolutionPercent) <=
           std::llround(tolerancePercent / kErrorResolutionPercent);
}

Grade grade(const Mapping& m, double tolerancePercent, const Point& p) {
    Grade g;
    g.expectedMa = expectedCurrentMa(m, p.applied);
    g.outputErrorPercent = percentOf(p.currentMa - g.expectedMa, currentSpanMa(m));
    g.readingErrorPercent = percentOf(p.reading - p.applied, calSpan(m));
    g.outputPass = withinTolerance(g.outputErrorPercent, tolerancePercent);
    g.readingPass = withinTolerance(g.readingErrorPercent, tolerancePercent);
    g.pass = g.outputPass && g.readingPass;
    return g;
}

Verdict runVerdict(const VerificationRun& run) {
    if (run.points.empty()) return Verdict::None;
    for (const Point& p : run.points)
        if (!grade(run.mapping, run.tolerancePercent, p).pass) return Verdict::Fail;
    return Verdict::Pass;
}

Verdict recordVerdict(const Record& r) {
    if (r.asLeft && !r.asLeft->points.empty()) return r.changedAfterVerification ? Verdict::Changed : runVerdict(*r.asLeft);
    if (r.asFound) return runVerdict(*r.asFound);
    return Verdict::None;
}

}  // namespace qm7rt::records
