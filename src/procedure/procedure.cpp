/*
 * Runs a calibration as a queue of actions that a form timer steps through. Each tick runs the
 * front action and any chained ones after it: Again keeps the action for the next tick, Done pops
 * it, and Fail ends the run. The constructor builds the plan in this order: read the board,
 * identify the reference, an optional as-found check, DAC, normalization, linearization,
 * write-all, an optional as-left check, the record, then the safe state. Point steps become
 * set/limits/settle/take actions, and some are inserted only when their step begins. A stop or a
 * failure replaces what is left with the two safe-state actions, and finish then sets the outcome
 * and status and calls the listeners and end callbacks.
 */
#include "procedure/procedure.h"

#include <algorithm>
#include <cmath>
#include <deque>

#include "board/numbers.h"
#include "boardmap/board_map.h"
#include "records/grading.h"
#include "records/record.h"

namespace qm7rt::procedure {

namespace {

using params::Id;

// Bounds two waits: the certificate export's answer, and the reference's safe state. safeWait
// reuses the deadline that safeOn set, so both safe actions share one 60 s window.
constexpr int kSafeTimeoutMs = 60000;


// A value as the boxes take it: enough digits for any unit's band.
std::string boxText(double v) {
    // Text such as "2.500000" becomes "2.5" and "3.000000" becomes "3.0". The loop stops once the
    // character before the last is the point, so at least one decimal stays.
    std::string s = num::format(v, "0.000000");
    while (s.size() > 1 && s.back() == '0' && s[s.size() - 2] != '.') s.pop_back();
    return s;
}

// Rounds up to whole seconds: 1 ms gives "1", 60000 gives "60", 60001 gives "61".
std::string seconds(int ms) { return std::to_string((ms + 999) / 1000); }

}  // namespace

// A key missing from the station settings, or any lookup other than Found, keeps the option's
// default without a message. A value that is found but invalid also keeps the default and adds a
// message to problems when that list is given.
Options withSettings(Options o, const std::string& configDir, const shell::SettingsReader& read,
                     std::vector<std::string>* problems) {
    auto problem = [problems](const std::string& key, const std::string& value) {
        if (problems) problems->push_back("station.ini中的" + key + "=" + value + "无效，使用默认值。");
    };
    const shell::SettingLookup retry = shell::stationSetting(configDir, read, "procedure_retry_point");
    if (retry.outcome == shell::SettingLookup::Outcome::Found) {
        const std::string v = reference::trimmed(retry.value);
        // Compared exactly after trimming, so "ON" or "yes" counts as invalid.
        if (v == "on" || v == "true" || v == "1") o.retryPoint = true;
        else if (v == "off" || v == "false" || v == "0") o.retryPoint = false;
        else problem("procedure_retry_point", retry.value);
    }
    const shell::SettingLookup settle = shell::stationSetting(configDir, read, "procedure_settle_timeout_s");
    if (settle.outcome == shell::SettingLookup::Outcome::Found) {
        const std::string v = reference::trimmed(settle.value);
        // Accepts one to five digits only, so stoi cannot overflow, and "+30", "30.5" and "-1" are
        // rejected. "0" fails the >= 1 test, and "30" gives 30000 ms.
        const bool whole = !v.empty() && v.size() <= 5 && std::all_of(v.begin(), v.end(), [](char c) { return c >= '0' && c <= '9'; });
        if (whole && std::stoi(v) >= 1) o.settleTimeoutMs = std::stoi(v) * 1000;
        else problem("procedure_settle_timeout_s", settle.value);
    }
    return o;
}

// These titles name the view's step list and also prefix failure messages.
const char* stepTitle(StepKind k) {
    switch (k) {
    case StepKind::ReadBoard: return "读取板卡";
    case StepKind::Identify: return "连接标准器";
    case StepKind::AsFound: return "校前校验";
    case StepKind::Dac: return "DAC校准";
    case StepKind::Normalize: return "归一化采集";
    case StepKind::Linearize: return "线性化采集";
    case StepKind::WriteAll: return "全部写入保存";
    case StepKind::AsLeft: return "校后校验";
    case StepKind::Close: return "记录与证书";
    case StepKind::Safe: return "标准器安全状态";
    }
    return "";
}

const char* outcomeText(Outcome o) {
    switch (o) {
    case Outcome::Running: return "进行中";
    case Outcome::Passed: return "合格";
    case Outcome::Failed: return "不合格";
    case Outcome::Stopped: return "已停止";
    // Uses the records' own verdict text, so the run and its record read the same for this case.
    case Outcome::Conditional: return records::verdictText(records::Verdict::Conditional);
    }
    return "";
}

// Holds all state of one run. deadline is shared by whichever action is waiting now; setPoint,
// inLimits, closeRecord and safeOn each set it for the actions that follow.
struct Procedure::Impl {
    // Done pops the action, Again keeps it at the front until the next tick, and Fail hands
    // failure to endWith unless the run is already ending.
    enum class Act { Done, Again, Fail };
    struct Action {
        StepKind step;
        std::function<Act()> run;
        // Runs in the same tick as the action before it (the next stage of
        // one point: no reason to wait a tick for it).
        bool chained = false;
    };
    // How one point is set, judged settled on the board, and taken.
    struct PointPlan {
        StepKind step;
        std::string name;                        // "线性化 第3点"
        // Read when the point starts, so the value comes from the board or the page at that
        // moment, not when the plan was built.
        std::function<std::optional<double>()> target = {};  // the set-point; none: the step fails
        // Checked only by settle, so it matters only under the full gate.
        std::function<bool()> boardSettled = {};
        std::function<bool(double measured)> take = {};  // false: the step fails
        // When set, an awaitTaken action is queued and the point stays on the view until it
        // returns true.
        std::function<bool()> taken = {};        // the take is complete (a verification point)
    };

