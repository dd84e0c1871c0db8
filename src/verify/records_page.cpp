/*
 * Runs the "校验记录" page. It owns the page's controls and the Collector, which keeps the live
 * record. Collector changes redraw the texts, and a board event aborts a run in progress. A run is
 * built from the typed plan, then the timer reads the ammeter and the board's calibrated value
 * into two spreads, takes each point once both spreads have settled (or when forced), and finally
 * hands the finished run to the collector. Closed records go to keeper_: ones that fail to store
 * wait in unkept_ and are offered for export. Each callback from keeper_ first checks the alive_
 * flag, which the destructor clears.
 */
#include "verify/records_page.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "board/numbers.h"
#include "boardmap/board_map.h"
#include "context/unlock.h"

namespace qm7rt::verify {

namespace {

std::string trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(" \t\r\n");
    if (a == std::string::npos) return {};
    // Text that is entirely blank gives an empty string, not a substring.
    return s.substr(a, s.find_last_not_of(" \t\r\n") - a + 1);
}

std::string percentText(double v, const char* pattern = "0.000") { return num::format(v, pattern) + "%"; }

// The last digit the factory decimal point's pattern ("00.000") shows.
double resolutionOf(const std::string& decimals) {
    const size_t dot = decimals.find('.');
    // Example: "00.000" gives 10^-3, so 0.001. A pattern with no dot means whole units, so 1.
    return dot == std::string::npos ? 1.0 : std::pow(10.0, -static_cast<double>(decimals.size() - dot - 1));
}

}  // namespace

// Every change from the collector first runs recordOpened, so that a new or renamed board resets
// the history before the texts are redrawn. A board event while no run is live only clears the
// last run's outcome, so runText falls back to the board's state.
RecordsPage::RecordsPage(Context& ctx) : c(ctx.form), collector(ctx), ctx_(ctx) {
    ctx.form.addPage(c.Picture2, kPageCaption);
    c.Text_yc.setText(num::generalDouble(defaultTolerance_));
    c.Label_lszt.setCaption("打开本页时读取历史记录。");
    collector.closed = [this](const records::Record& r) { recordClosed(r); };
    collector.onChange([this] {
        recordOpened();
        refreshTexts();
        changed();
    });
    collector.onBoardEvent([this] {
        if (live_)
            stopRun("板卡有了改动（或换了板卡），校验已中止，本次没有记入记录。");
        else
            outcome_.clear();
    });
    refreshTexts();
}

RecordsPage::~RecordsPage() {
    // However the program ends, the open record closes (the keeper outlives the station).
    ending_ = true;
    // ending_ is set before closing so that the store callbacks offer no export dialogs. alive_ is
    // then cleared, so any store callback that arrives afterwards returns at once.
    collector.close();
    *alive_ = false;
}

// Connects the control events. The constructor does not call this.
void RecordsPage::wire() {
    c.Command_jy.onClick([this] { startOrStop(); });
    c.Command_jl.onClick([this] { take(false); });
    c.Command_qz.onClick([this] { take(true); });
    c.Timer_jy.onTick([this] { tick(); });
    c.Command_cx.onClick([this] { query(); });
    c.Command_pdf.onClick([this] { exportRecord(records::CertificateKind::Pdf); });
    c.Command_csv.onClick([this] { exportRecord(records::CertificateKind::Csv); });
    // The collector ignores the serial when no record is open or when the value has not changed.
    c.Text_xlh.onChange([this] { collector.setSerial(trimmed(c.Text_xlh.text())); });
    c.Text_hj.onChange([this] {
        const std::string t = c.Text_hj.text();
        // Text that is not a number clears the record's ambient temperature instead of keeping the
        // old value.
        collector.setAmbient(num::isNumber(t) ? std::optional<double>(num::val(t)) : std::nullopt);
    });
    // The page asks the store when it is first shown, not before.
    ctx_.form.SSTab1.onChange([this] {
        // historyAsked_ limits the query to the first time the page is shown, or to after
        // something resets it.
        if (shown() && !historyAsked_) query();
        if (shown() && registerState_ == RegisterState::NotAsked) askRegister();
    });
    c.ComboBox_bzq.onSelect([this] { refreshTexts(); });
}

