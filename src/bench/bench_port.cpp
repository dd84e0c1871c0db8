/*
 * Implements the in-process port over a map of named endpoints on the test clock. open binds the
 * port to the endpoint named by setPortName and keeps that name in openName_. write records each
 * request and, for a tool endpoint, queues the tool's timed reply chunks. bytesAvailable and
 * readAll hand out the chunks whose time has come. Each I/O call first asks deviceGone, so a
 * vanished endpoint empties the queue and reports NotFound.
 */
#include "bench/bench_port.h"

#include <algorithm>

namespace qm7rt::bench {

namespace {

// Gives each error kind an errno-style message; "Unknown error" covers values outside the
// enumeration.
const char* textOf(qm7rt::PortError e) {
    switch (e) {
    case qm7rt::PortError::None: return "";
    case qm7rt::PortError::NotFound: return "No such file or directory";
    case qm7rt::PortError::PermissionDenied: return "Permission denied";
    case qm7rt::PortError::Busy: return "Device or resource busy";
    case qm7rt::PortError::Other: return "Input/output error";
    }
    return "Unknown error";
}

}  // namespace

void BenchPort::addTool(const std::string& name, Kw21Tool& tool) {
    endpoints_[name] = Endpoint{Kind::Tool, &tool, qm7rt::PortError::None, false};
}

void BenchPort::addSilent(const std::string& name) { endpoints_[name] = Endpoint{Kind::Silent}; }

void BenchPort::addUnopenable(const std::string& name, qm7rt::PortError kind) {
    endpoints_[name] = Endpoint{Kind::Unopenable, nullptr, kind, false};
}

void BenchPort::vanish(const std::string& name) {
    if (auto* e = endpoint(name)) e->vanished = true;
}

BenchPort::Endpoint* BenchPort::endpoint(const std::string& name) {
    auto it = endpoints_.find(name);
    return it == endpoints_.end() ? nullptr : &it->second;
}

void BenchPort::fail(qm7rt::PortError e) {
    error_ = e;
    errorText_ = textOf(e);
}

void BenchPort::clearError() { fail(qm7rt::PortError::None); }

// Closed returns true without touching the error; a vanished device drops pending replies and sets
// NotFound again on every call.
bool BenchPort::deviceGone() {
    if (!open_) return true;
    Endpoint* e = endpoint(openName_);
    if (e && !e->vanished) return false;
    pending_.clear();
    fail(qm7rt::PortError::NotFound);
    return true;
}

bool BenchPort::open() {
    if (open_) {
        // Like a real port: opening twice is refused and leaves it open.
        fail(qm7rt::PortError::Other);
        // The code stays Other; only the text set by fail is replaced.
        errorText_ = "Device is already open";
        return false;
    }
    Endpoint* e = endpoint(name_);
    if (!e || e->vanished) {
        fail(qm7rt::PortError::NotFound);
        return false;
    }
    if (e->kind == Kind::Unopenable) {
        // An unopenable endpoint added with None still fails, as Other.
        fail(e->error == qm7rt::PortError::None ? qm7rt::PortError::Other : e->error);
        return false;
    }
    open_ = true;
    openName_ = name_;
    pending_.clear();
    ++opens_;
    return true;
}

void BenchPort::close() {
    open_ = false;
    openName_.clear();
    pending_.clear();
}

size_t BenchPort::bytesAvailable() {
    if (deviceGone()) return 0;
    size_t n = 0;
    // Chunk times are doubles, so a chunk due at 1000.5 is counted only once the clock reads 1001.
    const auto now = static_cast<double>(clock_.nowMs());
    for (const auto& c : pending_)
        if (c.atMs <= now) n += c.bytes.size();
    return n;
}

qm7rt::Bytes BenchPort::readAll() {
    if (deviceGone()) return {};
    qm7rt::Bytes out;
    const auto now = static_cast<double>(clock_.nowMs());
    for (auto it = pending_.begin(); it != pending_.end();) {
        if (it->atMs <= now) {
            out.insert(out.end(), it->bytes.begin(), it->bytes.end());
            it = pending_.erase(it);
        } else {
            ++it;
        }
    }
    return out;
}

bool BenchPort::write(const qm7rt::Bytes& data) {
    if (deviceGone()) return false;
    writes_.push_back(data);
    Endpoint* e = endpoint(openName_);
    // e is found here because deviceGone returned false; silent endpoints take the write and never
    // answer.
    if (e->kind != Kind::Tool) return true;
    for (auto& c : e->tool->receive(data, static_cast<double>(clock_.nowMs()))) {
        // Keep the queue in time order.
        auto pos = std::upper_bound(pending_.begin(), pending_.end(), c.atMs,
                                    [](double t, const Chunk& x) { return t < x.atMs; });
        pending_.insert(pos, std::move(c));
    }
    return true;
}

}  // namespace qm7rt::bench
