/*
 * Builds the board access the window's operations share, routing its status texts into the message
 * panel and replacing a failed-read text with the port-gone text when the tool's port has
 * vanished. unlockFull runs the checked unlock sequence and, when the check fails, shows the
 * failure, tells the journal about another board and resets the DAC button and the progress bar.
 */
#include "context/unlock.h"

#include "form/form.h"

namespace qm7rt {

BoardAccess boardAccess(Context& ctx) {
    return BoardAccess(ctx.link, ctx.board, ctx.clock, [&ctx](const std::string& s) {
        ctx.status(s == kStatusReadFailed ? readFailedText(ctx) : s);
    });
}

bool toolPortGone(Context& ctx) {
    const SerialPort& port = ctx.link.port();
    return !port.portName().empty() && port.lastError() == PortError::NotFound;
}

std::string portGoneText(const std::string& port) {
    return "调试器的端口" + port + "已断开（数据线拔出或调试器断电）。请插好调试器，然后点击 找端口 。";
}

std::string readFailedText(Context& ctx) {
    return toolPortGone(ctx) ? portGoneText(ctx.link.port().portName()) : kStatusReadFailed;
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
    // Only a wrong-board failure reaches the journal; a board that did not answer just gets its
    // message shown.
    if (checked.kind() == FailureKind::WrongBoard) ctx.log().otherBoard();
    ctx.form.Command_dac_jz.setBackColor(form::kButtonFace);
    ctx.form.Command_dac_jz.repaint();
    ctx.form.progressBar.setValue(0);
    return false;
}

}  // namespace qm7rt
