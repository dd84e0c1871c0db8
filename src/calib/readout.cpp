/*
 * Turns board readings into the calibration readout: readoutTick copies three live board floats
 * into the parameter values as formatted text, and signalUpdate passes the stored ADC, reference
 * and gain texts through signalOf onto the form, first fetching the hardware bytes when reference
 * or gain is empty.
 */
#include "calib/readout.h"

#include <algorithm>
#include <cmath>

#include "board/numbers.h"
#include "context/unlock.h"
#include "form/form.h"
#include "parammap/param_map.h"

namespace qm7rt::calib {

using params::Id;

std::optional<Signal> signalOf(double adc, double vref, double gain) {
    // A zero or non-finite reference or gain leaves nothing to divide by in either formula, so no
    // signal is given.
    if (!std::isfinite(vref) || !std::isfinite(gain) || vref == 0 || gain == 0) return std::nullopt;
    const double s = 1000 * vref * (adc / 524288 * 1.21211) / gain / 2;
    Signal sig;
    sig.mv = num::valSingle(num::format(s, "0.000"));
    sig.mvText = num::shortestSingle(sig.mv) + "mV";
    // The span in mV is vref / 2 / gain * 1000, and it is applied to the rounded mV; the absolute
    // value makes a negative signal count as a positive share.
    const double p = std::fabs(static_cast<double>(sig.mv)) / (vref / 2 / gain * 1000) * 100;
    sig.percent = num::val(num::format(p, "0.0"));
    // A signal beyond the span keeps the bar full rather than leaving its range.
    sig.bar = std::min(sig.percent, 100.0);
    sig.barText = num::shortestSingle(static_cast<float>(sig.bar)) + "%";
    return sig;
}

void readoutTick(Context& ctx) {
    BoardAccess board = boardAccess(ctx);
    // Live values: the calibrated one in the factory decimal point's pattern.
    const auto read = [&board](Id id) { return board.drfloat(boardmap::address(id)); };
    const auto pattern = [](Id id) { return std::string(boardmap::entry(id).pattern); };
    params::ParamValues& v = ctx.values;
    v.setText(Id::RawAdc, num::formatText(read(Id::RawAdc), pattern(Id::RawAdc)));
    v.setText(Id::Calibrated, num::formatText(read(Id::Calibrated), v.text(Id::FactoryDecimals)));
    v.setText(Id::Normalized, num::formatText(read(Id::Normalized), pattern(Id::Normalized)));
}

void signalUpdate(Context& ctx) {
    auto& f = ctx.form;
    const params::ParamValues& v = ctx.values;
    if (v.text(Id::Reference).empty() || v.text(Id::Gain).empty()) {
        BoardAccess board = boardAccess(ctx);
        // The four hardware bytes lie in one block.
        const auto bytes = board.readBlock(boardmap::address(Id::Gain));
        if (!bytes) {
            ctx.status(readFailedText(ctx));
            return;
        }
        for (Id id : params::hardwareOrder()) {
            // Each hardware byte's index in the block is its address minus Gain's.
            const int at = boardmap::address(id) - boardmap::address(Id::Gain);
            ctx.values.setValueText(id, std::to_string((*bytes)[static_cast<size_t>(at)]));
            ctx.values.showNow(id);
        }
    }
    // v refers to ctx.values, so the texts just set above are read here.
    const auto sig = signalOf(num::val(v.text(Id::RawAdc)), num::val(v.text(Id::Reference)), num::val(v.text(Id::Gain)));
    if (!sig) return;
    f.Text_mv.setText(sig->mvText);
    f.ProgressBar_MV.setValue(sig->bar);
    // The caption follows the value the bar holds rather than barText.
    f.Lable_bfb.setCaption(num::shortestSingle(static_cast<float>(f.ProgressBar_MV.value())) + "%");
}

}  // namespace qm7rt::calib
