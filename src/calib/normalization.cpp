#include "calib/normalization.h"

#include <string>
#include <vector>

#include "board/numbers.h"
#include "calib/linearization.h"
#include "calib/readout.h"
#include "context/unlock.h"
#include "parammap/param_map.h"
#include "parammap/refusal.h"

namespace qm7rt::calib {

void collectNormalization(Context& ctx, bool high) {
    auto& f = ctx.form;
    if (!f.Timer_adc.running()) return;

    struct Item {
        form::TextBox& box;
        int address;
    };
    const Item items[4] = {{f.Text_gyhcjl, kAddrNormZeroRaw},
                           {f.Text_gyhcjh, kAddrNormFullRaw},
                           {f.Text_gyhdsl, kAddrNormZeroStd},
                           {f.Text_gyhdsh, kAddrNormFullStd}};
    form::TextBox& collected = high ? f.Text_gyhcjh : f.Text_gyhcjl;
    std::vector<std::string> names;
    for (const Item& it : items) names.push_back(it.box.name());
    // The other three go out as they stand: refused before anything is sent.
    std::vector<std::string> others;
    for (const std::string& n : names)
        if (n != collected.name()) others.push_back(n);
    if (refuseValues(ctx, others)) return;

    BoardAccess board = boardAccess(ctx);
    const std::string raw = board.drfloat(kAddrRawAdc);
    const params::Param* rawParam = params::findParam(collected.name());
    if (!rawParam || !params::storedFromText(*rawParam, raw)) {
        ctx.msgbox.show(kMsgRawReadFailed);
        return;
    }
    const std::string before = collected.text();
    collected.setText(raw);
    // The same raw value at zero and at full scale would make the board divide by zero.
    if (const auto spans = params::checkSpans(f, names); !spans.empty()) {
        collected.setText(before);
        return showProblems(ctx, spans);
    }

    for (const Item& it : items) {
        const params::Param* p = params::findParam(it.box.name());
        const auto v = p ? params::storedValue(f, *p) : std::nullopt;
        if (!v || board.wr_float(v->single, it.address) != kAnswerOk) {
            collected.setText(before);
            ctx.msgbox.show(kMsgCollectFailed);
            return;
        }
    }
    if (board.recomputeCommand() != kAnswerOk) ctx.msgbox.show(kMsgRecomputeFailed);
}

}  // namespace qm7rt::calib
