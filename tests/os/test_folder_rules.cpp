// Where each system keeps the station's configuration, and which program
// folders are the whole system's rather than the program's own.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "os/folders.h"

namespace qm7rt::os {
namespace {

using Vars = std::map<std::string, std::string>;

// Builds an Environment from a fixed map, so each case sees only the variables it lists. The
// lambda captures the map by value, so the returned Environment stays valid after the argument is
// gone.
Environment environmentOf(const Vars& vars) {
    return [vars](const char* name) {
        const auto it = vars.find(name);
        // An unset variable reads as an empty string, the same as one set to empty.
        return it == vars.end() ? std::string() : it->second;
    };
}

// One configFolder expectation: what labels a failure, and an empty folder means the rules found
// none.
struct ConfigCase {
    const char* what;
    Vars vars;
    const char* folder;
};

// XDG_CONFIG_HOME counts only when absolute, otherwise HOME plus .config is used, and a trailing
// slash is dropped. For example, "relative xdg" with HOME /home/tech gives
// /home/tech/.config/qm7rt/qm7rt-station, while the same relative XDG value without HOME gives "".
TEST(PosixConfigFolder, XdgConfigHomeElseDotConfigInTheHomeFolder) {
    const ConfigCase cases[] = {
        {"home", {{"HOME", "/home/tech"}}, "/home/tech/.config/qm7rt/qm7rt-station"},
        {"home with a slash", {{"HOME", "/home/tech/"}}, "/home/tech/.config/qm7rt/qm7rt-station"},
        {"xdg", {{"HOME", "/home/tech"}, {"XDG_CONFIG_HOME", "/srv/conf"}}, "/srv/conf/qm7rt/qm7rt-station"},
        {"xdg with a slash", {{"XDG_CONFIG_HOME", "/srv/conf/"}}, "/srv/conf/qm7rt/qm7rt-station"},
        {"relative xdg", {{"HOME", "/home/tech"}, {"XDG_CONFIG_HOME", "conf"}}, "/home/tech/.config/qm7rt/qm7rt-station"},
        {"chinese home", {{"HOME", "/home/技术员"}}, "/home/技术员/.config/qm7rt/qm7rt-station"},
        {"no home", {}, ""},
        {"relative xdg, no home", {{"XDG_CONFIG_HOME", "conf"}}, ""},
    };
    for (const ConfigCase& c : cases)
        EXPECT_EQ(posixFolderRules().configFolder(environmentOf(c.vars)), c.folder) << c.what;
}

// APPDATA comes first; failing that, USERPROFILE gets AppData\Roaming appended. HOME is ignored,
// so the "neither" case gives "".
TEST(WindowsConfigFolder, TheUsersRoamingApplicationData) {
    const ConfigCase cases[] = {
        {"appdata", {{"APPDATA", "C:\\Users\\tech\\AppData\\Roaming"}, {"USERPROFILE", "C:\\Users\\tech"}},
         "C:\\Users\\tech\\AppData\\Roaming\\qm7rt\\qm7rt-station"},
        {"appdata with a backslash", {{"APPDATA", "D:\\Profiles\\tech\\"}}, "D:\\Profiles\\tech\\qm7rt\\qm7rt-station"},
        {"profile only", {{"USERPROFILE", "C:\\Users\\tech"}}, "C:\\Users\\tech\\AppData\\Roaming\\qm7rt\\qm7rt-station"},
        {"chinese user", {{"APPDATA", "C:\\Users\\技术员\\AppData\\Roaming"}},
         "C:\\Users\\技术员\\AppData\\Roaming\\qm7rt\\qm7rt-station"},
        {"neither", {{"HOME", "/home/tech"}}, ""},
    };
    for (const ConfigCase& c : cases)
        EXPECT_EQ(windowsFolderRules().configFolder(environmentOf(c.vars)), c.folder) << c.what;
}

// An installed program keeps its skin choice per user; a built or unpacked one
// beside itself.
TEST(PosixSkinProgramFolder, SystemFoldersAreNotUsed) {
    // used is what skinProgramFolder should return: the folder itself, or empty for a system
    // folder.
    struct Case {
        const char* dir;
        const char* used;
    } cases[] = {
        {"/usr/bin", ""},
        {"/usr/local/bin/", ""},
        {"/bin", ""},
        {"/sbin", ""},
        {"/opt/qm7rt/bin", ""},
        {"/home/tech/qm7rt/build/app/station", "/home/tech/qm7rt/build/app/station"},
        {"/usrdata/station", "/usrdata/station"},
        {"/optical", "/optical"},
        {"C:\\Program Files\\qm7rt", "C:\\Program Files\\qm7rt"},
        {"", ""},
    };
    // The environment is empty, so the POSIX result depends on the folder alone. /usrdata and
    // /optical are kept although they begin with /usr and /opt, so system folders are matched by
    // whole path component.
    for (const auto& c : cases) EXPECT_EQ(posixFolderRules().skinProgramFolder(c.dir, environmentOf({})), c.used) << c.dir;
}

TEST(WindowsSkinProgramFolder, TheProgramFoldersAndTheSystemsFolderAreNotUsed) {
    // The environment moves the program and system folders to D:, yet the cases below still refuse
    // C:\Program Files and C:\Windows.
    const Vars vars = {{"ProgramFiles", "D:\\Programme"},
                       {"ProgramFiles(x86)", "D:\\Programme (x86)"},
                       {"ProgramW6432", "D:\\Programme"},
                       {"SystemRoot", "D:\\WINNT"}};
    struct Case {
        const char* dir;
        const char* used;
    } cases[] = {
        {"D:\\Programme\\qm7rt", ""},
        {"d:\\programme\\QM7RT\\bin\\", ""},
        {"D:/Programme/qm7rt", ""},
        {"D:\\Programme (x86)\\qm7rt", ""},
        {"D:\\WINNT\\System32", ""},
        {"D:\\Programme", ""},
        // A default installation's folders, whatever the environment says.
        {"C:\\Program Files\\qm7rt", ""},
        {"C:\\PROGRAM FILES (X86)\\qm7rt", ""},
        {"C:\\Windows", ""},
        // The program's own.
        {"D:\\Programme-Tools\\qm7rt", "D:\\Programme-Tools\\qm7rt"},
        {"C:\\Program Files Extra\\qm7rt", "C:\\Program Files Extra\\qm7rt"},
        {"C:\\Users\\技术员\\qm7rt", "C:\\Users\\技术员\\qm7rt"},
        {"E:\\qm7rt-station", "E:\\qm7rt-station"},
        {"/usr/bin", "/usr/bin"},
        {"", ""},
    };
    // These cases expect matching to ignore case, to accept forward slashes and a trailing
    // backslash, and to stop at component boundaries, so D:\Programme-Tools is kept. A POSIX path
    // such as /usr/bin is the program's own here.
    for (const auto& c : cases)
        EXPECT_EQ(windowsFolderRules().skinProgramFolder(c.dir, environmentOf(vars)), c.used) << c.dir;
}

}  // namespace
}  // namespace qm7rt::os