void RecordsPage::setSetup(const Setup& setup, double tolerancePercent, const std::string& problem) {
    collector.setup = setup;
    // The current choice is read before the list is rebuilt, so the technician's pick survives new
    // settings.
    fillStandards(chosenStandard());
    // An invalid tolerance leaves both the default and the box as they were.
    if (records::validTolerance(tolerancePercent)) {
        defaultTolerance_ = tolerancePercent;
        c.Text_yc.setText(num::generalDouble(tolerancePercent));
    }
    if (!problem.empty()) c.Label_lszt.setCaption(problem.substr(0, problem.find('\n')));
    refreshTexts();
}

bool RecordsPage::shown() const {
    const auto& tabs = ctx_.form.SSTab1;
    const int t = tabs.current();
    // A tab index of -1, or one beyond the captions, counts as not shown.
    return t >= 0 && t < static_cast<int>(tabs.captions.size()) && tabs.captions[t] == kPageCaption;
}

void RecordsPage::changed() {
    for (auto& f : listeners_) f();
}

void RecordsPage::message(const std::string& text) { ctx_.msgbox.show(text); }

void RecordsPage::tell(const std::string& text) {
    // While an operation is busy, only the latest status is kept, and workEnded shows it
    // afterwards.
    if (busy && busy())
        pendingStatus_ = text;
    else
        ctx_.status(text);
}

void RecordsPage::workEnded() {
    if (!pendingStatus_.empty()) {
        ctx_.status(pendingStatus_);
        pendingStatus_.clear();
    }
    if (offerPending_) offerExport();
}

void RecordsPage::showKeeping() {
    c.Label_lszt.setCaption(kStatusKeeping);
    ctx_.status(kStatusKeeping);
    // A bar without an end: how long the store takes is not known.
    ctx_.form.progressBar.setMaximum(0);
}

// Returns false only when the technician chooses to stay. A live run is stopped with no outcome
// text. Closing the record stores it, and recordClosed then retries the unkept records.
// closedCount_ stays the same when no record closed with any work in it, so the retry has to
// happen here instead.
bool RecordsPage::programEnds() {
    ending_ = true;
    if (live_) stopRun("");
    // Closing the open record tries the unkept ones again; otherwise they are tried here.
    const int closedBefore = closedCount_;
    collector.close();
    if (keeper_) {
        if (closedCount_ == closedBefore) keepUnkeptAgain();
        const double barMaximum = ctx_.form.progressBar.maximum();
        // settle waits for the pending stores to finish, with a bar that has no end. The previous
        // maximum is restored afterwards.
        keeper_->settle([this] { showKeeping(); });
        ctx_.form.progressBar.setMaximum(barMaximum);
    }
    // Where nothing can be exported (no file to choose), it is said at least.
    if (!chooseRecordFile) offerExport();
    offerPending_ = false;
    // Only while a record would be lost with the program is anything asked.
    while (!unkept_.empty() && chooseRecordFile) {
        Question q;
        q.text = kAskExportBeforeEnd;
        for (const Unkept& u : unkept_)
            q.lines.push_back(u.record.uuid + "（ID " + std::to_string(u.record.boardId) + "）：" + u.reason);
        q.yes = kAnswerExport;
        q.no = kAnswerNoExport;
        // A successful export erases its entry, so the index moves on only after a failure. The
        // loop then asks again while records remain, for example when a file choice was cancelled.
        if (ctx_.msgbox.ask(q)) {
            for (size_t i = 0; i < unkept_.size();)
                if (!exportUnkept(i)) ++i;
            continue;
        }
        Question lose;
        lose.text = kAskLoseRecords;
        lose.yes = kAnswerCloseAnyway;
        lose.no = kAnswerStay;
        // Answering yes gives up the remaining records and ends the program. Answering no clears
        // ending_, so the page keeps working normally.
        if (ctx_.msgbox.ask(lose)) break;
        ending_ = false;
        return false;
    }
    ending_ = false;
    return true;
}

// ---- the register of standards ----------------------------------------------------------

void RecordsPage::askRegister() {
    // Without a keeper the state stays NotAsked. A second request while one is already out is
    // dropped.
    if (!keeper_ || registerState_ == RegisterState::Asking) return;
    registerState_ = RegisterState::Asking;
    std::weak_ptr<bool> alive = alive_;
    keeper_->standards([this, alive](const Result<std::vector<records::RegisterEntry>>& found) {
        if (alive.expired() || !*alive.lock()) return;
        registerRead(found);
    });
}

