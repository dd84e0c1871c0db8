/*
 * Turns the reference keys of station.ini into a Settings value and a list of problem sentences
 * for the technician. readSettings fetches each key through the station's settings reader and
 * hands the values to settingsFrom, which parses the kind, the port (through parseEndpoint and
 * tcpEndpoint) and the unit, then the optional keys. A blank value counts as a key not given.
 * Every bad key adds a problem, but only a bad kind, port or unit (or an unreadable file or key)
 * leaves the result without settings.
 */
#include "reference/settings.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace qm7rt::reference {

namespace {

// An empty view is not digits, so a port or baud that is missing after its colon fails here rather
// than parsing as zero.
bool allDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// The character filter runs before strtod so that forms strtod would also take, such as "inf",
// "nan" or hex, are refused; " 1e-2 " trims to "1e-2" and gives 0.01, while "1e" stops strtod
// early and fails the end check.
std::optional<double> numberOf(const std::string& s) {
    const std::string t = trimmed(s);
    if (t.empty()) return std::nullopt;
    for (char c : t)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return std::nullopt;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    if (errno != 0 || end != t.c_str() + t.size() || !std::isfinite(v)) return std::nullopt;
    return v;
}

// At most five digits keeps atoi from overflowing; "65536" still parses and then fails the range
// check, as does "0".
bool portOf(std::string_view text, int& port) {
    if (!allDigits(text) || text.size() > 5) return false;
    port = std::atoi(std::string(text).c_str());
    return port >= 1 && port <= 65535;
}

// Takes the text after "tcp:"; a bracketed host may be followed by ":PORT", otherwise the last
// colon splits host from port, and with no colon the whole text is the host and the port keeps its
// default of 5025.
std::optional<Endpoint> tcpEndpoint(std::string_view rest, std::string& why) {
    Endpoint e;
    e.kind = Endpoint::Kind::Tcp;
    std::string_view host = rest, port;
    if (rest.starts_with('[')) {
        const size_t close = rest.find(']');
        if (close == std::string_view::npos) {
            why = "IPv6 地址缺少“]”";
            return std::nullopt;
        }
        // For "[fe80::1]:5025" the host becomes "fe80::1" and the port text "5025".
        host = rest.substr(1, close - 1);
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty()) {
            if (!after.starts_with(':')) {
                why = "地址后应为“:端口”";
                return std::nullopt;
            }
            port = after.substr(1);
            if (port.empty()) {
                why = "缺少端口号";
                return std::nullopt;
            }
        }
    } else if (const size_t colon = rest.rfind(':'); colon != std::string_view::npos) {
        host = rest.substr(0, colon);
        port = rest.substr(colon + 1);
        if (port.empty()) {
            why = "缺少端口号";
            return std::nullopt;
        }
    }
    // A host with blanks or slashes looks like a device path, so it is refused.
    if (host.empty() || host.find_first_of(" \t/\\") != std::string_view::npos) {
        why = "主机名无效";
        return std::nullopt;
    }
    e.host = std::string(host);
    // An empty port here means none was written, so e.port keeps its default.
    if (!port.empty() && !portOf(port, e.port)) {
        why = "端口号应为 1 到 65535";
        return std::nullopt;
    }
    return e;
}

// Builds the one-sentence problem text that names station.ini and the key, ending in a full stop.
std::string problem(const std::string& key, const std::string& why) {
    return "设置文件station.ini中的" + key + "无效：" + why + "。";
}

}  // namespace

