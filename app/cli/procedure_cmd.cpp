/*
 * Runs "procedure run" with no window. parse reads argv into ProcedureArgs, and procedureCommand
 * checks the verb and the required options. run then builds a Station on the real serial port and
 * clock, hooks up record keeping and the register, opens the reference from the --reference
 * endpoint, and drives a procedure::Procedure until it stops or the station ends. Progress and the
 * record's fate go to standard error. The exit code puts a record that was not kept ahead of the
 * procedure's outcome.
 */
#include "procedure_cmd.h"

#include <QGuiApplication>
#include <QSysInfo>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "exit_code.h"
#include "link/real_clock.h"
#include "option_value.h"
#include "record_fate.h"
#include "os/folders.h"
#include "os/ports.h"
#include "platform/qt_serial_port.h"
#include "procedure/procedure.h"
#include "records/keepers.h"
#include "records/settings.h"
#include "reference/commands.h"
#include "reference/qt_ports.h"
#include "reference/settings.h"
#include "session/session.h"
#include "station/station.h"
#include "station_options.h"
#include "verify/records_setup.h"

namespace qm7rt::cli {

namespace {

// Every argument that does not start with "--" goes into words in order. port holds the name as
// portRules gives it. The other strings are kept as typed and are empty when not given.
struct ProcedureArgs {
    std::string port;
    std::vector<std::string> words;
    std::string reference;
    std::string kind;
    std::string standard;
    procedure::Options options;
};

// Returns kExitUsage, so callers can write return usage(...) directly.
int usage(const std::string& what) {
    std::cerr << "qm7rt-cli: " << what << "\n" << kProcedureUsage;
    return kExitUsage;
}

bool parse(int argc, char** argv, ProcedureArgs& a, std::string& error) {
    // asLeft is cleared here so only --as-left sets it; asFound is left as procedure::Options has
    // it.
    a.options.asLeft = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // A bare word such as "procedure" or "run" is collected here. A value given as the next
        // word ("--port COM3") never reaches this line, because takeValue moves i past it.
        if (arg.rfind("--", 0) != 0) {
            a.words.push_back(arg);
            continue;
        }
        Option o = splitOption(arg);
        if (o.name == "--as-found" || o.name == "--as-left") {
            // The flags refuse "=value", so "--as-found=1" is a usage error. The comma expression
            // sets error and then returns false.
            if (o.hasValue) return (error = o.name + " takes no value"), false;
            (o.name == "--as-found" ? a.options.asFound : a.options.asLeft) = true;
            continue;
        }
        // Any other "--" name, "--help" included, ends the parse here.
        if (o.name != "--port" && o.name != "--reference" && o.name != "--kind" && o.name != "--serial" &&
            o.name != "--standard")
            return (error = "unknown option " + arg), false;
        // "--port=COM3" already carries its value. "--port COM3" takes the next word. A bare
        // "--port" at the end fails with "needs a value".
        if (!takeValue(argc, argv, i, o, error)) return false;
        if (o.name == "--port") {
            // A second --port is refused even when it names the same port.
            if (!a.port.empty()) return (error = "procedure run takes one --port"), false;
            a.port = os::portRules().portName(o.value);
        } else if (o.name == "--reference") {
            a.reference = o.value;
        } else if (o.name == "--kind") {
            a.kind = o.value;
        } else if (o.name == "--standard") {
            a.standard = o.value;
        } else {
            // Only --serial can reach this branch.
            a.options.serial = o.value;
        }
    }
    return true;
}

// station.ini's reference, with the command line's port and kind over it.
std::optional<reference::Settings> referenceSettings(const ProcedureArgs& a, const StationOptions& options) {
    // Problems in station.ini are printed but do not stop the run; with no settings read, s starts
    // from a default Settings.
    const reference::SettingsRead read = reference::readSettings(options.configDir, options.readSetting);
    reference::Settings s = read.settings.value_or(reference::Settings{});
    for (const std::string& p : read.problems) std::cerr << "qm7rt-cli: station.ini: " << p << '\n';
    std::string why;
    // A bad --reference returns nullopt, which run turns into a usage exit.
    const auto endpoint = reference::parseEndpoint(a.reference, why);
    if (!endpoint) {
        std::cerr << "qm7rt-cli: --reference " << a.reference << ": " << why << '\n';
        return std::nullopt;
    }
    s.endpoint = *endpoint;
    // Only "pressure" or "resistance" get here. Anything other than "pressure" is treated as
    // Pt100.
    s.table = reference::tableOf(a.kind);
    const reference::Quantity q = a.kind == "pressure" ? reference::Quantity::Pressure : reference::Quantity::Pt100;
    // A unit of the settings that measures something else gives way to the kind's own.
    if (!read.settings || reference::quantityOf(s.unit) != q)
        s.unit = q == reference::Quantity::Pressure ? reference::Unit::kPa : reference::Unit::Ohm;
    return s;
}

// A Tcp endpoint gets a TCP port; every other kind of endpoint is opened as a serial device.
std::unique_ptr<reference::Port> openPort(const reference::Endpoint& e) {
    if (e.kind == reference::Endpoint::Kind::Tcp) return std::make_unique<reference::TcpReferencePort>(e.host, e.port);
    return std::make_unique<reference::SerialReferencePort>(e.device, e.baud);
}

// One line on standard error whenever the step, the point or the status changes.
void showProgress(const procedure::Procedure& p, std::string& last) {
    const procedure::View& v = p.view();
    std::string line = "procedure: " + std::to_string(v.percent) + "% " + v.status;
    if (!v.point.empty()) line += " | " + v.point;
    // last holds the line without the set-point, so a change of set-point alone, with the same
    // percent, status and point, prints nothing.
    if (line == last) return;
    last = line;
    std::cerr << line;
    if (v.setPoint) std::cerr << " | set " << *v.setPoint << ' ' << v.unit;
    std::cerr << std::endl;
}

int run(const ProcedureArgs& a) {
    // No extra ports are given; the port comes from --port and is set on the port directly further
    // down.
    const StationOptions base = stationOptionsHere({});
    const auto settings = referenceSettings(a, base);
    // An unreadable --reference ends the run before any station exists.
    if (!settings) return kExitUsage;

    const records::RecordsSettings rs = records::readStationRecordsSettings(base.configDir);
    records::StoreKeeper keeper(records::storeOptionsFor(rs));
    std::unique_ptr<form::Timer> timer;  // made with the form, gone after the station
    StationOptions options = base;
    // The Procedure below dereferences timer, so this hook must already have run by the time it is
    // built.
    options.addControls = [&timer](form::Form& f) { timer = std::make_unique<form::Timer>("Timer_proc", &f.frmTest); };
    QtSerialPort port;
    RealClock clock;
    StreamMessageBox msgbox(std::cerr);
    Station station(port, clock, msgbox, options);
    verify::useRecordsSettings(station.records, keeper, rs, QSysInfo::machineHostName().toStdString());
    // The register is read now (this keeper answers at once), so the run's standard is known before anything moves.
    station.records.askRegister();
    // An unknown standard is refused before startUp, so the board is never touched.
    if (!a.standard.empty() && !station.records.chooseStandard(a.standard)) {
        std::cerr << "qm7rt-cli: standard " << a.standard << " is not in the register (qm7rt-cli standards list)\n";
        return kExitUsage;
    }
    bool kept = false;
    std::string uuid;
    // kept is set for Stored, Queued and Spooled records; uuid holds the last record kept.
    station.records.stored = [&](const records::Record& r, const records::WriteResult& w) {
        tellRecordFate(r, w);
        if (w.delivery != records::Delivery::NotStored) kept = true, uuid = r.uuid;
    };
    station.startUp();
    port.setPortName(a.port);

    std::vector<std::string> problems;
    // station.ini's procedure settings are merged over the command-line options. Their problems
    // are printed only.
    const procedure::Options chosen = procedure::withSettings(a.options, base.configDir, base.readSetting, &problems);
    for (const std::string& p : problems) std::cerr << "qm7rt-cli: " << p << '\n';
    // refPort is declared before p, so p is destroyed first and never outlives the port it uses.
    const std::unique_ptr<reference::Port> refPort = openPort(settings->endpoint);
    procedure::Procedure p(station, *refPort, *settings, *timer, chosen);
    std::string last;
    p.onChange([&] { showProgress(p, last); });
    station.userEvent([&] { p.start(); });
    while (p.running() && !station.ending()) station.waitMs(200);
    std::cerr << "procedure: " << procedure::outcomeText(p.outcome()) << ": " << p.view().status << std::endl;
    std::cerr << "procedure: " << (p.view().safe ? procedure::kMsgSafe : procedure::kMsgNotSafe) << std::endl;
    if (!station.ending()) station.end();
    // Records left unkept give kExitRecordLost whatever the outcome, and no RECORD line goes to
    // standard output.
    if (!station.records.unkept().empty()) return kExitRecordLost;
    if (kept) std::cout << "RECORD " << uuid << std::endl;
    return p.outcome() == procedure::Outcome::Passed ? kExitOk : kExitFailed;
}

}  // namespace

