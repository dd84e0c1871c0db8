#include "calib/linearization.h"

#include "board/numbers.h"
#include "calib/pt100.h"
#include "context/unlock.h"
#include "parammap/param_map.h"
#include "parammap/refusal.h"

namespace qm7rt::calib {

std::array<std::string, kPoints> evenPoints(double start, double low, double high, int n) {
    const double step = (high - low) / n;
    std::array<std::string, kPoints> out;
    for (int i = 0; i < kPoints; ++i) out[static_cast<size_t>(i)] = num::format(start + i * step, "0.000");
    return out;
}

TemperatureGrid temperatureGrid(double t0, double tn, int n) {
    TemperatureGrid g;
    g.rl = T_To_R(t0);
    g.rh = T_To_R(tn);
    g.x = (static_cast<double>(g.rh) - static_cast<double>(g.rl)) / n;
    g.b = num::roundHalfEven(g.x + 7) / 10;
    if (g.b == 0) return g;
    g.moved = true;
    g.stepOhm = 10 * g.b;
    g.startOhm = num::roundHalfEven(static_cast<double>(g.rl) + 5) / 10 * 10;
    for (int i = 0; i < kPoints; ++i)
        g.points[static_cast<size_t>(i)] =
            R_To_T(static_cast<double>(g.startOhm) + static_cast<double>(i * g.stepOhm) + 0.01);
    return g;
}

std::string resistanceTip(double t) { return num::format(pt100Resistance(t), "##0.0000"); }

namespace {

void setRows(form::Form& f, int index) {
    for (int i = 0; i < kPoints; ++i) {
        f.Text_ds[i].setEnabled(false);
        f.Text_cj[i].setEnabled(false);
        f.Command_cj[i].setEnabled(false);
    }
    for (int i = 0; i <= index && i < kPoints; ++i) {
        f.Text_ds[i].setEnabled(true);
        f.Text_cj[i].setEnabled(true);
        f.Command_cj[i].setEnabled(true);
    }
}

void applyTemperatureGrid(form::Form& f, int n) {
    const double low = num::val(f.Text_dsl.text());
    const double high = num::val(f.Text_dsh.text());
    const auto even = evenPoints(low, low, high, n);
    for (int i = 0; i < kPoints; ++i) {
        f.Text_ds[i].setText(even[static_cast<size_t>(i)]);
        f.Text_ds[i].repaint();
    }
    const TemperatureGrid g = temperatureGrid(num::val(f.Text_ds[0].text()), num::val(f.Text_ds[n].text()), n);
    if (!g.moved) return;
    for (int i = 0; i < kPoints; ++i) f.Text_ds[i].setText(num::shortestSingle(g.points[static_cast<size_t>(i)]));
}

// The layout shared by the point-count change and the range change.
void layOut(Context& ctx, bool rangeChanged) {
    auto& f = ctx.form;
    const int n = f.ComboBox_num.selectedIndex();
    // Without a point count (only while the window is first filled) there is
    // nothing to lay out; the boxes keep their values.
    if (n >= 1) {
        const double low = num::val(f.Text_dsl.text());
        const double high = num::val(f.Text_dsh.text());
        f.Text_ds[0].setText(f.Text_dsl.text());
        const auto even = evenPoints(num::val(f.Text_ds[0].text()), low, high, n);
        for (int i = 0; i < kPoints; ++i) {
            f.Text_ds[i].setText("");
            f.Text_ds[i].setText(even[static_cast<size_t>(i)]);
        }
    }
    if (rangeChanged) {
        f.Text_iul.setText(f.Text_dsl.text());
        f.Text_iuh.setText(f.Text_dsh.text());
    }
    if (n >= 1 && f.ComboBox_type.selectedIndex() == boardmap::kTemperatureType) applyTemperatureGrid(f, n);
}

}  // namespace

void pointCountChange(Context& ctx) {
    auto& f = ctx.form;
    // One point makes no line: two at least. Selecting runs this change again.
    if (f.ComboBox_num.selectedIndex() <= 1) f.ComboBox_num.setSelectedIndex(1);
    setRows(f, f.ComboBox_num.selectedIndex());
    layOut(ctx, false);
}

void rangeChange(Context& ctx) { layOut(ctx, true); }

void standardValueTip(Context& ctx, int i) {
    auto& f = ctx.form;
    auto& box = f.Text_ds[static_cast<size_t>(i)];
    if (f.ComboBox_type.selectedIndex() == boardmap::kTemperatureType)
        box.setToolTip(resistanceTip(num::val(box.text())));
    else
        box.setToolTip("");
}

bool calibrationModeOn(const Context& ctx) {
    return ctx.form.Timer_adc.running() && ctx.form.Command_jz_en.backColor() == form::kGreen;
}

namespace {

void modeOn(Context& ctx) {
    auto& f = ctx.form;
    if (f.Text_ds[0].text().empty()) {
        ctx.msgbox.show(kMsgReadFirst);
        return;
    }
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
    boardAccess(ctx).lockCommand();
    f.Frame9.setEnabled(false);
    f.Frame8.setEnabled(false);
}

}  // namespace

void toggleCalibrationMode(Context& ctx) {
    if (ctx.form.Timer_adc.running())
        modeOff(ctx);
    else
        modeOn(ctx);
}

void collectPoint(Context& ctx, int i) {
    auto& f = ctx.form;
    if (!f.Timer_adc.running()) return;
    auto& box = f.Text_cj[static_cast<size_t>(i)];
    // The live value goes out by the number rule of the box it lands in; the
    // user may have typed into Text_gyh, and "ERR" is what a failed read shows.
    const std::string live = f.Text_gyh.text();
    const params::Param& p = params::param(boardmap::collected(i));
    params::Refusal why{};
    const auto value = params::storedFromText(p.encoding(), live, &why);
    if (!value) return showProblems(ctx, {{&f.Text_gyh, p.label(), why, live, p.encoding(), {}}});
    const std::string before = box.text();
    box.setText(live);
    BoardAccess board = boardAccess(ctx);
    if (board.wr_float(value->single, p.address()) != kAnswerOk) {
        box.setText(before);
        ctx.msgbox.show(kMsgCollectFailed);
        return;
    }
    ctx.log().collected({CollectReport::Kind::Point, i, num::val(f.Text_ds[static_cast<size_t>(i)].text()),
                         static_cast<double>(value->single)});
    if (board.recomputeCommand() != kAnswerOk) ctx.msgbox.show(kMsgRecomputeFailed);
    // No tick may be pending when the readout resumes.
    f.Timer_adc.stop();
    ctx.wait(kCollectPauseMs);
    f.Timer_adc.start();
}

}  // namespace qm7rt::calib