// An IPv6 host, recognised by a colon, is bracketed again so the text reads back through
// parseEndpoint; a serial endpoint's text leaves out the baud.
std::string Endpoint::text() const {
    if (kind == Kind::Serial) return "serial:" + device;
    const bool v6 = host.find(':') != std::string::npos;
    return "tcp:" + (v6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
}

// The prefixes are checked first; only text without one is guessed at, a trailing ":digits" with
// no slash meaning HOST:PORT and anything else a device name.
std::optional<Endpoint> parseEndpoint(std::string_view text, std::string& why) {
    const std::string t = trimmed(text);
    const std::string_view s = t;
    if (s.empty()) {
        why = "没有给出端口或地址";
        return std::nullopt;
    }
    if (s.starts_with("tcp:")) return tcpEndpoint(s.substr(4), why);
    Endpoint e;
    if (s.starts_with("serial:")) {
        // The device keeps any blanks after the prefix; only the emptiness check trims.
        e.device = std::string(s.substr(7));
        if (trimmed(e.device).empty()) {
            why = "没有给出串口";
            return std::nullopt;
        }
        return e;
    }
    // HOST:PORT without a prefix; a device name never ends in ":digits".
    const size_t colon = s.rfind(':');
    if (colon != std::string_view::npos && allDigits(s.substr(colon + 1)) &&
        s.find_first_of("/\\") == std::string_view::npos)
        return tcpEndpoint(s, why);
    // The trimmed whole text becomes the device, with kind left at its default of Serial.
    e.device = t;
    return e;
}

namespace {

// The keys a reference works without: the speed, the band, the dwell, the
// point's time, what *IDN? must name. A bad value is named; its default stays.
void readOptional(const std::function<std::optional<std::string>(const char*)>& given, Settings& s,
                  std::vector<std::string>& problems) {
    // Up to seven digits keeps atoi in range; "0" and "9600x" are refused and the baud stays at
    // 9600.
    if (auto baud = given("reference_baud")) {
        const std::string b = trimmed(*baud);
        if (allDigits(b) && b.size() <= 7 && std::atoi(b.c_str()) > 0)
            s.endpoint.baud = std::atoi(b.c_str());
        else
            problems.push_back(problem("reference_baud", "“" + b + "”不是波特率"));
    }
    if (auto band = given("reference_band")) {
        const auto v = numberOf(*band);
        if (v && *v > 0) s.band = *v;
        else problems.push_back(problem("reference_band", "应为大于 0 的数"));
    }
    if (auto dwell = given("reference_dwell_s")) {
        const auto v = numberOf(*dwell);
        // Seconds become milliseconds, rounded: 10 gives 10000 and 0.0005 gives 1; the 3600 bound
        // keeps the product well inside an int.
        if (v && *v >= 0 && *v <= 3600) s.dwellMs = static_cast<int>(std::lround(*v * 1000));
        else problems.push_back(problem("reference_dwell_s", "应为 0 到 3600 秒"));
    }
    if (auto timeout = given("reference_point_timeout_s")) {
        const auto v = numberOf(*timeout);
        if (v && *v > 0 && *v <= 86400) s.pointTimeoutMs = static_cast<int>(std::lround(*v * 1000));
        else problems.push_back(problem("reference_point_timeout_s", "应为大于 0、至多 86400 秒"));
    }
    // Identity and serial are taken as written, trimmed, with no check.
    if (auto id = given("reference_identity")) s.identity = trimmed(*id);
    if (auto serial = given("reference_serial")) s.serial = trimmed(*serial);
}

}  // namespace

// Checks carry on after a fatal problem so the technician sees every bad key in one pass; usable
// only records whether the result may be kept.
SettingsRead settingsFrom(const KeyLookup& value) {
    SettingsRead out;
    // A key set to blanks is treated as not given, so it keeps its default and raises no problem.
    const auto given = [&](const char* key) -> std::optional<std::string> {
        auto v = value(key);
        if (v && trimmed(*v).empty()) return std::nullopt;
        return v;
    };
    const auto kind = given("reference_kind");
    const auto port = given("reference_port");
    // With no kind no reference is set up; a port without a kind is the only thing reported.
    if (!kind) {
        if (port) out.problems.push_back(problem("reference_port", "没有 reference_kind（" + kindNames() + "）"));
        return out;
    }
    Settings s;
    bool usable = true;
    s.table = tableOf(trimmed(*kind));
    if (!s.table) {
        out.problems.push_back(problem("reference_kind", "“" + trimmed(*kind) + "”不是 " + kindNames()));
        usable = false;
    }
    std::string why;
    if (!port) {
        out.problems.push_back(problem("reference_port", "没有给出"));
        usable = false;
    } else if (auto e = parseEndpoint(*port, why)) {
        s.endpoint = *e;
    } else {
        out.problems.push_back(problem("reference_port", why));
        usable = false;
    }
    // The unit is checked only against a known table, because a unit is valid only if that table
    // has a word for it.
    if (s.table) {
        s.unit = s.table->defaultUnit;
        if (auto unit = given("reference_unit")) {
            const auto u = unitFromName(*unit);
            if (!u || s.table->wordOf(*u).empty()) {
                out.problems.push_back(problem("reference_unit", "“" + trimmed(*unit) + "”不是" + std::string(s.table->what) + "的单位"));
                usable = false;
            } else {
                s.unit = *u;
            }
        }
    }
    // Runs after the endpoint is assigned, since that assignment would otherwise overwrite the
    // baud read here.
    readOptional(given, s, out.problems);
    if (usable) out.settings = s;
    return out;
}

// Lookups that fail for a reason other than a missing file or key are remembered rather than
// treated as absent, and then void the result.
SettingsRead readSettings(const std::string& configDir, const shell::SettingsReader& read) {
    using Outcome = shell::SettingLookup::Outcome;
    bool fileUnreadable = false;
    std::vector<std::string> keysUnreadable;
    SettingsRead out = settingsFrom([&](const std::string& key) -> std::optional<std::string> {
        const shell::SettingLookup found = shell::stationSetting(configDir, read, key);
        if (found.outcome == Outcome::Found) return found.value;
        if (found.outcome == Outcome::Unreadable) fileUnreadable = true;
        else if (found.outcome != Outcome::NoFile && found.outcome != Outcome::NoKey) keysUnreadable.push_back(key);
        return std::nullopt;
    });
    // A key that cannot be read is not taken for a key not given.
    if (fileUnreadable || !keysUnreadable.empty()) out.settings.reset();
    for (const std::string& key : keysUnreadable) out.problems.push_back(problem(key, "无法读取"));
    // The unreadable-file message goes first, ahead of the problems it may have caused.
    if (fileUnreadable) out.problems.insert(out.problems.begin(), shell::kStatusSettingsUnreadable);
    return out;
}

}  // namespace qm7rt::reference
