// A started station on the in-process bench: every transaction recorded with
// the port it went to, its answer, its times and the progress bar, every
// message the panel showed, and a user's actions each as its own event.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "bench/in_process_bench.h"
#include "common/board_wire.h"
#include "form/message_box.h"
#include "station/station.h"

namespace qm7rt::testing {

struct Sent {
    std::string port;
    std::string command;
    int timeoutMs = 0;
    std::string answer;
    uint64_t startMs = 0, endMs = 0;
    double progress = 0;  // the main progress bar when the transaction ended

    // Alike when sent alike: what came back and when is not compared.
    bool operator==(const Sent& o) const {
        return port == o.port && command == o.command && timeoutMs == o.timeoutMs;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << s.port << ":" << s.command << "/" << s.timeoutMs << "->" << s.answer;
}

class StationOnBench {
public:
    // keyIndex: the key of every frame, so that the same test sends the same
    // bytes each time. extraPorts: every --port, in order. portRules: how the
    // ports are named, this system's by default. addPages: what a front end
    // puts on the form before start-up (a page of its own), kept in pages.
    explicit StationOnBench(int keyIndex, std::vector<std::string> extraPorts = {},
                            const os::PortRules& portRules = os::portRules(),
                            const std::function<std::shared_ptr<void>(Station&)>& addPages = {})
        : station(bench.port, bench.clock, msgbox,
                  StationOptions{std::move(extraPorts), [this] { return systemPorts; }, {}, {}, {}, &portRules}) {
        station.link.setKeyIndexSource([keyIndex] { return keyIndex; });
        station.link.addObserver([this](const Transaction& t) {
            sent.push_back({bench.port.portName(), t.command, t.timeoutMs, t.answer, t.startMs, t.endMs,
                            station.form.progressBar.value()});
        });
        station.form.StatusBar1.onView([this] {
            const std::string& m = station.form.status();
            if (messages.empty() || messages.back() != m) messages.push_back(m);
        });
        if (addPages) pages = addPages(station);
        station.startUp();
    }
    StationOnBench(const StationOnBench&) = delete;
    StationOnBench& operator=(const StationOnBench&) = delete;

    form::Form& f() { return station.form; }
    const form::Form& f() const { return station.form; }
    params::FormValues& values() { return station.values; }
    const params::FormValues& values() const { return station.values; }
    bench::BoardModel& model() { return bench.tool.board(); }

    // A user's actions, each its own event; a control the user cannot reach
    // takes no click.
    bool click(form::Button& b) {
        bool done = false;
        station.userEvent([&] { done = b.click(); });
        return done;
    }
    void type(form::TextBox& box, const std::string& text) { station.userEvent([&] { box.setText(text); }); }
    void pick(form::ComboBox& list, int index) { station.userEvent([&] { list.setSelectedIndex(index); }); }
    void hover(form::TextBox& box) { station.userEvent([&] { box.mouseMove(); }); }
    void showPage(int tab) { station.userEvent([this, tab] { station.form.SSTab1.setCurrent(tab); }); }
    // The page of that tab caption, wherever other pages put its tab.
    void showPage(const char* caption) { showPage(pageIndex(station.form, caption)); }
    void wait(int ms) { station.waitMs(ms); }
    // A button's handler run as code runs it, whatever the button's state.
    void run(form::Button& b) { station.userEvent([&b] { b.runHandler(); }); }

    // The fault armed once `transactions` have been made: the next one is the
    // first it can strike.
    void faultAfter(size_t transactions, bench::FaultKind kind, int count = 1) {
        station.link.addObserver([this, transactions, kind, count](const Transaction&) {
            if (sent.size() == transactions) bench.tool.faults().arm(kind, count);
        });
    }

    // After a failed transaction the link asks the tool's version before the
    // next command: asked here, a case starts on a line in step.
    void inStep() { station.userEvent([this] { station.link.Comm_Send("VER", 400); }); }

    // Forgets what was recorded so far, the tool's own command log included.
    void forget() {
        sent.clear();
        messages.clear();
        bench.tool.clearCommandLog();
    }
    // The transactions since the last forget(), as commands only.
    std::vector<std::string> commands() const {
        std::vector<std::string> c;
        for (const auto& s : sent) c.push_back(s.command);
        return c;
    }

    bench::InProcessBench bench;
    RecordingMessageBox msgbox;
    // The operating system's ports, as a scan is to find them.
    std::vector<std::string> systemPorts;
    // Before the station: a record it closes when it ends still shows a message here.
    std::vector<Sent> sent;
    std::vector<std::string> messages;  // the message panel's texts in order, a repeat kept once
    Station station;
    // Goes before the station it was made on.
    std::shared_ptr<void> pages;
};

}  // namespace qm7rt::testing
