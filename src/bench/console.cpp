/*
 * Reads the bench's command-line options and runs its interactive commands. Console::command
 * splits a line into whitespace-separated words and finds the handler for the first word in
 * kCommands. It calls that handler with a Bench that bundles the tool, the cable and the optional
 * reference desk. A handler either prints its own OK or ERR line or returns NotUnderstood, which
 * command turns into a generic error. parseOptions fills Options from argument words using the
 * same strict number parsers, then applies the rules that join options together.
 */
#include "bench/console.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>

namespace qm7rt::bench {

const char* const kUsage =
    "usage: qm7rt-bench [--board factory|blank|temperature] [--input VALUE] [--latency MS[,JITTER]]\n"
    "                   [--link PATH] [--stay] [--reference pressure|resistance [--reference-tcp PORT]]\n"
    "\n"
    "Simulates the KW21 tool and a QM-7RT board on a pseudo-terminal and prints\n"
    "\"PORT <path>\" as its first line. Commands on standard input, one a line (help lists them).\n"
    "  --board    the board on the tool (default factory: pressure 0 to 1.6 MPa)\n"
    "  --input    the sensor input (pressure in the calibration unit, or °C)\n"
    "  --latency  every answer starts MS ms after its request, up to JITTER ms later still\n"
    "             (default: 3 ms for the tool's own commands, 8 ms for board reads,\n"
    "             20 ms for board writes, jitter 4 ms)\n"
    "  --link     also make PATH a symbolic link to the port (removed on exit and on unplug)\n"
    "  --stay     keep running when standard input ends (stop with SIGTERM or Ctrl+C)\n"
    "  --reference\n"
    "             also a simulated reference wired to the board (a pressure controller, or a\n"
    "             resistance source with a temperature board unless --board says otherwise), on\n"
    "             a pseudo-terminal and on TCP at 127.0.0.1: \"REFERENCE <path>\" and\n"
    "             \"REFERENCE-TCP 127.0.0.1:<port>\" follow the PORT line\n"
    "  --reference-tcp\n"
    "             the reference's TCP port (default: a free one)\n";

const char* const kHelp =
    "commands:\n"
    "  input VALUE                 sensor input (pressure in the calibration unit, or °C)\n"
    "  board factory|blank|temperature\n"
    "                              put a fresh board on the tool\n"
    "  supply VALUE                supply voltage the voltmeter reads\n"
    "  fault NAME [N]              the next N transactions it applies to (default 1)\n"
    "  fault NAME rate R [SEED]    each transaction with probability R\n"
    "  fault delay MS              delay of a late answer\n"
    "  fault clear                 no more faults\n"
    "    NAME: noanswer badchecksum malformed chunked chunkedreset trailing late silent locked lost\n"
    "  latency [MS [JITTER]]       every answer MS ms after its request, up to JITTER ms later\n"
    "  latency default             back to the tool's own times (3/8/20 ms, jitter 4 ms)\n"
    "  late MS [N]                 the next N answers (default 1) come MS ms late\n"
    "  swap [factory|blank|temperature] [ID]\n"
    "                              another board on the tool: its own ID and DAC codes\n"
    "  unplug                      pull the cable: the port (and its link) disappears\n"
    "  plug [PATH]                 plug in again: a new port, linked from PATH if given\n"
    "  status                      board and output state\n"
    "  log [N]                     the last N requests (default 20)\n"
    "  log clear                   forget the requests\n"
    "  reference status            the reference: set-point, what it applies, in limits, output, vent\n"
    "  reference fault silent|error|unstable|drift|disconnect\n"
    "                              the reference misbehaves until reference fault off\n"
    "  reference fault off         no more reference faults (after a disconnect: a new pseudo-terminal)\n"
    "  reference latency MS        the reference answers MS ms after a command\n"
    "  help, quit\n";

namespace {

// The whole word read by read(text, &end), with no error and nothing left over.
template <typename Read>
bool wholeWord(const std::string& s, Read read) {
    // The empty check is needed because an empty string would leave end at its start and pass the
    // length test.
    if (s.empty()) return false;
    char* end = nullptr;
    // errno is cleared first, because strtod and strtol only set it (to ERANGE) on overflow.
    errno = 0;
    read(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size();
}

bool parseDouble(const std::string& s, double& v) {
    // strtod accepts "inf" and "nan", so the isfinite check refuses them.
    return wholeWord(s, [&v](const char* p, char** end) { v = std::strtod(p, end); }) && std::isfinite(v);
}

bool parseCount(const std::string& s, long& v) {
    // Negative values and values that overflow long are refused, as are fractions such as "1.5".
    return wholeWord(s, [&v](const char* p, char** end) { v = std::strtol(p, end, 10); }) && v >= 0;
}

std::string number(double v) {
    std::ostringstream os;
    // Seven significant digits: 1.6 prints "1.6" and 123456789 prints "1.234568e+08".
    os.precision(7);
    os << v;
    return os.str();
}

// "MS" or "MS,JITTER".
bool parseLatency(const std::string& s, double& ms, double& jitter) {
    // "10,4" gives 10 ms with 4 ms jitter, and "10" gives jitter 0. ",4" fails because the part
    // before the comma is empty. Both parts must lie between 0 and 60000.
    const size_t comma = s.find(',');
    jitter = 0;
    if (!parseDouble(s.substr(0, comma), ms) || ms < 0 || ms > 60000) return false;
    if (comma == std::string::npos) return true;
    return parseDouble(s.substr(comma + 1), jitter) && jitter >= 0 && jitter <= 60000;
}

}  // namespace

std::optional<BoardModel::Preset> presetFromName(const std::string& name) {
    if (name == "factory") return BoardModel::Preset::Factory;
    if (name == "blank") return BoardModel::Preset::Blank;
    if (name == "temperature") return BoardModel::Preset::Temperature;
    return std::nullopt;
}

const char* presetName(BoardModel::Preset preset) {
    switch (preset) {
    case BoardModel::Preset::Factory: return "factory";
    case BoardModel::Preset::Blank: return "blank";
    case BoardModel::Preset::Temperature: return "temperature";
    }
    // Reached only for a value outside the enumerators.
    return "?";
}

namespace {

enum class Outcome { Done, NotUnderstood, Quit };
using Words = std::vector<std::string>;
struct Bench {
    Kw21Tool& tool;
    Cable& cable;
    // Null when the bench runs without a reference.
    ReferenceDesk* reference;
};

Outcome quit(Bench&, const Words&, std::ostream& out) {
    out << "OK bye\n";
    return Outcome::Quit;
}

Outcome help(Bench&, const Words&, std::ostream& out) {
    out << kHelp;
    return Outcome::Done;
}

// "input VALUE", "supply VALUE".
Outcome setting(Bench& b, const Words& w, std::ostream& out) {
    double v = 0;
    if (w.size() != 2 || !parseDouble(w[1], v)) return Outcome::NotUnderstood;
    if (w[0] == "input") {
        // While the tool reports an input driven by the reference at the reference's current time,
        // a typed input is refused.
        if (b.reference && b.tool.drivenInput(b.reference->nowMs())) {
            out << "ERR the board's input follows the reference\n";
            return Outcome::Done;
        }
        b.tool.setSensorInput(v);
        out << "OK input " << number(v) << "\n";
    } else {
        b.tool.setSupplyVolts(v);
        out << "OK supply " << number(v) << " V\n";
    }
    return Outcome::Done;
}

Outcome board(Bench& b, const Words& w, std::ostream& out) {
    const auto preset = w.size() == 2 ? presetFromName(w[1]) : std::nullopt;
    if (!preset) return Outcome::NotUnderstood;
    // load replaces the whole board, which leaves it locked and powered with the default DAC line.
    b.tool.board().load(*preset);
    out << "OK board " << w[1] << "\n";
    return Outcome::Done;
}

Outcome latency(Bench& b, const Words& w, std::ostream& out) {
    double ms = 0, jitter = 0;
    if (w.size() == 2 && w[1] == "default") {
        b.tool.setDefaultLatency();
    } else if (w.size() >= 2 && w.size() <= 3 && parseLatency(w[1] + (w.size() == 3 ? "," + w[2] : ""), ms, jitter)) {
        b.tool.setLatency(ms, jitter);
    } else if (w.size() != 1) {
        out << "ERR latency [MS [JITTER]] | latency default\n";
        return Outcome::Done;
    }
    out << "OK latency " << b.tool.latencyText() << "\n";
    return Outcome::Done;
}

Outcome late(Bench& b, const Words& w, std::ostream& out) {
    long ms = 0, n = 1;
    // MS and N must be non-negative whole numbers. N defaults to 1.
    if (w.size() < 2 || w.size() > 3 || !parseCount(w[1], ms) || (w.size() == 3 && !parseCount(w[2], n))) {
        out << "ERR late MS [N]\n";
        return Outcome::Done;
    }
    // The delay is the same one "fault delay" sets, so it also applies to late answers armed
    // earlier.
    b.tool.faults().setLateDelayMs(static_cast<uint64_t>(ms));
    b.tool.faults().arm(FaultKind::LateAnswer, static_cast<int>(n));
    out << "OK the next " << n << " answer(s) come " << ms << " ms late\n";
    return Outcome::Done;
}

Outcome swap(Bench& b, const Words& w, std::ostream& out) {
    if (w.size() > 3) return Outcome::NotUnderstood;
    // Words may come in any order, and a later preset or ID replaces an earlier one. Without a
    // preset, the current one is kept. IDs go up to 2147483647.
    BoardModel::Preset preset = b.tool.board().preset();
    std::optional<int32_t> id;
    for (size_t i = 1; i < w.size(); ++i) {
        long v = 0;
        if (auto p = presetFromName(w[i])) {
            preset = *p;
        } else if (parseCount(w[i], v) && v <= 2147483647L) {
            id = static_cast<int32_t>(v);
        } else {
            out << "ERR swap [factory|blank|temperature] [ID]\n";
            return Outcome::Done;
        }
    }
    const int32_t newId = b.tool.swapBoard(preset, id);
    out << "OK board swapped: " << presetName(preset);
    // A blank board has no ID to print.
    if (preset != BoardModel::Preset::Blank) out << ", ID " << newId;
    out << "\n";
    return Outcome::Done;
}

Outcome unplug(Bench& b, const Words& w, std::ostream& out) {
    if (w.size() != 1) return Outcome::NotUnderstood;
    if (!b.cable.plugged()) {
        out << "ERR not plugged in\n";
    } else {
        b.cable.unplug();
        out << "OK unplugged\n";
    }
    return Outcome::Done;
}

Outcome plug(Bench& b, const Words& w, std::ostream& out) {
    if (w.size() > 2) return Outcome::NotUnderstood;
    if (b.cable.plugged()) {
        out << "ERR already plugged in (" << b.cable.path() << ")\n";
        return Outcome::Done;
    }
    std::string error;
    // An empty string stands for no link path.
    if (!b.cable.plugIn(w.size() == 2 ? w[1] : std::string(), error)) {
        out << "ERR " << error << "\n";
        return Outcome::Done;
    }
    const std::string link = b.cable.link();
    out << "OK plugged " << b.cable.path() << (link.empty() ? "" : " as " + link) << "\n";
    return Outcome::Done;
}

Outcome fault(Bench& b, const Words& w, std::ostream& out) {
    auto& f = b.tool.faults();
    long n = 1;
    double rate = 0;
    if (w.size() == 2 && w[1] == "clear") {
        f.clear();
        out << "OK faults cleared\n";
        return Outcome::Done;
    }
    // "fault delay MS" is tested before the fault names are looked up.
    if (w.size() == 3 && w[1] == "delay" && parseCount(w[2], n)) {
        f.setLateDelayMs(static_cast<uint64_t>(n));
        out << "OK late answers " << n << " ms late\n";
        return Outcome::Done;
    }
    const auto kind = w.size() >= 2 ? faultKindFromName(w[1]) : std::nullopt;
    if (!kind) {
        out << "ERR fault NAME [N] | fault NAME rate R [SEED] | fault delay MS | fault clear\n";
        return Outcome::Done;
    }
    const std::string name(faultKindName(*kind));
    // The rate must lie in [0,1]. The seed defaults to 1 and is narrowed to 32 bits.
    if (w.size() >= 4 && w.size() <= 5 && w[2] == "rate" && parseDouble(w[3], rate) && rate >= 0 && rate <= 1) {
        long seed = 1;
        if (w.size() == 5 && !parseCount(w[4], seed)) {
            out << "ERR bad seed\n";
            return Outcome::Done;
        }
        f.setRate(*kind, rate, static_cast<uint32_t>(seed));
        out << "OK fault " << name << " rate " << number(rate) << "\n";
    } else if (w.size() <= 3 && (w.size() == 2 || parseCount(w[2], n))) {
        f.arm(*kind, static_cast<int>(n));
        out << "OK fault " << name << " for " << n << " transaction(s)\n";
    } else {
        out << "ERR fault NAME [N] | fault NAME rate R [SEED]\n";
    }
    return Outcome::Done;
}

Outcome status(Bench& b, const Words&, std::ostream& out) {
    auto& board = b.tool.board();
    // What the reference applies now, not when the tool last acted.
    if (b.reference)
        if (const auto v = b.tool.drivenInput(b.reference->nowMs())) board.setSensorInput(*v);
    // measure uses the values in use, so it may differ from the working memory until the next
    // recompute.
    const auto m = board.measure();
    const bool on = b.tool.boardAnswering();
    out << "board " << presetName(board.preset()) << (board.locked() ? ", locked" : ", unlocked")
        << (board.dacMode() ? ", DAC mode" : "") << (on ? "" : ", booting") << "; input " << number(board.sensorInput())
        << "; raw " << number(m.raw) << ", normalized " << number(m.normalized) << ", calibrated "
        << number(m.calibrated) << "; output " << std::fixed;
    // Four fixed decimals apply to the current only. The stream then returns to defaultfloat and
    // precision 6.
    out.precision(4);
    out << b.tool.ammeterMa() << " mA (code " << board.outputCode() << ")" << std::defaultfloat << "\n";
    out.precision(6);
    return Outcome::Done;
}

Outcome log(Bench& b, const Words& w, std::ostream& out) {
    if (w.size() == 2 && w[1] == "clear") {
        b.tool.clearCommandLog();
        out << "OK log cleared\n";
        return Outcome::Done;
    }
    long n = 20;
    if (w.size() == 2 && !parseCount(w[1], n)) {
        out << "ERR log [N] | log clear\n";
        return Outcome::Done;
    }
    const auto& all = b.tool.commandLog();
    // Shows the last n entries: n=0 prints only the header, and an n larger than the log shows all
    // of it.
    const size_t first = all.size() > static_cast<size_t>(n) ? all.size() - static_cast<size_t>(n) : 0;
    out << "LOG " << (all.size() - first) << " of " << all.size() << " requests\n";
    for (size_t i = first; i < all.size(); ++i) out << "  " << all[i] << "\n";
    return Outcome::Done;
}

// "reference status|fault NAME|fault off|latency MS".
Outcome reference(Bench& b, const Words& w, std::ostream& out) {
    if (!b.reference) {
        out << "ERR no reference (start qm7rt-bench with --reference pressure|resistance)\n";
        return Outcome::Done;
    }
    ReferenceModel& model = b.reference->model();
    if (w.size() == 2 && w[1] == "status") {
        out << model.status(b.reference->nowMs()) << "; " << b.reference->where() << "\n";
        return Outcome::Done;
    }
    if (w.size() == 3 && w[1] == "fault") {
        const auto fault = referenceFaultFromName(w[2]);
        if (!fault) {
            out << "ERR reference fault silent|error|unstable|drift|disconnect|off\n";
            return Outcome::Done;
        }
        // setFault returns text that is appended to the reply.
        const std::string more = b.reference->setFault(*fault);
        out << "OK reference fault " << referenceFaultName(*fault) << more << "\n";
        return Outcome::Done;
    }
    double ms = 0;
    // The latency must lie between 0 and 60000 ms and is written straight into the model's
    // behaviour.
    if (w.size() == 3 && w[1] == "latency" && parseDouble(w[2], ms) && ms >= 0 && ms <= 60000) {
        model.behaviour().latencyMs = ms;
        out << "OK reference latency " << number(ms) << " ms\n";
        return Outcome::Done;
    }
    out << "ERR reference status | reference fault NAME|off | reference latency MS\n";
    return Outcome::Done;
}

struct Command {
    const char* name;
    Outcome (*run)(Bench& b, const Words& w, std::ostream& out);
};

// A command whose words do not fit its handler is not understood, as one
// whose name is unknown.
const Command kCommands[] = {
    {"quit", quit},   {"exit", quit},       {"help", help},     {"input", setting}, {"supply", setting},
    {"board", board}, {"fault", fault},     {"latency", latency}, {"late", late},   {"swap", swap},
    {"unplug", unplug}, {"plug", plug},     {"status", status}, {"log", log}, {"reference", reference},
};

}  // namespace

// Names come in table order, including the exit alias.
std::vector<std::string> Console::commandNames() {
    std::vector<std::string> names;
    for (const Command& c : kCommands) names.push_back(c.name);
    return names;
}

bool Console::command(const std::string& line, std::ostream& out) {
    std::istringstream in(line);
    Words w;
    for (std::string s; in >> s;) w.push_back(s);
    // A blank line does nothing and keeps the console running.
    if (w.empty()) return true;
    Outcome outcome = Outcome::NotUnderstood;
    Bench bench{tool_, cable_, reference_};
    // Only the first word selects the handler, and names are matched exactly and case-sensitively.
    for (const Command& c : kCommands) {
        if (w[0] != c.name) continue;
        outcome = c.run(bench, w, out);
        break;
    }
    // The original line is echoed back unchanged in the error.
    if (outcome == Outcome::NotUnderstood) out << "ERR not understood: " << line << " (try help)\n";
    return outcome != Outcome::Quit;
}

OptionsOutcome parseOptions(const std::vector<std::string>& args, Options& options, std::string& error) {
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // The value is simply the next argument, so "--board --stay" takes "--stay" as the board
        // name and fails.
        const std::optional<std::string> value =
            i + 1 < args.size() ? std::optional<std::string>(args[i + 1]) : std::nullopt;
        const auto refuse = [&error](const std::string& why) {
            error = why;
            return OptionsOutcome::Usage;
        };
        if (a == "--help" || a == "-h") return OptionsOutcome::Help;
        if (a == "--stay") {
            options.stay = true;
            continue;
        }
        if (a != "--board" && a != "--input" && a != "--latency" && a != "--link" && a != "--reference" &&
            a != "--reference-tcp")
            return refuse("unknown argument " + a);
        // The value is consumed even when it is then refused.
        if (value) ++i;
        if (a == "--board") {
            const auto p = value ? presetFromName(*value) : std::nullopt;
            if (!p) return refuse("--board takes factory, blank or temperature");
            options.preset = *p;
            options.boardGiven = true;
        } else if (a == "--input") {
            double d = 0;
            if (!value || !parseDouble(*value, d)) return refuse("--input takes a number");
            options.input = d;
        } else if (a == "--latency") {
            double ms = 0, jitter = 0;
            if (!value || !parseLatency(*value, ms, jitter)) return refuse("--latency takes MS or MS,JITTER");
            options.latency = std::make_pair(ms, jitter);
        } else if (a == "--reference") {
            const auto kind = value ? referenceKindFromName(*value) : std::nullopt;
            if (!kind) return refuse("--reference takes pressure or resistance");
            options.reference = kind;
        } else if (a == "--reference-tcp") {
            long port = 0;
            // Port 0 is the default and lets a free port be chosen.
            if (!value || !parseCount(*value, port) || port > 65535) return refuse("--reference-tcp takes a port (0 to 65535)");
            options.referenceTcpPort = static_cast<int>(port);
        } else {
            if (!value || value->empty()) return refuse("--link takes a path");
            options.link = *value;
        }
    }
    // Because 0 is the default, "--reference-tcp 0" without --reference passes this check.
    if (options.referenceTcpPort != 0 && !options.reference) {
        error = "--reference-tcp needs --reference";
        return OptionsOutcome::Usage;
    }
    // A resistance reference implies a temperature board, unless --board named any board at all,
    // including factory.
    if (options.reference == ReferenceKind::Resistance && !options.boardGiven)
        options.preset = BoardModel::Preset::Temperature;
    return OptionsOutcome::Run;
}

}  // namespace qm7rt::bench
