// qm7rt-cli: the station's core without a window.
//
//   qm7rt-cli [--port PATH]... ports
//   qm7rt-cli --port PATH send TEXT [--timeout MS]
//   qm7rt-cli [--port PATH]... session [FILE]
//   qm7rt-cli records list|show|export ...
//   qm7rt-cli standards add|list|show|retire ...
//   qm7rt-cli map
//   --trace FILE: every transaction and port event as JSON lines
//   qm7rt-cli [--port PATH] image read|write|diff|show ...   (image.h)
//   qm7rt-cli --port PATH procedure run ...                   (procedure_cmd.h)
#include <QCoreApplication>
#include <QDate>
#include <QDateTime>
#include <QGuiApplication>
#include <QSysInfo>
#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <optional>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "boardmap/board_map.h"
#include "exit_code.h"
#include "image.h"
#include "procedure_cmd.h"
#include "record_fate.h"
#include "option_value.h"
#include "link/real_clock.h"
#include "link/tool_link.h"
#include "os/folders.h"
#include "os/ports.h"
#include "platform/qt_serial_port.h"
#include "protocol/kw21_protocol.h"
#include "records/keepers.h"
#include "records/records_cli.h"
#include "records/standards_cli.h"
#include "records/settings.h"
#include "session/session.h"
#include "shell/shell.h"
#include "station/station.h"
#include "station_options.h"
#include "trace/recorder.h"
#include "trace/tracing_port.h"
#include "verify/records_setup.h"

namespace {

using qm7rt::cli::kExitFailed;
using qm7rt::cli::kExitOk;
using qm7rt::cli::kExitRecordLost;
using qm7rt::cli::kExitUsage;
constexpr int kDefaultTimeoutMs = 500;
// A tool answers within a second; a longer wait is a typing error, not patience.
constexpr int kMaxTimeoutMs = 60000;

const char* const kUsage =
    "usage: qm7rt-cli [--port PATH]... ports\n"
    "       qm7rt-cli --port PATH send TEXT [--timeout MS]\n"
    "       qm7rt-cli [--port PATH]... session [FILE]\n"
    "       qm7rt-cli records list|show|export ...\n"
    "       qm7rt-cli standards add|list|show|retire ...\n"
    "       qm7rt-cli map\n"
    "       (send and session also take --trace FILE)\n"
    "       qm7rt-cli [--port PATH] image read|write|diff|show ...\n"
    "\n"
    "ports    lists the candidate ports, one a line: the system's serial ports, then every --port\n"
    "send     sends one tool command (dashed form, e.g. OWIR-00-03) and prints the answer;\n"
    "         exit 0 for an answer, 1 for Err or no answer (the status text on standard error);\n"
    "         a command the tool cannot be sent (control characters, not ASCII, too long) is\n"
    "         refused without sending it: \"not sent: ...\" on standard error, exit 2;\n"
    "         --timeout MS up to 60000 (default 500)\n"
    "session  drives the station's window without a screen, one command a line, from FILE\n"
    "         or standard input: click NAME, set NAME TEXT, select NAME INDEX, tab INDEX,\n"
    "         wait MS (up to 3600000), hover NAME, get NAME, state NAME, tip NAME, status, caption,\n"
    "         progress, dump; exit 0 when every line ran, 1 when the user could not do\n"
    "         something (a disabled control), 2 when a line was not understood, 4 when a\n"
    "         calibration record could be kept nowhere; what became of each record closed is\n"
    "         said on standard error: RECORD <uuid> stored | queued: <why> | not stored: <why>\n"
    "records  the calibration records (records --help for more)\n"
    "standards  the register of reference standards (standards --help for more)\n"
    "map      prints the board map the station works from: its version, then one parameter a\n"
    "         line (address in hex, encoding, class, name, label, and its unit, pattern, list\n"
    "         items or limits; read-only when write-all does not store it)\n"
    "--trace FILE  writes every tool transaction and port event to FILE as JSON lines;\n"
    "         FILE is appended to and rotates at 50 MB: FILE.1 ... FILE.5 keep the older ones;\n"
    "         when FILE cannot be written to the end (a full disk), standard error says so\n"
    "         and the exit is 1 (unless another reason gives 2)\n"
    "session  also: answer yes|no (the next question), save FILE, load FILE [CLASSES]\n"
    "\n"
    "exit 2 for a usage error\n";

int usageError(const std::string& what) {
    std::cerr << "qm7rt-cli: " << what << "\n" << kUsage;
    return kExitUsage;
}

struct Args {
    std::vector<std::string> ports;
    std::string trace;
    std::vector<std::string> positional;
    int timeoutMs = kDefaultTimeoutMs;
    bool timeoutGiven = false;
    bool help = false;
};

bool parseMs(const std::string& s, int& ms) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), ms);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size() && ms >= 0 && ms <= kMaxTimeoutMs;
}

