// The in-process serial port: a set of named ports on the test clock, each
// leading to a simulated tool, to nothing, or failing to open.
#pragma once

#include <deque>
#include <map>
#include <string>

#include "bench/kw21_tool.h"
#include "link/clock.h"
#include "link/serial_port.h"

namespace qm7rt::bench {

class BenchPort : public qm7rt::SerialPort {
public:
    explicit BenchPort(qm7rt::TestClock& clock) : clock_(clock) {}

    // The ports that exist. Adding a name again replaces what was there (and
    // brings a vanished port back).
    void addTool(const std::string& name, Kw21Tool& tool);
    void addSilent(const std::string& name);  // opens, never answers
    void addUnopenable(const std::string& name, qm7rt::PortError kind);
    // The device disappears (adapter pulled): later I/O fails and reads return
    // nothing; the port stays "open" until closed; it cannot be opened again.
    void vanish(const std::string& name);

    void setPortName(const std::string& name) override { name_ = name; }
    std::string portName() const override { return name_; }
    bool open() override;
    void close() override;
    bool isOpen() const override { return open_; }
    qm7rt::PortError lastError() const override { return error_; }
    std::string lastErrorText() const override { return errorText_; }
    void clearError() override;
    size_t bytesAvailable() override;
    size_t bytesToWrite() override { return 0; }
    qm7rt::Bytes readAll() override;
    bool write(const qm7rt::Bytes& data) override;

    // Reply chunks not yet read (due or not), and every byte ever written.
    size_t pendingChunks() const { return pending_.size(); }
    const std::vector<qm7rt::Bytes>& writes() const { return writes_; }
    int opens() const { return opens_; }

private:
    enum class Kind { Tool, Silent, Unopenable };
    struct Endpoint {
        Kind kind = Kind::Silent;
        Kw21Tool* tool = nullptr;
        qm7rt::PortError error = qm7rt::PortError::None;
        bool vanished = false;
    };
    Endpoint* endpoint(const std::string& name);
    bool deviceGone();
    void fail(qm7rt::PortError e);

    qm7rt::TestClock& clock_;
    std::map<std::string, Endpoint> endpoints_;
    std::string name_;
    std::string openName_;  // the device the port holds while open
    bool open_ = false;
    qm7rt::PortError error_ = qm7rt::PortError::None;
    std::string errorText_;
    std::deque<Chunk> pending_;
    std::vector<qm7rt::Bytes> writes_;
    int opens_ = 0;
};

}  // namespace qm7rt::bench
