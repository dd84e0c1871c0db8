#include "trace/tracing_port.h"

namespace qm7rt::trace {

namespace {

std::string errorText(const SerialPort& p) {
    if (!p.lastErrorText().empty()) return p.lastErrorText();
    switch (p.lastError()) {
    case PortError::None: return {};
    case PortError::NotFound: return "no such device";
    case PortError::PermissionDenied: return "permission denied";
    case PortError::Busy: return "in use";
    case PortError::Other: return "error";
    }
    return "error";
}

}  // namespace

bool TracingPort::open() {
    // Opening a port that is open already is no event: the port answers as it does.
    if (inner_.isOpen()) {
        const bool ok = inner_.open();
        check();
        return ok;
    }
    const bool ok = inner_.open();
    recorder_.portEvent(EventKind::PortOpen, inner_.portName(), ok, ok ? std::string() : errorText(inner_));
    open_ = ok;
    // Whatever the port reports now is told with the opening, or left from before it.
    seen_ = current();
    return ok;
}

void TracingPort::close() {
    const bool wasOpen = inner_.isOpen();
    inner_.close();
    if (wasOpen) recorder_.portEvent(EventKind::PortClose, inner_.portName(), true);
    open_ = false;
}

void TracingPort::clearError() {
    inner_.clearError();
    seen_ = current();
}

void TracingPort::check() {
    const ErrorState now = current();
    if (!(now == seen_)) {
        if (now.kind != PortError::None) recorder_.portEvent(EventKind::PortError, inner_.portName(), false, errorText(inner_));
        seen_ = now;
    }
    if (open_ && !inner_.isOpen()) {
        recorder_.portEvent(EventKind::PortClose, inner_.portName(), true);
        open_ = false;
    }
}

size_t TracingPort::bytesAvailable() {
    const size_t n = inner_.bytesAvailable();
    check();
    return n;
}

size_t TracingPort::bytesToWrite() {
    const size_t n = inner_.bytesToWrite();
    check();
    return n;
}

Bytes TracingPort::readAll() {
    Bytes b = inner_.readAll();
    check();
    return b;
}

bool TracingPort::write(const Bytes& data) {
    const bool ok = inner_.write(data);
    check();
    // A refused write the port gives no reason for is an error all the same.
    if (!ok && inner_.lastError() == PortError::None)
        recorder_.portEvent(EventKind::PortError, inner_.portName(), false, "write failed");
    return ok;
}

}  // namespace qm7rt::trace
