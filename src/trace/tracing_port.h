// A serial port that tells the trace when it opens (or fails to), closes, and
// meets an error, and otherwise passes every call on unchanged.
#pragma once

#include "link/serial_port.h"
#include "trace/recorder.h"

namespace qm7rt::trace {

class TracingPort : public SerialPort {
public:
    TracingPort(SerialPort& inner, Recorder& recorder) : inner_(inner), recorder_(recorder) {}

    void setPortName(const std::string& name) override { inner_.setPortName(name); }
    std::string portName() const override { return inner_.portName(); }
    bool open() override;
    void close() override;
    bool isOpen() const override { return inner_.isOpen(); }
    PortError lastError() const override { return inner_.lastError(); }
    std::string lastErrorText() const override { return inner_.lastErrorText(); }
    void clearError() override;
    size_t bytesAvailable() override;
    size_t bytesToWrite() override;
    Bytes readAll() override;
    bool write(const Bytes& data) override;

private:
    // After a call: an error the port has not shown before, and a port that
    // closed itself (a device pulled out), become events.
    void check();

    SerialPort& inner_;
    Recorder& recorder_;
    struct ErrorState {
        PortError kind = PortError::None;
        std::string text;
        bool operator==(const ErrorState&) const = default;
    };
    ErrorState current() const { return {inner_.lastError(), inner_.lastErrorText()}; }

    bool open_ = false;  // open as far as the trace knows
    // The port's error as the trace last told it (or found it when the port opened).
    ErrorState seen_;
};

}  // namespace qm7rt::trace