    Impl(Procedure& p, Station& s, reference::Port& port, reference::Settings settings, form::Timer& timer, Options o)
        : self(p), st(s), port(port), settings(std::move(settings)), timer(timer), o(std::move(o)) {}

    Procedure& self;
    Station& st;
    reference::Port& port;
    reference::Settings settings;
    form::Timer& timer;
    Options o;
    // Empty until identify succeeds. safeOn, safeWait and finish test it, so a run that fails
    // earlier has no reference to make safe.
    std::optional<reference::Reference> ref;

    std::deque<Action> todo;
    // total counts every action ever planned, including inserted ones; done counts the actions
    // popped. Both drive the progress percent.
    size_t total = 0;
    size_t done = 0;
    bool started = false;
    bool stopAsked = false;
    // Once set, failures no longer restart the ending, pause is ignored and the status text is not
    // overwritten.
    bool ending = false;  // only the safe state and the end are left
    std::string failure;  // why it stopped; "" when it did not fail
    // Replaced as steps change the board, and appended to the failure text by finish, so a failed
    // run says what the board now holds.
    std::string boardHolds = "板卡未改动。";
    std::string certificate;  // what became of the certificate
    uint64_t deadline = 0;
    // One settle retry per point: set by settle, cleared by a successful take.
    bool retried = false;
    // Lets safeOn set its deadline only on its first call, not on every repeat.
    bool safeAsked = false;
    records::Verdict verdict = records::Verdict::None;

    View& view() { return self.view_; }
    uint64_t now() { return st.ctx.clock.nowMs(); }
    void changed() {
        for (auto& f : self.listeners_) f();
    }

    // ---- the steps ----------------------------------------------------------------------

    void plan();
    void push(StepKind k, std::function<Act()> f) { todo.push_back({k, std::move(f)}); }
    // Actions that come next, before everything queued.
    void insertNext(std::vector<Action> actions) {
        // The front action is the one running now; it is popped only after it returns Done.
        // Inserting at begin()+1 makes the new actions run next. The queue must not be empty,
        // which holds because this is called only from a running action.
        todo.insert(todo.begin() + 1, actions.begin(), actions.end());
        total += actions.size();
    }
    // Only setPoint starts a new tick; the checks after it are chained, so a point that is ready
    // passes several stages in one tick.
    std::vector<Action> pointActions(const PointPlan& pp);
    Act click(form::Button& b, const std::string& what);
    // Stores the text that tick later passes to endWith and that finish shows.
    Act fail(const std::string& text) {
        failure = text;
        return Act::Fail;
    }
    Act readBoard();
    Act identify();
    Act calibrationMode(bool on);
    void verification(StepKind k);
    void dac();
    void normalization();
    void linearization();
    Act writeAll();
    Act closeRecord();
    Act exported(const std::shared_ptr<std::optional<Result<std::string>>>& answer);
    Act safeOn();
    Act safeWait();