void RecordsPage::registerRead(const Result<std::vector<records::RegisterEntry>>& found) {
    if (!found) {
        // A Failed register is not asked for again: the tab change and standardsForNextRun only
        // ask in the NotAsked state.
        registerState_ = RegisterState::Failed;
        tell("标准器登记表无法读取（" + found.message() + "），本次校验记录不含不确定度。");
        return;
    }
    registerState_ = RegisterState::Read;
    // The choice has to be read before register_ is replaced, because chosenStandard looks up the
    // selected index in the current list.
    const std::string chosen = chosenStandard();
    register_ = *found;
    fillStandards(chosen);
    refreshTexts();
    changed();
}

std::string RecordsPage::chosenStandard() const {
    const int i = c.ComboBox_bzq.selectedIndex();
    // When the register is empty, the placeholder item at index 0 lies beyond register_, so the
    // result is an empty string.
    return i >= 0 && i < static_cast<int>(register_.size()) ? register_[static_cast<size_t>(i)].standard.serial : "";
}

void RecordsPage::fillStandards(const std::string& chosen) {
    c.ComboBox_bzq.clear();
    for (const records::RegisterEntry& e : register_) c.ComboBox_bzq.addItem(standardItem(e));
    if (register_.empty()) {
        c.ComboBox_bzq.addItem(kNoStandards);
        c.ComboBox_bzq.setSelectedIndex(0);
        return;
    }
    // The technician's choice stays; the settings' default is chosen at first.
    if (!chooseStandard(chosen) && !chooseStandard(collector.setup.referenceStandard)) c.ComboBox_bzq.setSelectedIndex(-1);
}

bool RecordsPage::chooseStandard(const std::string& serial) {
    for (size_t i = 0; i < register_.size(); ++i)
        if (register_[i].standard.serial == serial) {
            c.ComboBox_bzq.setSelectedIndex(static_cast<int>(i));
            return true;
        }
    return false;
}

Result<RunStandards> RecordsPage::standardsForNextRun() {
    if (registerState_ == RegisterState::NotAsked) askRegister();
    // When askRegister has just gone out to the keeper, the run is refused until the answer
    // arrives, unless the keeper answered at once. Without a keeper the run goes ahead with an
    // empty register.
    if (registerState_ == RegisterState::Asking) return Failure{FailureKind::Invalid, kMsgRegisterPending};
    return standardsForRun(register_, chosenStandard(), collector.setup, collector.utcNow());
}

// ---- the run ----------------------------------------------------------------------------

std::optional<double> RecordsPage::tolerance() const {
    const std::string t = c.Text_yc.text();
    if (!num::isNumber(t)) return std::nullopt;
    const double v = num::val(t);
    // A tolerance of 100 % or more is refused here, even when validTolerance would accept it.
    if (!records::validTolerance(v) || v >= 100) return std::nullopt;
    return v;
}

std::string RecordsPage::unsavedText() const {
    const std::vector<std::string> names = collector.unsaved();
    std::string out;
    // Only the first 8 labels are named. Example: with 10 unsaved parameters, the text lists 8
    // labels and then the total count 10.
    for (size_t i = 0; i < names.size() && i < 8; ++i) out += (i ? "、" : "") + names[i];
    if (names.size() > 8) out += " 等" + std::to_string(names.size()) + "项";
    return out;
}

// A second click stops the run. Otherwise each check runs in order, and only the first one that
// fails is reported.
void RecordsPage::startOrStop() {
    if (live_) {
        stopRun("校验已停止，本次没有记入记录。");
        return;
    }
    outcome_.clear();
    if (!collector.open()) return message(kMsgNoBoard);
    if (collector.inDacMode()) return message(kMsgDacMode);
    if (!collector.unsaved().empty()) return message(kMsgUnsavedHead + unsavedText() + kMsgUnsavedTail);
    const auto plan = parsePlan(c.Text_jyd.text(), c.ComboBox_hc.selectedIndex() == 1);
    if (!plan) {
        message(kMsgBadPlan);
        ctx_.form.requestFocus(c.Text_jyd);
        return;
    }
    const auto tol = tolerance();
    if (!tol) {
        message(kMsgBadTolerance);
        ctx_.form.requestFocus(c.Text_yc);
        return;
    }
    const std::vector<uint8_t> bytes(ctx_.board.bytes.begin(), ctx_.board.bytes.begin() + records::kBoardBytes);
    const records::Mapping m = *records::mappingFromBytes(bytes);
    // Each check is written negated so that NaN fails it too. Both spans must be positive and the
    // current at zero must be finite, because every point is graded against them.
    if (!(records::calSpan(m) > 0) || !(records::currentSpanMa(m) > 0) || !std::isfinite(records::expectedCurrentMa(m, m.calZero)))
        return message(kMsgNoSpan);

    const auto standards = standardsForNextRun();
    if (!standards) return message(standards.message());
    if (!standards->note.empty()) tell(standards->note);

    LiveRun run;
    run.standards = standards->used;
    run.run.mapping = m;
    run.run.tolerancePercent = *tol;
    run.run.rule = collector.setup.rule;
    run.run.readingResolution = resolutionOf(decimals());
    run.run.startedMs = collector.utcNow();
    run.plan = *plan;
    // Whether the run counts as found or as left is fixed here, from whether anything was done to
    // the board since the record opened.
    run.asLeft = collector.adjusted();
    live_ = run;
    resetSpread();
    c.Text_sj.setText(valueText(records::appliedFor(m, live_->plan[0].percent), decimals()));
    c.Command_jy.setCaption("停止校验");
    c.Timer_jy.start();
    refreshTexts();
    changed();
}

