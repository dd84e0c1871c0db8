/*
 * Hooks the calibration page's buttons, the readout timer and the value boxes' change and hover
 * events to the calib operations. It keeps no state: every handler captures ctx by reference, so
 * the context must outlive the form that calls them.
 */
#include "calib/calib.h"

#include "calib/dac.h"
#include "calib/linearization.h"
#include "calib/normalization.h"
#include "calib/readout.h"
#include "form/form.h"

namespace qm7rt {

void wireCalibration(Context& ctx) {
    using namespace calib;
    auto& f = ctx.form;
    f.Command_dac_jz.onClick([&ctx] { dacCalibrate(ctx); });
    f.Command_adacl.onClick([&ctx] { dacOutputView(ctx, false); });
    f.Command_adach.onClick([&ctx] { dacOutputView(ctx, true); });

    f.Timer_adc.onTick([&ctx] { readoutTick(ctx); });
    auto& v = ctx.values;
    using params::Id;
    v.onChange(Id::RawAdc, [&ctx] { signalUpdate(ctx); });

    // A typed text that selects no item ("6", "", "abc") changes neither the count nor the values.
    v.onChange(Id::PointCount, [&ctx] {
        if (ctx.values.index(Id::PointCount) >= 0) pointCountChange(ctx);
    });
    f.Command_jfd.onClick([&ctx] { pointCountChange(ctx); });
    v.onChange(Id::CalibrationZero, [&ctx] { rangeChange(ctx); });
    v.onChange(Id::CalibrationFull, [&ctx] { rangeChange(ctx); });
    // Each of the kPoints rows gets a hover tip and a collect button; i is captured by value, so
    // each handler keeps its own row.
    for (int i = 0; i < kPoints; ++i) {
        v.onHover(boardmap::standard(i), [&ctx, i] { standardValueTip(ctx, i); });
        f.Command_cj[static_cast<size_t>(i)].onClick([&ctx, i] { collectPoint(ctx, i); });
    }
    f.Command_jz_en.onClick([&ctx] { toggleCalibrationMode(ctx); });

    f.Command_gyh_cjl.onClick([&ctx] { collectNormalization(ctx, false); });
    f.Command_gyh_cjh.onClick([&ctx] { collectNormalization(ctx, true); });
}

}  // namespace qm7rt
