/*
 * Puts serial port names into one form per system, builds the scan list, and orders names
 * naturally. candidates passes each name through portName and keeps only the first copy, in the
 * order first seen. sortNaturally orders by a key made of the text before the trailing digits and
 * the number those digits make. On Windows, comNumber decides what counts as a COM port, and both
 * portName and devicePath rely on it.
 */
#include "os/ports.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "os/rules.h"

namespace qm7rt::os {

namespace {

// The name split into its text and its trailing number (-1 without one).
std::pair<std::string, long> naturalKey(const std::string& s) {
    // Worked case: "ttyS10" gives the key ("ttyS", 10) and "ttyS2" gives ("ttyS", 2), so ttyS2
    // sorts first. "ttyS" alone gives -1 and sorts before both.
    size_t i = s.size();
    while (i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))) --i;
    // Nine digits at most: a longer run still orders, and never overflows.
    const long n = i < s.size() ? std::stol(s.substr(i, 9)) : -1;
    return {s.substr(0, i), n};
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    if (s.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(s[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

}  // namespace

std::vector<std::string> PortRules::candidates(const std::vector<std::string>& system,
                                               const std::vector<std::string>& named) const {
    std::vector<std::string> ports;
    auto add = [&ports](std::string name) {
        // Duplicates are compared after portName, so "com3" from the system and "COM3" from the
        // user become one entry.
        if (std::find(ports.begin(), ports.end(), name) == ports.end()) ports.push_back(std::move(name));
    };
    for (const std::string& p : system) add(portName(p));
    for (const std::string& p : named) add(portName(p));
    return ports;
}

void sortNaturally(std::vector<std::string>& names) {
    // A stable sort keeps names with equal keys in the order they came.
    std::stable_sort(names.begin(), names.end(),
                     [](const std::string& a, const std::string& b) { return naturalKey(a) < naturalKey(b); });
}

std::string PosixPortRules::devicePath(std::string_view name) const {
    // An absolute path such as "/dev/pts/3" is used as it stands; a bare name is looked up under
    // /dev.
    if (!name.empty() && name.front() == '/') return std::string(name);
    return "/dev/" + std::string(name);
}

std::optional<int> WindowsPortRules::comNumber(std::string_view name) {
    // The "\\.\" prefix must match exactly, while the "COM" that follows it may be in any case.
    if (name.substr(0, kDevicePrefix.size()) == kDevicePrefix) name.remove_prefix(kDevicePrefix.size());
    if (!startsWithNoCase(name, "COM")) return std::nullopt;
    const std::string_view digits = name.substr(3);
    // Rejects a leading zero ("COM03") and more than three digits, so n cannot overflow. "COM300"
    // passes here and is rejected by the range check below.
    if (digits.empty() || digits.size() > 3 || digits.front() == '0') return std::nullopt;
    int n = 0;
    for (const char c : digits) {
        if (!std::isdigit(static_cast<unsigned char>(c))) return std::nullopt;
        n = n * 10 + (c - '0');
    }
    if (n < 1 || n > kLastCom) return std::nullopt;
    return n;
}

std::string WindowsPortRules::portName(std::string_view given) const {
    const std::optional<int> n = comNumber(given);
    if (!n) return std::string(given);
    const std::string com = "COM" + std::to_string(*n);
    // Worked case: "com3" becomes "COM3", and "com12" becomes "\\.\COM12".
    return *n < 10 ? com : std::string(kDevicePrefix) + com;
}

std::string WindowsPortRules::devicePath(std::string_view name) const {
    const std::optional<int> n = comNumber(name);
    // Unlike portName, this adds the prefix at every number, so "COM3" gives "\\.\COM3".
    return n ? std::string(kDevicePrefix) + "COM" + std::to_string(*n) : std::string(name);
}

const PortRules& posixPortRules() { return detail::only<PosixPortRules>(); }
const PortRules& windowsPortRules() { return detail::only<WindowsPortRules>(); }
const PortRules& portRules() { return detail::thisSystems<PortRules, PosixPortRules, WindowsPortRules>(); }

}  // namespace qm7rt::os
