#include "platform/qt_serial_port.h"

#include <QSerialPort>
#include <QSerialPortInfo>
#include <cstdint>
#include <type_traits>

#include "os/ports.h"
#include "os/system.h"
#include "protocol/kw21_protocol.h"

namespace qm7rt {

namespace {

// A descriptor on POSIX, a HANDLE on Windows.
template <class Handle>
std::intptr_t nativeHandle(Handle h) {
    if constexpr (std::is_pointer_v<Handle>)
        return reinterpret_cast<std::intptr_t>(h);
    else
        return static_cast<std::intptr_t>(h);
}

}  // namespace

QtSerialPort::QtSerialPort() : port_(std::make_unique<QSerialPort>()) {}
QtSerialPort::~QtSerialPort() { closeAndRelease(); }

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
        // Qt reports a port held by another program as a permission error too.
        const os::PortRules& rules = os::portRules();
        const bool busy = rules.refusalMeansBusy(os::deviceReadWritable(rules.devicePath(name_)));
        error_ = busy ? PortError::Busy : PortError::PermissionDenied;
        break;
    }
    case QSerialPort::OpenError: error_ = PortError::Busy; break;
    default: error_ = PortError::Other; break;
    }
}

bool QtSerialPort::open() {
    if (port_->isOpen()) return true;
    port_->clearError();
    // The serial library locks the port by the name it is given; another name
    // of the same device (a link, /dev/pts/N) would pass its lock. The device
    // is held before it is opened, so that a second opener never touches the
    // settings of a port in use.
    std::string why;
    if (lock_.acquire(os::portRules().devicePath(name_), &why) == os::DeviceLock::Outcome::Busy) {
        error_ = PortError::Busy;
        errorText_ = why;
        return false;
    }
    if (!port_->open(QIODevice::ReadWrite)) {
        takeError();
        lock_.release();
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

void QtSerialPort::close() { closeAndRelease(); }

void QtSerialPort::closeAndRelease() {
    if (port_->isOpen()) port_->close();
    lock_.release();
}

// A pulled adapter shows up as a resource error; the port is closed then so
// that the next transaction tries to open it again.
bool QtSerialPort::healthy() {
    if (!port_->isOpen()) return false;
    const auto e = port_->error();
    if (e == QSerialPort::ResourceError || e == QSerialPort::DeviceNotFoundError) {
        takeError();
        closeAndRelease();
        return false;
    }
    // A hung-up device (adapter pulled, the far end of a pseudo-terminal gone)
    // is not always reported as an error; without this every transaction
    // would wait for its output to drain.
    if (os::hungUp(nativeHandle(port_->handle()))) {
        error_ = PortError::NotFound;
        errorText_ = "The device was removed";
        closeAndRelease();
        return false;
    }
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
    os::sortNaturally(names);
    return names;
}

}  // namespace qm7rt