void RecordsPage::stopRun(const std::string& why) {
    // The points taken so far are discarded. An empty reason, as programEnds passes, lets runText
    // show the board's state again.
    live_.reset();
    last_.reset();
    resetSpread();
    c.Timer_jy.stop();
    c.Command_jy.setCaption("开始校验");
    outcome_ = why;
    refreshTexts();
    changed();
}

void RecordsPage::finishRun() {
    // The run is moved out before reset. putRun replaces the record's run of the same kind, and
    // the verdict is worked out from the record after that, so the new standards count in it.
    LiveRun done = std::move(*live_);
    live_.reset();
    last_.reset();
    c.Timer_jy.stop();
    c.Command_jy.setCaption("开始校验");
    done.run.endedMs = collector.utcNow();
    collector.putRun(done.run, done.asLeft, done.standards);
    const records::Sources sources = collector.open() ? records::sourcesOf(*collector.open()) : records::Sources{};
    outcome_ = std::string(done.asLeft ? "校后" : "校前") + "校验完成：" +
               records::verdictText(records::runVerdict(done.run, sources)) +
               "，已记入本板卡的记录。";
    refreshTexts();
    changed();
}

void RecordsPage::resetSpread() {
    currentSpread_.clear();
    valueSpread_.clear();
}

std::optional<RecordsPage::Reading> RecordsPage::read() {
    // Both readings are requested even when the ammeter has already failed. A failed answer or a
    // non-numeric answer gives no reading.
    const Result<std::string> amp = ctx_.link.ask(tool::kAmmeter.reading);
    BoardAccess board = boardAccess(ctx_);
    const std::string value = board.drfloat(boardmap::address(boardmap::Id::Calibrated));
    if (!amp || !num::isNumber(*amp) || !num::isNumber(value)) return std::nullopt;
    return Reading{num::val(*amp), num::val(value)};
}

void RecordsPage::sample(const Reading& r) {
    const uint64_t now = ctx_.clock.nowMs();
    currentSpread_.add(now, r.currentMa);
    valueSpread_.add(now, r.value);
    last_ = r;
}

bool RecordsPage::settled() const {
    if (!live_) return false;
    const records::Mapping& m = live_->run.mapping;
    const uint64_t now = ctx_.clock.nowMs();
    // The page counts as settled only when both the current and the value vary within bandPercent
    // of their own spans.
    return currentSpread_.settled(records::currentSpanMa(m), bandPercent, now) &&
           valueSpread_.settled(records::calSpan(m), bandPercent, now);
}

