#include "params/params.h"

#include <algorithm>
#include <vector>

#include "board/numbers.h"
#include "context/unlock.h"
#include "parammap/param_map.h"
#include "parammap/refusal.h"

namespace qm7rt {

namespace params {

namespace {

// The index a mirror's text names in its list; nothing when it names no item.
std::optional<int64_t> indexFromText(const std::string& text, const form::ComboBox& list) {
    if (!num::isNumber(text)) return std::nullopt;
    return num::toWhole(num::val(text), 0, list.count() - 1);
}

// A list shows the item at index, or nothing (no selection, empty text) when
// the index names no item, as for a board that was never programmed.
void showIndex(form::ComboBox& list, std::optional<int64_t> index) {
    if (index && *index >= 0 && *index < list.count())
        list.setSelectedIndex(static_cast<int>(*index));
    else
        list.setText("");
}

// List -> mirror, and mirror -> list. A selection of no item stores nothing.
void mirrorRules(form::ComboBox& list, form::TextBox& mirror, bool mirrorDrivesList) {
    list.onSelect([&list, &mirror] {
        const int i = list.selectedIndex();
        if (i >= 0) mirror.setText(std::to_string(i));
    });
    if (mirrorDrivesList)
        mirror.onChange([&list, &mirror] { showIndex(list, indexFromText(mirror.text(), list)); });
}

// An item chosen in one list is chosen in its twin too.
void follow(form::ComboBox& list, form::ComboBox& twin) {
    list.onSelect([&list, &twin] {
        if (list.selectedIndex() >= 0) twin.setSelectedIndex(list.selectedIndex());
    });
}

void idRule(Context& ctx) {
    form::TextBox& id = ctx.form.Text_id;
    const boardmap::Limits limits = boardmap::entry(Id::BoardId).limits;
    if (num::val(id.text()) > limits.high) {
        ctx.msgbox.show(kMsgOutOfRange);
        id.setText("000000");
    }
    if (num::val(id.text()) < limits.low) {
        ctx.msgbox.show(kMsgOutOfRange);
        id.setText("000000");
    }
}

void fill(Context& ctx, const BoardAccess& board, const Fill& step) {
    const Param& p = param(step.id);
    if (step.selectList)
        showIndex(p.list(ctx.form), ctx.board[p.address()]);
    else
        p.box(ctx.form).setText(displayText(*p.entry, board));
}

std::vector<Id> writeAllIds() {
    std::vector<Id> ids;
    for (const WriteGroup& g : writeAllOrder()) ids.insert(ids.end(), g.ids.begin(), g.ids.end());
    return ids;
}

// Writes one parameter from the form; false when the board did not answer "OK".
bool writeParam(Context& ctx, BoardAccess& board, Id id) {
    const Param& p = param(id);
    const auto v = storedValue(ctx.form, p);
    if (!v) return false;
    return writeStored(board, *p.entry, *v) == kAnswerOk;
}

}  // namespace

std::string hardwareApplied(const form::Form& f, bool saved) {
    return std::string(saved ? "硬件参数已写入板卡并保存：" : "硬件参数已写入板卡（校准模式中，未保存）：") + "放大倍数" +
           f.ComboBox_pga.text() + "，采集速率" + f.ComboBox_odr.text() + "，恒流源" + f.ComboBox_si.text() +
           "，基准电压" + f.ComboBox_vref.text() + "。";
}

namespace {

// What the window showed of the board before another one was read whole:
// the live readout's values, and the DAC calibration's green.
void forgetOtherBoard(form::Form& f) {
    // The ADC box first: its rule lays out the signal from it.
    f.Text_adc.setText("");
    for (form::TextBox* box : {&f.Text_dsp, &f.Text_gyh, &f.Text_mv}) box->setText("");
    f.ProgressBar_MV.setValue(0);
    f.Lable_bfb.setCaption("0%");
    // Green says this board's DAC was calibrated here.
    f.Command_dac_jz.setBackColor(form::kButtonFace);
}

}  // namespace

bool readSpan(Context& ctx, BoardAccess& board) {
    UnlockForm unlock;
    unlock.full = false;
    board.unlock(unlock);

    ctx.form.progressBar.setMaximum(150);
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
    for (const Fill& step : readAllOrder()) fill(ctx, board, step);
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
    if (!readSpan(ctx, board)) return;
    f.progressBar.setValue(0);
    // The window's values now belong to this board.
    const std::optional<BoardIdentity> before = ctx.board.reference;
    ctx.board.reference = identityOf(ctx.board.bytes);
    ctx.board.lastRead.emplace();
    std::copy_n(ctx.board.bytes.begin(), boardmap::kReadSpan, ctx.board.lastRead->begin());

    fillControls(ctx);
    if (before != ctx.board.reference) forgetOtherBoard(f);

    ctx.status(kStatusReadAllDone);
    board.lockCommand();

    f.Command_write_all.setEnabled(true);
    f.Timer_amp.start();
    for (form::Frame* frame : {&f.Frame6, &f.Frame5, &f.Frame4, &f.Frame7, &f.Frame11, &f.Frame14, &f.Frame10, &f.Frame15})
        frame->setEnabled(true);
    ctx.log().boardRead();
    if (ctx.readAllDone) ctx.readAllDone();
}

void writeAll(Context& ctx) {
    form::Form& f = ctx.form;
    // A value that cannot be stored, or a span the board cannot use, stops
    // everything before the board is touched.
    if (refuseValues(ctx, writeAllIds())) return;
    if (ctx.confirmWriteAll && !ctx.confirmWriteAll()) return;

    stopLiveReadout(ctx);
    f.Command_jz_en.setBackColor(form::kButtonFace);
    f.Timer_amp.start();
    if (!unlockFull(ctx, 120, true)) return;
    f.progressBar.setValue(0);
    f.Text_AMP.setText(kAmpPlaceholder);
    f.Text_AMP.repaint();

    BoardAccess board = boardAccess(ctx);
    for (const WriteGroup& group : writeAllOrder()) {
        if (group.progress) f.progressBar.setValue(*group.progress);
        for (Id id : group.ids) {
            if (!writeParam(ctx, board, id)) {
                ctx.msgbox.show(kMsgWriteFailed);
                return;
            }
        }
    }
    f.progressBar.setValue(100);
    ctx.wait(50);
    if (board.saveCommand() != kAnswerOk) {
        ctx.msgbox.show(kMsgWriteFailed);
        return;
    }
    // The board now keeps the ID and DAC codes just written.
    ctx.board.reference = identityOf(ctx.board.bytes);
    for (Id id : writeAllIds()) ctx.board.keepSaved(boardmap::address(id), boardmap::width(boardmap::entry(id).encoding));
    f.Frame9.setEnabled(false);
    f.Frame8.setEnabled(false);
    f.progressBar.setValue(0);
    ctx.log().boardSaved(Journal::Saved::WriteAll);
    if (ctx.writeAllSaved) ctx.writeAllSaved();
}

void applyHardware(Context& ctx) {
    form::Form& f = ctx.form;
    for (const form::ComboBox* list : {&f.ComboBox_pga, &f.ComboBox_odr, &f.ComboBox_si, &f.ComboBox_vref}) {
        if (list->text().empty()) {
            ctx.msgbox.show(kMsgReadFirst);
            return;
        }
    }
    if (refuseValues(ctx, hardwareOrder())) return;

    stopLiveReadout(ctx);
    f.Command_yjcs_en.setEnabled(false);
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
    if (f.Command_jz_en.backColor() == form::kGreen) {
        if (board.recomputeCommand() != kAnswerOk)
            ctx.msgbox.show(kMsgRecomputeFailed);
        else
            ctx.status(hardwareApplied(f, false));
        f.Timer_adc.start();
    } else if (board.saveCommand() != kAnswerOk) {
        ctx.msgbox.show(kMsgWriteFailed);
    } else {
        ctx.status(hardwareApplied(f, true));
        ctx.log().boardSaved(Journal::Saved::Hardware);
        ctx.board.keepSaved(boardmap::address(Id::Gain), 4);
    }
    f.Command_yjcs_en.setEnabled(true);
}

void reverseOutput(Context& ctx) {
    form::Form& f = ctx.form;
    const std::string low = f.Text_iul.text();
    f.Text_iul.setText(f.Text_iuh.text());
    f.Text_iuh.setText(low);
}

}  // namespace params

void wireParams(Context& ctx) {
    using namespace params;
    form::Form& f = ctx.form;

    for (const Param& p : parameters())
        if (p.holder == Holder::Mirror) mirrorRules(p.list(f), p.box(f), p.mirrorDrivesList);
    // A calibration unit or factory decimal point chosen is copied into its user twin.
    follow(f.ComboBox_fut, f.ComboBox_uut);
    follow(f.ComboBox_fdp, f.ComboBox_udp);
    f.ComboBox_xfe.onSelect([&f] {
        const int i = f.ComboBox_xfe.selectedIndex();
        f.Text_xfl.setEnabled(i != 0);
        f.Text_xfh.setEnabled(i != 0);
    });

    f.ComboBox_type.onSelect([&ctx] {
        form::Form& fm = ctx.form;
        const int i = fm.ComboBox_type.selectedIndex();
        if (i < 0) return;
        ctx.board[param(Id::ProductType).address()] = static_cast<uint8_t>(i);
        if (i == boardmap::kTemperatureType) {
            fm.ComboBox_fut.setSelectedIndex(boardmap::kCelsius);
            fm.ComboBox_uut.setSelectedIndex(boardmap::kCelsius);
        }
    });

    f.Text_id.onChange([&ctx] { idRule(ctx); });

    f.Command_iulhb.onClick([&ctx] { reverseOutput(ctx); });
    f.Command_read_all.onClick([&ctx] { readAll(ctx); });
    f.Command_write_all.onClick([&ctx] { writeAll(ctx); });
    f.Command_yjcs_en.onClick([&ctx] { applyHardware(ctx); });
}

}  // namespace qm7rt
