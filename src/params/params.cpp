#include "params/params.h"

#include <limits>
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
void mirrorRules(form::ComboBox& list, form::TextBox& mirror, bool mirrorDrivesList,
                 std::function<void(int)> alsoOnSelect = {}) {
    list.onSelect([&list, &mirror, alsoOnSelect] {
        const int i = list.selectedIndex();
        if (i >= 0) mirror.setText(std::to_string(i));
        if (alsoOnSelect) alsoOnSelect(i);
    });
    if (mirrorDrivesList)
        mirror.onChange([&list, &mirror] { showIndex(list, indexFromText(mirror.text(), list)); });
}

void idRule(Context& ctx) {
    form::TextBox& id = ctx.form.Text_id;
    if (num::val(id.text()) > static_cast<double>(std::numeric_limits<int32_t>::max())) {
        ctx.msgbox.show(kMsgOutOfRange);
        id.setText("000000");
    }
    if (num::val(id.text()) < static_cast<double>(std::numeric_limits<int32_t>::min())) {
        ctx.msgbox.show(kMsgOutOfRange);
        id.setText("000000");
    }
}

void fill(Context& ctx, const BoardAccess& board, const Fill& step) {
    const Param* p = findParam(step.param);
    if (!p) return;
    if (step.selectList) {
        if (form::ComboBox* list = comboBox(ctx.form, p->list)) showIndex(*list, ctx.board[p->address]);
        return;
    }
    if (form::TextBox* box = textBox(ctx.form, p->control)) box->setText(displayText(*p, board));
}

std::vector<std::string> writeAllNames() {
    std::vector<std::string> names;
    for (const WriteGroup& g : writeAllOrder()) names.insert(names.end(), g.params.begin(), g.params.end());
    return names;
}

// Writes one parameter from the form; false when the board did not answer "OK".
bool writeParam(Context& ctx, BoardAccess& board, const std::string& name) {
    const Param* p = findParam(name);
    if (!p) return false;
    const auto v = storedValue(ctx.form, *p);
    if (!v) return false;
    return writeStored(board, *p, *v) == kAnswerOk;
}

}  // namespace

void readAll(Context& ctx) {
    form::Form& f = ctx.form;
    stopLiveReadout(ctx);
    f.Command_jz_en.setBackColor(form::kButtonFace);
    f.Timer_amp.start();
    f.Text_AMP.setText(kAmpPlaceholder);
    f.Text_AMP.repaint();
    ctx.status(kStatusReadingAll);

    BoardAccess board = boardAccess(ctx);
    UnlockForm unlock;
    unlock.full = false;
    board.unlock(unlock);

    f.progressBar.setMaximum(150);
    for (int a = 0; a < kReadAllBytes; a += 4) {
        // An answer that is not four byte values is as good as no answer.
        if (!board.readBlock(a)) {
            ctx.status(kStatusReadFailed);
            return;
        }
        f.progressBar.setValue(a);
    }
    f.progressBar.setValue(0);
    // The window's values now belong to this board.
    ctx.board.reference = identityOf(ctx.board.bytes);

    for (const Fill& step : readAllOrder()) fill(ctx, board, step);

    ctx.status(kStatusReadAllDone);
    board.lockCommand();

    f.Command_write_all.setEnabled(true);
    f.Timer_amp.start();
    for (form::Frame* frame : {&f.Frame6, &f.Frame5, &f.Frame4, &f.Frame7, &f.Frame11, &f.Frame14, &f.Frame10, &f.Frame15})
        frame->setEnabled(true);
}

void writeAll(Context& ctx) {
    form::Form& f = ctx.form;
    // A value that cannot be stored, or a span the board cannot use, stops
    // everything before the board is touched.
    if (refuseValues(ctx, writeAllNames())) return;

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
        for (const std::string& name : group.params) {
            if (!writeParam(ctx, board, name)) {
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
    f.Frame9.setEnabled(false);
    f.Frame8.setEnabled(false);
    f.progressBar.setValue(0);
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
    for (const std::string& name : hardwareOrder()) {
        if (!writeParam(ctx, board, name)) {
            ctx.msgbox.show(kMsgWriteFailed);
            f.Command_yjcs_en.setEnabled(true);
            return;
        }
    }
    if (f.Command_jz_en.backColor() == form::kGreen) {
        if (board.recomputeCommand() != kAnswerOk) ctx.msgbox.show(kMsgRecomputeFailed);
        f.Timer_adc.start();
    } else if (board.saveCommand() != kAnswerOk) {
        ctx.msgbox.show(kMsgWriteFailed);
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

    mirrorRules(f.ComboBox_pga, f.Text_pga, true);
    mirrorRules(f.ComboBox_odr, f.Text_odr, true);
    mirrorRules(f.ComboBox_si, f.Text_si, true);
    mirrorRules(f.ComboBox_vref, f.Text_vref, true);

    // A calibration unit or factory decimal point chosen is copied into its user twin.
    mirrorRules(f.ComboBox_fut, f.Text_funit, true, [&f](int i) {
        if (i >= 0) f.ComboBox_uut.setSelectedIndex(i);
    });
    mirrorRules(f.ComboBox_uut, f.Text_unit, true);
    mirrorRules(f.ComboBox_fdp, f.Text_fdp, true, [&f](int i) {
        if (i >= 0) f.ComboBox_udp.setSelectedIndex(i);
    });
    mirrorRules(f.ComboBox_udp, f.Text_udp, true);
    mirrorRules(f.ComboBox_pvmod, f.Text_pvmod, false);
    mirrorRules(f.ComboBox_svmod, f.Text_svmod, false);
    mirrorRules(f.ComboBox_xfe, f.Text_xf_en, true, [&f](int i) {
        f.Text_xfl.setEnabled(i != 0);
        f.Text_xfh.setEnabled(i != 0);
    });

    f.ComboBox_type.onSelect([&ctx] {
        form::Form& fm = ctx.form;
        const int i = fm.ComboBox_type.selectedIndex();
        if (i < 0) return;
        ctx.board[3] = static_cast<uint8_t>(i);
        if (i == 1) {
            fm.ComboBox_fut.setSelectedIndex(kUnitCelsius);
            fm.ComboBox_uut.setSelectedIndex(kUnitCelsius);
        }
    });

    f.Text_id.onChange([&ctx] { idRule(ctx); });

    f.Command_iulhb.onClick([&ctx] { reverseOutput(ctx); });
    f.Command_read_all.onClick([&ctx] { readAll(ctx); });
    f.Command_write_all.onClick([&ctx] { writeAll(ctx); });
    f.Command_yjcs_en.onClick([&ctx] { applyHardware(ctx); });
}

}  // namespace qm7rt
