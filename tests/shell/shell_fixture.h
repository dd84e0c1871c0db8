// A station with no tool attached and its own program and configuration
// folders, for the shell's start-up, skin and service-mode tests.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "form/message_box.h"
#include "link/clock.h"
#include "link/serial_port.h"
#include "station/station.h"

namespace qm7rt::shelltest {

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

// A fresh folder under the system's temporary folder, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::random_device rd;
        path_ = std::filesystem::temp_directory_path() / ("qm7rt-shell-" + std::to_string(rd()) + std::to_string(rd()));
        std::filesystem::create_directories(path_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::string str() const { return path_.string(); }

private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << content;
}

inline std::string readFile(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline std::vector<std::string> filesIn(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    return names;
}

// One run of the program: built on the two folders, every attach recorded.
struct StationRun {
    StationRun(const std::string& programDir, const std::string& configDir)
        : station(port, clock, msgbox, StationOptions{{}, {}, programDir, configDir}) {
        station.ctx.attachSkin = [this](const std::string& s) { attached.push_back(s); };
    }
    NoPort port;
    TestClock clock;
    RecordingMessageBox msgbox;
    Station station;
    std::vector<std::string> attached;
};

}  // namespace qm7rt::shelltest