// Options may stand anywhere; "--" ends them.
bool parseArgs(int argc, char** argv, Args& a, std::string& error) {
    bool optionsDone = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsDone || arg.size() < 2 || arg[0] != '-') {
            a.positional.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsDone = true;
            continue;
        }
        if (arg == "-h" || arg == "--help") {
            a.help = true;
            continue;
        }
        qm7rt::cli::Option option = qm7rt::cli::splitOption(arg);
        const std::string& name = option.name;
        const std::string& value = option.value;
        if (name != "--port" && name != "--timeout" && name != "--trace") {
            error = "unknown option " + arg;
            return false;
        }
        if (!qm7rt::cli::takeValue(argc, argv, i, option, error)) return false;
        if (name == "--port") {
            if (value.empty()) {
                error = "--port needs a path";
                return false;
            }
            // COM12 and com12 are one port, listed and reported as \\.\COM12.
            a.ports.push_back(qm7rt::os::portRules().portName(value));
        } else if (name == "--trace") {
            if (value.empty()) {
                error = "--trace needs a file";
                return false;
            }
            a.trace = value;
        } else {
            if (!parseMs(value, a.timeoutMs)) {
                error = "--timeout needs milliseconds from 0 to " + std::to_string(kMaxTimeoutMs) + ", not \"" + value + "\"";
                return false;
            }
            a.timeoutGiven = true;
        }
    }
    return true;
}

int listPorts(const Args& a) {
    for (const auto& p : qm7rt::os::portRules().candidates(qm7rt::systemSerialPorts(), a.ports)) std::cout << p << '\n';
    return kExitOk;
}

// Names the port and the system's reason; for a permission error, how to get it.
void reportOpenFailure(const qm7rt::OpenFailure& failure) {
    std::cerr << "qm7rt-cli: cannot open " << failure.port;
    if (!failure.systemText.empty()) std::cerr << ": " << failure.systemText;
    std::cerr << '\n';
    switch (failure.error) {
    case qm7rt::PortError::PermissionDenied:
        std::cerr << "qm7rt-cli: this account may not use the port; join the dialout group:\n"
                     "  sudo usermod -aG dialout $USER\n"
                     "then log out and in again\n";
        break;
    case qm7rt::PortError::Busy:
        std::cerr << "qm7rt-cli: another program holds the port; close it and try again\n";
        break;
    case qm7rt::PortError::NotFound:
        std::cerr << "qm7rt-cli: no such device (unplugged?)\n";
        break;
    default:
        break;
    }
}

// Why a command text cannot go to the tool as typed; empty when it can. A
// control character would end or split the request inside the tool (the frame
// ends at the character of code 1), so the tool would answer another command.
std::string unsendable(const std::string& text) {
    if (text.empty()) return "the command is empty";
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return "the command holds a control character";
        if (c > 0x7F) return "the command holds a character that is not ASCII";
    }
    // Every key the link may draw must be able to carry it, or it would fail by chance.
    const std::string wire = qm7rt::ToolLink::wireForm(text);
    for (size_t i = 0; i < 4; ++i)
        if (qm7rt::ToolLink::scramble(wire, qm7rt::protocol::kSendKeyTable[i]).empty())
            return "the command is too long for the tool's frame";
    return {};
}

int notSent(const std::string& why) {
    std::cerr << "qm7rt-cli: not sent: " << why << '\n';
    return kExitUsage;
}

