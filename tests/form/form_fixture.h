// A station after start-up with nothing on the serial line, on the test clock,
// with its own empty program and configuration folders.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "form/message_box.h"
#include "link/clock.h"
#include "link/serial_port.h"
#include "station/station.h"

namespace qm7rt::formtest {

// A port that never opens; start-up and the window must not need one.
class DeadPort : public SerialPort {
public:
    // Only the name is kept, so the station reads back what it set; every other member answers as
    // an absent port.
    void setPortName(const std::string& n) override { name_ = n; }
    std::string portName() const override { return name_; }
    // Opening always fails with NotFound, so start-up meets a missing port rather than a busy one.
    bool open() override { return false; }
    void close() override {}
    bool isOpen() const override { return false; }
    PortError lastError() const override { return PortError::NotFound; }
    std::string lastErrorText() const override { return {}; }
    void clearError() override {}
    size_t bytesAvailable() override { return 0; }
    size_t bytesToWrite() override { return 0; }
    Bytes readAll() override { return {}; }
    bool write(const Bytes&) override { return false; }

private:
    std::string name_;
};

// A folder under the system temp directory, removed with its contents when the object ends;
// copying is deleted, so two objects never remove one folder.
class ScratchDir {
public:
    ScratchDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("qm7rt-form-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~ScratchDir() {
        std::error_code ec;
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::filesystem::remove_all(path_, ec);
    }
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

class StartedStation {
public:
    // Members are built in declaration order, so the folders, port, clock and message box exist
    // before the station takes them; each test begins after start-up.
    StartedStation() : station(port, clock, msgbox, options()) { station.startUp(); }

    ScratchDir programDir, configDir;
    DeadPort port;
    TestClock clock;
    RecordingMessageBox msgbox;
    Station station;
    form::Form& form = station.form;

private:
    StationOptions options() {
        StationOptions o;
        o.programDir = programDir.str();
        o.configDir = configDir.str();
        return o;
    }
};

}  // namespace qm7rt::formtest
