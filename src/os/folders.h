// Where the station keeps pifu.csv and its settings, as each system has it.
#pragma once

#include <functional>
#include <string>

namespace qm7rt::os {

// An environment variable's value as UTF-8, "" when it is not set.
using Environment = std::function<std::string(const char* name)>;

class FolderRules {
public:
    virtual ~FolderRules() = default;
    // The user's configuration folder of the station, "" when the
    // environment names no home for it.
    virtual std::string configFolder(const Environment& env) const = 0;
    // The program's folder as the place for pifu.csv: "" for a folder the
    // whole system shares, where one account's choice, written by an
    // administrator, would override every other user's.
    virtual std::string skinProgramFolder(const std::string& programDir, const Environment& env) const = 0;
};

// $XDG_CONFIG_HOME (an absolute path) or ~/.config, then qm7rt/qm7rt-station;
// shared: /usr, /bin, /sbin, /opt and what lies below them.
class PosixFolderRules : public FolderRules {
public:
    std::string configFolder(const Environment& env) const override;
    std::string skinProgramFolder(const std::string& programDir, const Environment& env) const override;
};

// %APPDATA% (the user's roaming application data), then qm7rt\qm7rt-station;
// shared: the program folders (%ProgramFiles%, %ProgramFiles(x86)%,
// %ProgramW6432%) and the system's folder (%SystemRoot%), letters in any case,
// "\" or "/" between the names.
class WindowsFolderRules : public FolderRules {
public:
    std::string configFolder(const Environment& env) const override;
    std::string skinProgramFolder(const std::string& programDir, const Environment& env) const override;
};

const FolderRules& posixFolderRules();
const FolderRules& windowsFolderRules();
// This system's.
const FolderRules& folderRules();

// The station's folders here, by this system's rules and environment: the
// window and the command line must find the same pifu.csv and station.ini.
std::string stationConfigFolder();
std::string stationProgramFolder();

}  // namespace qm7rt::os
