#include "calib/normalization.h"

#include <string>
#include <vector>

#include "board/numbers.h"
#include "calib/linearization.h"
#include "context/unlock.h"
#include "form/form.h"
#include "parammap/param_map.h"
#include "parammap/refusal.h"

namespace qm7rt::calib {

void collectNormalization(Context& ctx, bool high) {
    using params::Id;
    auto& f = ctx.form;
    if (!f.Timer_adc.running()) return;

    // Written in this order, each from its box.
    const std::vector<Id> items = {Id::NormZeroCollected, Id::NormFullCollected, Id::NormZeroStandard,
                                   Id::NormFullStandard};
    params::ParamValues& v = ctx.values;
    const Id collected = high ? Id::NormFullCollected : Id::NormZeroCollected;
    // The other three go out as they stand: refused before anything is sent.
    std::vector<Id> others;
    for (Id id : items)
        if (id != collected) others.push_back(id);
    if (refuseValues(ctx, others)) return;

    BoardAccess board = boardAccess(ctx);
    const std::string raw = board.drfloat(boardmap::address(Id::RawAdc));
    if (!params::storedFromText(v.entry(collected).encoding, raw)) {
        ctx.msgbox.show(kMsgRawReadFailed);
        return;
    }
    const std::string before = v.text(collected);
    v.setText(collected, raw);
    // The same raw value at zero and at full scale would make the board divide by zero.
    if (const auto spans = params::checkSpans(v, items); !spans.empty()) {
        v.setText(collected, before);
        return showProblems(ctx, spans);
    }

    for (Id id : items) {
        const auto value = v.storedValue(id);
        if (!value || !board.wr_float(value->single, v.entry(id).address)) {
            v.setText(collected, before);
            ctx.msgbox.show(kMsgCollectFailed);
            return;
        }
    }
    const Id standard = high ? Id::NormFullStandard : Id::NormZeroStandard;
    ctx.log().collected({high ? CollectReport::Kind::NormHigh : CollectReport::Kind::NormLow, 0,
                         num::val(v.text(standard)), num::val(raw)});
    if (!board.recomputeCommand()) ctx.msgbox.show(kMsgRecomputeFailed);
}

}  // namespace qm7rt::calib
