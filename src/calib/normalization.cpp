#include "calib/normalization.h"

#include <string>
#include <vector>

#include "board/numbers.h"
#include "calib/linearization.h"
#include "context/unlock.h"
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
    const params::Param& collected = params::param(high ? Id::NormFullCollected : Id::NormZeroCollected);
    form::TextBox& box = collected.box(f);
    // The other three go out as they stand: refused before anything is sent.
    std::vector<Id> others;
    for (Id id : items)
        if (id != collected.id()) others.push_back(id);
    if (refuseValues(ctx, others)) return;

    BoardAccess board = boardAccess(ctx);
    const std::string raw = board.drfloat(boardmap::address(Id::RawAdc));
    if (!params::storedFromText(collected.encoding(), raw)) {
        ctx.msgbox.show(kMsgRawReadFailed);
        return;
    }
    const std::string before = box.text();
    box.setText(raw);
    // The same raw value at zero and at full scale would make the board divide by zero.
    if (const auto spans = params::checkSpans(f, items); !spans.empty()) {
        box.setText(before);
        return showProblems(ctx, spans);
    }

    for (Id id : items) {
        const params::Param& p = params::param(id);
        const auto v = params::storedValue(f, p);
        if (!v || board.wr_float(v->single, p.address()) != kAnswerOk) {
            box.setText(before);
            ctx.msgbox.show(kMsgCollectFailed);
            return;
        }
    }
    ctx.log().collected({high ? CollectReport::Kind::NormHigh : CollectReport::Kind::NormLow, 0,
                         num::val((high ? f.Text_gyhdsh : f.Text_gyhdsl).text()), num::val(raw)});
    if (board.recomputeCommand() != kAnswerOk) ctx.msgbox.show(kMsgRecomputeFailed);
}

}  // namespace qm7rt::calib
