/*
 * Connects the station's port interface to a simulated reference on the test clock. Each write is
 * passed whole to ReferenceModel::receive, and the timed chunks it returns are kept in pending_,
 * sorted by due time. Reads and bytesAvailable release only the chunks whose time the test clock
 * has reached. A dropped connection is noticed lazily: open records the model's disconnect count,
 * and every later call compares it through gone.
 */
#include "bench/bench_reference_port.h"

#include <algorithm>

namespace qm7rt::bench {

BenchReferencePort::BenchReferencePort(qm7rt::TestClock& clock, ReferenceModel& reference, ReferenceLine line,
                                       std::string name)
    : clock_(clock), reference_(reference), line_(line), name_(std::move(name)), link_(line) {
    // An empty name falls back to one that depends on the line kind.
    if (name_.empty()) name_ = line == ReferenceLine::Serial ? "serial:bench-reference" : "tcp:127.0.0.1:5025";
}

bool BenchReferencePort::open() {
    if (isOpen()) return true;
    // While the reference has an active Disconnect fault, open fails with an OS-style error text
    // and the port stays closed.
    if (reference_.fault() == ReferenceFault::Disconnect) {
        error_ = line_ == ReferenceLine::Serial ? "No such file or directory" : "Connection refused";
        return false;
    }
    open_ = true;
    // A fresh Link and an empty queue keep state from an earlier connection out of this one.
    generation_ = reference_.disconnects();
    link_ = ReferenceModel::Link(line_);
    pending_.clear();
    error_.clear();
    ++opens_;
    return true;
}

void BenchReferencePort::close() {
    open_ = false;
    pending_.clear();
}

// The reference dropped the connection (or the cable) since it was opened.
bool BenchReferencePort::gone() {
    // A closed port also counts as gone, so every accessor treats closed and dropped alike. The
    // error text is set only at the moment the drop is first seen.
    if (!open_) return true;
    if (reference_.disconnects() == generation_) return false;
    open_ = false;
    pending_.clear();
    error_ = line_ == ReferenceLine::Serial ? "The device was removed" : "the reference closed the connection";
    return true;
}

bool BenchReferencePort::isOpen() { return !gone(); }

size_t BenchReferencePort::bytesAvailable() {
    if (gone()) return 0;
    size_t n = 0;
    const auto now = static_cast<double>(clock_.nowMs());
    for (const auto& c : pending_)
        if (c.atMs <= now) n += c.bytes.size();
    return n;
}

std::string BenchReferencePort::readAll() {
    if (gone()) return {};
    std::string out;
    const auto now = static_cast<double>(clock_.nowMs());
    // Because pending_ is sorted by atMs, the loop stops at the first chunk that is not yet due.
    while (!pending_.empty() && pending_.front().atMs <= now) {
        out.append(pending_.front().bytes.begin(), pending_.front().bytes.end());
        pending_.pop_front();
    }
    return out;
}

bool BenchReferencePort::write(const std::string& data) {
    if (gone()) {
        // An existing error text, such as the drop reason set by gone, is kept.
        if (error_.empty()) error_ = "the port is not open";
        return false;
    }
    std::string line = data;
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    // The log strips trailing CR/LF, but the reference receives the data unchanged.
    writes_.push_back(line);
    for (auto& c : reference_.receive(link_, Bytes(data.begin(), data.end()), static_cast<double>(clock_.nowMs()))) {
        // upper_bound places a chunk after any chunk with the same time, so chunks due together
        // keep their arrival order.
        auto pos = std::upper_bound(pending_.begin(), pending_.end(), c.atMs,
                                    [](double t, const Chunk& x) { return t < x.atMs; });
        pending_.insert(pos, std::move(c));
    }
    return true;
}

}  // namespace qm7rt::bench