void RecordsPage::take(bool insist) {
    if (!live_) return;
    // A non-numeric applied value disarms the run, so the timer stops waiting to take the point.
    if (!num::isNumber(c.Text_sj.text())) {
        live_->armed = false;
        refreshTexts();
        message(kMsgBadApplied);
        ctx_.form.requestFocus(c.Text_sj);
        return;
    }
    const auto r = read();
    if (!r) {
        live_->armed = false;
        resetSpread();
        last_.reset();
        refreshTexts();
        message(kMsgReadingFailed);
        return;
    }
    // The reading taken on this click joins the spreads before settledness is checked.
    sample(*r);
    if (!insist && !settled()) {
        // Taken by the live reading as soon as it has settled.
        live_->armed = true;
        refreshTexts();
        changed();
        return;
    }
    const records::Mapping& m = live_->run.mapping;
    const uint64_t now = ctx_.clock.nowMs();
    const auto a = currentSpread_.percentOfSpan(records::currentSpanMa(m), now);
    const auto b = valueSpread_.percentOfSpan(records::calSpan(m), now);
    records::Point p;
    p.nominalPercent = live_->plan[live_->next].percent;
    p.down = live_->plan[live_->next].down;
    p.applied = num::val(c.Text_sj.text());
    p.reading = r->value;
    p.currentMa = r->currentMa;
    // Forcing readings that have already settled is recorded as a normal take.
    p.forced = insist && !settled();
    // When either spread has no value yet, the point keeps no spread.
    if (a && b) p.spreadPercent = std::max(*a, *b);
    p.takenMs = collector.utcNow();
    p.samplesMa = currentSpread_.values(now);
    p.samplesValue = valueSpread_.values(now);
    live_->run.points.push_back(p);
    live_->armed = false;
    ++live_->next;
    // The next point's readings start afresh: the input is about to change.
    resetSpread();
    // Example: five points with hysteresis make a plan of 9, so the ninth take finishes the run.
    if (live_->next >= live_->plan.size()) return finishRun();
    c.Text_sj.setText(valueText(records::appliedFor(m, live_->plan[live_->next].percent), decimals()));
    refreshTexts();
    changed();
}

void RecordsPage::tick() {
    if (!live_) {
        // Ticks that outlive the run switch the timer off.
        c.Timer_jy.stop();
        return;
    }
    const auto r = read();
    if (r) {
        sample(*r);
    } else {
        // A failed reading empties both spreads, so settling needs a complete new window.
        resetSpread();
        last_.reset();
    }
    if (live_->armed && r && settled()) {
        // An armed point is taken with a fresh reading. If the applied value is no longer a
        // number, the point is silently disarmed instead.
        if (num::isNumber(c.Text_sj.text())) return take(false);
        live_->armed = false;
    }
    refreshTexts();
    changed();
}

// ---- texts ------------------------------------------------------------------------------

std::string RecordsPage::liveText() const {
    if (!live_ || !last_) return "电流 —     读数 —";
    return "电流 " + num::format(last_->currentMa, "0.0000") + " mA     读数 " + num::generalDouble(last_->value) + " " + unit();
}

std::string RecordsPage::spreadText() const {
    if (!live_) return "波动(3秒)：—   限 " + num::generalDouble(bandPercent) + "%";
    const records::Mapping& m = live_->run.mapping;
    const uint64_t now = ctx_.clock.nowMs();
    const auto a = currentSpread_.percentOfSpan(records::currentSpanMa(m), now);
    const auto b = valueSpread_.percentOfSpan(records::calSpan(m), now);
    auto shown = [](const std::optional<double>& p) { return p ? percentText(*p) : std::string("--"); };
    // Having too few readings takes precedence over the settled test.
    const std::string state = !a || !b ? "读数不足3秒" : settled() ? "已稳定" : "未稳定";
    return "波动(3秒)：电流 " + shown(a) + "  读数 " + shown(b) + "  限 " + num::generalDouble(bandPercent) + "%  " + state;
}

std::string RecordsPage::runText() const {
    if (live_) {
        // next always stays below the plan's size while a run is live, because finishRun ends the
        // run when next reaches it.
        const PlannedPoint& p = live_->plan[live_->next];
        std::string t = std::string(live_->asLeft ? "校后" : "校前") + " 第" + std::to_string(live_->next + 1) + "/" +
                        std::to_string(live_->plan.size()) + "点 " + num::generalDouble(p.percent) + "%" +
                        (p.down ? "↓" : "") + "：请施加 " +
                        valueText(records::appliedFor(live_->run.mapping, p.percent), decimals()) + " " + unit();
        return t + (live_->armed ? "，等待读数稳定…" : "，稳定后点“记录”");
    }
    // The order of precedence is: the live run, then the last outcome, then no record, then a
    // change after verification, and finally whether the board has been adjusted.
    if (!outcome_.empty()) return outcome_;
    if (!collector.open()) return "读取板卡后可以校验。";
    if (collector.open()->changedAfterVerification)
        return std::string("结论：") + records::verdictText(records::Verdict::Changed) + "，请重新做校后校验。";
    return collector.adjusted() ? "板卡已调整：开始校验即为校后校验。" : "板卡未调整：开始校验即为校前校验。";
}

