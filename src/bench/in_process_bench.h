// The bench in one object for tests: test clock, tool and board, and the port
// "bench0" already named, so a ToolLink can run on it at once.
#pragma once

#include "bench/bench_port.h"
#include "bench/kw21_tool.h"
#include "link/clock.h"

namespace qm7rt::bench {

struct InProcessBench {
    static constexpr const char* kPortName = "bench0";

    qm7rt::TestClock clock;
    Kw21Tool tool{[this] { return clock.nowMs(); }};
    BenchPort port{clock};

    InProcessBench() {
        port.addTool(kPortName, tool);
        port.setPortName(kPortName);
    }
    InProcessBench(const InProcessBench&) = delete;
    InProcessBench& operator=(const InProcessBench&) = delete;
};

}  // namespace qm7rt::bench
