// The serial port as the transaction sees it: opened by name with 38400,n,8,1,
// polled for waiting bytes, read whole, written whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace qm7rt {

using Bytes = std::vector<uint8_t>;

enum class PortError {
    None,
    NotFound,          // the device does not exist (anymore)
    PermissionDenied,  // the account may not open it
    Busy,              // another program holds it
    Other,
};

// Why a port did not open: its name, the kind of failure and the system's own
// words. Turned into a sentence only where it is shown.
struct OpenFailure {
    std::string port;
    PortError error = PortError::Other;
    std::string systemText;
};

class SerialPort {
public:
    virtual ~SerialPort() = default;
    // The operating system's name ("ttyUSB0", "COM3") or a path ("/dev/pts/4").
    virtual void setPortName(const std::string& name) = 0;
    virtual std::string portName() const = 0;
    // Opens with 38400 baud, no parity, 8 data bits, 1 stop bit, raw bytes.
    virtual bool open() = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    // Error of the last failed open or I/O, with the system's own words.
    virtual PortError lastError() const = 0;
    virtual std::string lastErrorText() const = 0;
    virtual void clearError() = 0;
    // The last failed open as a value.
    OpenFailure openFailure() const { return {portName(), lastError(), lastErrorText()}; }
    // Bytes waiting in the receive buffer.
    virtual size_t bytesAvailable() = 0;
    // Bytes not yet sent from the output buffer.
    virtual size_t bytesToWrite() = 0;
    virtual Bytes readAll() = 0;
    // False when the port is closed or the write failed (a device pulled out).
    virtual bool write(const Bytes& data) = 0;
};

}  // namespace qm7rt
