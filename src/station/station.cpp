#include "station/station.h"

#include <algorithm>
#include <limits>

#include "station/wiring.h"

namespace qm7rt {

Station::Station(SerialPort& port, Clock& clock, MessageBox& msgbox, StationOptions options)
    : link(port, clock),
      ctx{form, link, board, clock, msgbox, {}, options.programDir, options.configDir},
      options_(std::move(options)) {
    ctx.candidatePorts = [this] { return candidatePorts(); };
    link.setStatusSink([this](const std::string& s) { form.status(s); });
    for (form::Timer* t : form.timers()) t->now = [&clock] { return clock.nowMs(); };
    form.Command_end.onClick([this] { if (quit) quit(); });
    wireWindow(ctx);
    wireToolMeter(ctx);
    wireConnection(ctx);
    wireParams(ctx);
    wireCalibration(ctx);
    wireShell(ctx);
}

std::vector<std::string> Station::candidatePorts() const {
    std::vector<std::string> ports;
    if (options_.systemPorts) ports = options_.systemPorts();
    for (const auto& p : options_.extraPorts)
        if (std::find(ports.begin(), ports.end(), p) == ports.end()) ports.push_back(p);
    return ports;
}

void Station::userEvent(const std::function<void()>& f) {
    ++depth_;
    struct Leave { int& d; ~Leave() { --d; } } leave{depth_};
    f();
}

void Station::runDueTimers() {
    if (depth_ > 0) return;
    // Only what is due at the call: a tick that outlasts its interval (a silent
    // tool) must not keep the caller here for ever.
    const uint64_t dueBy = ctx.clock.nowMs();
    for (;;) {
        const uint64_t now = ctx.clock.nowMs();
        form::Timer* next = nullptr;
        for (form::Timer* t : form.timers())
            if (t->running() && t->dueMs <= dueBy && (!next || t->dueMs < next->dueMs)) next = t;
        if (!next) return;
        // Ticks missed while the thread was busy coalesce into one, as window timers do.
        uint64_t due = next->dueMs + static_cast<uint64_t>(next->interval());
        next->dueMs = std::max(due, now);
        if (next->dueMs == now) next->dueMs = now + 1;
        userEvent([next] { next->tick(); });
    }
}

void Station::waitMs(int ms) {
    const uint64_t end = ctx.clock.nowMs() + static_cast<uint64_t>(std::max(ms, 0));
    for (;;) {
        runDueTimers();
        const uint64_t now = ctx.clock.nowMs();
        if (now >= end) return;
        uint64_t wake = end;
        for (form::Timer* t : form.timers())
            if (t->running()) wake = std::min(wake, std::max(t->dueMs, now));
        ctx.clock.sleepMs(static_cast<int>(std::max<uint64_t>(wake - now, 1)));
    }
}

void Station::startUp() {
    userEvent([this] {
        // Nothing may move or resize a control before its reference is recorded.
        recordReferenceLayout(form);
        form.fillSkinList();
        restoreSkin(ctx);
        // The key tables are constants shared with the tool's firmware.
        form.fillLists();
        board.clear();
        form.SSTab1.setCurrent(1);
        form.fillDisplayLists();
    });
}

}  // namespace qm7rt
