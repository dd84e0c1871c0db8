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

class Console {
public:
    Console(Kw21Tool& tool, Cable& cable) : tool_(tool), cable_(cable) {}

    // Runs one command line and writes its answer to out; false for quit.
    bool command(const std::string& line, std::ostream& out);

    // The command words it takes, aliases included.
    static std::vector<std::string> commandNames();

private:
    Kw21Tool& tool_;
    Cable& cable_;
};

// What qm7rt-bench is started with.
struct Options {
    BoardModel::Preset preset = BoardModel::Preset::Factory;
    std::optional<double> input;
    std::optional<std::pair<double, double>> latency;  // ms, jitter ms
    std::string link;
    bool stay = false;
};

enum class OptionsOutcome {
    Run,
    Help,   // --help: print kUsage and end
    Usage,  // a bad argument: error says which
};
// args without the program's name.
OptionsOutcome parseOptions(const std::vector<std::string>& args, Options& options, std::string& error);

}  // namespace qm7rt::bench