// Skips the value options together with their next word, and every other "--" word; the first bare
// word decides. For example, "--port COM3 procedure run" gives true, and "--port=COM3 procedure"
// also gives true because "--port=COM3" is skipped as a "--" word. No bare word gives false.
bool isProcedureCommand(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--port" || arg == "--reference" || arg == "--kind" || arg == "--serial" || arg == "--standard") {
            ++i;
            continue;
        }
        if (arg.rfind("--", 0) == 0) continue;
        return arg == "procedure";
    }
    return false;
}

int procedureCommand(int argc, char** argv) {
    // The certificate is drawn with Qt's fonts: a GUI application, on no screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    ProcedureArgs a;
    std::string error;
    if (!parse(argc, argv, a, error)) return usage(error);
    // words must be exactly "procedure" then "run".
    if (a.words.size() != 2 || a.words[0] != "procedure" || a.words[1] != "run")
        return usage("procedure takes one verb: run");
    if (a.port.empty()) return usage("procedure run needs --port");
    if (a.reference.empty()) return usage("procedure run needs --reference serial:PATH or tcp:HOST:PORT");
    // Only the two kinds that referenceSettings maps to a quantity are accepted.
    if (a.kind != "pressure" && a.kind != "resistance") return usage("--kind is pressure or resistance");
    return run(a);
}

}  // namespace qm7rt::cli
