// The station's options on this machine, the same for the window and the
// command line: the system's serial ports, the folders of pifu.csv and
// station.ini, the reader of the latter, and the parameter-set files through
// Qt's JSON classes.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "os/folders.h"
#include "platform/qt_serial_port.h"
#include "shell/shell.h"
#include "sets/set_file.h"
#include "station/station.h"

namespace qm7rt {

// ports: every --port, in order.
inline StationOptions stationOptionsHere(std::vector<std::string> ports) {
    StationOptions options;
    options.extraPorts = std::move(ports);
    options.systemPorts = [] { return systemSerialPorts(); };
    options.programDir = os::stationProgramFolder();
    options.configDir = os::stationConfigFolder();
    options.readSetting = shell::readIniSetting;
    options.setFiles = {[](const std::string& path) { return sets::readSetFile(path); },
                        [](const std::string& path, const sets::ParameterSet& set) {
                            return sets::writeSetFile(path, set);
                        }};
    return options;
}

}  // namespace qm7rt
