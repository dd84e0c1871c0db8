#include "context/unlock.h"

namespace qm7rt {

BoardAccess boardAccess(Context& ctx) {
    return BoardAccess(ctx.link, ctx.board, ctx.clock, [&ctx](const std::string& s) { ctx.status(s); });
}

void stopLiveReadout(Context& ctx) { ctx.form.Timer_adc.stop(); }

bool unlockFull(Context& ctx, int settleMs, bool pause35, const std::function<void()>& afterPowerOff) {
    BoardAccess board = boardAccess(ctx);
    UnlockForm form;
    form.settleMs = settleMs;
    form.full = true;
    form.pause35 = pause35;
    form.afterPowerOff = afterPowerOff;
    const Result<void> checked = unlockChecked(board, form);
    if (checked) return true;
    ctx.msgbox.show(checked.message());
    if (checked.kind() == FailureKind::WrongBoard) ctx.log().otherBoard();
    ctx.form.Command_dac_jz.setBackColor(form::kButtonFace);
    ctx.form.Command_dac_jz.repaint();
    ctx.form.progressBar.setValue(0);
    return false;
}

}  // namespace qm7rt
