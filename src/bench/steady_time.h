// The real bench's one time base: ms since the program started, with their
// fraction. The tool and the reference go by it, so the board measures what
// the reference applies at the moment the tool acts.
#pragma once

#include <chrono>

namespace qm7rt::bench {

inline double steadyMs() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

}  // namespace qm7rt::bench
