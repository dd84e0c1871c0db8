/*
 * Lays out the standard values of the linearization points, enables the rows up to the chosen
 * point count, switches calibration mode on and off, and collects the live normalized reading into
 * a point. A point-count change and a range change both go through layOut, which spaces the points
 * evenly over the range. For the temperature product type it then moves them onto a resistance
 * grid. Collecting works only while Timer_adc runs, and modeOn starts it only after a full unlock.
 */
#include "calib/linearization.h"

#include "board/numbers.h"
#include "calib/pt100.h"
#include "context/unlock.h"
#include "form/form.h"
#include "parammap/param_map.h"
#include "parammap/refusal.h"

namespace qm7rt::calib {

std::array<std::string, kPoints> evenPoints(double start, double low, double high, int n) {
    const double step = (high - low) / n;
    std::array<std::string, kPoints> out;
    // All kPoints rows are filled, so rows past n go on beyond high: start 0, low 0, high 100 and
    // n 4 give 0.000, 25.000, 50.000, 75.000, 100.000, 125.000 and so on.
    for (int i = 0; i < kPoints; ++i) out[static_cast<size_t>(i)] = num::format(start + i * step, "0.000");
    return out;
}

TemperatureGrid temperatureGrid(double t0, double tn, int n) {
    TemperatureGrid g;
    g.rl = T_To_R(t0);
    g.rh = T_To_R(tn);
    g.x = (static_cast<double>(g.rh) - static_cast<double>(g.rl)) / n;
    g.b = num::roundHalfEven(g.x + 7) / 10;
    // A b of 0 leaves moved false, and the caller keeps the even temperatures.
    if (g.b == 0) return g;
    g.moved = true;
    g.stepOhm = 10 * g.b;
    g.startOhm = num::roundHalfEven(static_cast<double>(g.rl) + 5) / 10 * 10;
    // Each point adds i whole steps and 0.01 to startOhm before R_To_T turns it back into a
    // temperature.
    for (int i = 0; i < kPoints; ++i)
        g.points[static_cast<size_t>(i)] =
            R_To_T(static_cast<double>(g.startOhm) + static_cast<double>(i * g.stepOhm) + 0.01);
    return g;
}

std::string resistanceTip(double t) { return num::format(pt100Resistance(t), "##0.0000"); }

namespace {

using boardmap::collected;
using boardmap::standard;
using params::Id;

void setRows(Context& ctx, int index) {
    form::Form& f = ctx.form;
    for (int i = 0; i < kPoints; ++i) {
        ctx.values.setEnabled(standard(i), false);
        ctx.values.setEnabled(collected(i), false);
        f.Command_cj[i].setEnabled(false);
    }
    // Rows 0 through index are enabled, index + 1 rows in all: index 3 enables rows 0 to 3, and a
    // negative index enables none.
    for (int i = 0; i <= index && i < kPoints; ++i) {
        ctx.values.setEnabled(standard(i), true);
        ctx.values.setEnabled(collected(i), true);
        f.Command_cj[i].setEnabled(true);
    }
}

double number(const params::ParamValues& v, Id id) { return num::val(v.text(id)); }

void applyTemperatureGrid(params::ParamValues& v, int n) {
    const double low = number(v, Id::CalibrationZero);
    const double high = number(v, Id::CalibrationFull);
    const auto even = evenPoints(low, low, high, n);
    for (int i = 0; i < kPoints; ++i) {
        v.setText(standard(i), even[static_cast<size_t>(i)]);
        v.showNow(standard(i));
    }
    // The grid's ends come from the boxes just filled: row 0 and row n, the last point in use.
    const TemperatureGrid g = temperatureGrid(number(v, standard(0)), number(v, standard(n)), n);
    if (!g.moved) return;
    for (int i = 0; i < kPoints; ++i) v.setText(standard(i), num::shortestSingle(g.points[static_cast<size_t>(i)]));
}

// The layout shared by the point-count change and the range change.
void layOut(Context& ctx, bool rangeChanged) {
    params::ParamValues& v = ctx.values;
    const int n = v.index(Id::PointCount);
    // Without a point count (only while the window is first filled) there is
    // nothing to lay out; the boxes keep their values.
    if (n >= 1) {
        const double low = number(v, Id::CalibrationZero);
        const double high = number(v, Id::CalibrationFull);
        // Row 0 takes the zero's text as typed, and the even points then start from its number.
        v.setText(standard(0), v.text(Id::CalibrationZero));
        const auto even = evenPoints(number(v, standard(0)), low, high, n);
        for (int i = 0; i < kPoints; ++i) {
            v.setText(standard(i), "");
            v.setText(standard(i), even[static_cast<size_t>(i)]);
        }
    }
    // Only a range change copies the calibration range into the output range; a point-count change
    // leaves the output range as it was.
    if (rangeChanged) {
        v.setText(Id::OutputZero, v.text(Id::CalibrationZero));
        v.setText(Id::OutputFull, v.text(Id::CalibrationFull));
    }
    // This runs after the even layout, so for the temperature type the grid values overwrite the
    // even ones.
    if (n >= 1 && v.index(Id::ProductType) == boardmap::kTemperatureType) applyTemperatureGrid(v, n);
}

}  // namespace

void pointCountChange(Context& ctx) {
    params::ParamValues& v = ctx.values;
    // One point makes no line: two at least. Selecting runs this change again.
    if (v.index(Id::PointCount) <= 1) v.select(Id::PointCount, 1);
    setRows(ctx, v.index(Id::PointCount));
    layOut(ctx, false);
}

void rangeChange(Context& ctx) { layOut(ctx, true); }

void standardValueTip(Context& ctx, int i) {
    params::ParamValues& v = ctx.values;
    // Only the temperature type shows a resistance; any other type has its tip cleared.
    if (v.index(Id::ProductType) == boardmap::kTemperatureType)
        v.setTip(standard(i), resistanceTip(number(v, standard(i))));
    else
        v.setTip(standard(i), "");
}

bool calibrationModeOn(const Context& ctx) {
    // Both must hold: dacCalibrate turns the button back to face colour, so a running timer alone
    // does not count as calibration mode.
    return ctx.form.Timer_adc.running() && ctx.form.Command_jz_en.backColor() == form::kGreen;
}

namespace {

void modeOn(Context& ctx) {
    auto& f = ctx.form;
    // An empty first point means the values were never read from the board.
    if (ctx.values.text(standard(0)).empty()) {
        ctx.msgbox.show(kMsgReadFirst);
        return;
    }
    // If the unlock fails, the mode stays off and nothing on the form changes.
    if (!unlockFull(ctx)) return;
    f.Timer_amp.stop();
    f.Text_AMP.setText(kAmpPlaceholder);
    f.Command_jz_en.setBackColor(form::kGreen);
    f.Timer_adc.start();
    f.Frame9.setEnabled(true);
    f.Frame8.setEnabled(true);
}

void modeOff(Context& ctx) {
    auto& f = ctx.form;
    f.Timer_adc.stop();
    f.Command_jz_en.setBackColor(form::kButtonFace);
    f.Timer_amp.start();
    (void)boardAccess(ctx).lockCommand();
    f.Frame9.setEnabled(false);
    f.Frame8.setEnabled(false);
}

}  // namespace

void toggleCalibrationMode(Context& ctx) {
    // The timer alone decides the direction, whatever colour the button shows.
    if (ctx.form.Timer_adc.running())
        modeOff(ctx);
    else
        modeOn(ctx);
}

void collectPoint(Context& ctx, int i) {
    auto& f = ctx.form;
    // A click while the readout is stopped does nothing.
    if (!f.Timer_adc.running()) return;
    params::ParamValues& v = ctx.values;
    const Id point = collected(i);
    const boardmap::Entry& e = v.entry(point);
    // The live value goes out by the number rule of the box it lands in; the
    // user may have typed into the readout, and "ERR" is what a failed read shows.
    const std::string live = v.text(Id::Normalized);
    params::Refusal why{};
    const auto value = params::storedFromText(e.encoding, live, &why);
    if (!value) {
        params::Problem problem{nullptr, v.label(point), why, live, e.encoding, {}};
        // The refusal names the point's label but points at the readout box, the text that was
        // refused.
        problem.param = Id::Normalized;
        return showProblems(ctx, {problem});
    }
    const std::string before = v.text(point);
    // The box shows the new value before the write, and is restored if the board refuses it.
    v.setText(point, live);
    BoardAccess board = boardAccess(ctx);
    if (!board.wr_float(value->single, e.address)) {
        v.setText(point, before);
        ctx.msgbox.show(kMsgCollectFailed);
        return;
    }
    // The point is logged once the write is taken, even if the recompute that follows fails.
    ctx.log().collected({CollectReport::Kind::Point, i, number(v, standard(i)), static_cast<double>(value->single)});
    if (!board.recomputeCommand()) ctx.msgbox.show(kMsgRecomputeFailed);
    // No tick may be pending when the readout resumes.
    f.Timer_adc.stop();
    // Stopping first drops any tick that came due during the write, so the readout resumes only
    // after the pause.
    ctx.wait(kCollectPauseMs);
    f.Timer_adc.start();
}

}  // namespace qm7rt::calib
