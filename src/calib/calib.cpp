#include "calib/calib.h"

#include "calib/dac.h"
#include "calib/linearization.h"
#include "calib/normalization.h"
#include "calib/readout.h"

namespace qm7rt {

void wireCalibration(Context& ctx) {
    using namespace calib;
    auto& f = ctx.form;
    f.Command_dac_jz.onClick([&ctx] { dacCalibrate(ctx); });
    f.Command_adacl.onClick([&ctx] { dacOutputView(ctx, false); });
    f.Command_adach.onClick([&ctx] { dacOutputView(ctx, true); });

    f.Timer_adc.onTick([&ctx] { readoutTick(ctx); });
    f.Text_adc.onChange([&ctx] { signalUpdate(ctx); });

    // A typed text that selects no item ("6", "", "abc") changes neither the count nor the values.
    f.ComboBox_num.onSelect([&ctx] {
        if (ctx.form.ComboBox_num.selectedIndex() >= 0) pointCountChange(ctx);
    });
    f.Command_jfd.onClick([&ctx] { pointCountChange(ctx); });
    f.Text_dsl.onChange([&ctx] { rangeChange(ctx); });
    f.Text_dsh.onChange([&ctx] { rangeChange(ctx); });
    for (int i = 0; i < kPoints; ++i) {
        f.Text_ds[static_cast<size_t>(i)].onMouseMove([&ctx, i] { standardValueTip(ctx, i); });
        f.Command_cj[static_cast<size_t>(i)].onClick([&ctx, i] { collectPoint(ctx, i); });
    }
    f.Command_jz_en.onClick([&ctx] { toggleCalibrationMode(ctx); });

    f.Command_gyh_cjl.onClick([&ctx] { collectNormalization(ctx, false); });
    f.Command_gyh_cjh.onClick([&ctx] { collectNormalization(ctx, true); });
}

}  // namespace qm7rt
