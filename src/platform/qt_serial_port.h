// The real serial port. There is no event loop inside an operation, so every
// call pumps the port itself (waitForReadyRead / waitForBytesWritten).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "link/serial_port.h"
#include "os/system.h"

class QSerialPort;

namespace qm7rt {

class QtSerialPort : public SerialPort {
public:
    QtSerialPort();
    ~QtSerialPort() override;

    void setPortName(const std::string& name) override;
    std::string portName() const override { return name_; }
    bool open() override;
    void close() override;
    bool isOpen() const override;
    PortError lastError() const override { return error_; }
    std::string lastErrorText() const override { return errorText_; }
    void clearError() override;
    size_t bytesAvailable() override;
    size_t bytesToWrite() override;
    Bytes readAll() override;
    bool write(const Bytes& data) override;

private:
    void takeError();
    bool healthy();

    void closeAndRelease();

    std::unique_ptr<QSerialPort> port_;
    // The device itself, whatever name reached it, while the port is open.
    os::DeviceLock lock_;
    std::string name_;
    PortError error_ = PortError::None;
    std::string errorText_;
};

// The operating system's serial ports ("ttyUSB0", "COM3"), in a stable order.
std::vector<std::string> systemSerialPorts();

}  // namespace qm7rt
