// The in-process port to a simulated reference, on the test clock: what the
// station writes goes to the reference at the clock's time, its answers come
// back in their pieces when the clock reaches them.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "bench/reference_model.h"
#include "link/clock.h"
#include "reference/port.h"

namespace qm7rt::bench {

class BenchReferencePort : public qm7rt::reference::Port {
public:
    // name: as the station names the port ("serial:bench-reference", "tcp:127.0.0.1:5025").
    BenchReferencePort(qm7rt::TestClock& clock, ReferenceModel& reference, ReferenceLine line = ReferenceLine::Serial,
                       std::string name = "");

    std::string name() const override { return name_; }
    bool open() override;
    void close() override;
    bool isOpen() override;
    size_t bytesAvailable() override;
    std::string readAll() override;
    bool write(const std::string& data) override;
    std::string errorText() const override { return error_; }

    // Every line written, in order, and how often the port was opened.
    const std::vector<std::string>& writes() const { return writes_; }
    int opens() const { return opens_; }

private:
    bool gone();

    qm7rt::TestClock& clock_;
    ReferenceModel& reference_;
    ReferenceLine line_;
    std::string name_;
    ReferenceModel::Link link_;
    bool open_ = false;
    int generation_ = 0;  // the reference's disconnects when it was opened
    std::deque<Chunk> pending_;
    std::string error_;
    std::vector<std::string> writes_;
    int opens_ = 0;
};

}  // namespace qm7rt::bench
