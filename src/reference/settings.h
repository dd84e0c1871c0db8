// A reference's settings in station.ini (general keys, read through the
// station's settings reader):
//
//   reference_kind=pressure            pressure | resistance
//   reference_port=tcp:192.168.1.20    tcp:HOST[:PORT] (5025 when not given) or serial:DEVICE;
//                                      HOST:PORT and a bare device name are understood too
//   reference_baud=9600                a serial port's speed (8N1)
//   reference_unit=kPa                 what the reference speaks: kPa MPa bar psi Pa mbar | ohm °C
//   reference_band=0.05                its in-limits band, in that unit (else its own)
//   reference_dwell_s=10               its dwell in limits, seconds (else its own)
//   reference_point_timeout_s=120      how long one point may take to come in limits
//   reference_identity=MAKER,MODEL     what *IDN? must name (each field given must match)
//   reference_serial=R-7781            the serial number *IDN? must name
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reference/commands.h"
#include "reference/units.h"
#include "shell/shell.h"

namespace qm7rt::reference {

struct Endpoint {
    enum class Kind { Serial, Tcp };
    Kind kind = Kind::Serial;
    std::string device;  // Serial: the system's name or a path
    int baud = 9600;     // Serial
    std::string host;    // Tcp
    int port = 5025;     // Tcp
    // "serial:/dev/ttyUSB0", "tcp:192.168.1.20:5025", as the port names itself.
    std::string text() const;
};
// "serial:DEVICE", "tcp:HOST[:PORT]" ("[v6]" for an IPv6 address), "HOST:PORT",
// or a bare device name; none with the reason in why.
std::optional<Endpoint> parseEndpoint(std::string_view text, std::string& why);

inline constexpr int kDefaultPointTimeoutMs = 120000;

struct Settings {
    const Table* table = nullptr;
    Endpoint endpoint;
    Unit unit = Unit::kPa;
    std::optional<double> band;   // in unit
    std::optional<int> dwellMs;
    int pointTimeoutMs = kDefaultPointTimeoutMs;
    std::string identity;
    std::string serial;
};

struct SettingsRead {
    // None when station.ini sets up no reference, or sets one up wrongly.
    std::optional<Settings> settings;
    // What could not be taken, one sentence each, for the technician.
    std::vector<std::string> problems;
};

// The reference of station.ini in the configuration folder. Keys that are
// not given keep their defaults; a key given wrongly is a problem, and a
// reference with a wrong kind, port or unit is none at all.
SettingsRead readSettings(const std::string& configDir, const shell::SettingsReader& read);

// The same from the values themselves (key -> text; none for a key not given),
// as the command line and tests hand them in.
using KeyLookup = std::function<std::optional<std::string>(const std::string& key)>;
SettingsRead settingsFrom(const KeyLookup& value);

}  // namespace qm7rt::reference