    // ---- the reference at a point ------------------------------------------------------

    Act setPoint(const PointPlan& pp);
    Act inLimits(const PointPlan& pp);
    Act settle(const PointPlan& pp);
    Act take(const PointPlan& pp);
    Act takeOn(const PointPlan& pp, const reference::Reading& r);
    Act awaitTaken(const PointPlan& pp);
    std::optional<reference::Reading> poll(const PointPlan& pp);
    Act pointFailed(const PointPlan& pp, const std::string& what);
    // The reference's band around a reading, in the calibration unit.
    double bandAt(const reference::Reading& r) const;

    // ---- running ------------------------------------------------------------------------

    void tick();
    void mark(StepKind k, StepState s);
    void endWith(const std::string& why);
    void finish();
};

// ---- the plan ---------------------------------------------------------------------------

void Procedure::Impl::plan() {
    push(StepKind::ReadBoard, [this] { return readBoard(); });
    push(StepKind::Identify, [this] { return identify(); });
    if (o.asFound) verification(StepKind::AsFound);
    dac();
    normalization();
    linearization();
    push(StepKind::WriteAll, [this] { return writeAll(); });
    if (o.asLeft) verification(StepKind::AsLeft);
    push(StepKind::Close, [this] { return closeRecord(); });
    push(StepKind::Safe, [this] { return safeOn(); });
    push(StepKind::Safe, [this] { return safeWait(); });
    total = todo.size();
    std::vector<StepKind> kinds;
    for (const Action& a : todo)
        if (std::find(kinds.begin(), kinds.end(), a.step) == kinds.end()) kinds.push_back(a.step);
    for (StepKind k : kinds) view().steps.push_back({k, stepTitle(k)});
}

Procedure::Impl::Act Procedure::Impl::click(form::Button& b, const std::string& what) {
    bool clicked = false;
    // The click runs as a user event. A button that refuses, for example because it is disabled,
    // fails the step and names its caption.
    st.userEvent([&] { clicked = b.click(); });
    return clicked ? Act::Done : fail(what + "：按钮“" + b.caption() + "”不可用。");
}

Procedure::Impl::Act Procedure::Impl::readBoard() {
    if (click(st.form.Command_read_all, "读取板卡") == Act::Fail) return Act::Fail;
    // After the read-all click, a calibration record must be open, or nothing counts as started.
    if (!st.records.collector.open()) return fail("读取板卡失败，没有开始校准。");
    // A standard the verification would refuse stops the run before the board is touched.
    if (o.asFound || o.asLeft)
        if (const auto standards = st.records.standardsForNextRun(); !standards) return fail(standards.message());
    if (!o.serial.empty()) st.userEvent([this] { st.records.c.Text_xlh.setText(o.serial); });
    return Act::Done;
}

Procedure::Impl::Act Procedure::Impl::identify() {
    // The board's calibration unit must be the same quantity as the reference's unit, though not
    // the same unit; the reference converts between them.
    const std::string unitText = st.values.text(Id::CalibrationUnit);
    const auto unit = reference::unitFromName(unitText);
    if (!unit || reference::quantityOf(*unit) != reference::quantityOf(settings.unit))
        return fail("板卡的校准单位“" + unitText + "”不是标准器能提供的量，无法校准。");
    view().unit = unitText;
    ref.emplace(*settings.table, port, st.ctx.clock, settings.unit, *unit);
    const auto id = ref->identify();
    if (!id) return fail(id.failure().message);
    view().identity = id->raw;
    // Rejects an instrument whose identity or serial does not match the settings, before anything
    // is applied to the board.
    if (const auto wrong = reference::checkIdentity(*id, settings.identity, settings.serial)) return fail(wrong->message);
    const auto ready = ref->prepare(settings.band, settings.dwellMs);
    if (!ready) return fail(ready.failure().message);
    const auto on = ref->outputOn();
    if (!on) return fail(on.failure().message);
    return Act::Done;
}

Procedure::Impl::Act Procedure::Impl::calibrationMode(bool on) {
    // A running Timer_adc is taken as being in calibration mode. If the state is already right
    // there is no click, and after a click the timer is checked again.
    if (st.form.Timer_adc.running() == on) return Act::Done;
    if (click(st.form.Command_jz_en, on ? "进入校准模式" : "退出校准模式") == Act::Fail) return Act::Fail;
    return st.form.Timer_adc.running() == on ? Act::Done : fail(on ? "校准模式没有打开。" : "校准模式没有关闭。");
}

// ---- a point ----------------------------------------------------------------------------

std::vector<Procedure::Impl::Action> Procedure::Impl::pointActions(const PointPlan& pp) {
    std::vector<Action> a;
    a.push_back({pp.step, [this, pp] { return setPoint(pp); }});
    a.push_back({pp.step, [this, pp] { return inLimits(pp); }, true});
    // Only the full gate waits for settling and takes on a separate reading; other gates take, or
    // go on, in inLimits.
    if (o.gate == Gate::Full) a.push_back({pp.step, [this, pp] { return settle(pp); }, true});
    if (o.gate == Gate::Full) a.push_back({pp.step, [this, pp] { return take(pp); }, true});
    if (pp.taken) a.push_back({pp.step, [this, pp] { return awaitTaken(pp); }, true});
    return a;
}

Procedure::Impl::Act Procedure::Impl::setPoint(const PointPlan& pp) {
    // Clears the last reading from the view so a stale value is never shown against the new
    // set-point, then gives the reference pointTimeoutMs to reach the limits.
    const auto target = pp.target();
    if (!target) return fail(pp.name + "：设定值无效。");
    view().point = pp.name;
    view().setPoint = *target;
    view().measured.reset();
    view().inLimits = false;
    const auto set = ref->setPoint(*target);
    if (!set) return pointFailed(pp, set.failure().message);
    deadline = now() + static_cast<uint64_t>(settings.pointTimeoutMs);
    return Act::Done;
}

std::optional<reference::Reading> Procedure::Impl::poll(const PointPlan& pp) {
    // On a read error, pointFailed records the failure text and nullopt is returned; callers then
    // return Fail without adding their own message.
    const auto r = ref->read();
    if (!r) {
        pointFailed(pp, r.failure().message);
        return std::nullopt;
    }
    view().measured = r->value;
    view().inLimits = r->inLimits;
    // Rounds up, so 1500 ms left shows 2 s and a passed deadline shows 0.
    view().secondsLeft = static_cast<int>(deadline > now() ? (deadline - now() + 999) / 1000 : 0);
    return *r;
}

Procedure::Impl::Act Procedure::Impl::inLimits(const PointPlan& pp) {
    const auto r = poll(pp);
    if (!r) return Act::Fail;
    bool reached = r->inLimits;
    // FirstInBand ignores the reference's own limits flag. With set-point 100 and a band of 0.05
    // in the calibration unit, a reading of 100.03 counts as reached and is taken at once.
    if (o.gate == Gate::FirstInBand) reached = r->value && std::abs(*r->value - *view().setPoint) <= bandAt(*r);
    // Without the gate the point goes at once, on this very reading.
    if (reached && r->value && o.gate == Gate::FirstInBand) return takeOn(pp, *r);
    if (reached && r->value) {
        // Once the point is reached, the deadline restarts at the settle timeout for the stages
        // that follow.
        deadline = now() + static_cast<uint64_t>(o.settleTimeoutMs);
        return Act::Done;
    }
    if (now() >= deadline)
        return pointFailed(pp, "标准器在" + seconds(settings.pointTimeoutMs) + "秒内没有进入限内");
    return Act::Again;
}

double Procedure::Impl::bandAt(const reference::Reading& r) const {
    // Converts the reference value and the value plus the band from the reference unit to the
    // calibration unit, and returns the width between them. With no band, or when either
    // conversion fails, the band is 0, so only an exact reading counts.
    if (!settings.band) return 0;
    const auto a = reference::convert(r.referenceValue, settings.unit, ref->calibrationUnit());
    const auto b = reference::convert(r.referenceValue + *settings.band, settings.unit, ref->calibrationUnit());
    return a && b ? std::abs(*b - *a) : 0;
}

Procedure::Impl::Act Procedure::Impl::settle(const PointPlan& pp) {
    const auto r = poll(pp);
    if (!r) return Act::Fail;
    // Needs the reference in limits and the board's own reading settled on the same tick.
    if (r->inLimits && pp.boardSettled()) return Act::Done;
    if (now() < deadline) return Act::Again;
    // After a settle timeout, one retry re-queues the whole point right after this action, so it
    // starts again from setPoint. A second timeout before a successful take fails the point.
    if (o.retryPoint && !retried) {
        retried = true;
        insertNext(pointActions(pp));
        return Act::Done;
    }
    return pointFailed(pp, "板卡读数在" + seconds(o.settleTimeoutMs) + "秒内没有稳定");
}

Procedure::Impl::Act Procedure::Impl::take(const PointPlan& pp) {
    const auto r = poll(pp);
    if (!r) return Act::Fail;
    // The reference must still be in limits at the moment of the take, not only while settling.
    if (!r->inLimits) return pointFailed(pp, "标准器在采集前离开了限内");
    return takeOn(pp, *r);
}

Procedure::Impl::Act Procedure::Impl::takeOn(const PointPlan& pp, const reference::Reading& r) {
    // A reading without a value cannot be taken, because the take needs the applied value.
    if (!r.value || !pp.take(*r.value)) return pointFailed(pp, "采集没有完成");
    retried = false;
    if (!pp.taken) {
        view().point.clear();
        view().secondsLeft.reset();
    }
    return Act::Done;
}

// Completes a verification point: the page records the point on its own. This waits until its run
// grows by a point, or until the deadline last set for this point passes.
Procedure::Impl::Act Procedure::Impl::awaitTaken(const PointPlan& pp) {
    if (pp.taken()) {
        view().point.clear();
        view().secondsLeft.reset();
        return Act::Done;
    }
    const auto r = poll(pp);
    if (!r) return Act::Fail;
    // The value applied follows what the reference measures until the page takes the point.
    if (r->value) st.userEvent([&] { st.records.c.Text_sj.setText(boxText(*r->value)); });
    if (now() >= deadline) return pointFailed(pp, "读数在" + seconds(o.settleTimeoutMs) + "秒内没有稳定");
    return Act::Again;
}

Procedure::Impl::Act Procedure::Impl::pointFailed(const PointPlan& pp, const std::string& what) {
    // Builds a message such as the point name, the set-point and unit in brackets, then the
    // reason.
    std::string text = pp.name;
    if (view().setPoint) text += "（" + boxText(*view().setPoint) + " " + view().unit + "）";
    return fail(text + "：" + what);
}

// ---- the steps ----------------------------------------------------------------------------

void Procedure::Impl::verification(StepKind k) {
    // Leaves calibration mode, starts the records page's verification, and then inserts one point
    // per planned entry plus a final check, all right after this action. Their number is known
    // only once the page has a live plan.
    push(k, [this, k] {
        if (calibrationMode(false) == Act::Fail) return Act::Fail;
        verify::RecordsPage& page = st.records;
        if (click(page.c.Command_jy, stepTitle(k)) == Act::Fail) return Act::Fail;
        if (!page.live()) return fail(std::string(stepTitle(k)) + "没有开始。");
        std::vector<Action> points;
        const size_t count = page.live()->plan.size();
        for (size_t i = 0; i < count; ++i) {
            PointPlan pp{k, std::string(stepTitle(k)) + " 第" + std::to_string(i + 1) + "点"};
            // The page writes the next set-point into its value box, so each point reads its
            // target from there.
            pp.target = [&page]() -> std::optional<double> {
                const std::string t = page.c.Text_sj.text();
                if (!num::isNumber(t)) return std::nullopt;
                return num::val(t);
            };
            pp.boardSettled = [] { return true; };  // the page takes it once settled itself
            // Shared by the take and taken of one point, which are copied into several actions:
            // take saves the count of recorded points, and taken waits for it to grow.
            auto before = std::make_shared<size_t>(0);
            pp.take = [this, &page, before](double measured) {
                if (!page.live()) return false;
                *before = page.live()->run.points.size();
                st.userEvent([&] { page.c.Text_sj.setText(boxText(measured)); });
                bool clicked = false;
                form::Button& b = o.gate == Gate::Full ? page.c.Command_jl : page.c.Command_qz;
                st.userEvent([&] { clicked = b.click(); });
                return clicked;
            };
            // A verification that is no longer live also ends the wait, so the run goes on to the
            // final check.
            pp.taken = [&page, before] { return !page.live() || page.live()->run.points.size() > *before; };
            const auto a = pointActions(pp);
            points.insert(points.end(), a.begin(), a.end());
        }
        // The final check fails the step if the open record does not carry the as-found or as-left
        // result this verification was for.
        points.push_back({k, [this, &page, k] {
                              const records::Record* r = page.collector.open();
                              const bool put = r && (k == StepKind::AsLeft ? r->asLeft : r->asFound);
                              return put ? Act::Done : fail(std::string(stepTitle(k)) + "没有记入记录。");
                          }});
        insertNext(points);
        return Act::Done;
    });
}

void Procedure::Impl::dac() {
    push(StepKind::Dac, [this] {
        const std::string low = st.values.text(Id::Bsl), high = st.values.text(Id::Bsh);
        // Runs when the option asks for it or when the Bsl and Bsh texts are equal. Success needs
        // the record to gain a DAC fit that is marked saved.
        if (!o.dac && low != high) return Act::Done;  // the board holds its codes
        const records::Record* r = st.records.collector.open();
        const size_t before = r ? r->dacFits.size() : 0;
        if (click(st.form.Command_dac_jz, "DAC校准") == Act::Fail) return Act::Fail;
        r = st.records.collector.open();
        if (!r || r->dacFits.size() <= before || !r->dacFits.back().saved) return fail("DAC校准没有完成。");
        boardHolds = "板卡已保存新的DAC校准值，其余参数未改动。";
        // The board leaves its DAC mode only when read again.
        if (click(st.form.Command_read_all, "读取板卡") == Act::Fail) return Act::Fail;
        return st.records.collector.inDacMode() ? fail("板卡没有退出DAC输出模式。") : Act::Done;
    });
}

void Procedure::Impl::normalization() {
    // Left unset, normalization runs only for an ohm or Celsius reference. The zero and full
    // points come from the board's calibration zero and full texts.
    const bool wanted = o.normalize.value_or(settings.unit == reference::Unit::Ohm || settings.unit == reference::Unit::Celsius);
    if (!wanted) return;
    push(StepKind::Normalize, [this] { return calibrationMode(true); });
    for (bool high : {false, true}) {
        PointPlan pp{StepKind::Normalize, high ? "归一化 满度" : "归一化 零位"};
        pp.target = [this, high]() -> std::optional<double> {
            const std::string t = st.values.text(high ? Id::CalibrationFull : Id::CalibrationZero);
            if (!num::isNumber(t)) return std::nullopt;
            return num::val(t);
        };
        pp.boardSettled = [this] { return st.live.stability().adcSettled; };
        pp.take = [this, high](double) {
            const records::Record* r = st.records.collector.open();
            const size_t before = r ? r->collects.size() : 0;
            if (click(high ? st.form.Command_gyh_cjh : st.form.Command_gyh_cjl, "归一化采集") == Act::Fail) return false;
            r = st.records.collector.open();
            // A collect counts only when the open record has gained an entry; the click alone is
            // not enough.
            if (!r || r->collects.size() <= before) return false;
            boardHolds = "板卡工作区已写入新的归一化采集值（尚未保存）。";
            return true;
        };
        // Queued at plan time, so these points count in the total from the start.
        for (const Action& a : pointActions(pp)) todo.push_back(a);
    }
}

void Procedure::Impl::linearization() {
    push(StepKind::Linearize, [this] { return calibrationMode(true); });
    // Each candidate point gets a gate action. When its turn comes, it inserts the point's actions
    // only if that point's collect button is enabled, so a board with fewer points just moves on.
    for (int i = 0; i < boardmap::kPoints; ++i) {
        PointPlan pp{StepKind::Linearize, "线性化 第" + std::to_string(i + 1) + "点"};
        pp.target = [this, i]() -> std::optional<double> {
            const std::string t = st.values.text(boardmap::standard(i));
            if (!num::isNumber(t)) return std::nullopt;
            return num::val(t);
        };
        pp.boardSettled = [this] { return st.live.stability().normalizedSettled; };
        pp.take = [this, i](double measured) {
            // The standard value is what the reference applied, not what it was asked for.
            st.userEvent([&] { st.values.setText(boardmap::standard(i), boxText(measured)); });
            const records::Record* r = st.records.collector.open();
            const size_t before = r ? r->collects.size() : 0;
            if (click(st.form.Command_cj[static_cast<size_t>(i)], "线性化采集") == Act::Fail) return false;
            r = st.records.collector.open();
            if (!r || r->collects.size() <= before) return false;
            boardHolds = "板卡工作区已写入新的线性化采集值（尚未保存），标准值尚未写入。";
            return true;
        };
        // Points past the board's count are left out when the step comes.
        auto actions = pointActions(pp);
        todo.push_back({StepKind::Linearize, [this, i, actions]() mutable {
                            if (!st.form.Command_cj[static_cast<size_t>(i)].enabled()) return Act::Done;
                            insertNext(actions);
                            return Act::Done;
                        }});
    }
    push(StepKind::Linearize, [this] { return calibrationMode(false); });
}

Procedure::Impl::Act Procedure::Impl::writeAll() {
    // After the click, the collector must report no unsaved parameter; any left are listed in the
    // failure message, joined by "、".
    if (click(st.form.Command_write_all, "全部写入保存") == Act::Fail) return Act::Fail;
    const std::vector<std::string> left = st.records.collector.unsaved();
    if (!left.empty()) {
        std::string names;
        for (const std::string& n : left) names += (names.empty() ? "" : "、") + n;
        return fail("全部写入保存没有完成，未保存的参数：" + names + "。");
    }
    boardHolds = "板卡已写入并保存全部参数。";
    return Act::Done;
}

Procedure::Impl::Act Procedure::Impl::closeRecord() {
    const records::Record* open = st.records.collector.open();
    if (!open) return fail("没有打开的校准记录。");
    // Copied before closing, because the verdict and the export use the record after the collector
    // has let it go.
    const records::Record kept = *open;
    st.userEvent([this] { st.records.collector.close(); });
    self.recordUuid_ = kept.uuid;
    verdict = records::recordVerdict(kept);
    auto answer = std::make_shared<std::optional<Result<std::string>>>();
    // The answer arrives through the callback into a shared optional; the inserted exported action
    // polls it for up to kSafeTimeoutMs.
    st.records.exportCertificate(kept.uuid, records::CertificateKind::Pdf,
                                 [answer](const Result<std::string>& written) { *answer = written; });
    deadline = now() + static_cast<uint64_t>(kSafeTimeoutMs);
    insertNext({{StepKind::Close, [this, answer] { return exported(answer); }}});
    return Act::Done;
}

Procedure::Impl::Act Procedure::Impl::exported(const std::shared_ptr<std::optional<Result<std::string>>>& answer) {
    // With no answer yet the step retries until the deadline. Either answer then completes the
    // step; a failed export is only reported, and the run does not fail.
    if (!*answer) return now() < deadline ? Act::Again : fail("证书没有导出：记录库没有回答。");
    // A record that is only queued has no certificate yet; the record itself is not lost.
    certificate = **answer ? "证书已导出：" + ***answer : "证书没有导出：" + (*answer)->message();
    return Act::Done;
}

Procedure::Impl::Act Procedure::Impl::safeOn() {
    if (!ref) return Act::Done;  // never reached: nothing to make safe
    if (!safeAsked) {
        safeAsked = true;
        deadline = now() + static_cast<uint64_t>(kSafeTimeoutMs);
    }
    // A reference that has just failed may answer again: asked until the time is up.
    const auto r = ref->makeSafe();
    // Always ends with Done, on success or at the deadline; safeWait then decides whether the
    // reference is safe.
    if (r || now() >= deadline) return Act::Done;
    return Act::Again;
}

Procedure::Impl::Act Procedure::Impl::safeWait() {
    if (!ref) {
        view().safe = true;
        return Act::Done;
    }
    const auto r = ref->isSafe();
    if (r && *r) {
        view().safe = true;
        return Act::Done;
    }
    // A false answer keeps waiting until safeOn's deadline. An error from isSafe ends the wait at
    // once and reports the reference as not safe.
    if (r && now() < deadline) return Act::Again;
    view().safe = false;
    return Act::Done;
}

// ---- running ------------------------------------------------------------------------------

void Procedure::Impl::mark(StepKind k, StepState s) {
    // plan keeps one view step per kind, so this sets the single entry for k.
    for (Step& step : view().steps)
        if (step.kind == k) step.state = s;
}

void Procedure::Impl::endWith(const std::string& why) {
    // What is left: the safe state, then the end.
    std::optional<StepKind> current = todo.empty() ? std::nullopt : std::optional<StepKind>(todo.front().step);
    for (Step& step : view().steps) {
        if (current && step.kind == *current && step.kind != StepKind::Safe) step.state = StepState::Failed;
        else if (step.state == StepState::ToDo && step.kind != StepKind::Safe) step.state = StepState::Skipped;
    }
    failure = why;
    todo.clear();
    ending = true;
    push(StepKind::Safe, [this] { return safeOn(); });
    push(StepKind::Safe, [this] { return safeWait(); });
    total = done + todo.size();
}

void Procedure::Impl::finish() {
    timer.stop();
    // A failure becomes Stopped only when stop was asked. Without one, a Fail or Changed verdict
    // still fails the run, Conditional stays Conditional, and anything else, None included, counts
    // as Passed.
    if (!failure.empty()) self.outcome_ = stopAsked ? Outcome::Stopped : Outcome::Failed;
    else if (verdict == records::Verdict::Fail || verdict == records::Verdict::Changed) self.outcome_ = Outcome::Failed;
    else self.outcome_ = verdict == records::Verdict::Conditional ? Outcome::Conditional : Outcome::Passed;
    std::string text;
    if (!failure.empty()) text = failure + "。" + boardHolds;
    else text = std::string("校准完成：") + outcomeText(self.outcome_) + "。" + (certificate.empty() ? "" : certificate + "。");
    view().status = text;
    view().point.clear();
    view().setPoint.reset();
    view().secondsLeft.reset();
    view().percent = 100;
    // Closes the reference before the listeners and end callbacks run, so they see a finished run
    // with the port released.
    if (ref) ref->close();
    changed();
    for (auto& f : self.ends_) f();
}

void Procedure::Impl::tick() {
    if (!started || self.outcome_ != Outcome::Running) return;
    // A stop takes effect here, on the next tick, and only once, because endWith sets ending.
    if (stopAsked && !ending) endWith("已按“停止”停止");
    if (todo.empty()) return finish();
    // Pause holds the run only before it ends; the safe state always goes on.
    if (view().paused && !ending) return;
    // Runs the front action, then keeps going while the next one is chained, all within one tick.
    for (bool first = true; !todo.empty() && (first || todo.front().chained); first = false) {
        const StepKind k = todo.front().step;
        mark(k, StepState::Running);
        if (!ending) view().status = stepTitle(k);
        const Act a = todo.front().run();
        if (a == Act::Fail && !ending) {
            endWith(failure);
            break;
        }
        if (a == Act::Again) break;
        todo.pop_front();
        ++done;
        // A step with several actions stays Running until the next action belongs to another step.
        if (todo.empty() || todo.front().step != k) mark(k, a == Act::Fail ? StepState::Failed : StepState::Done);
    }
    // Points planned as their step begins add to the total: the bar never goes back for them.
    if (total) view().percent = std::max(view().percent, static_cast<int>(100 * done / total));
    if (todo.empty()) return finish();
    changed();
}

// ---- the procedure ------------------------------------------------------------------------

Procedure::Procedure(Station& station, reference::Port& port, reference::Settings settings, form::Timer& timer,
                     Options options)
    : impl_(std::make_unique<Impl>(*this, station, port, std::move(settings), timer, std::move(options))) {
    // The plan is built here, so the view lists its steps before start.
    impl_->plan();
    if (!timer.now) timer.now = [&station] { return station.ctx.clock.nowMs(); };
    timer.onTick([this] { impl_->tick(); });
    timer.setInterval(impl_->o.pollMs);
}

Procedure::~Procedure() {
    impl_->timer.stop();
    // Clearing the tick handler stops the timer from calling into the procedure once it is gone.
    impl_->timer.onTick({});
}

void Procedure::start() {
    // A second start does nothing; the plan runs only once.
    if (impl_->started) return;
    impl_->started = true;
    view_.status = "开始";
    impl_->timer.start();
    for (auto& f : listeners_) f();
}

void Procedure::stop() {
    if (!running()) return;
    // Only sets the flag; the next tick ends the run through the safe state. Unpausing here clears
    // the view's paused flag too.
    impl_->stopAsked = true;
    view_.paused = false;
}

void Procedure::pause() {
    // Only a running procedure can pause, but the listeners are told in either case.
    if (running()) view_.paused = true;
    for (auto& f : listeners_) f();
}

void Procedure::resume() {
    view_.paused = false;
    for (auto& f : listeners_) f();
}

bool Procedure::running() const { return impl_->started && outcome_ == Outcome::Running; }

}  // namespace qm7rt::procedure