// The trace file opened for appending; false (said on standard error) when it cannot be.
bool startTrace(qm7rt::trace::Recorder& trace, const std::string& path) {
    std::string why;
    if (trace.writeTo(path, &why)) return true;
    std::cerr << "qm7rt-cli: cannot write the trace to " << path << ": " << why << '\n';
    return false;
}

// Whether the trace file stopped before the end (said on standard error).
bool traceStopped(const qm7rt::trace::Recorder& trace) {
    const std::string why = trace.fileFailure();
    if (why.empty()) return false;
    std::cerr << "qm7rt-cli: the trace to " << trace.filePath() << " stopped: " << why << '\n';
    return true;
}

int send(const Args& a) {
    if (a.ports.size() != 1) return usageError("send needs exactly one --port");
    if (a.positional.size() != 2) return usageError("send needs one command text");
    const std::string& text = a.positional[1];
    if (const std::string why = unsendable(text); !why.empty()) return notSent(why);

    qm7rt::RealClock clock;
    qm7rt::trace::Recorder trace(clock);
    if (!a.trace.empty() && !startTrace(trace, a.trace)) return kExitUsage;
    qm7rt::QtSerialPort serial;
    qm7rt::trace::TracingPort port(serial, trace);
    port.setPortName(a.ports.front());
    if (!port.open()) {
        reportOpenFailure(port.openFailure());
        return kExitFailed;
    }
    qm7rt::ToolLink link(port, clock);
    trace.watch(link);
    std::string status;
    link.setStatusSink([&status](const std::string& s) { status = s; });

    // Whether a request left at all: the link answers "Err" for a frame it
    // cannot build, as the tool does for a command it does not know.
    bool requestSent = false;
    link.addObserver([&requestSent](const qm7rt::Transaction& t) { requestSent = !t.requests.empty(); });
    const std::string answer = link.PC_COMMAND(text, a.timeoutMs);
    const bool traceLost = traceStopped(trace);
    if (!requestSent) {
        std::cerr << "qm7rt-cli: not sent: the port did not take the request\n";
        return kExitFailed;
    }
    if (answer == qm7rt::kAnswerErr || answer.empty()) {
        if (!status.empty())
            std::cerr << status << '\n';
        else
            std::cerr << (answer.empty() ? "no answer" : "Err") << '\n';
        return kExitFailed;
    }
    std::cout << answer << '\n';
    return traceLost ? kExitFailed : kExitOk;
}

int printMap() {
    std::cout << "QM-7RT board map " << qm7rt::boardmap::kVersion << '\n';
    for (const qm7rt::boardmap::Entry& e : qm7rt::boardmap::kMap) std::cout << qm7rt::boardmap::describe(e) << '\n';
    return kExitOk;
}

// The session's lines: the file named, or standard input ("-" or none); a
// usage error's exit code when the file cannot be read.
std::optional<int> openSession(const Args& a, std::ifstream& file, std::istream*& in) {
    in = &std::cin;
    if (a.positional.size() < 2 || a.positional[1] == "-") return std::nullopt;
    // A folder opens as a stream on some systems and then reads as empty.
    std::error_code ec;
    if (std::filesystem::is_directory(a.positional[1], ec)) {
        std::cerr << "qm7rt-cli: " << a.positional[1] << " is a folder, not a session file\n";
        return kExitUsage;
    }
    file.open(a.positional[1]);
    if (!file) {
        std::cerr << "qm7rt-cli: cannot read " << a.positional[1] << '\n';
        return kExitUsage;
    }
    in = &file;
    return std::nullopt;
}

