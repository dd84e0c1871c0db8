// A station with nothing on the serial line, on the test clock, over program
// and configuration folders of its own.
#pragma once

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/temp_dir.h"
#include "form/message_box.h"
#include "link/clock.h"
#include "link/serial_port.h"
#include "station/station.h"

namespace qm7rt::testing {

// A port that never opens: start-up and the window must not need one.
class NoPort : public SerialPort {
public:
    void setPortName(const std::string& n) override { name_ = n; }
    std::string portName() const override { return name_; }
    bool open() override { return false; }
    void close() override {}
    bool isOpen() const override { return false; }
    PortError lastError() const override { return PortError::NotFound; }
    std::string lastErrorText() const override { return "No such file or directory"; }
    void clearError() override {}
    size_t bytesAvailable() override { return 0; }
    size_t bytesToWrite() override { return 0; }
    Bytes readAll() override { return {}; }
    bool write(const Bytes&) override { return false; }

private:
    std::string name_;
};

// A station on the two folders, not started yet: a test may put files there
// or hook into the station first.
struct NoPortStation {
    NoPortStation(const std::string& programDir, const std::string& configDir, shell::SettingsReader read = {})
        : station(port, clock, msgbox, StationOptions{{}, {}, programDir, configDir, std::move(read)}) {}

    NoPort port;
    TestClock clock;
    RecordingMessageBox msgbox;
    Station station;
};

// The controls of the window as designed: every control of the form but
// those the pages beside the designed two brought (the records page).
inline std::vector<form::Control*> designedControls(Station& station) {
    const std::vector<form::Control*> added = station.records.c.all();
    std::vector<form::Control*> out;
    for (form::Control* c : station.form.controls())
        if (std::find(added.begin(), added.end(), c) == added.end()) out.push_back(c);
    return out;
}

struct EmptyFolders {
    TempDir programDir, configDir;
};

// After start-up, over empty folders of its own. The folders come first as a
// base so that they exist when the station is built on them.
class StartedStation : public EmptyFolders, public NoPortStation {
public:
    StartedStation() : NoPortStation(programDir.str(), configDir.str()) { station.startUp(); }

    form::Form& form = station.form;
};

}  // namespace qm7rt::testing
