// qm7rt-bench's command interpreter in-process: what each command answers,
// what it changes on the tool and the board, and how it refuses bad words;
// the program's options.
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bench/console.h"
#include "bench_test_util.h"

namespace qm7rt::bench {
namespace {

// A cable that is plugged in as /dev/pts/7 and can be made to fail.
class FakeCable : public Cable {
public:
    // The path and link are reported only while plugged; link_ is what the last successful plugIn
    // was given.
    bool plugged() const override { return plugged_; }
    std::string path() const override { return plugged_ ? "/dev/pts/7" : ""; }
    std::string link() const override { return plugged_ ? link_ : ""; }
    // A non-empty failWith makes plugIn fail, hand that text back as the error and leave the cable
    // unplugged, which the console then prints after ERR.
    bool plugIn(const std::string& link, std::string& error) override {
        if (!failWith.empty()) {
            error = failWith;
            return false;
        }
        plugged_ = true;
        link_ = link;
        return true;
    }
    // link_ is kept, but link() hides it until the next plugIn sets it again.
    void unplug() override { plugged_ = false; }

    std::string failWith;

private:
    // Starts plugged, so every refusal can check that no bad word pulled the cable out.
    bool plugged_ = true;
    std::string link_;
};

// Fixture: a console driving a tool whose clock is nowMs, which stays at 0 unless a test sets it,
// and a fake cable.
class BenchConsole : public ::testing::Test {
protected:
    // Runs one line; its answer.
    std::string say(const std::string& line) {
        std::ostringstream out;
        // command's return value says whether the console goes on; it is kept so that tests can
        // check that quit ends the bench and that other lines do not.
        lastGoesOn = console.command(line, out);
        return out.str();
    }

