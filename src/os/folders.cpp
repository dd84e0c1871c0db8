/*
 * Finds the station's per-user configuration folder for each system, and decides whether the
 * program's folder is shared by the whole system and so unfit for pifu.csv. within checks that a
 * folder lies at or below a root by comparing whole path components with a comparator. That
 * comparator is exact on POSIX, and case-blind and separator-blind on Windows. One instance of
 * each rule set is kept, and the station functions apply this system's set to the live environment
 * and program folder.
 */
#include "os/folders.h"

#include <cctype>
#include <string_view>

#include "os/rules.h"
#include "os/system.h"

namespace qm7rt::os {

namespace {

constexpr const char* kOrganization = "qm7rt";
constexpr const char* kApplication = "qm7rt-station";

bool separator(char c) { return c == '/' || c == '\\'; }

// A lone separator is kept, so "/" stays "/". An input like "/home/u//" becomes "/home/u".
std::string withoutTrailingSeparators(std::string dir) {
    while (dir.size() > 1 && separator(dir.back())) dir.pop_back();
    return dir;
}

// dir is root or lies below it.
template <class Same>
bool within(std::string_view dir, std::string_view root, Same same) {
    while (!root.empty() && separator(root.back())) root.remove_suffix(1);
    // An empty root never matches, so an unset variable or a bare "/" excludes nothing.
    if (root.empty() || dir.size() < root.size()) return false;
    for (size_t i = 0; i < root.size(); ++i)
        if (!same(dir[i], root[i])) return false;
    // The next character must be a separator, so "/usr/local" lies within "/usr" but "/usrx" does
    // not.
    return dir.size() == root.size() || separator(dir[root.size()]);
}

}  // namespace

std::string PosixFolderRules::configFolder(const Environment& env) const {
    std::string base = env("XDG_CONFIG_HOME");
    // A relative one is to be ignored, as if it were not set.
    if (base.empty() || base.front() != '/') {
        const std::string home = env("HOME");
        if (home.empty()) return {};
        // Trimming first keeps "/home/u/" from giving "/home/u//.config".
        base = withoutTrailingSeparators(home) + "/.config";
    }
    return withoutTrailingSeparators(base) + "/" + kOrganization + "/" + kApplication;
}

std::string PosixFolderRules::skinProgramFolder(const std::string& programDir, const Environment&) const {
    const std::string dir = withoutTrailingSeparators(programDir);
    for (const char* shared : {"/bin", "/sbin", "/usr", "/opt"})
        if (within(dir, shared, [](char a, char b) { return a == b; })) return {};
    // The folder is returned as given, with any trailing separators still on it.
    return programDir;
}

std::string WindowsFolderRules::configFolder(const Environment& env) const {
    std::string base = env("APPDATA");
    // Unlike on POSIX, any non-empty APPDATA is used as it stands, relative or not.
    if (base.empty()) {
        const std::string profile = env("USERPROFILE");
        if (profile.empty()) return {};
        base = withoutTrailingSeparators(profile) + "\\AppData\\Roaming";
    }
    return withoutTrailingSeparators(base) + "\\" + kOrganization + "\\" + kApplication;
}

std::string WindowsFolderRules::skinProgramFolder(const std::string& programDir, const Environment& env) const {
    // Names compare without regard to case, and "\" and "/" are one separator.
    auto same = [](char a, char b) {
        if (separator(a) && separator(b)) return true;
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    };
    const std::string dir = withoutTrailingSeparators(programDir);
    // These variables are read at each call, so an installation moved to another drive is still
    // recognised.
    for (const char* name : {"ProgramFiles", "ProgramFiles(x86)", "ProgramW6432", "SystemRoot"})
        if (within(dir, env(name), same)) return {};
    // And those of a default installation, whatever the environment says.
    for (const char* shared : {"C:\\Program Files", "C:\\Program Files (x86)", "C:\\Windows"})
        if (within(dir, shared, same)) return {};
    return programDir;
}

const FolderRules& posixFolderRules() { return detail::only<PosixFolderRules>(); }
const FolderRules& windowsFolderRules() { return detail::only<WindowsFolderRules>(); }
// Chosen at compile time: the Windows rules on _WIN32 builds, the POSIX rules otherwise.
const FolderRules& folderRules() { return detail::thisSystems<FolderRules, PosixFolderRules, WindowsFolderRules>(); }

std::string stationConfigFolder() { return folderRules().configFolder(environment); }

std::string stationProgramFolder() { return folderRules().skinProgramFolder(programFolder(), environment); }

}  // namespace qm7rt::os
