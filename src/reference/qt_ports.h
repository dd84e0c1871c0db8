// The real ports of a reference: a serial port (Qt SerialPort) and a TCP
// connection (Qt Network). Both are polled: every call takes in what has
// arrived, as there is no event loop inside an operation.
#pragma once

#include <memory>
#include <string>

#include "reference/port.h"
#include "reference/settings.h"

class QSerialPort;
class QTcpSocket;

namespace qm7rt::reference {

class SerialReferencePort : public Port {
public:
    SerialReferencePort(std::string device, int baud);
    ~SerialReferencePort() override;
    std::string name() const override { return "serial:" + device_; }
    bool open() override;
    void close() override;
    bool isOpen() override;
    size_t bytesAvailable() override;
    std::string readAll() override;
    bool write(const std::string& data) override;
    std::string errorText() const override { return error_; }

private:
    bool healthy();
    std::unique_ptr<QSerialPort> port_;
    std::string device_;
    int baud_;
    std::string error_;
};

// Connecting waits at once for up to connectTimeoutMs (Qt's socket gives up a
// connection whose wait runs out, so it cannot be polled in slices).
class TcpReferencePort : public Port {
public:
    TcpReferencePort(std::string host, int port, int connectTimeoutMs = kConnectTimeoutMs);
    ~TcpReferencePort() override;
    std::string name() const override;
    bool open() override;
    void close() override;
    bool isOpen() override;
    size_t bytesAvailable() override;
    std::string readAll() override;
    bool write(const std::string& data) override;
    std::string errorText() const override { return error_; }

    static constexpr int kConnectTimeoutMs = 3000;

private:
    bool connected();
    std::unique_ptr<QTcpSocket> socket_;
    std::string host_;
    int port_;
    int connectTimeoutMs_;
    std::string error_;
    std::string held_;  // what came before the far end closed
};

// The port an endpoint names.
std::unique_ptr<Port> makePort(const Endpoint& endpoint);

}  // namespace qm7rt::reference