    uint64_t nowMs = 0;
    Kw21Tool tool{[this] { return nowMs; }};
    FakeCable cable;
    Console console{tool, cable};
    bool lastGoesOn = true;
};

// Every command's answer and what it did.
struct Effect {
    // One command case: the line typed, its exact answer, and a check on the tool that is true
    // once the command has taken effect.
    const char* line;
    const char* answer;
    bool (*done)(Kw21Tool& tool);
};

class BenchConsoleCommands : public BenchConsole, public ::testing::WithParamInterface<Effect> {};

// Each command must answer exactly, keep the console going, and leave its effect visible on the
// tool.
TEST_P(BenchConsoleCommands, AnswerAndDoIt) {
    EXPECT_EQ(say(GetParam().line), GetParam().answer);
    EXPECT_TRUE(lastGoesOn);
    EXPECT_TRUE(GetParam().done(tool)) << GetParam().line;
}

// Numbers are echoed in their parsed form, so "-12.5e1" comes back as -125. Fault names are taken
// as noanswer or Chunked, and silent stands for BoardSilent. A trailing seed after a rate is not
// echoed.
INSTANTIATE_TEST_SUITE_P(
    EachCommand, BenchConsoleCommands,
    ::testing::Values(
        Effect{"input 0.8", "OK input 0.8\n", [](Kw21Tool& t) { return t.sensorInput() == 0.8; }},
        Effect{"input -12.5e1", "OK input -125\n", [](Kw21Tool& t) { return t.sensorInput() == -125; }},
        Effect{"supply 12.5", "OK supply 12.5 V\n", [](Kw21Tool& t) { return t.supplyVolts() == 12.5; }},
        Effect{"board temperature", "OK board temperature\n",
               [](Kw21Tool& t) { return t.board().preset() == BoardModel::Preset::Temperature; }},
        Effect{"board blank", "OK board blank\n", [](Kw21Tool& t) { return t.board().memory()[0x8E] == 0xFF; }},
        Effect{"fault noanswer", "OK fault NoAnswer for 1 transaction(s)\n",
               [](Kw21Tool& t) { return t.faults().armed(FaultKind::NoAnswer) == 1; }},
        Effect{"fault silent 3", "OK fault BoardSilent for 3 transaction(s)\n",
               [](Kw21Tool& t) { return t.faults().armed(FaultKind::BoardSilent) == 3; }},
        Effect{"fault Chunked rate 0.25 9", "OK fault Chunked rate 0.25\n",
               [](Kw21Tool& t) { return t.faults().rate(FaultKind::Chunked) == 0.25; }},
        Effect{"fault delay 250", "OK late answers 250 ms late\n",
               [](Kw21Tool& t) { return t.faults().lateDelayMs() == 250; }},
        Effect{"fault clear", "OK faults cleared\n", [](Kw21Tool& t) { return !t.faults().any(); }},
        Effect{"latency 20 2", "OK latency 20 ms, jitter 2 ms\n",
               [](Kw21Tool& t) { return t.latency().flat && t.latency().ms == 20 && t.latency().jitterMs == 2; }},
        Effect{"latency 7", "OK latency 7 ms, jitter 0 ms\n",
               [](Kw21Tool& t) { return t.latency().flat && t.latency().ms == 7; }},
        Effect{"latency", "OK latency default (3 ms tool, 8 ms board read, 20 ms board write, jitter 4 ms)\n",
               [](Kw21Tool& t) { return !t.latency().flat; }},
        Effect{"late 400 3", "OK the next 3 answer(s) come 400 ms late\n",
               [](Kw21Tool& t) {
                   // late MS N arms LateAnswer N times and sets the delay in one step.
                   return t.faults().armed(FaultKind::LateAnswer) == 3 && t.faults().lateDelayMs() == 400;
               }},
        Effect{"swap temperature 55", "OK board swapped: temperature, ID 55\n",
               [](Kw21Tool& t) {
                   // The ID given to swap is read back as the 32-bit value at 0x8E.
                   return t.board().preset() == BoardModel::Preset::Temperature && t.board().i32(0x8E) == 55;
               }},
        Effect{"swap blank", "OK board swapped: blank\n",
               [](Kw21Tool& t) { return t.board().preset() == BoardModel::Preset::Blank; }},
        Effect{"log clear", "OK log cleared\n", [](Kw21Tool& t) { return t.commandLog().empty(); }}),
    [](const auto& info) {
        // Test names keep letters and digits and turn every other character into '_', so "fault
        // delay 250" becomes fault_delay_250.
        std::string name;
        for (const char* c = info.param.line; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

// The word default restores the same non-flat latency model that a bare "latency" does.
TEST_F(BenchConsole, LatencyDefaultUndoesAFlatLatency) {
    say("latency 30");
    EXPECT_EQ(say("latency default"),
              "OK latency default (3 ms tool, 8 ms board read, 20 ms board write, jitter 4 ms)\n");
    EXPECT_FALSE(tool.latency().flat);
}

// With no kind given, swap keeps the board's current kind (factory here) and draws a new ID, which
// the answer reports.
TEST_F(BenchConsole, SwapKeepsTheKindAndDrawsANewIdWhenNoneIsGiven) {
    const int32_t before = tool.board().i32(0x8E);
    const std::string answer = say("swap");
    // rfind with position 0 matches only at the start, so this checks that the answer begins with
    // this prefix.
    EXPECT_EQ(answer.rfind("OK board swapped: factory, ID ", 0), 0u) << answer;
    EXPECT_EQ(tool.board().preset(), BoardModel::Preset::Factory);
    EXPECT_NE(tool.board().i32(0x8E), before);
    EXPECT_EQ(answer, "OK board swapped: factory, ID " + std::to_string(tool.board().i32(0x8E)) + "\n");
}

// Requests go straight into the tool with send offset 2, 100 ms apart. "log N" lists the last N,
// oldest first, out of the total held, and "log 0" lists none.
TEST_F(BenchConsole, LogShowsTheLastRequests) {
    double atMs = 0;
    for (const char* c : {"VER", "A_ADP", "OWIRA=0N=3"}) {
        tool.receive(testutil::requestBytes(c, 2), atMs);
        atMs += 100;
    }
    EXPECT_EQ(say("log 2"), "LOG 2 of 3 requests\n  A_ADP\n  OWIRA=0N=3\n");
    EXPECT_EQ(say("log"), "LOG 3 of 3 requests\n  VER\n  A_ADP\n  OWIRA=0N=3\n");
    EXPECT_EQ(say("log 0"), "LOG 0 of 3 requests\n");
    EXPECT_EQ(say("log clear"), "OK log cleared\n");
    EXPECT_EQ(say("log"), "LOG 0 of 0 requests\n");
}

TEST_F(BenchConsole, StatusSaysBoardInputAndOutput) {
    say("input 0.8");
    const std::string status = say("status");
    // The status starts with the board's kind and lock state and the input just set, then the raw
    // output.
    EXPECT_EQ(status.rfind("board factory, locked; input 0.8; raw ", 0), 0u) << status;
    EXPECT_NE(status.find(" mA (code "), std::string::npos) << status;
    EXPECT_EQ(status.back(), '\n');
    // The only newline is the final character, so the status is one line.
    EXPECT_EQ(status.find('\n'), status.size() - 1);
    // The output's precision does not leak into the next answer.
    EXPECT_EQ(say("input 0.123456"), "OK input 0.123456\n");
}

// Help must equal kHelp exactly and name each command at the start of an indented line.
TEST_F(BenchConsole, HelpListsEveryCommandItTakes) {
    const std::string help = say("help");
    EXPECT_EQ(help, kHelp);
    // Each at the start of a line of the list, as "  word ...".
    for (const char* word : {"input ", "board ", "supply ", "fault ", "latency ", "late ", "swap ", "unplug ", "plug ",
                             "status ", "log ", "help, quit\n"})
        EXPECT_NE(help.find(std::string("\n  ") + word), std::string::npos) << word;
}

// Words after quit do not stop it from ending the bench. A blank line answers nothing and keeps
// the console going.
TEST_F(BenchConsole, QuitAndExitEndTheBench) {
    for (const char* line : {"quit", "exit", "quit now"}) {
        EXPECT_EQ(say(line), "OK bye\n") << line;
        EXPECT_FALSE(lastGoesOn) << line;
    }
    EXPECT_EQ(say("   "), "");
    EXPECT_TRUE(lastGoesOn);
}

// Bad words: the answer, and nothing changed.
struct Refusal {
    // A refused line and its exact ERR answer.
    const char* line;
    const char* answer;
};

class BenchConsoleRefusals : public BenchConsole, public ::testing::WithParamInterface<Refusal> {};

// Takes a snapshot before the line, then checks that nothing moved: the fixture's defaults are a
// factory board, no fault, no flat latency and the cable plugged in.
TEST_P(BenchConsoleRefusals, AnswerErrAndChangeNothing) {
    const double input = tool.sensorInput();
    const double supply = tool.supplyVolts();
    const int32_t id = tool.board().i32(0x8E);
    EXPECT_EQ(say(GetParam().line), GetParam().answer);
    EXPECT_TRUE(lastGoesOn);
    EXPECT_EQ(tool.sensorInput(), input);
    EXPECT_EQ(tool.supplyVolts(), supply);
    EXPECT_EQ(tool.board().i32(0x8E), id);
    EXPECT_EQ(tool.board().preset(), BoardModel::Preset::Factory);
    EXPECT_FALSE(tool.faults().any());
    EXPECT_FALSE(tool.latency().flat);
    EXPECT_TRUE(cable.plugged());
}

// The general fault usage is given when the fault word itself is not understood. The shorter one
// is given once the name is known but its count or rate is bad.
const char* const kFaultUsage = "ERR fault NAME [N] | fault NAME rate R [SEED] | fault delay MS | fault clear\n";
const char* const kFaultCountUsage = "ERR fault NAME [N] | fault NAME rate R [SEED]\n";
// Returned for non-numbers, negatives, 60001 and extra arguments.
const char* const kLatencyUsage = "ERR latency [MS [JITTER]] | latency default\n";

// "INPUT 1" shows that command words are case-sensitive, and "1,5" that a comma is not a decimal
// point. 2147483648 is one past the largest 32-bit ID. A rate of 1.5 is refused, and a bad seed
// gets its own message. Tests are named by index because the lines hold characters that test names
// cannot.
INSTANTIATE_TEST_SUITE_P(
    BadWords, BenchConsoleRefusals,
    ::testing::Values(Refusal{"nonsense", "ERR not understood: nonsense (try help)\n"},
                      Refusal{"INPUT 1", "ERR not understood: INPUT 1 (try help)\n"},
                      Refusal{"input", "ERR not understood: input (try help)\n"},
                      Refusal{"input 1,5", "ERR not understood: input 1,5 (try help)\n"},
                      Refusal{"input inf", "ERR not understood: input inf (try help)\n"},
                      Refusal{"input 1 2", "ERR not understood: input 1 2 (try help)\n"},
                      Refusal{"supply x", "ERR not understood: supply x (try help)\n"},
                      Refusal{"board wooden", "ERR not understood: board wooden (try help)\n"},
                      Refusal{"board", "ERR not understood: board (try help)\n"},
                      Refusal{"unplug now", "ERR not understood: unplug now (try help)\n"},
                      Refusal{"plug a b", "ERR not understood: plug a b (try help)\n"},
                      Refusal{"swap blank 1 2", "ERR not understood: swap blank 1 2 (try help)\n"},
                      Refusal{"swap wooden", "ERR swap [factory|blank|temperature] [ID]\n"},
                      Refusal{"swap 2147483648", "ERR swap [factory|blank|temperature] [ID]\n"},
                      Refusal{"swap -1", "ERR swap [factory|blank|temperature] [ID]\n"},
                      Refusal{"fault", kFaultUsage},
                      Refusal{"fault bogus", kFaultUsage},
                      Refusal{"fault delay x", kFaultUsage},
                      Refusal{"fault late -1", kFaultCountUsage},
                      Refusal{"fault late 1 2", kFaultCountUsage},
                      Refusal{"fault late rate 1.5", kFaultCountUsage},
                      Refusal{"fault late rate x", kFaultCountUsage},
                      Refusal{"fault late rate 0.5 x", "ERR bad seed\n"},
                      Refusal{"latency x", kLatencyUsage},
                      Refusal{"latency -1", kLatencyUsage},
                      Refusal{"latency 60001", kLatencyUsage},
                      Refusal{"latency 5 -1", kLatencyUsage},
                      Refusal{"latency 1 2 3", kLatencyUsage},
                      Refusal{"late", "ERR late MS [N]\n"},
                      Refusal{"late x", "ERR late MS [N]\n"},
                      Refusal{"late 5 -1", "ERR late MS [N]\n"},
                      Refusal{"late 5 1 1", "ERR late MS [N]\n"},
                      Refusal{"log x", "ERR log [N] | log clear\n"}),
    [](const auto& info) { return "case" + std::to_string(info.index); });

// "plug" while plugged and "unplug" while unplugged are both refused. Plugging with a path makes
// the answer add "as" with that link.
TEST_F(BenchConsole, TheCableComesOutAndGoesBackIn) {
    EXPECT_EQ(say("plug"), "ERR already plugged in (/dev/pts/7)\n");
    EXPECT_EQ(say("unplug"), "OK unplugged\n");
    EXPECT_FALSE(cable.plugged());
    EXPECT_EQ(say("unplug"), "ERR not plugged in\n");
    EXPECT_EQ(say("plug"), "OK plugged /dev/pts/7\n");
    EXPECT_TRUE(cable.plugged());
    say("unplug");
    EXPECT_EQ(say("plug /tmp/kw21"), "OK plugged /dev/pts/7 as /tmp/kw21\n");
    EXPECT_EQ(cable.link(), "/tmp/kw21");

    say("unplug");
    // The console passes the cable's error text on after ERR, and the cable stays unplugged.
    cable.failWith = "cannot link /nowhere/kw21: No such file or directory";
    EXPECT_EQ(say("plug /nowhere/kw21"), "ERR cannot link /nowhere/kw21: No such file or directory\n");
    EXPECT_FALSE(cable.plugged());
}

// The reference beside the tool, as the console reaches it: a model on a clock of the test's own.
class FakeDesk : public ReferenceDesk {
public:
    explicit FakeDesk(ReferenceKind kind) : model_(kind) {}
    ReferenceModel& model() override { return model_; }
    double nowMs() const override { return now; }
    // Returns the port announcement only when the fault moves from Disconnect to something else;
    // the console appends it to its answer.
    std::string setFault(ReferenceFault fault) override {
        const bool back = model_.fault() == ReferenceFault::Disconnect && fault != ReferenceFault::Disconnect;
        model_.setFault(fault, now);
        return back ? "; REFERENCE /dev/pts/8" : "";
    }
    // A fixed location text, which the reference status ends with.
    std::string where() const override { return "REFERENCE /dev/pts/8, REFERENCE-TCP 127.0.0.1:5025"; }
    // Shared clock: the fixture's tool reads this value too, so moving it advances both models.
    double now = 1000;

private:
    ReferenceModel model_;
};

class BenchConsoleReference : public ::testing::Test {
protected:
    std::string say(const std::string& line) {
        std::ostringstream out;
        console.command(line, out);
        return out.str();
    }
    FakeDesk desk{ReferenceKind::Pressure};
    // The tool reads the desk's clock, so setting desk.now moves the tool and the reference
    // together.
    Kw21Tool tool{[this] { return static_cast<uint64_t>(desk.now); }};
    FakeCable cable;
    Console console{tool, cable, &desk};
};

TEST_F(BenchConsoleReference, FaultsStatusAndLatency) {
    for (const char* name : {"silent", "error", "unstable", "drift"}) {
        EXPECT_EQ(say(std::string("reference fault ") + name), std::string("OK reference fault ") + name + "\n");
        EXPECT_STREQ(referenceFaultName(desk.model().fault()), name);
    }
    EXPECT_EQ(say("reference fault off"), "OK reference fault off\n");
    EXPECT_EQ(desk.model().fault(), ReferenceFault::None);
    EXPECT_EQ(say("reference fault disconnect"), "OK reference fault disconnect\n");
    // Leaving disconnect announces the reference port again; leaving the other faults does not.
    EXPECT_EQ(say("reference fault off"), "OK reference fault off; REFERENCE /dev/pts/8\n");

    EXPECT_EQ(say("reference latency 40"), "OK reference latency 40 ms\n");
    EXPECT_EQ(desk.model().behaviour().latencyMs, 40);
    const std::string status = say("reference status");
    EXPECT_EQ(status.rfind("reference pressure: set-point 0 kPa, applied ", 0), 0u) << status;
    EXPECT_NE(status.find("output off, vent open"), std::string::npos) << status;
    // The error fault left one error queued, and it stays there after the fault is turned off.
    EXPECT_NE(status.find("1 error(s) queued"), std::string::npos) << status;  // the error fault's
    EXPECT_NE(status.find("latency 40 ms; REFERENCE /dev/pts/8, REFERENCE-TCP 127.0.0.1:5025\n"), std::string::npos)
        << status;

    // One usage text covers a missing subcommand, a negative latency and a fault with no name; an
    // unknown fault name gets its own list instead.
    const char* const usage = "ERR reference status | reference fault NAME|off | reference latency MS\n";
    EXPECT_EQ(say("reference"), usage);
    EXPECT_EQ(say("reference latency -1"), usage);
    EXPECT_EQ(say("reference fault"), usage);
    EXPECT_EQ(say("reference fault loud"), "ERR reference fault silent|error|unstable|drift|disconnect|off\n");
}

TEST_F(BenchConsoleReference, TheBoardsInputFollowsTheReferenceNotTheKeyboard) {
    // The board's input now comes from the reference model, so typed input is refused while the
    // board suits that reference.
    tool.setInputSource([this](double atMs) { return boardInputFrom(desk.model(), tool.board(), atMs); });
    EXPECT_EQ(say("input 0.5"), "ERR the board's input follows the reference\n");
    ReferenceModel& r = desk.model();
    // With noise off, the vent closed, a set-point of 600 and the output on at 1000 ms, status at
    // 20000 ms shows input 0.6.
    r.behaviour().noise = 0;
    r.command("SOUR:PRES:VENT 0", 1000);
    r.command("SOUR:PRES 600", 1000);
    r.command("OUTP ON", 1000);
    desk.now = 20000;
    // status shows what the reference applies now.
    EXPECT_NE(say("status").find("; input 0.6;"), std::string::npos);
    // A reference of the other kind does not drive this board: the keyboard does.
    tool.board().load(BoardModel::Preset::Temperature);
    EXPECT_EQ(say("input 25"), "OK input 25\n");
}

// A console built without a desk answers every reference word by saying how to start the bench
// with one.
TEST(BenchConsoleNoReference, SaysHowToHaveOne) {
    uint64_t now = 0;
    Kw21Tool tool{[&now] { return now; }};
    FakeCable cable;
    Console console{tool, cable};
    std::ostringstream out;
    console.command("reference status", out);
    EXPECT_EQ(out.str(), "ERR no reference (start qm7rt-bench with --reference pressure|resistance)\n");
}

// The README's table of the bench's commands: one row per command (an alias
// beside its command), and no command missing or left over.
TEST(BenchConsoleReadme, OneRowPerCommand) {
    // QM7RT_SOURCE_DIR must be defined at build time as the source tree's root.
    std::ifstream readme(QM7RT_SOURCE_DIR "/README.md");
    ASSERT_TRUE(readme) << QM7RT_SOURCE_DIR "/README.md";
    std::map<std::string, int> rowOf;
    bool inBench = false, inTable = false;
    int row = 0;
    // Captures each lowercase word that follows a backtick, such as a command and an alias written
    // beside it.
    const std::regex word("`([a-z]+)");
    for (std::string line; std::getline(readme, line);) {
        // A "## " heading decides whether the lines below belong to the bench's section; within
        // it, rows are the lines starting with "| `" once the "| command |" header has been seen.
        if (line.rfind("## ", 0) == 0) inBench = line.find("qm7rt-bench") != std::string::npos;
        if (!inBench) continue;
        if (line.rfind("| command |", 0) == 0) inTable = true;
        if (!inTable || line.rfind("| `", 0) != 0) continue;
        ++row;
        const std::string first = line.substr(0, line.find(" | "));  // the command column
        for (auto m = std::sregex_iterator(first.begin(), first.end(), word); m != std::sregex_iterator(); ++m) {
            const std::string name = (*m)[1];
            // A name may appear twice within one row but not in two different rows.
            EXPECT_TRUE(!rowOf.count(name) || rowOf[name] == row) << name << " in two rows";
            rowOf[name] = row;
        }
    }
    std::map<std::string, int> expected;
    // Checks both ways: each command has a row, and each name in the table is a command.
    for (const std::string& name : Console::commandNames()) {
        EXPECT_TRUE(rowOf.count(name)) << name << " is not in the README";
        expected[name] = rowOf[name];
    }
    for (const auto& [name, r] : rowOf) EXPECT_TRUE(expected.count(name)) << name << " is no command";
    // Rows: one per command, quit and exit sharing one.
    EXPECT_EQ(row, static_cast<int>(Console::commandNames().size()) - 1);
    EXPECT_EQ(rowOf["quit"], rowOf["exit"]);
}

// The program's options.
struct OptionCase {
    // Arguments, the expected outcome, and the exact error, which is "" when there is none.
    std::vector<std::string> args;
    OptionsOutcome outcome;
    const char* error;
};

class BenchOptions : public ::testing::TestWithParam<OptionCase> {};

TEST_P(BenchOptions, ParseOrSayWhatIsWrong) {
    Options options;
    std::string error;
    EXPECT_EQ(parseOptions(GetParam().args, options, error), GetParam().outcome);
    EXPECT_EQ(error, GetParam().error);
}

// Arguments are read in order and the first decisive one wins: -h before --bogus gives Help, while
// --bogus before --help gives Usage. --reference-tcp without --reference is refused, and so is
// port 65536.
INSTANTIATE_TEST_SUITE_P(
    Arguments, BenchOptions,
    ::testing::Values(OptionCase{{}, OptionsOutcome::Run, ""},
                      OptionCase{{"--help"}, OptionsOutcome::Help, ""},
                      OptionCase{{"--stay", "-h", "--bogus"}, OptionsOutcome::Help, ""},
                      OptionCase{{"--bogus", "--help"}, OptionsOutcome::Usage, "unknown argument --bogus"},
                      OptionCase{{"--board"}, OptionsOutcome::Usage, "--board takes factory, blank or temperature"},
                      OptionCase{{"--board", "wooden"}, OptionsOutcome::Usage,
                                 "--board takes factory, blank or temperature"},
                      OptionCase{{"--input", "x"}, OptionsOutcome::Usage, "--input takes a number"},
                      OptionCase{{"--input"}, OptionsOutcome::Usage, "--input takes a number"},
                      OptionCase{{"--latency", "5,"}, OptionsOutcome::Usage, "--latency takes MS or MS,JITTER"},
                      OptionCase{{"--latency", "70000"}, OptionsOutcome::Usage, "--latency takes MS or MS,JITTER"},
                      OptionCase{{"--link", ""}, OptionsOutcome::Usage, "--link takes a path"},
                      OptionCase{{"--link"}, OptionsOutcome::Usage, "--link takes a path"},
                      OptionCase{{"board"}, OptionsOutcome::Usage, "unknown argument board"},
                      OptionCase{{"--reference"}, OptionsOutcome::Usage, "--reference takes pressure or resistance"},
                      OptionCase{{"--reference", "vacuum"}, OptionsOutcome::Usage,
                                 "--reference takes pressure or resistance"},
                      OptionCase{{"--reference", "pressure", "--reference-tcp", "65536"}, OptionsOutcome::Usage,
                                 "--reference-tcp takes a port (0 to 65535)"},
                      OptionCase{{"--reference-tcp", "5025"}, OptionsOutcome::Usage, "--reference-tcp needs --reference"}));

TEST(BenchOptionsValues, EveryOptionLandsInItsField) {
    Options o;
    std::string error;
    // Each option's value lands in its own field, and "12,3" splits into latency 12 ms with jitter
    // 3 ms.
    ASSERT_EQ(parseOptions({"--board", "temperature", "--input", "-4.5", "--latency", "12,3", "--link", "/tmp/t",
                            "--stay"},
                           o, error),
              OptionsOutcome::Run);
    EXPECT_EQ(o.preset, BoardModel::Preset::Temperature);
    EXPECT_EQ(o.input, -4.5);
    ASSERT_TRUE(o.latency);
    EXPECT_EQ(o.latency->first, 12);
    EXPECT_EQ(o.latency->second, 3);
    EXPECT_EQ(o.link, "/tmp/t");
    EXPECT_TRUE(o.stay);

    Options d;
    // Defaults: a factory board, no input, no link, no stay and no reference; a latency given
    // without a jitter has jitter 0.
    ASSERT_EQ(parseOptions({"--latency", "8"}, d, error), OptionsOutcome::Run);
    EXPECT_EQ(d.preset, BoardModel::Preset::Factory);
    EXPECT_FALSE(d.input);
    EXPECT_EQ(d.latency, std::make_pair(8.0, 0.0));
    EXPECT_TRUE(d.link.empty());
    EXPECT_FALSE(d.stay);
    EXPECT_FALSE(d.reference);
}

// A resistance source comes with a Pt100 board unless --board says otherwise.
TEST(BenchOptionsValues, AReferenceAndTheBoardItSuits) {
    std::string error;
    Options r;
    // A resistance reference brings a temperature board unless --board names another kind. A
    // pressure reference keeps the factory board, and its port stays 0 when --reference-tcp is not
    // given.
    ASSERT_EQ(parseOptions({"--reference", "resistance", "--reference-tcp", "5025"}, r, error), OptionsOutcome::Run);
    EXPECT_EQ(r.reference, ReferenceKind::Resistance);
    EXPECT_EQ(r.referenceTcpPort, 5025);
    EXPECT_EQ(r.preset, BoardModel::Preset::Temperature);
    Options b;
    ASSERT_EQ(parseOptions({"--board", "blank", "--reference", "resistance"}, b, error), OptionsOutcome::Run);
    EXPECT_EQ(b.preset, BoardModel::Preset::Blank);
    Options p;
    ASSERT_EQ(parseOptions({"--reference", "pressure"}, p, error), OptionsOutcome::Run);
    EXPECT_EQ(p.preset, BoardModel::Preset::Factory);
    EXPECT_EQ(p.referenceTcpPort, 0);
}

}  // namespace
}  // namespace qm7rt::bench
