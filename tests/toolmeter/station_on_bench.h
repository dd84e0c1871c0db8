// A station on the in-process bench, with every transaction recorded as the
// port it went to, its command and its time-out, and every message the panel
// showed, in order.
#pragma once

#include <string>
#include <vector>

#include "bench/in_process_bench.h"
#include "form/message_box.h"
#include "station/station.h"

namespace qm7rt::testing {

struct Sent {
    std::string port;
    std::string command;
    int timeoutMs = 0;
    std::string answer;
    uint64_t startMs = 0, endMs = 0;
    bool operator==(const Sent& o) const {
        return port == o.port && command == o.command && timeoutMs == o.timeoutMs;
    }
};

inline std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << s.port << ":" << s.command << "/" << s.timeoutMs << "->" << s.answer;
}

struct StationOnBench {
    bench::InProcessBench bench;
    RecordingMessageBox msgbox;
    // The operating system's ports, as the scan is to find them.
    std::vector<std::string> systemPorts;
    Station station;
    std::vector<Sent> sent;
    std::vector<std::string> messages;

    // extraPorts: every --port, in order.
    explicit StationOnBench(std::vector<std::string> extraPorts = {})
        : station(bench.port, bench.clock, msgbox,
                  StationOptions{std::move(extraPorts), [this] { return systemPorts; }, {}, {}}) {
        int next = 0;
        station.link.setKeyIndexSource([next]() mutable { return next++ % 4; });
        station.link.addObserver([this](const Transaction& t) {
            sent.push_back({bench.port.portName(), t.command, t.timeoutMs, t.answer, t.startMs, t.endMs});
        });
        station.form.StatusBar1.onView([this] {
            const std::string& m = station.form.status();
            if (messages.empty() || messages.back() != m) messages.push_back(m);
        });
        station.startUp();
        // The service code has not been typed: the meter frames stay as they start.
        messages.clear();
    }

    form::Form& form() { return station.form; }
    void click(form::Button& b) { station.userEvent([&b] { b.runHandler(); }); }
    void select(form::ComboBox& c, int i) { station.userEvent([&c, i] { c.setSelectedIndex(i); }); }
    void showPage(int tab) { station.userEvent([this, tab] { station.form.SSTab1.setCurrent(tab); }); }
    void forget() {
        sent.clear();
        messages.clear();
        bench.tool.clearCommandLog();
    }
    // The transactions sent since the last forget(), as commands only.
    std::vector<std::string> commands() const {
        std::vector<std::string> c;
        for (const auto& s : sent) c.push_back(s.command);
        return c;
    }
};

}  // namespace qm7rt::testing
