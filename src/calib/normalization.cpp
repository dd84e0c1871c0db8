#include "calib/normalization.h"

#include <string>

#include "board/numbers.h"
#include "calib/readout.h"
#include "calib/text_number.h"
#include "params/unlock.h"

namespace qm7rt::calib {

void collectNormalization(Context& ctx, bool high) {
    auto& f = ctx.form;
    if (!f.Timer_adc.running()) return;
    BoardAccess board = boardAccess(ctx);
    const std::string raw = board.drfloat(kAddrRawAdc);
    if (!holdsSingle(raw)) {
        ctx.msgbox.show(kMsgRawReadFailed);
        return;
    }
    (high ? f.Text_gyhcjh : f.Text_gyhcjl).setText(raw);

    struct Item {
        form::TextBox& box;
        int address;
        const char* name;
    };
    const Item items[4] = {{f.Text_gyhcjl, kAddrNormZeroRaw, "零位采集"},
                           {f.Text_gyhcjh, kAddrNormFullRaw, "满度采集"},
                           {f.Text_gyhdsl, kAddrNormZeroStd, "零位标准值"},
                           {f.Text_gyhdsh, kAddrNormFullStd, "满度标准值"}};
    // A box without a number would go out as 0 and spoil the other point.
    for (const Item& it : items) {
        if (!holdsSingle(it.box.text())) {
            ctx.msgbox.show(std::string(it.name) + kMsgBoxNotNumber);
            return;
        }
    }
    for (const Item& it : items)
        if (board.wr_float(num::valSingle(it.box.text()), it.address) != kAnswerOk) return;
    board.recomputeCommand();
}

}  // namespace qm7rt::calib
