#include "station/station.h"

#include <algorithm>
#include <cctype>
#include <limits>

#include "calib/calib.h"
#include "connection/connection.h"
#include "parammap/param_map.h"
#include "params/params.h"
#include "shell/shell.h"
#include "toolmeter/toolmeter.h"

namespace qm7rt {

namespace {

// Short enough for the window to paint and answer input while a wait goes on.
constexpr int kWaitSliceMs = 5;

// Restores a value when a scope ends.
template <class T>
struct Restore {
    T& ref;
    T saved;
    ~Restore() { ref = saved; }
};

// A yes-or-no key of station.ini (confirm_write_all, verify_after_write): a
// production line turns them off. Anything but a plain yes or no keeps the
// default, and says so.
bool onOffSetting(const std::string& configDir, const shell::SettingsReader& read, const std::string& key, Context& ctx) {
    const shell::SettingLookup found = shell::stationSetting(configDir, read, key);
    if (found.outcome != shell::SettingLookup::Outcome::Found) return true;
    std::string v;
    for (char c : found.value)
        if (c != ' ' && c != '\t') v += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (v == "false" || v == "0" || v == "no" || v == "off") return false;
    if (v != "true" && v != "1" && v != "yes" && v != "on")
        ctx.status("设置文件station.ini中的" + key + "无效，按默认（打开）。");
    return true;
}

// The form with the controls a front end adds, before anything binds to it.
form::Form& withControls(form::Form& form, const StationOptions& options) {
    if (options.addControls) options.addControls(form);
    return form;
}

}  // namespace

void Station::WaitClock::sleepMs(int ms) {
    if (ms <= 0) return;
    if (!station_.pump_) {
        station_.waiting();
        inner_.sleepMs(ms);
        return;
    }
    const uint64_t end = inner_.nowMs() + static_cast<uint64_t>(ms);
    for (;;) {
        station_.waiting();
        const uint64_t now = inner_.nowMs();
        if (now >= end) return;
        inner_.sleepMs(static_cast<int>(std::min<uint64_t>(end - now, kWaitSliceMs)));
    }
}

Station::Station(SerialPort& port, Clock& clock, MessageBox& msgbox, StationOptions options)
    : clock_(clock, *this),
      trace(clock_),
      tracedPort_(port, trace),
      values(withControls(form, options), options.map, options.bindings),
      link(tracedPort_, clock_),
      ctx{form, values, link, board, clock_, msgbox, {}, options.programDir, options.configDir},
      live(form, values, clock_),
      records(ctx),
      options_(std::move(options)) {
    trace.watch(link);
    trace.onFileFailure([this](const std::string& path, const std::string& why) {
        form.status(kStatusTraceFileStopped + path + "（" + why + "）" + kStatusTraceFileStoppedTail);
    });
    ctx.candidatePorts = [this] { return candidatePorts(); };
    link.setStatusSink([this](const std::string& s) { form.status(s); });
    for (form::Timer* t : form.timers()) t->now = [this] { return clock_.nowMs(); };
    form.Command_end.onClick([this] { end(); });
    // The page switch is the window's own rule, hung first.
    form.SSTab1.onChange([this] { form.pageSwitch(form.SSTab1.current()); });
    wireToolMeter(ctx);
    wireConnection(ctx);
    wireParams(ctx);
    wireCalibration(ctx);
    wireShell(ctx, options_.readSetting);
    records.wire();
    records.busy = [this] { return depth_ > 0; };
    addWorkHooks({{}, [this](Work) { records.workEnded(); }});
    std::string bandProblem;
    live.bandPercent = stabilityBand(options_.configDir, options_.readSetting, &bandProblem);
    if (!bandProblem.empty()) ctx.status(bandProblem);
    addViewPages(form);
    sets.files = options_.setFiles;
    sets.confirmWriteAll = onOffSetting(options_.configDir, options_.readSetting, "confirm_write_all", ctx);
    sets.verifyAfterWrite = onOffSetting(options_.configDir, options_.readSetting, "verify_after_write", ctx);
    sets::wireSets(ctx, sets);
}

std::vector<std::string> Station::candidatePorts() const {
    const std::vector<std::string> system = options_.systemPorts ? options_.systemPorts() : std::vector<std::string>{};
    return options_.portRules->candidates(system, options_.extraPorts);
}

void Station::waiting() {
    if (depth_ > 0 && !waited_) {
        waited_ = true;
        for (const WorkHooks& h : hooks_)
            if (h.waits) h.waits(work_);
    }
    if (!pump_ || pumping_) return;
    pumping_ = true;
    Restore<bool> leave{pumping_, false};
    pump_->pump(work_);
}

void Station::run(Work kind, const std::function<void()>& f) {
    if (depth_ > 0) {
        // Nested work belongs to the piece of work around it.
        ++depth_;
        Restore<int> leave{depth_, depth_ - 1};
        f();
        return;
    }
    {
        Restore<Work> workLeave{work_, Work::None};
        Restore<bool> waitedLeave{waited_, waited_};
        // Work started from inside a pump (input handled while nothing ran)
        // pumps again while it waits.
        Restore<bool> pumpingLeave{pumping_, pumping_};
        work_ = kind;
        waited_ = false;
        pumping_ = false;
        ++depth_;
        Restore<int> depthLeave{depth_, 0};
        f();
        // Input that came while it ran counts as input during it, also what
        // is still on its way when it ends.
        if (waited_) waiting();
    }
    for (const WorkHooks& h : hooks_)
        if (h.ended) h.ended(kind);
}

void Station::userEvent(const std::function<void()>& f) { run(Work::Operation, f); }

void Station::end() {
    // Asked to end again while asking: the first question answers it.
    if (closing_) return;
    if (!ending_) {
        // The open calibration record closes with the program; a record that
        // could be kept nowhere is asked about first, which may keep the
        // program going. No tick runs under the question.
        Restore<bool> leave{closing_, false};
        closing_ = true;
        if (!records.programEnds()) return;
    }
    ending_ = true;
    if (quit) quit();
}

void Station::runDueTimers() {
    if (depth_ > 0 || scheduling_ || ending_ || closing_) return;
    scheduling_ = true;
    Restore<bool> leave{scheduling_, false};
    // Only what is due at the call: a tick that outlasts its interval (a silent
    // tool) must not keep the caller here for ever.
    const uint64_t dueBy = clock_.nowMs();
    auto nextDue = [this, dueBy] {
        form::Timer* next = nullptr;
        for (form::Timer* t : form.timers())
            if (t->running() && t->dueMs <= dueBy && (!next || t->dueMs < next->dueMs)) next = t;
        return next;
    };
    for (;;) {
        if (!nextDue()) return;
        // A tick runs only when no input waits: what came goes first, and may
        // stop the timer or end the program.
        if (pump_ && !pumping_) {
            pumping_ = true;
            Restore<bool> pumped{pumping_, false};
            pump_->pump(Work::None);
        }
        form::Timer* next = nextDue();
        if (!next || ending_) return;
        const uint64_t now = clock_.nowMs();
        // Ticks missed while the thread was busy coalesce into one, as window timers do.
        uint64_t due = next->dueMs + static_cast<uint64_t>(next->interval());
        next->dueMs = std::max(due, now);
        if (next->dueMs == now) next->dueMs = now + 1;
        run(Work::Tick, [this, next, now] {
            next->tick();
            live.ticked(*next, now);
        });
        if (ending_) return;
    }
}

void Station::waitMs(int ms) {
    const uint64_t end = clock_.nowMs() + static_cast<uint64_t>(std::max(ms, 0));
    for (;;) {
        runDueTimers();
        const uint64_t now = clock_.nowMs();
        if (now >= end || ending_) return;
        uint64_t wake = end;
        for (form::Timer* t : form.timers())
            if (t->running()) wake = std::min(wake, std::max(t->dueMs, now));
        clock_.sleepMs(static_cast<int>(std::max<uint64_t>(wake - now, 1)));
    }
}

void Station::startUp() {
    userEvent([this] {
        // Nothing may move or resize a control before its reference is recorded.
        recordReferenceLayout(form);
        form.fillSkinList();
        restoreSkin(ctx);
        // The key tables are constants shared with the tool's firmware.
        values.fillLists();
        board.clear();
        form.SSTab1.setCurrent(1);
        // Ports named on the command line are there to connect to at once.
        for (const std::string& given : options_.extraPorts) {
            const std::string p = options_.portRules->portName(given);
            const auto& items = form.Com.items();
            if (std::find(items.begin(), items.end(), p) == items.end()) form.Com.addItem(p);
        }
    });
}

}  // namespace qm7rt