std::string RecordsPage::resultText() const {
    const records::Record* r = collector.open();
    if (!r) return "校前：—   校后：—";
    const records::Sources sources = records::sourcesOf(*r);
    auto run = [&sources](const std::optional<records::VerificationRun>& v) -> std::string {
        if (!v) return "—";
        size_t good = 0;
        // Each passing point adds 1 to the count.
        for (const records::Point& p : v->points) good += records::grade(*v, p, sources).pass;
        return std::string(records::verdictText(records::runVerdict(*v, sources))) + "（" + std::to_string(good) + "/" +
               std::to_string(v->points.size()) + "点合格）";
    };
    return "ID " + std::to_string(r->boardId) + "   校前：" + run(r->asFound) + "   校后：" + run(r->asLeft);
}

void RecordsPage::refreshTexts() {
    const Setup& s = collector.setup;
    c.Label_bz.setCaption("操作员：" + (s.operatorName.empty() ? std::string("未设置") : s.operatorName));
    const bool running = live_.has_value();
    c.Label_jyzt.setCaption(runText());
    c.Label_ss.setCaption(liveText());
    c.Label_wd.setCaption(spreadText());
    c.Label_jg.setCaption(resultText());
    c.Command_jl.setEnabled(running);
    c.Command_qz.setEnabled(running);
    c.Text_sj.setEnabled(running);
    // The plan inputs are locked during a run so that it keeps the plan it started with.
    for (form::Control* k : std::initializer_list<form::Control*>{&c.Text_jyd, &c.ComboBox_hc, &c.Text_yc, &c.ComboBox_bzq})
        k->setEnabled(!running);
}

// ---- the record and its history ---------------------------------------------------------

void RecordsPage::recordOpened() {
    // This runs on every collector change. The uuid tells a new record apart from changes to the
    // open one.
    const records::Record* r = collector.open();
    static const std::string none;
    const std::string& uuid = r ? r->uuid : none;
    if (uuid == openUuid_) {
        // A new ID saved: the history follows the board to its new name.
        if (r && r->boardId != openBoardId_) {
            // The history follows only if the ID box still shows the old ID. Example: the box
            // shows 12 and the board saves ID 34, so the box becomes 34 and the history is queried
            // again. If the box holds some other ID that was typed in, it stays.
            if (trimmed(c.Text_lsid.text()) == std::to_string(openBoardId_)) {
                c.Text_lsid.setText(std::to_string(r->boardId));
                historyAsked_ = false;
                if (shown()) query();
            }
            openBoardId_ = r->boardId;
        }
        return;
    }
    openUuid_ = uuid;
    // After a close, openUuid_ is empty, so the next record opened always counts as new.
    if (!r) return;
    openBoardId_ = r->boardId;
    // A new board: its own serial number, its own history.
    c.Text_xlh.setText("");
    c.Text_lsid.setText(std::to_string(r->boardId));
    const std::string t = c.Text_hj.text();
    // The ambient value still in the box carries over into the new record.
    collector.setAmbient(num::isNumber(t) ? std::optional<double>(num::val(t)) : std::nullopt);
    historyAsked_ = false;
    if (shown()) query();
}

void RecordsPage::recordClosed(const records::Record& r) {
    // lastStored_ is cleared so that an older store message is not put in front of the next
    // history line.
    lastStored_.clear();
    // Without a keeper the record is only named in the status line and never joins unkept_.
    if (!keeper_) {
        c.Label_lszt.setCaption("记录 " + r.uuid.substr(0, 8) + "（ID " + std::to_string(r.boardId) + "）没有保存：" +
                                kMsgNoStore);
        return;
    }
    // The records no place took before go first: the store may work again.
    ++closedCount_;
    keepUnkeptAgain();
    keep(r, false);
}

void RecordsPage::keepUnkeptAgain() {
    std::vector<Unkept> again;
    // The swap lets keep() put failures back into unkept_ without this loop seeing them. Carrying
    // told over keeps a record from being offered twice.
    again.swap(unkept_);
    for (const Unkept& u : again) keep(u.record, true, u.told);
}

