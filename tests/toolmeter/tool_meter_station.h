// A station on the in-process bench for the tool meter and the port scan: a
// new key for every transaction, as in use, and the message panel recorded
// from after start-up.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "common/station_on_bench.h"

namespace qm7rt::testing {

struct ToolMeterStation : StationOnBench {
    // extraPorts: every --port, in order; portRules: how the ports are named.
    explicit ToolMeterStation(std::vector<std::string> extraPorts = {},
                              const os::PortRules& portRules = os::portRules())
        : StationOnBench(0, std::move(extraPorts), portRules) {
        int next = 0;
        station.link.setKeyIndexSource([next]() mutable { return next++ % 4; });
        // The service code has not been typed: the meter frames stay as they start.
        messages.clear();
    }
};

// Commands with their time-outs, as sent to one port.
inline std::vector<Sent> sentOn(const std::string& port, const std::vector<std::pair<std::string, int>>& cmds) {
    std::vector<Sent> out;
    for (const auto& [c, ms] : cmds) out.push_back({port, c, ms, {}});
    return out;
}

}  // namespace qm7rt::testing
