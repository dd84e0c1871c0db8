#include "calib/dac.h"

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

#include "board/numbers.h"
#include "codec/big_endian.h"
#include "context/unlock.h"
#include "form/form.h"
#include "parammap/param_map.h"
#include "parammap/refusal.h"

namespace qm7rt::calib {

bool dacTargetsAccepted(double low, double high) {
    return boardmap::withinLimits(boardmap::entry(params::Id::TargetLow), low) &&
           boardmap::withinLimits(boardmap::entry(params::Id::TargetHigh), high);
}

DacFit fitDac(std::string_view reading1, std::string_view reading2, double low, double high) {
    DacFit fit;
    // A failed reading reads as 0 mA; a line through it would be written and
    // saved as the board's calibration.
    if (!num::isNumber(reading1) || !num::isNumber(reading2)) {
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
    if (!(fit.k >= kNominalSlopeMaPerCode / kSlopeBandFactor && fit.k <= kNominalSlopeMaPerCode * kSlopeBandFactor)) {
        fit.fault = DacFit::Fault::SlopeImplausible;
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
    return bigendian::bytes(static_cast<uint16_t>(static_cast<uint64_t>(num::roundHalfEven(code)) & 0xFFFF));
}

namespace {

Result<void> writeDacRegister(BoardAccess& board, double code) {
    const auto b = dacRegisterBytes(code);
    board.image()[boardmap::kDacRegister] = b[0];
    board.image()[boardmap::kDacRegister + 1] = b[1];
    return board.OWI_WRITE(hex2(boardmap::kDacRegister), 1);
}

// The ammeter's reading as shown: three decimals, "Err" as it came.
std::string readAmmeter(Context& ctx) {
    const std::string shown = num::formatText(ToolLink::spoken(ctx.link.ask(tool::kAmmeter.reading)), "0.000");
    ctx.form.Text_AMP.setText(shown);
    ctx.form.Text_AMP.repaint();
    return shown;
}

int16_t boxCode(const params::ParamValues& values, params::Id id) {
    return static_cast<int16_t>(num::roundHalfEven(num::val(values.text(id))));
}

// 电流L and 电流H as the calibration reads them, or nothing when
// refused (the message shown): empty boxes ask for a read-all first; a text the
// number rule refuses, or equal targets, get write-all's message naming the
// box; a target outside the map's limits (3..20 / 3..21 mA, as write-all and a
// file judge them) asks for a read-all too.
std::optional<std::pair<double, double>> dacTargets(Context& ctx) {
    const params::ParamValues& v = ctx.values;
    using params::Id;
    const auto blank = [](const std::string& t) { return t.find_first_not_of(" \t\r\n") == std::string::npos; };
    if (blank(v.text(Id::TargetLow)) || blank(v.text(Id::TargetHigh))) {
        ctx.msgbox.show(kMsgReadFirst);
        return std::nullopt;
    }
    const std::vector<Id> ids{Id::TargetLow, Id::TargetHigh};
    std::vector<params::Problem> problems = params::checkWritable(v, ids);
    std::erase_if(problems, [](const params::Problem& p) { return p.why == params::Refusal::OutsideLimits; });
    if (!problems.empty()) {
        showProblems(ctx, problems);
        return std::nullopt;
    }
    const double low = num::val(v.text(Id::TargetLow));
    const double high = num::val(v.text(Id::TargetHigh));
    if (!dacTargetsAccepted(low, high)) {
        ctx.msgbox.show(kMsgReadFirst);
        return std::nullopt;
    }
    if (refuseValues(ctx, ids)) return std::nullopt;
    return std::make_pair(low, high);
}

}  // namespace

std::string dacFitMessage(const DacFit& fit) {
    switch (fit.fault) {
    case DacFit::Fault::ReadingFailed: return kMsgAmmeterFailed;
    case DacFit::Fault::NoSlope: return kMsgNoSlope;
    case DacFit::Fault::SlopeImplausible:
        return kMsgSlopeHead + num::format(fit.k, "0.0000000") + " mA/码，应在 " +
               num::format(kNominalSlopeMaPerCode / kSlopeBandFactor, "0.0000000") + "～" +
               num::format(kNominalSlopeMaPerCode * kSlopeBandFactor, "0.0000000") + " 之间" + kMsgSlopeTail;
    case DacFit::Fault::OutOfRange: return kMsgCodeOutOfRange;
    case DacFit::Fault::None: break;
    }
    return "";
}

namespace {

// Not calibrated: the button must not stay green.
void stopUncalibrated(Context& ctx, const std::string& message) {
    auto& f = ctx.form;
    f.progressBar.setValue(0);
    f.Command_dac_jz.setBackColor(form::kButtonFace);
    f.Command_dac_jz.repaint();
    ctx.msgbox.show(message);
}

// The ammeter's readings at the two probe codes, each after its settle wait;
// nothing (the calibration stopped) when the board did not take a code.
std::optional<std::pair<std::string, std::string>> probeReadings(Context& ctx, BoardAccess& board) {
    auto& f = ctx.form;
    ctx.status(kStatusDacLow);
    f.progressBar.setValue(50);
    if (!writeDacRegister(board, kProbeCodeLow)) {
        stopUncalibrated(ctx, kMsgProbeWriteFailed);
        return std::nullopt;
    }
    ctx.wait(kSettleLowMs);
    const std::string i1 = readAmmeter(ctx);

    f.progressBar.setValue(80);
    ctx.status(kStatusDacHigh);
    if (!writeDacRegister(board, kProbeCodeHigh)) {
        stopUncalibrated(ctx, kMsgProbeWriteFailed);
        return std::nullopt;
    }
    ctx.wait(kSettleHighMs);
    return std::make_pair(i1, readAmmeter(ctx));
}

// The fitted codes into their boxes, written twice and saved. The closing
// text: the success status, or the message that stopped it.
std::string storeCodes(Context& ctx, BoardAccess& board, const DacFit& fit) {
    auto& f = ctx.form;
    params::ParamValues& v = ctx.values;
    using params::Id;
    const int bsl = boardmap::address(Id::Bsl), bsh = boardmap::address(Id::Bsh);
    const std::string codesBefore[2] = {v.text(Id::Bsl), v.text(Id::Bsh)};
    v.setText(Id::Bsh, std::to_string(fit.codeHigh));
    v.setText(Id::Bsl, std::to_string(fit.codeLow));
    f.progressBar.setValue(0);

    auto writeCodes = [&] {
        if (!board.wr_int(boxCode(v, Id::Bsl), bsl)) return false;
        return board.wr_int(boxCode(v, Id::Bsh), bsh).ok();
    };
    // Neither the button nor the panel may then say the calibration succeeded.
    auto failed = [&](const char* message) {
        ctx.status(kStatusDacFailed);
        stopUncalibrated(ctx, message);
        return std::string(message);
    };
    // Before a save, the board keeps its old codes: the boxes show them again.
    auto notWritten = [&] {
        v.setText(Id::Bsl, codesBefore[0]);
        v.setText(Id::Bsh, codesBefore[1]);
        return failed(kMsgCodesNotWritten);
    };
    if (!writeCodes()) return notWritten();
    f.Command_dac_jz.setBackColor(form::kGreen);
    f.Command_dac_jz.repaint();
    ctx.status(kStatusDacDone);
    if (!writeCodes()) return notWritten();
    // An unconfirmed save may have happened: the fitted codes stay in view.
    if (!board.saveCommand()) return failed(kMsgCodesSaveUnconfirmed);
    // The board keeps its new DAC codes: they are its identity from now on.
    if (ctx.board.reference) {
        ctx.board.reference->bsl = board.rint(bsl);
        ctx.board.reference->bsh = board.rint(bsh);
    }
    ctx.board.keepSaved(bsl, 4);
    f.Frame9.setEnabled(false);
    return kStatusDacDone;
}

}  // namespace

void dacCalibrate(Context& ctx) {
    auto& f = ctx.form;
    stopLiveReadout(ctx);
    f.Command_jz_en.setBackColor(form::kButtonFace);
    f.Timer_amp.start();

    const auto targets = dacTargets(ctx);
    if (!targets) return;
    const auto [low, high] = *targets;
    if (!unlockFull(ctx, 120, true, [&f] { f.progressBar.setValue(20); })) return;

    f.progressBar.setMaximum(100);
    f.Command_dac_jz.setBackColor(form::kGreen);
    f.Command_dac_jz.repaint();
    ctx.status(kStatusDacReading);

    BoardAccess board = boardAccess(ctx);
    (void)board.dacModeCommand();
    ctx.log().dacMode();
    // However it ends from here on, the journal hears how far it went.
    DacReport report{low, high, {}, {}, {}, false, kMsgProbeWriteFailed};
    struct Tell {
        Context& ctx;
        const DacReport& report;
        ~Tell() { ctx.log().dacCalibrated(report); }
    } tell{ctx, report};
    const auto readings = probeReadings(ctx, board);
    if (!readings) return;
    report.probes = {{kProbeCodeLow, readings->first}, {kProbeCodeHigh, readings->second}};

    f.progressBar.setValue(100);
    ctx.status(kStatusDacCompute);
    const DacFit fit = fitDac(readings->first, readings->second, low, high);
    if (fit.fault != DacFit::Fault::None) {
        report.outcome = dacFitMessage(fit);
        return stopUncalibrated(ctx, report.outcome);
    }
    report.codeLow = static_cast<int>(fit.codeLow);
    report.codeHigh = static_cast<int>(fit.codeHigh);
    report.outcome = storeCodes(ctx, board, fit);
    report.saved = report.outcome == kStatusDacDone;
}

void dacOutputView(Context& ctx, bool high) {
    // The board reads FE..FF as a signed code, as it reads BSL and BSH: the
    // box's own int16 rule is the DAC's range. Refused before anything is sent.
    params::Problem problem;
    const auto code = params::storedValue(ctx.values, high ? params::Id::Bsh : params::Id::Bsl, &problem);
    if (!code) return showProblems(ctx, {problem});
    BoardAccess board = boardAccess(ctx);
    UnlockForm form;
    form.settleMs = high ? 110 : 120;
    form.full = false;
    form.pause35 = false;
    board.unlock(form);
    (void)board.dacModeCommand();
    ctx.log().dacMode();
    (void)writeDacRegister(board, static_cast<double>(code->whole));
}

}  // namespace qm7rt::calib