void RecordsPage::keep(const records::Record& r, bool again, bool told) {
    const std::string name = r.uuid.substr(0, 8) + "（ID " + std::to_string(r.boardId) + "）";
    std::weak_ptr<bool> alive = alive_;
    // The callback holds its own copy of the record, so a failure can put it into unkept_ later.
    keeper_->store(r, [this, alive, name, r, again, told](const records::WriteResult& w) {
        if (alive.expired() || !*alive.lock()) return;
        const bool kept = w.delivery != records::Delivery::NotStored;
        if (!kept) unkept_.push_back({r, w.reason, told});
        // A retry that failed again has nothing new to tell.
        if (again && !kept) return;
        if (stored) stored(r, w);
        // The page's line is short; the whole story goes to the message panel.
        switch (w.delivery) {
        case records::Delivery::Stored:
            lastStored_ = "记录 " + name + "已保存。";
            break;
        case records::Delivery::Queued:
            lastStored_ = "记录 " + name + "暂存在本机，等待上传（见状态栏）。";
            break;
        case records::Delivery::Spooled:
            lastStored_ = "记录 " + name + "暂存为文件，等待存入记录库（见状态栏）。";
            break;
        case records::Delivery::NotStored:
            lastStored_ = "记录 " + name + "没有保存！（见状态栏）";
            break;
        }
        if (!w.message.empty()) tell(w.message);
        c.Label_lszt.setCaption(lastStored_);
        // While the program is ending, programEnds does the asking itself. While an operation is
        // busy, the offer waits for workEnded.
        if (!kept && !ending_) {
            // At once, or as soon as the operation that closed it has ended.
            if (busy && busy())
                offerPending_ = true;
            else
                offerExport();
        }
        historyAsked_ = false;
        if (shown()) query();
    });
}

void RecordsPage::offerExport() {
    offerPending_ = false;
    // Each record is offered only once. A successful export erases entry i, so --i followed by the
    // loop's ++i revisits the same index; for i = 0 this wraps and comes back to 0.
    for (size_t i = 0; i < unkept_.size(); ++i) {
        if (unkept_[i].told) continue;
        unkept_[i].told = true;
        const records::Record& r = unkept_[i].record;
        const std::string text =
            kMsgUnkeptHead + r.uuid + "（ID " + std::to_string(r.boardId) + "）" + kMsgUnkeptTail;
        if (!chooseRecordFile) {
            message(text + "\n" + unkept_[i].reason);
            continue;
        }
        Question q;
        q.text = text + kAskExportUnkept;
        q.lines = {unkept_[i].reason};
        q.yes = kAnswerExport;
        q.no = kAnswerNotNow;
        if (ctx_.msgbox.ask(q) && exportUnkept(i)) --i;
    }
}

bool RecordsPage::exportUnkept(size_t index) {
    // The record is copied because erase would otherwise destroy the entry still being used.
    const records::Record r = unkept_[index].record;
    const auto path = chooseRecordFile(r.uuid + ".json");
    // A cancelled file choice keeps the record in unkept_.
    if (!path) return false;
    const std::string error = keeper_ ? keeper_->writeRecordFile(r, *path) : std::string(kMsgNoStore);
    if (!error.empty()) {
        message("记录 " + r.uuid + " 没有导出：" + error);
        return false;
    }
    unkept_.erase(unkept_.begin() + static_cast<std::ptrdiff_t>(index));
    const std::string name = r.uuid.substr(0, 8) + "（ID " + std::to_string(r.boardId) + "）";
    lastStored_ = "记录 " + name + "已导出到文件。";
    c.Label_lszt.setCaption(lastStored_);
    tell("记录 " + r.uuid + " 已导出到 " + *path + "；放入暂存文件夹即可收入记录库。");
    return true;
}