int session(const Args& a) {
    if (a.timeoutGiven) return usageError("--timeout belongs to send");
    if (a.positional.size() > 2) return usageError("session takes at most one file");
    std::ifstream file;
    std::istream* in = nullptr;
    if (const auto failed = openSession(a, file, in)) return *failed;

    const qm7rt::StationOptions options = qm7rt::stationOptionsHere(a.ports);

    // The window's calibration records: the same settings, the same store,
    // opened when first used. Made before the station, whose last record it takes.
    const qm7rt::records::RecordsSettings recordsSettings = qm7rt::records::readStationRecordsSettings(options.configDir);
    qm7rt::records::StoreKeeper keeper(qm7rt::records::storeOptionsFor(recordsSettings));

    qm7rt::QtSerialPort port;
    qm7rt::RealClock clock;
    qm7rt::StreamMessageBox msgbox(std::cout);
    qm7rt::Station station(port, clock, msgbox, options);
    if (!a.trace.empty() && !startTrace(station.trace, a.trace)) return kExitUsage;
    qm7rt::verify::useRecordsSettings(station.records, keeper, recordsSettings, QSysInfo::machineHostName().toStdString());
    station.startUp();
    // With one port named, the tool can be reached without a scan; the
    // session may still scan and connect as a user would.
    if (a.ports.size() == 1) port.setPortName(a.ports.front());

    station.records.stored = qm7rt::cli::tellRecordFate;

    qm7rt::SessionRunner runner(station, std::cout, std::cerr);
    runner.run(*in);
    // The session's end is the program's: the open record closes and is
    // kept (or not) before the exit code is known.
    if (!station.ending()) station.end();
    std::cout.flush();
    if (!station.records.unkept().empty()) return kExitRecordLost;
    const bool traceLost = traceStopped(station.trace);
    if (in->bad()) {
        std::cerr << "qm7rt-cli: reading the session failed\n";
        return kExitFailed;
    }
    if (runner.usageErrors() > 0) return kExitUsage;
    if (runner.refusedActions() > 0 || traceLost) return kExitFailed;
    return kExitOk;
}

// A PDF certificate is drawn with Qt's fonts: a GUI application, on no screen.
int records(int argc, char** argv) {
    const bool pdf = std::any_of(argv + 2, argv + argc, [](const char* a) { return std::string(a).rfind("--pdf", 0) == 0; });
    std::unique_ptr<QCoreApplication> app;
    if (pdf) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    } else {
        app = std::make_unique<QCoreApplication>(argc, argv);
    }
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << "usage: qm7rt-cli " << qm7rt::records::kRecordsUsage;
        return kExitOk;
    }
    return qm7rt::records::recordsCommand(args, qm7rt::os::stationConfigFolder(), std::cout, std::cerr);
}

int standards(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args(argv + 2, argv + argc);
    if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
        std::cout << "usage: qm7rt-cli " << qm7rt::records::kStandardsUsage;
        return kExitOk;
    }
    // A due date is past from the day after it, as the technician's calendar says.
    const std::string today = QDate::currentDate().toString("yyyy-MM-dd").toStdString();
    return qm7rt::records::standardsCommand(args, qm7rt::os::stationConfigFolder(), today,
                                            QDateTime::currentMSecsSinceEpoch(), QSysInfo::machineHostName().toStdString(),
                                            std::cout, std::cerr);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "records") return records(argc, argv);
    if (argc > 1 && std::string(argv[1]) == "standards") return standards(argc, argv);
    if (qm7rt::cli::isImageCommand(argc, argv)) return qm7rt::cli::imageCommand(argc, argv);
    if (qm7rt::cli::isProcedureCommand(argc, argv)) return qm7rt::cli::procedureCommand(argc, argv);
    QCoreApplication app(argc, argv);
    Args a;
    std::string error;
    if (!parseArgs(argc, argv, a, error)) return usageError(error);
    if (a.help) {
        std::cout << kUsage << qm7rt::cli::kImageUsage << qm7rt::cli::kProcedureUsage;
        return kExitOk;
    }
    if (a.positional.empty()) return usageError("no command");
    const std::string& command = a.positional.front();
    if (command == "ports") {
        if (a.positional.size() != 1 || a.timeoutGiven) return usageError("ports takes no arguments");
        return listPorts(a);
    }
    if (command == "map") {
        if (a.positional.size() != 1 || a.timeoutGiven || !a.ports.empty()) return usageError("map takes no arguments");
        return printMap();
    }
    if (command == "send") return send(a);
    if (command == "session") return session(a);
    return usageError("unknown command " + command);
}
