#include "platform/qt_serial_port.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>

#ifdef __unix__
#include <poll.h>
#include <unistd.h>
#endif

#include "protocol/kw21_protocol.h"

namespace qm7rt {

QtSerialPort::QtSerialPort() : port_(std::make_unique<QSerialPort>()) {}
QtSerialPort::~QtSerialPort() = default;

void QtSerialPort::setPortName(const std::string& name) {
    name_ = name;
    port_->setPortName(QString::fromStdString(name));
}

bool QtSerialPort::isOpen() const { return port_->isOpen(); }

void QtSerialPort::clearError() {
    port_->clearError();
    error_ = PortError::None;
    errorText_.clear();
}

void QtSerialPort::takeError() {
    const auto e = port_->error();
    errorText_ = port_->errorString().toStdString();
    switch (e) {
    case QSerialPort::NoError: error_ = PortError::None; break;
    case QSerialPort::DeviceNotFoundError: error_ = PortError::NotFound; break;
    case QSerialPort::PermissionError: {
        error_ = PortError::PermissionDenied;
#ifdef __unix__
        // Qt reports a port held by another program as a permission error too;
        // when we may read and write the device node, it is busy instead.
        std::string path = name_.rfind('/', 0) == 0 ? name_ : "/dev/" + name_;
        if (::access(path.c_str(), R_OK | W_OK) == 0) error_ = PortError::Busy;
#endif
        break;
    }
    case QSerialPort::OpenError: error_ = PortError::Busy; break;
    default: error_ = PortError::Other; break;
    }
}

bool QtSerialPort::open() {
    if (port_->isOpen()) return true;
    port_->clearError();
    if (!port_->open(QIODevice::ReadWrite)) {
        takeError();
        return false;
    }
    port_->setBaudRate(protocol::kBaudRate);
    port_->setDataBits(QSerialPort::Data8);
    port_->setParity(QSerialPort::NoParity);
    port_->setStopBits(QSerialPort::OneStop);
    port_->setFlowControl(QSerialPort::NoFlowControl);
    error_ = PortError::None;
    errorText_.clear();
    return true;
}

void QtSerialPort::close() {
    if (port_->isOpen()) port_->close();
}

// A pulled adapter shows up as a resource error; the port is closed then so
// that the next transaction tries to open it again.
bool QtSerialPort::healthy() {
    if (!port_->isOpen()) return false;
    const auto e = port_->error();
    if (e == QSerialPort::ResourceError || e == QSerialPort::DeviceNotFoundError) {
        takeError();
        port_->close();
        return false;
    }
#ifdef __unix__
    // A hung-up device (adapter pulled, the far end of a pseudo-terminal gone)
    // is not always reported as an error; without this every transaction
    // would wait for its output to drain.
    pollfd p{static_cast<int>(port_->handle()), 0, 0};
    if (p.fd >= 0 && ::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLNVAL))) {
        error_ = PortError::NotFound;
        errorText_ = "The device was removed";
        port_->close();
        return false;
    }
#endif
    return true;
}

size_t QtSerialPort::bytesAvailable() {
    if (!healthy()) return 0;
    if (port_->bytesAvailable() == 0) port_->waitForReadyRead(0);
    if (!healthy()) return 0;
    return static_cast<size_t>(port_->bytesAvailable());
}

size_t QtSerialPort::bytesToWrite() {
    if (!healthy()) return 0;
    if (port_->bytesToWrite() > 0) port_->waitForBytesWritten(20);
    if (!healthy()) return 0;
    return static_cast<size_t>(port_->bytesToWrite());
}

Bytes QtSerialPort::readAll() {
    if (!healthy()) return {};
    const QByteArray data = port_->readAll();
    return Bytes(data.begin(), data.end());
}

bool QtSerialPort::write(const Bytes& data) {
    if (!healthy()) return false;
    const qint64 n = port_->write(reinterpret_cast<const char*>(data.data()), static_cast<qint64>(data.size()));
    if (n != static_cast<qint64>(data.size())) {
        takeError();
        return false;
    }
    return healthy();
}

std::vector<std::string> systemSerialPorts() {
    std::vector<std::string> names;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) names.push_back(info.portName().toStdString());
    // Natural order: ttyS2 before ttyS10, COM3 before COM10.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        auto split = [](const std::string& s) {
            size_t i = s.size();
            while (i > 0 && s[i - 1] >= '0' && s[i - 1] <= '9') --i;
            long n = i < s.size() ? std::stol(s.substr(i, 9)) : -1;
            return std::make_pair(s.substr(0, i), n);
        };
        return split(a) < split(b);
    });
    return names;
}

}  // namespace qm7rt
