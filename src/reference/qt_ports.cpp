#include "reference/qt_ports.h"

#include <QAbstractSocket>
#include <QSerialPort>
#include <QTcpSocket>
#include <cstdint>
#include <type_traits>

#include "os/system.h"

namespace qm7rt::reference {

namespace {

// Turns the platform's port handle, a pointer on some systems and an integer on others, into an
// intptr_t for os::hungUp; if constexpr picks the cast at compile time, since static_cast cannot
// take a pointer.
template <class Handle>
std::intptr_t nativeHandle(Handle h) {
    if constexpr (std::is_pointer_v<Handle>)
        return reinterpret_cast<std::intptr_t>(h);
    else
        return static_cast<std::intptr_t>(h);
}

}  // namespace

// ---- serial ----

SerialReferencePort::SerialReferencePort(std::string device, int baud)
    : port_(std::make_unique<QSerialPort>()), device_(std::move(device)), baud_(baud) {}
SerialReferencePort::~SerialReferencePort() = default;

bool SerialReferencePort::open() {
    // An open port is left as it is, and its line settings are not applied again.
    if (port_->isOpen()) return true;
    // A stale ResourceError from an earlier session would otherwise make healthy() close the port
    // that was just opened.
    port_->clearError();
    port_->setPortName(QString::fromStdString(device_));
    if (!port_->open(QIODevice::ReadWrite)) {
        error_ = port_->errorString().toStdString();
        return false;
    }
    // The line is set to 8 data bits, no parity, one stop bit and no flow control. If any setting
    // is refused, the port is closed, so a failed open() never leaves a half-configured port
    // behind.
    if (!port_->setBaudRate(baud_) || !port_->setDataBits(QSerialPort::Data8) ||
        !port_->setParity(QSerialPort::NoParity) || !port_->setStopBits(QSerialPort::OneStop) ||
        !port_->setFlowControl(QSerialPort::NoFlowControl)) {
        error_ = port_->errorString().toStdString();
        port_->close();
        return false;
    }
    // A successful open drops the reason for the last failure.
    error_.clear();
    return true;
}

void SerialReferencePort::close() {
    if (port_->isOpen()) port_->close();
}

// A pulled adapter shows as a resource error, a hung-up device (the far end of
// a pseudo-terminal gone) often as nothing at all.
bool SerialReferencePort::healthy() {
    // Runs on every call. On a failure it records the reason and closes the port, so every later
    // isOpen() is false until open() succeeds again.
    if (!port_->isOpen()) return false;
    const auto e = port_->error();
    if (e == QSerialPort::ResourceError || e == QSerialPort::DeviceNotFoundError) {
        error_ = port_->errorString().toStdString();
        port_->close();
        return false;
    }
    // Covers a device that is gone while Qt still reports no error.
    if (os::hungUp(nativeHandle(port_->handle()))) {
        error_ = "the device was removed";
        port_->close();
        return false;
    }
    return true;
}

bool SerialReferencePort::isOpen() { return healthy(); }

size_t SerialReferencePort::bytesAvailable() {
    if (!healthy()) return 0;
    // A zero-time wait makes Qt pull in bytes without an event loop; it only runs when nothing is
    // buffered yet.
    if (port_->bytesAvailable() == 0) port_->waitForReadyRead(0);
    // The wait can itself reveal that the device was removed.
    if (!healthy()) return 0;
    return static_cast<size_t>(port_->bytesAvailable());
}

std::string SerialReferencePort::readAll() {
    if (!healthy()) return {};
    return port_->readAll().toStdString();
}

bool SerialReferencePort::write(const std::string& data) {
    if (!healthy()) return false;
    const qint64 n = port_->write(data.data(), static_cast<qint64>(data.size()));
    // A short count or -1 both count as failure.
    if (n != static_cast<qint64>(data.size())) {
        error_ = port_->errorString().toStdString();
        return false;
    }
    // A few bytes at the slowest line take some ms; the port must not hold them back.
    for (int i = 0; i < 50 && port_->bytesToWrite() > 0; ++i) port_->waitForBytesWritten(20);
    if (port_->bytesToWrite() > 0) {
        error_ = "the command did not leave the port";
        return false;
    }
    // Catches a device that was removed while the bytes drained.
    return healthy();
}

// ---- TCP ----

TcpReferencePort::TcpReferencePort(std::string host, int port, int connectTimeoutMs)
    : socket_(std::make_unique<QTcpSocket>()), host_(std::move(host)), port_(port), connectTimeoutMs_(connectTimeoutMs) {}
TcpReferencePort::~TcpReferencePort() = default;

// The name is the text the Endpoint gives for this host and port.
std::string TcpReferencePort::name() const {
    Endpoint e;
    e.kind = Endpoint::Kind::Tcp;
    e.host = host_;
    e.port = port_;
    return e.text();
}

bool TcpReferencePort::open() {
    if (socket_->state() == QAbstractSocket::ConnectedState) return true;
    // Drops any half-open or failed attempt, and held_ bytes from an earlier connection, before
    // connecting again.
    socket_->abort();
    held_.clear();
    socket_->connectToHost(QString::fromStdString(host_), static_cast<quint16>(port_));
    // Blocks for up to connectTimeoutMs. A time-out gets its own message that gives the limit in
    // ms.
    if (!socket_->waitForConnected(connectTimeoutMs_)) {
        error_ = socket_->error() == QAbstractSocket::SocketTimeoutError
                     ? "no connection within " + std::to_string(connectTimeoutMs_) + " ms"
                     : socket_->errorString().toStdString();
        socket_->abort();
        return false;
    }
    // Commands are short lines: each goes out at once.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    error_.clear();
    return true;
}

void TcpReferencePort::close() {
    socket_->abort();
    held_.clear();
}

// Takes in what has arrived; false once the instrument has closed the connection.
bool TcpReferencePort::connected() {
    // The state is checked again after the zero-time read. A change means the far end closed
    // during it, so the buffered bytes move to held_ before abort() throws them away.
    if (socket_->state() != QAbstractSocket::ConnectedState) return false;
    if (socket_->bytesAvailable() == 0) socket_->waitForReadyRead(0);
    if (socket_->state() == QAbstractSocket::ConnectedState) return true;
    // Closed while reading: keep what came before the end.
    held_ += socket_->readAll().toStdString();
    const auto e = socket_->error();
    error_ = e == QAbstractSocket::RemoteHostClosedError ? "the reference closed the connection"
                                                         : socket_->errorString().toStdString();
    socket_->abort();
    return false;
}

// Stays true while held_ has bytes, so an answer that arrived just before the close can still be
// read.
bool TcpReferencePort::isOpen() { return connected() || !held_.empty(); }

size_t TcpReferencePort::bytesAvailable() {
    // Called for its side effect only; held_ may still hold bytes after the connection is gone.
    connected();
    return held_.size() + static_cast<size_t>(socket_->bytesAvailable());
}

std::string TcpReferencePort::readAll() {
    connected();
    // Held bytes go first, since they came before anything now in the socket.
    std::string out = std::move(held_);
    held_.clear();
    out += socket_->readAll().toStdString();
    return out;
}

bool TcpReferencePort::write(const std::string& data) {
    if (!connected()) return false;
    const qint64 n = socket_->write(data.data(), static_cast<qint64>(data.size()));
    if (n != static_cast<qint64>(data.size())) {
        error_ = socket_->errorString().toStdString();
        return false;
    }
    // The drain stops early once the connection is lost, so that case is reported as a close and
    // not as stuck output.
    for (int i = 0; i < 50 && socket_->bytesToWrite() > 0 && socket_->state() == QAbstractSocket::ConnectedState; ++i)
        socket_->waitForBytesWritten(20);
    if (socket_->state() != QAbstractSocket::ConnectedState) {
        error_ = "the reference closed the connection";
        return false;
    }
    if (socket_->bytesToWrite() > 0) {
        error_ = "the command did not leave the socket";
        return false;
    }
    return true;
}

std::unique_ptr<Port> makePort(const Endpoint& endpoint) {
    // Every kind other than Tcp gives a serial port.
    if (endpoint.kind == Endpoint::Kind::Tcp) return std::make_unique<TcpReferencePort>(endpoint.host, endpoint.port);
    return std::make_unique<SerialReferencePort>(endpoint.device, endpoint.baud);
}

}  // namespace qm7rt::reference
