// The byte stream to a reference: a serial port or a TCP connection, polled
// (there is no event loop inside an operation), or the bench in-process.
#pragma once

#include <cstddef>
#include <string>

namespace qm7rt::reference {

class Port {
public:
    virtual ~Port() = default;
    // Where it leads, for messages: "serial:/dev/ttyUSB0", "tcp:192.168.1.20:5025".
    virtual std::string name() const = 0;
    // Opens the port or connects; false with the reason in errorText().
    virtual bool open() = 0;
    virtual void close() = 0;
    // False also once the far end is gone (the cable pulled, the connection
    // closed by the instrument); errorText() then says so.
    virtual bool isOpen() = 0;
    // Bytes waiting to be read (each call also takes in what has arrived).
    virtual size_t bytesAvailable() = 0;
    virtual std::string readAll() = 0;
    // False when the bytes could not go out; errorText() says why.
    virtual bool write(const std::string& data) = 0;
    // The last failure in the system's own words.
    virtual std::string errorText() const = 0;
};

}  // namespace qm7rt::reference
