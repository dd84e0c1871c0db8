/*
 * Moves values between parameter sets, the window's controls and the board image in the context,
 * always measured against the bytes of the last read-all (ctx.board.lastRead). boardSet saves
 * those bytes. windowBytes and pendingChanges encode the window over them to show what write-all
 * would change. loadSet copies a set's bytes into ctx.board.bytes only while the check and the
 * ordinary fill run, then restores the image and puts back the controls of classes not taken.
 * wireSets hooks the question before write-all, the read-back after it and the clearing of load
 * marks after read-all. writeBatchBoard chains read-all, load, the ID and write-all for one board
 * of a batch.
 */
#include "sets/set_ops.h"

#include <algorithm>
#include <limits>

#include "board/numbers.h"
#include "context/unlock.h"
#include "parammap/param_map.h"
#include "params/params.h"
#include "protocol/kw21_protocol.h"

namespace qm7rt::sets {

using boardmap::Encoding;
using boardmap::Id;

namespace {

// A value as write-all stores it, put into bytes.
void putStored(const boardmap::Entry& e, const params::Stored& v, Bytes& bytes) {
    // The stored form is turned back into a read value so storeValue encodes it the normal way: a
    // single goes through normaliseSingle, an MA16 whole counts thousandths (4000 gives 4.0), and
    // any other whole is taken as it is.
    NamedValue n;
    n.kind = NamedValue::Kind::Number;
    if (e.encoding == Encoding::Float32)
        n.number = static_cast<double>(num::normaliseSingle(v.single));
    else if (e.encoding == Encoding::MA16)
        n.number = static_cast<double>(v.whole) / 1000.0;
    else
        n.number = static_cast<double>(v.whole);
    // For a list, v.whole is used as an index into e.items, so it must name one of its items.
    if (e.isList()) {
        n.kind = NamedValue::Kind::Item;
        n.item = std::string(e.items[static_cast<size_t>(v.whole)]);
    }
    storeValue(e, n, bytes);
}

// What the window holds of a parameter, to put it back.
struct Held {
    // What heldBy reads: the value box text, and for list parameters also the selected index and
    // list text (listIndex stays -1 for the others); equality tells loadSet whether a control
    // still differs from what it wants.
    std::string boxText;
    int listIndex = -1;
    std::string listText;
    bool operator==(const Held&) const = default;
};

Held heldBy(const params::ParamValues& v, Id id) {
    Held h;
    h.boxText = v.valueText(id);
    if (v.entry(id).isList()) {
        h.listIndex = v.index(id);
        h.listText = v.text(id);
    }
    return h;
}

// selectList, taken from the fill step, decides whether a list is put back by index or by text; a
// list without an index falls back to its text, and every other parameter goes back through its
// box text.
void putBack(params::ParamValues& v, Id id, const Held& h, bool selectList) {
    if (!selectList)
        v.setValueText(id, h.boxText);
    else if (h.listIndex >= 0)
        v.select(id, h.listIndex);
    else
        v.setText(id, h.listText);
}

// A finished scan is recognised by the caption ending in the connection text; the comparison is
// anchored at the tail, so whatever comes before it is accepted.
bool connected(const form::Form& f) {
    const std::string tail = "已建立连接!";
    const std::string& c = f.caption();
    return c.size() >= tail.size() && c.compare(c.size() - tail.size(), tail.size(), tail) == 0;
}

// Starts by taking off the earlier marks, then encodes each window value over a copy of the
// last-read bytes; sameStored compares only that entry's bytes, and markedIn records which
// ParamValues carries the marks so clearMarks can undo them.
void markDifferences(Context& ctx, SetsState& state) {
    clearMarks(state);
    const Bytes& board = *ctx.board.lastRead;
    for (Id id : ctx.values.parameters()) {
        const auto v = ctx.values.storedValue(id);
        // A value that cannot be stored is left to write-all's own refusal.
        if (!v) continue;
        const boardmap::Entry& e = ctx.values.entry(id);
        Bytes window = board;
        putStored(e, *v, window);
        if (sameStored(e, board, window)) continue;
        ctx.values.mark(id, true);
        state.marks.push_back(id);
        state.markedIn = &ctx.values;
    }
}

// The classes as the window names them.
std::string classesLabel(const Classes& c) {
    // Taken classes are joined in a fixed order with "、": Configuration and Identity give "配置、ID",
    // and none taken gives an empty string.
    std::string s;
    const std::pair<boardmap::Class, const char*> names[] = {{boardmap::Class::Configuration, "配置"},
                                                            {boardmap::Class::SensorCalibration, "传感器校准"},
                                                            {boardmap::Class::BoardCalibration, "板卡校准"},
                                                            {boardmap::Class::Identity, "ID"}};
    for (const auto& [k, name] : names)
        if (c.takes(k)) s += (s.empty() ? "" : "、") + std::string(name);
    return s;
}

std::vector<std::string> changeLines(const std::vector<Change>& changes) {
    std::vector<std::string> lines;
    for (const Change& c : changes) lines.push_back(changeLine(c));
    return lines;
}

// A value as the file holds it: a single's every digit, not the pattern's.
std::string fileValueText(const boardmap::Entry& e, const Bytes& bytes) {
    // Numbers are written with generalDouble, so a single keeps all its digits instead of the
    // display pattern's rounding; items use valueText, and the unit follows after one space when
    // there is one.
    const NamedValue v = namedValue(e, bytes);
    std::string text = v.kind == NamedValue::Kind::Number ? num::generalDouble(v.number) : valueText(e, bytes);
    const std::string unit = unitText(e, bytes);
    return unit.empty() ? text : text + " " + unit;
}

// The values of the classes taken that the window cannot hold as the set has
// them, one line each. The set's bytes are in the board image: the text each
// box would get is the fill's own. A value that is no number (an unprogrammed
// board's) is left to write-all's refusal, as after a read-all.
std::vector<std::string> notHeld(Context& ctx, const ParameterSet& set, const Classes& classes) {
    // ctx.board.bytes must already hold the set's bytes, since displayText reads them through
    // boardAccess; loadSet copies them in and restores the image afterwards.
    std::vector<std::string> lines;
    const BoardAccess board = boardAccess(ctx);
    for (Id id : ctx.values.parameters()) {
        const boardmap::Entry& e = ctx.values.entry(id);
        if (!e.written || e.isList() || !classes.takes(e.kind)) continue;
        const std::string shown = params::displayText(e, board);
        const auto v = params::storedFromText(e.encoding, shown);
        if (!v) continue;
        const std::string head = std::string(e.label) + " (" + std::string(e.name) + "): 文件中为 " +
                                 fileValueText(e, set.bytes);
        // A shown value outside the map's limits gets its own line naming the range and is not
        // checked further.
        if (!boardmap::withinLimits(e, num::val(shown))) {
            lines.push_back(head + "，超出范围 " + num::generalDouble(e.limits.low) + "～" +
                            num::generalDouble(e.limits.high));
            continue;
        }
        // The shown text, parsed and re-encoded over the set's bytes, must give back the set's
        // stored bytes: 1.23456 shown as 1.2346 encodes differently, so it is listed.
        Bytes window = set.bytes;
        putStored(e, *v, window);
        if (!sameStored(e, set.bytes, window)) lines.push_back(head + "，窗口中只能显示为 " + shown);
    }
    return lines;
}

}  // namespace

// The date stays empty so that toJson stamps it when the file is written.
std::optional<ParameterSet> boardSet(const Context& ctx) {
    if (!ctx.board.lastRead) return std::nullopt;
    ParameterSet s;
    s.bytes = *ctx.board.lastRead;
    s.softwareVersion = softwareVersion();
    // Only this tool is ever connected to; a board read without a scan (a
    // port given) has not asked the tool.
    if (connected(ctx.form)) s.toolVersion = std::string(protocol::kVersionAnswer);
    return s;
}

// Parameters that are not written are skipped, so their bytes keep base's; one written value that
// cannot be stored makes the whole result empty.
std::optional<Bytes> windowBytes(const params::ParamValues& values, const Bytes& base) {
    Bytes out = base;
    for (Id id : values.parameters()) {
        const boardmap::Entry& e = values.entry(id);
        if (!e.written) continue;
        const auto v = values.storedValue(id);
        if (!v) return std::nullopt;
        putStored(e, *v, out);
    }
    return out;
}

// Returns no changes both before a read-all and when a window value cannot be stored.
std::vector<Change> pendingChanges(const Context& ctx) {
    if (!ctx.board.lastRead) return {};
    const auto window = windowBytes(ctx.values, *ctx.board.lastRead);
    if (!window) return {};
    return difference(*ctx.board.lastRead, *window, Scope::Written);
}

// Lines and table rows come from the same changes in the same order; the columns are label, name,
// the value last read and the value to write.
Question writeQuestion(const std::vector<Change>& changes) {
    Question q;
    q.text = changes.empty() ? kAskWriteNoChange : kAskWriteChanges;
    q.lines = changeLines(changes);
    q.header = {"参数", "名称", "板卡上次读取", "写入"};
    for (const Change& c : changes)
        q.rows.push_back({std::string(c.entry->label), std::string(c.entry->name), c.before, c.after});
    q.yes = "写入";
    q.no = "不写入";
    return q;
}

bool ofAnotherType(const Bytes& board, const Bytes& set) {
    // A board that holds no type yet (never programmed) is of no other type;
    // a set without one gives none (write-all refuses the empty list).
    const boardmap::Entry& type = boardmap::entry(Id::ProductType);
    const NamedValue a = namedValue(type, board), b = namedValue(type, set);
    return a.kind == NamedValue::Kind::Item && b.kind == NamedValue::Kind::Item && a.item != b.item;
}

// Of the Written-scope difference between board and set, only product type, calibration unit and
// user unit are listed, and only when their class is taken.
Question otherTypeQuestion(const Bytes& board, const Bytes& set, const Classes& classes) {
    Question q;
    q.text = "参数文件是另一种板卡的：文件为" + typeText(set) + "，板卡为" + typeText(board) + "。仍然载入吗？";
    std::vector<Change> changes;
    for (const Change& c : difference(board, set, Scope::Written)) {
        const Id id = c.entry->id;
        if (classes.takes(c.entry->kind) &&
            (id == Id::ProductType || id == Id::CalibrationUnit || id == Id::UserUnit))
            changes.push_back(c);
    }
    q.lines = changeLines(changes);
    q.header = {"参数", "名称", "板卡上次读取", "文件"};
    for (const Change& c : changes)
        q.rows.push_back({std::string(c.entry->label), std::string(c.entry->name), c.before, c.after});
    q.yes = "载入";
    q.no = "不载入";
    return q;
}

bool loadSet(Context& ctx, SetsState& state, const ParameterSet& set, const Classes& classes) {
    if (!ctx.board.lastRead) {
        ctx.msgbox.show(kMsgReadBoardFirst);
        return false;
    }
    params::ParamValues& v = ctx.values;
    const std::vector<params::Fill>& order = v.readOrder();

    // The fill reads the image: the set's bytes go there for the check and
    // the fill only.
    const std::array<uint8_t, 256> image = ctx.board.bytes;
    // The set's bytes overwrite the start of the 256-byte image, so set.bytes must not be longer
    // than it; the bytes beyond the set keep the image's values.
    std::copy(set.bytes.begin(), set.bytes.end(), ctx.board.bytes.begin());
    const std::vector<std::string> refused = notHeld(ctx, set, classes);
    // The image is restored before the refusal check, so a refused set leaves the board image as
    // it was.
    ctx.board.bytes = image;
    if (!refused.empty()) {
        std::string text = kMsgNotHeld;
        for (const std::string& line : refused) text += "\n" + line;
        ctx.msgbox.show(text);
        return false;
    }
    if (ofAnotherType(*ctx.board.lastRead, set.bytes) &&
        !ctx.msgbox.ask(otherTypeQuestion(*ctx.board.lastRead, set.bytes, classes))) {
        ctx.status(kStatusNotLoaded);
        return false;
    }

    // held[i], and later filled[i], belong to order[i]: they are recorded in read order so the two
    // snapshots pair by position.
    std::vector<Held> held;
    held.reserve(order.size());
    for (const params::Fill& step : order) held.push_back(heldBy(v, step.id));
    std::copy(set.bytes.begin(), set.bytes.end(), ctx.board.bytes.begin());
    params::fillControls(ctx);
    ctx.board.bytes = image;

    // The classes not taken hold what they held, and the classes taken what
    // the fill gave them: putting one back runs its rules too (a calibration
    // range put back recomputes the standard values taken), so until neither
    // moves the other. Setting what a control holds raises nothing.
    std::vector<Held> filled;
    filled.reserve(order.size());
    for (const params::Fill& step : order) filled.push_back(heldBy(v, step.id));
    // At most four passes, each putting back first the classes not taken, then the taken ones, and
    // only the controls that differ; a pass that changes nothing ends the loop, otherwise the
    // fourth pass's result stands.
    for (int round = 0; round < 4; ++round) {
        bool moved = false;
        for (bool taken : {false, true}) {
            for (size_t i = 0; i < order.size(); ++i) {
                const Id id = order[i].id;
                if (classes.takes(v.entry(id).kind) != taken) continue;
                const Held& want = taken ? filled[i] : held[i];
                if (heldBy(v, id) == want) continue;
                putBack(v, id, want, order[i].selectList);
                moved = true;
            }
        }
        if (!moved) break;
    }
    // Marks compare against lastRead, not against the set, so they show what write-all would
    // change on the board.
    markDifferences(ctx, state);
    return true;
}

// Reads the marks from the controls themselves, not from SetsState.marks.
std::vector<Id> markedParameters(const params::ParamValues& values) {
    std::vector<Id> ids;
    for (Id id : values.parameters())
        if (values.marked(id)) ids.push_back(id);
    return ids;
}

void clearMarks(SetsState& state) {
    // markedIn is only dereferenced when marks is non-empty, and markDifferences sets it with
    // every mark it records.
    for (Id id : state.marks) state.markedIn->mark(id, false);
    state.marks.clear();
}

void verifyAfterWrite(Context& ctx, SetsState& state) {
    state.saved = true;
    state.notTaken.clear();
    // The written bytes are taken from the image before the read-back overwrites it.
    const Bytes written = readSpanOf(ctx.board.bytes);
    BoardAccess board = boardAccess(ctx);
    // The read's power cycle also makes the board take the new values into
    // its measurement.
    if (!params::readSpan(ctx, board)) {
        state.verify = SetsState::Verify::ReadFailed;
        ctx.msgbox.show(kMsgVerifyReadFailed);
        return;
    }
    (void)board.lockCommand();
    ctx.form.progressBar.setValue(0);
    const Bytes read = readSpanOf(ctx.board.bytes);
    // lastRead and reference now follow the board as read back, so later differences and marks
    // measure against it.
    ctx.board.lastRead = read;
    ctx.board.reference = identityOf(ctx.board.bytes);
    clearMarks(state);
    state.notTaken = notTaken(written, read);
    if (state.notTaken.empty()) {
        state.verify = SetsState::Verify::Passed;
        ctx.status(kStatusVerified);
        return;
    }
    state.verify = SetsState::Verify::NotTaken;
    std::string text = kMsgNotTaken;
    for (const std::string& line : changeLines(state.notTaken)) text += "\n" + line;
    ctx.msgbox.show(text);
}

void wireSets(Context& ctx, SetsState& state) {
    // Both hooks capture ctx and state by reference, so both must outlive them; saved and verify
    // are reset at each write-all start even when the question is turned off.
    ctx.confirmWriteAll = [&ctx, &state] {
        state.saved = false;
        state.verify = SetsState::Verify::None;
        if (!state.confirmWriteAll) return true;
        if (ctx.msgbox.ask(writeQuestion(pendingChanges(ctx)))) return true;
        ctx.status(kStatusNotWritten);
        return false;
    };
    ctx.writeAllSaved = [&ctx, &state] {
        state.saved = true;
        if (state.verifyAfterWrite) verifyAfterWrite(ctx, state);
    };
    ctx.readAllDone = [&state] { clearMarks(state); };
    // After every other page (校验记录 keeps the third tab, the trend and the
    // trace stay beside it).
    auto& tabs = ctx.form.SSTab1.captions;
    // The page's tab is added only once, so wiring twice does not repeat it; tabsPerRow equal to
    // the count keeps all tabs in one row.
    if (std::find(tabs.begin(), tabs.end(), kSetsPage) == tabs.end()) tabs.push_back(kSetsPage);
    ctx.form.SSTab1.tabsPerRow = static_cast<int>(tabs.size());
}

bool writeBatchBoard(Context& ctx, SetsState& state, const ParameterSet& set, int32_t id) {
    // Clearing lastRead first makes a failed read-all return false instead of loading over the
    // previous board's bytes.
    ctx.board.lastRead.reset();
    params::readAll(ctx);
    if (!ctx.board.lastRead) return false;
    if (!loadSet(ctx, state, set, Classes{})) return false;
    ctx.values.setText(Id::BoardId, std::to_string(id));
    state.verify = SetsState::Verify::None;
    state.saved = false;
    params::writeAll(ctx);
    // Success needs write-all's save and, when read-back is on, a Passed verdict from this write,
    // as state.verify was reset just before.
    return state.saved && (!state.verifyAfterWrite || state.verify == SetsState::Verify::Passed);
}

std::optional<int32_t> nextBatchId(int32_t id, int step) {
    // Summed in 64 bits so the check cannot overflow: 2147483647 plus 1 gives 2147483648, which is
    // past the int32 maximum and returns nothing.
    const int64_t next = static_cast<int64_t>(id) + step;
    if (next > std::numeric_limits<int32_t>::max() || next < std::numeric_limits<int32_t>::min()) return std::nullopt;
    return static_cast<int32_t>(next);
}

std::string idsUsedUpMessage(int32_t last) {
    return "ID已用完：上一块板卡已得到ID " + std::to_string(last) + "，再往后超出ID的范围（最大 " +
           std::to_string(std::numeric_limits<int32_t>::max()) + "）。请设定新的起始ID。这块板卡没有写入。";
}

bool saveBoard(Context& ctx, const SetsState& state, const std::string& path) {
    const auto set = boardSet(ctx);
    if (!set) {
        ctx.msgbox.show(kMsgNothingRead);
        return false;
    }
    // Without a write function the save fails as a Storage failure naming the path.
    const Result<void> written = state.files.write ? state.files.write(path, *set)
                                                   : Failure{FailureKind::Storage, path + ": 不能写入"};
    if (!written) {
        ctx.msgbox.show("参数文件没有保存：" + written.message());
        return false;
    }
    ctx.status("已保存板卡参数到 " + path);
    return true;
}

bool loadFile(Context& ctx, SetsState& state, const std::string& path, const Classes& classes) {
    // The read-all is checked before the file is read, so no file is read only to be refused.
    if (!ctx.board.lastRead) {
        ctx.msgbox.show(kMsgReadBoardFirst);
        return false;
    }
    const ReadResult r = state.files.read ? state.files.read(path) : Failure{FailureKind::Storage, path + ": 不能读取"};
    if (!r) {
        ctx.msgbox.show("参数文件不能载入，什么也没有改动：\n" + r.message());
        return false;
    }
    if (!loadSet(ctx, state, r->set, classes)) return false;
    std::string status = "已载入 " + path + "（" + classesLabel(classes) + "），未写入板卡。";
    // The file reader's notes, such as a value winning over its bytes, follow the loaded classes
    // in the status text.
    for (const std::string& note : r->notes) status += " " + note;
    ctx.status(status);
    return true;
}

}  // namespace qm7rt::sets
