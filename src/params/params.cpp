/*
 * Carries out read-all, write-all, apply-hardware and the output swap, and wires the window's
 * parameter events in wireParams. Read-all unlocks the board, reads its span four bytes at a time,
 * records the board's identity and a last-read copy, then fills every control in ParamValues' read
 * order. Write-all refuses bad values before touching the board, writes the groups in write order
 * with their progress, saves, and marks the written bytes as saved. Apply-hardware writes only the
 * four hardware bytes, recomputing when the calibration button is green and saving otherwise.
 */
#include "params/params.h"

#include <algorithm>
#include <vector>

#include "board/numbers.h"
#include "context/unlock.h"
#include "parammap/param_map.h"
#include "parammap/refusal.h"
#include "form/form.h"

namespace qm7rt {

namespace params {

namespace {

// An item chosen in one list is chosen in its twin too.
void follow(ParamValues& values, Id list, Id twin) {
    values.onChange(list, [&values, list, twin] {
        // Only a real selection is copied, because selecting -1 would clear the twin.
        if (values.index(list) >= 0) values.select(twin, values.index(list));
    });
}

void idRule(Context& ctx) {
    ParamValues& v = ctx.values;
    const boardmap::Limits limits = v.entry(Id::BoardId).limits;
    // A value above the map's high limit or below its low one is replaced by "000000" after the
    // message. The second test reads the text again, so it sees any reset made by the first.
    if (num::val(v.text(Id::BoardId)) > limits.high) {
        ctx.msgbox.show(kMsgOutOfRange);
        v.setText(Id::BoardId, "000000");
    }
    if (num::val(v.text(Id::BoardId)) < limits.low) {
        ctx.msgbox.show(kMsgOutOfRange);
        v.setText(Id::BoardId, "000000");
    }
}

void fill(Context& ctx, const BoardAccess& board, const Fill& step) {
    const boardmap::Entry& e = ctx.values.entry(step.id);
    // A selectList step takes the raw byte at the entry's address in ctx.board as the list index.
    // Other steps set decoded text, which for a list-only id selects the item by number.
    if (step.selectList)
        ctx.values.select(step.id, ctx.board[e.address]);
    else
        ctx.values.setValueText(step.id, displayText(e, board));
}

// Writes one parameter from the window; false when the board did not answer "OK".
bool writeParam(Context& ctx, BoardAccess& board, Id id) {
    const auto v = ctx.values.storedValue(id);
    // A value that cannot be stored counts as a failed write. Both callers run refuseValues on
    // these ids first.
    if (!v) return false;
    return writeStored(board, ctx.values.entry(id), *v).ok();
}

}  // namespace

std::string hardwareApplied(const ParamValues& v, bool saved) {
    // saved is false in calibration mode, where the bytes are written and recomputed but not
    // saved.
    return std::string(saved ? "硬件参数已写入板卡并保存：" : "硬件参数已写入板卡（校准模式中，未保存）：") + "放大倍数" +
           v.text(Id::Gain) + "，采集速率" + v.text(Id::DataRate) + "，恒流源" + v.text(Id::Excitation) +
           "，基准电压" + v.text(Id::Reference) + "。";
}

namespace {

// What the window showed of the board before another one was read whole:
// the live readout's values, and the DAC calibration's green.
void forgetOtherBoard(Context& ctx) {
    form::Form& f = ctx.form;
    // The ADC value first: its rule lays out the signal from it.
    ctx.values.setText(Id::RawAdc, "");
    for (Id live : {Id::Calibrated, Id::Normalized}) ctx.values.setText(live, "");
    f.Text_mv.setText("");
    f.ProgressBar_MV.setValue(0);
    f.Lable_bfb.setCaption("0%");
    // Green says this board's DAC was calibrated here.
    f.Command_dac_jz.setBackColor(form::kButtonFace);
}

}  // namespace

bool readSpan(Context& ctx, BoardAccess& board) {
    UnlockForm unlock;
    // A partial unlock is used for reading; the writes go through unlockFull.
    unlock.full = false;
    board.unlock(unlock);

    ctx.form.progressBar.setMaximum(150);
    // The progress bar shows the block's address against a maximum of 150.
    for (int a = 0; a < boardmap::kReadSpan; a += 4) {
        // An answer that is not four byte values is as good as no answer.
        if (!board.readBlock(a)) {
            ctx.status(readFailedText(ctx));
            return false;
        }
        ctx.form.progressBar.setValue(a);
    }
    return true;
}

void fillControls(Context& ctx) {
    const BoardAccess board = boardAccess(ctx);
    for (const Fill& step : ctx.values.readOrder()) fill(ctx, board, step);
}

void readAll(Context& ctx) {
    form::Form& f = ctx.form;
    stopLiveReadout(ctx);
    f.Command_jz_en.setBackColor(form::kButtonFace);
    f.Timer_amp.start();
    f.Text_AMP.setText(kAmpPlaceholder);
    f.Text_AMP.repaint();
    ctx.status(kStatusReadingAll);

    BoardAccess board = boardAccess(ctx);
    // A failed read returns before the identity, the last-read copy or any control changes.
    if (!readSpan(ctx, board)) return;
    f.progressBar.setValue(0);
    // The window's values now belong to this board.
    const std::optional<BoardIdentity> before = ctx.board.reference;
    ctx.board.reference = identityOf(ctx.board.bytes);
    ctx.board.lastRead.emplace();
    std::copy_n(ctx.board.bytes.begin(), boardmap::kReadSpan, ctx.board.lastRead->begin());

    fillControls(ctx);
    if (before != ctx.board.reference) forgetOtherBoard(ctx);

    ctx.status(kStatusReadAllDone);
    (void)board.lockCommand();

    f.Command_write_all.setEnabled(true);
    f.Timer_amp.start();
    // The parameter frames are enabled only after a read-all succeeds.
    for (form::Frame* frame : {&f.Frame6, &f.Frame5, &f.Frame4, &f.Frame7, &f.Frame11, &f.Frame14, &f.Frame10, &f.Frame15})
        frame->setEnabled(true);
    ctx.log().boardRead();
    if (ctx.readAllDone) ctx.readAllDone();
}

void writeAll(Context& ctx) {
    form::Form& f = ctx.form;
    // A value that cannot be stored, or a span the board cannot use, stops
    // everything before the board is touched.
    if (refuseValues(ctx, ctx.values.written())) return;
    // confirmWriteAll is optional; when it is absent there is no confirmation.
    if (ctx.confirmWriteAll && !ctx.confirmWriteAll()) return;

    stopLiveReadout(ctx);
    f.Command_jz_en.setBackColor(form::kButtonFace);
    f.Timer_amp.start();
    if (!unlockFull(ctx, 120, true)) return;
    f.progressBar.setValue(0);
    f.Text_AMP.setText(kAmpPlaceholder);
    f.Text_AMP.repaint();

    BoardAccess board = boardAccess(ctx);
    for (const WriteGroup& group : ctx.values.writeOrder()) {
        // A group without a progress value leaves the bar as it is.
        if (group.progress) f.progressBar.setValue(*group.progress);
        for (Id id : group.ids) {
            // The first failed write stops the run before the save command is sent.
            if (!writeParam(ctx, board, id)) {
                ctx.msgbox.show(kMsgWriteFailed);
                return;
            }
        }
    }
    f.progressBar.setValue(100);
    ctx.wait(50);
    if (!board.saveCommand()) {
        ctx.msgbox.show(kMsgWriteFailed);
        return;
    }
    // The board now keeps the ID and DAC codes just written.
    ctx.board.reference = identityOf(ctx.board.bytes);
    // Each written entry is marked saved over the byte width of its encoding.
    for (Id id : ctx.values.written())
        ctx.board.keepSaved(ctx.values.entry(id).address, boardmap::width(ctx.values.entry(id).encoding));
    f.Frame9.setEnabled(false);
    f.Frame8.setEnabled(false);
    f.progressBar.setValue(0);
    ctx.log().boardSaved(Journal::Saved::WriteAll);
    if (ctx.writeAllSaved) ctx.writeAllSaved();
}

void applyHardware(Context& ctx) {
    form::Form& f = ctx.form;
    for (Id id : hardwareOrder()) {
        // Empty text in any hardware field means nothing has been read yet, so the board is not
        // touched.
        if (ctx.values.text(id).empty()) {
            ctx.msgbox.show(kMsgReadFirst);
            return;
        }
    }
    if (refuseValues(ctx, hardwareOrder())) return;

    stopLiveReadout(ctx);
    f.Command_yjcs_en.setEnabled(false);
    // The button stays disabled while this runs and is enabled again on every exit after this
    // point.
    if (!unlockFull(ctx, 120, false)) {
        f.Command_yjcs_en.setEnabled(true);
        return;
    }
    BoardAccess board = boardAccess(ctx);
    for (Id id : hardwareOrder()) {
        if (!writeParam(ctx, board, id)) {
            ctx.msgbox.show(kMsgWriteFailed);
            f.Command_yjcs_en.setEnabled(true);
            return;
        }
    }
    // A green calibration button means calibration mode. There the board recomputes instead of
    // saving, nothing is marked saved, and the ADC timer restarts even when the recompute fails.
    if (f.Command_jz_en.backColor() == form::kGreen) {
        if (!board.recomputeCommand())
            ctx.msgbox.show(kMsgRecomputeFailed);
        else
            ctx.status(hardwareApplied(ctx.values, false));
        f.Timer_adc.start();
    } else if (!board.saveCommand()) {
        ctx.msgbox.show(kMsgWriteFailed);
    } else {
        ctx.status(hardwareApplied(ctx.values, true));
        ctx.log().boardSaved(Journal::Saved::Hardware);
        // The four hardware bytes are marked saved starting at Gain's address.
        ctx.board.keepSaved(boardmap::address(Id::Gain), 4);
    }
    f.Command_yjcs_en.setEnabled(true);
}

void reverseOutput(Context& ctx) {
    ParamValues& v = ctx.values;
    const std::string low = v.text(Id::OutputZero);
    // Only the two texts are swapped; nothing reaches the board until a write.
    v.setText(Id::OutputZero, v.text(Id::OutputFull));
    v.setText(Id::OutputFull, low);
}

}  // namespace params

void wireParams(Context& ctx) {
    using namespace params;
    form::Form& f = ctx.form;
    ParamValues& v = ctx.values;

    // A calibration unit or factory decimal point chosen is copied into its user twin.
    follow(v, Id::CalibrationUnit, Id::UserUnit);
    follow(v, Id::FactoryDecimals, Id::UserDecimals);
    // The limits stay editable for any index other than 0, including -1 for no selection.
    v.onChange(Id::Limiting, [&v] {
        const int i = v.index(Id::Limiting);
        v.setEnabled(Id::LimitLow, i != 0);
        v.setEnabled(Id::LimitHigh, i != 0);
    });

    v.onChange(Id::ProductType, [&ctx] {
        const int i = ctx.values.index(Id::ProductType);
        if (i < 0) return;
        // The product type's byte in ctx.board changes as soon as it is chosen. The temperature
        // type also sets both units to Celsius.
        ctx.board[ctx.values.entry(Id::ProductType).address] = static_cast<uint8_t>(i);
        if (i == boardmap::kTemperatureType) {
            ctx.values.select(Id::CalibrationUnit, boardmap::kCelsius);
            ctx.values.select(Id::UserUnit, boardmap::kCelsius);
        }
    });

    v.onChange(Id::BoardId, [&ctx] { idRule(ctx); });

    f.Command_iulhb.onClick([&ctx] { reverseOutput(ctx); });
    f.Command_read_all.onClick([&ctx] { readAll(ctx); });
    f.Command_write_all.onClick([&ctx] { writeAll(ctx); });
    f.Command_yjcs_en.onClick([&ctx] { applyHardware(ctx); });
}

}  // namespace qm7rt
