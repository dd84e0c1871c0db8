// A station with no tool attached and its own program and configuration
// folders, for the shell's start-up, skin and service-mode tests.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/no_port_station.h"

namespace qm7rt::shelltest {

using testing::TempDir;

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

// A table case's `what` as its test name, in the letters a test name allows.
inline constexpr auto caseName = [](const auto& info) {
    std::string n = info.param.what;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
};

// One run of the program: built on the two folders, station.ini read as the
// programs read it, every attach recorded.
struct StationRun : testing::NoPortStation {
    StationRun(const std::string& programDir, const std::string& configDir)
        : NoPortStation(programDir, configDir, shell::readIniSetting) {
        station.ctx.attachSkin = [this](const std::string& s) { attached.push_back(s); };
    }
    std::vector<std::string> attached;
};

}  // namespace qm7rt::shelltest
