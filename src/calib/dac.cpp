#include "calib/dac.h"

#include <cmath>

#include "board/numbers.h"
#include "calib/text_number.h"
#include "params/unlock.h"

namespace qm7rt::calib {

bool dacTargetsAccepted(double low, double high) {
    return low >= 3 && low <= 20 && high >= 3 && high <= 21;
}

DacFit fitDac(std::string_view reading1, std::string_view reading2, double low, double high) {
    DacFit fit;
    // A failed reading reads as 0 mA; a line through it would be written and
    // saved as the board's calibration.
    if (!holdsNumber(reading1) || !holdsNumber(reading2)) {
        fit.fault = DacFit::Fault::ReadingFailed;
        return fit;
    }
    const double i1 = num::val(reading1);
    const double i2 = num::val(reading2);
    fit.k = (i2 - i1) / (kProbeCodeHigh - kProbeCodeLow);
    fit.i0 = i1 - kProbeCodeLow * fit.k;
    if (fit.k == 0 || !std::isfinite(fit.k)) {
        fit.fault = DacFit::Fault::NoSlope;
        return fit;
    }
    const double cl = std::floor((low - fit.i0) / fit.k + 0.5);
    const double ch = std::floor((high - fit.i0) / fit.k + 0.5);
    if (!(cl >= -32768 && cl <= 32767 && ch >= -32768 && ch <= 32767)) {
        fit.fault = DacFit::Fault::OutOfRange;
        return fit;
    }
    fit.codeLow = static_cast<int64_t>(cl);
    fit.codeHigh = static_cast<int64_t>(ch);
    return fit;
}

std::array<uint8_t, 2> dacRegisterBytes(double code) {
    const auto bits = static_cast<uint16_t>(static_cast<uint64_t>(num::roundHalfEven(code)) & 0xFFFF);
    return {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits & 0xFF)};
}

namespace {

std::string writeDacRegister(BoardAccess& board, double code) {
    const auto b = dacRegisterBytes(code);
    board.image()[0xFE] = b[0];
    board.image()[0xFF] = b[1];
    return board.OWI_WRITE("FE", 1);
}

// The ammeter's reading as shown: three decimals, "Err" as it came.
std::string readAmmeter(Context& ctx) {
    const std::string shown = num::formatText(ctx.link.Comm_Send("A_ADP", kAmmeterTimeoutMs), "0.000");
    ctx.form.Text_AMP.setText(shown);
    ctx.form.Text_AMP.repaint();
    return shown;
}

int16_t boxCode(const form::TextBox& box) {
    return static_cast<int16_t>(num::roundHalfEven(num::val(box.text())));
}

const char* faultMessage(DacFit::Fault f) {
    switch (f) {
    case DacFit::Fault::ReadingFailed: return kMsgAmmeterFailed;
    case DacFit::Fault::NoSlope: return kMsgNoSlope;
    case DacFit::Fault::OutOfRange: return kMsgCodeOutOfRange;
    case DacFit::Fault::None: break;
    }
    return "";
}

}  // namespace

void dacCalibrate(Context& ctx) {
    auto& f = ctx.form;
    stopLiveReadout(ctx);
    f.Command_jz_en.setBackColor(form::kButtonFace);
    f.Timer_amp.start();

    const double low = num::val(f.Text_dbsl.text());
    const double high = num::val(f.Text_dbsh.text());
    if (!dacTargetsAccepted(low, high)) {
        ctx.msgbox.show(kMsgReadFirst);
        return;
    }
    if (!unlockFull(ctx, 120, true, [&f] { f.progressBar.setValue(20); })) return;

    f.progressBar.setMaximum(100);
    f.Command_dac_jz.setBackColor(form::kGreen);
    f.Command_dac_jz.repaint();
    ctx.status(kStatusDacReading);

    BoardAccess board = boardAccess(ctx);
    board.dacModeCommand();

    // Not calibrated: the button must not stay green.
    auto stopUncalibrated = [&](const char* message) {
        f.progressBar.setValue(0);
        f.Command_dac_jz.setBackColor(form::kButtonFace);
        f.Command_dac_jz.repaint();
        ctx.msgbox.show(message);
    };

    ctx.status(kStatusDacLow);
    f.progressBar.setValue(50);
    if (writeDacRegister(board, kProbeCodeLow) != kAnswerOk) return stopUncalibrated(kMsgProbeWriteFailed);
    ctx.wait(kSettleLowMs);
    const std::string i1 = readAmmeter(ctx);

    f.progressBar.setValue(80);
    ctx.status(kStatusDacHigh);
    if (writeDacRegister(board, kProbeCodeHigh) != kAnswerOk) return stopUncalibrated(kMsgProbeWriteFailed);
    ctx.wait(kSettleHighMs);
    const std::string i2 = readAmmeter(ctx);

    f.progressBar.setValue(100);
    ctx.status(kStatusDacCompute);

    const DacFit fit = fitDac(i1, i2, low, high);
    if (fit.fault != DacFit::Fault::None) return stopUncalibrated(faultMessage(fit.fault));
    f.Text_ADACH.setText(std::to_string(fit.codeHigh));
    f.Text_ADACL.setText(std::to_string(fit.codeLow));
    f.progressBar.setValue(0);

    auto writeCodes = [&] {
        if (board.wr_int(boxCode(f.Text_ADACL), kAddrBsl) != kAnswerOk) return false;
        return board.wr_int(boxCode(f.Text_ADACH), kAddrBsh) == kAnswerOk;
    };
    if (!writeCodes()) return;
    f.Command_dac_jz.setBackColor(form::kGreen);
    f.Command_dac_jz.repaint();
    ctx.status(kStatusDacDone);
    if (!writeCodes()) {
        // The panel already says the calibration succeeded; nothing was saved.
        ctx.msgbox.show(kMsgWriteFailed);
        return;
    }
    if (board.saveCommand() != kAnswerOk) {
        // The codes reached the board but were not kept: say so, not "成功".
        ctx.msgbox.show(kMsgWriteFailed);
        return;
    }
    f.Frame9.setEnabled(false);
}

void dacOutputView(Context& ctx, bool high) {
    BoardAccess board = boardAccess(ctx);
    UnlockForm form;
    form.settleMs = high ? 110 : 120;
    form.full = false;
    form.pause35 = false;
    board.unlock(form);
    board.dacModeCommand();
    writeDacRegister(board, num::val((high ? ctx.form.Text_ADACH : ctx.form.Text_ADACL).text()));
}

}  // namespace qm7rt::calib