void RecordsPage::query() {
    // The flag is set even when the entries are invalid, so switching tabs does not repeat a query
    // that would fail.
    historyAsked_ = true;
    if (!keeper_) {
        c.Label_lszt.setCaption(kMsgNoStore);
        return;
    }
    records::Filter f;
    const std::string id = trimmed(c.Text_lsid.text());
    if (!id.empty()) {
        // The ID must be a whole number that fits in int32. Anything else stops the query before
        // the store is asked.
        const auto whole = num::isNumber(id) ? num::toWhole(num::val(id), INT32_MIN, INT32_MAX) : std::nullopt;
        if (!whole) {
            c.Label_lszt.setCaption("ID无效：请填写板卡ID（整数），或留空查询全部。");
            return;
        }
        f.boardId = *whole;
    }
    if (const std::string serial = trimmed(c.Text_lsxh.text()); !serial.empty()) f.serial = serial;
    if (const std::string day = trimmed(c.Text_lsrq.text()); !day.empty()) {
        const auto since = parseDay(day);
        if (!since) {
            c.Label_lszt.setCaption("日期无效：请按 yyyy-mm-dd 填写（UTC）。");
            return;
        }
        f.since = since;
    }
    switch (c.ComboBox_lsjg.selectedIndex()) {
    case 1: f.verdict = records::Verdict::Pass; break;
    case 2: f.verdict = records::Verdict::Fail; break;
    case 3: f.verdict = records::Verdict::None; break;
    case 4: f.verdict = records::Verdict::Changed; break;
    case 5: f.verdict = records::Verdict::Conditional; break;
    default: break;
    }
    f.limit = kHistoryLimit;
    const bool oneBoard = f.boardId.has_value();
    c.Label_lszt.setCaption("正在读取记录…");
    std::weak_ptr<bool> alive = alive_;
    // Only a query for a single board asks for kDriftRecords, which the drift chart needs.
    keeper_->find(f, oneBoard ? kDriftRecords : 0, [this, alive, oneBoard](const records::Found& found) {
        if (alive.expired() || !*alive.lock()) return;
        history_ = found;
        historyOfOneBoard_ = oneBoard;
        size_t waiting = 0;
        for (const records::Summary& s : found.list) waiting += s.waiting;
        // lastStored_ comes first, so the outcome of the last store stays visible next to the
        // count.
        std::string text = lastStored_ + "共 " + std::to_string(found.list.size()) + " 条记录";
        if (waiting > 0) text += "（" + std::to_string(waiting) + " 条等待保存）";
        if (!found.altered.empty())
            text += "；" + std::to_string(found.altered.size()) + " 条记录已被改动，不计入图中（记录" +
                    found.altered.front().substr(0, 8) + (found.altered.size() > 1 ? "等" : "") + "）";
        if (!found.error.empty()) text += "；" + found.error.substr(0, found.error.find('\n'));
        c.Label_lszt.setCaption(text);
        changed();
    });
}

void RecordsPage::exportRecord(records::CertificateKind kind) {
    if (!keeper_) return message(kMsgNoStore);
    std::string uuid = trimmed(c.Text_jlbh.text());
    // With the box empty, the first record in the list is exported.
    if (uuid.empty() && !history_.list.empty()) uuid = history_.list.front().uuid;
    if (uuid.empty()) return message(kMsgNothingToExport);
    std::string path;
    if (chooseFile) {
        std::string name = uuid.substr(0, 8);
        for (const records::Summary& s : history_.list)
            if (s.uuid.compare(0, uuid.size(), uuid) == 0) {
                name = dayTimeText(s.startedMs).substr(0, 10) + "_ID" + std::to_string(s.boardId) + "_" + s.uuid.substr(0, 8);
                break;
            }
        const auto chosen = chooseFile(name + (kind == records::CertificateKind::Pdf ? ".pdf" : ".csv"), kind);
        if (!chosen) return;
        path = *chosen;
    }
    std::weak_ptr<bool> alive = alive_;
    // A certificate of many pages takes a while; the window goes on meanwhile.
    const std::string before = c.Label_lszt.caption();
    c.Label_lszt.setCaption(kExporting);
    keeper_->exportRecord(uuid, kind, path, [this, alive, before](const Result<std::string>& written) {
        if (alive.expired() || !*alive.lock()) return;
        if (!written) {
            // The earlier line is restored only if nothing has replaced the exporting notice in
            // the meantime.
            if (c.Label_lszt.caption() == kExporting) c.Label_lszt.setCaption(before);
            return message("证书没有导出：" + written.message());
        }
        // The page names the file; the panel gives the whole path.
        const size_t slash = written->find_last_of("/\\");
        c.Label_lszt.setCaption("证书已导出：" + (slash == std::string::npos ? *written : written->substr(slash + 1)));
        tell("证书已导出：" + *written);
    });
}

void RecordsPage::exportCertificate(const std::string& uuid, records::CertificateKind kind,
                                    std::function<void(const Result<std::string>&)> done) {
    // This is the same path without the page's texts or a file choice: the keeper gets an empty
    // path and the caller gets the result.
    if (!keeper_) return done(Failure{FailureKind::Storage, kMsgNoStore});
    keeper_->exportRecord(uuid, kind, "", std::move(done));
}

}  // namespace qm7rt::verify
