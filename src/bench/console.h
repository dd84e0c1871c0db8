// The bench's command interpreter: the lines typed into qm7rt-bench (set the
// sensor input, choose or swap a board, inject faults, pull the cable), each
// answered with one "OK ..." or "ERR ..." line (help, status and log answer
// more). Also the program's options. Nothing here touches a terminal, so tests
// run it in-process.
#pragma once

#include <iosfwd>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "bench/kw21_tool.h"
#include "bench/reference_model.h"

namespace qm7rt::bench {

extern const char* const kUsage;
extern const char* const kHelp;

// "factory", "blank", "temperature" and back.
std::optional<BoardModel::Preset> presetFromName(const std::string& name);
const char* presetName(BoardModel::Preset preset);

// The cable between the tool and the PC, as the console pulls and plugs it.
class Cable {
public:
    virtual ~Cable() = default;
    virtual bool plugged() const = 0;
    // While plugged: the port's path, and the link made to it ("" for none).
    virtual std::string path() const = 0;
    virtual std::string link() const = 0;
    // A new port, linked from link when it is not empty; false with the
    // reason in error (and nothing plugged).
    virtual bool plugIn(const std::string& link, std::string& error) = 0;
    virtual void unplug() = 0;
};

// The simulated reference beside the tool, as the console drives it.
class ReferenceDesk {
public:
    virtual ~ReferenceDesk() = default;
    virtual ReferenceModel& model() = 0;
    // The time the reference and the tool go by.
    virtual double nowMs() const = 0;
    // A fault with what it takes beyond the model (a disconnect drops the
    // connections, its end makes a new pseudo-terminal); returns what the
    // answer adds ("" or "; REFERENCE <path>").
    virtual std::string setFault(ReferenceFault fault) = 0;
    // "REFERENCE <path>, REFERENCE-TCP 127.0.0.1:<port>".
    virtual std::string where() const = 0;
};

class Console {
public:
    Console(Kw21Tool& tool, Cable& cable, ReferenceDesk* reference = nullptr)
        : tool_(tool), cable_(cable), reference_(reference) {}

    // Runs one command line and writes its answer to out; false for quit.
    bool command(const std::string& line, std::ostream& out);

    // The command words it takes, aliases included.
    static std::vector<std::string> commandNames();

private:
    Kw21Tool& tool_;
    Cable& cable_;
    ReferenceDesk* reference_;
};

// What qm7rt-bench is started with.
struct Options {
    BoardModel::Preset preset = BoardModel::Preset::Factory;
    std::optional<double> input;
    std::optional<std::pair<double, double>> latency;  // ms, jitter ms
    std::string link;
    bool stay = false;
    bool boardGiven = false;  // --board was given (else a reference's kind chooses it)
    std::optional<ReferenceKind> reference;
    int referenceTcpPort = 0;  // 0: any free port
};

enum class OptionsOutcome {
    Run,
    Help,   // --help: print kUsage and end
    Usage,  // a bad argument: error says which
};
// args without the program's name.
OptionsOutcome parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

}  // namespace qm7rt::bench
