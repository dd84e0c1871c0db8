// Every command the station sends the KW21 tool, once: its name (the head of
// its wire text, and how the trace names it), its time-out and the kind of
// answer it gets. The link sends by it, the trace names and takes apart by
// it, the record's collector recognises by it. The bench keeps a list of its
// own on purpose: it is the independent oracle of what the tool answers.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qm7rt {
struct Transaction;
}

namespace qm7rt::tool {

enum class Answer {
    Value,  // a value: a number text, or a board read's bytes; "Err" when there is none
    OkNak,  // "OK" when done; "NAK" (a locked board) or "Err" when not
    Text,   // a text of its own (the version, "SAVE OK"); "Err" when there is none
};

struct Command {
    std::string_view name;  // the wire text starts with it; the trace's name for it
    int timeoutMs;          // unless a step has a time-out of its own
    Answer answer;
};

// The tool's version: the connect (the scan waits longer) and the link's probe
// after a failure, which has the time-out of the command it goes ahead of.
inline constexpr Command kVersion{"VER", 400, Answer::Text};
inline constexpr std::string_view kVersionHead = "KW21V";  // how every version answer starts
// Switches the board off and on.
inline constexpr Command kPowerOff{"POWER_OFF!", 800, Answer::OkNak};
// Puts the tool's meters on the board's output.
inline constexpr Command kMetersToBoard{"AVS_MA0", 800, Answer::OkNak};
// Board bytes: "OWIRA=<address>N=<count-1>", "OWIWA=<address>N=<count-1>D=..E=..F=..G=..".
inline constexpr Command kBoardRead{"OWIR", 500, Answer::Value};
inline constexpr Command kBoardWrite{"OWIW", 400, Answer::OkNak};
inline constexpr Command kMeterSave{"A_V_SAVE!", 400, Answer::Text};
inline constexpr std::string_view kMeterSaved = "SAVE OK";

// A meter's commands, the points in the order ADL, ADH, DSL, DSH.
struct MeterCommands {
    Command reading;                  // the physical value: "A_ADP"
    Command raw;                      // the raw value: "A_ADC" (the voltmeter's poll waits longer)
    std::array<Command, 4> point;     // a stored point: "A_ADL" (the first read, the short one)
    std::array<Command, 4> setPoint;  // "W_A_ADL=" and the point's text
};
inline constexpr MeterCommands kAmmeter{
    {"A_ADP", 400, Answer::Value},
    {"A_ADC", 400, Answer::Value},
    {{{"A_ADL", 300, Answer::Value}, {"A_ADH", 400, Answer::Value}, {"A_DSL", 400, Answer::Value},
      {"A_DSH", 400, Answer::Value}}},
    {{{"W_A_ADL=", 400, Answer::OkNak}, {"W_A_ADH=", 400, Answer::OkNak}, {"W_A_DSL=", 400, Answer::OkNak},
      {"W_A_DSH=", 400, Answer::OkNak}}},
};
inline constexpr MeterCommands kVoltmeter{
    {"V_ADP", 400, Answer::Value},
    {"V_ADC", 400, Answer::Value},
    {{{"V_ADL", 400, Answer::Value}, {"V_ADH", 400, Answer::Value}, {"V_DSL", 400, Answer::Value},
      {"V_DSH", 400, Answer::Value}}},
    {{{"W_V_ADL=", 400, Answer::OkNak}, {"W_V_ADH=", 400, Answer::OkNak}, {"W_V_DSL=", 400, Answer::OkNak},
      {"W_V_DSH=", 400, Answer::OkNak}}},
};

// Every command above, each once.
std::span<const Command* const> commands();

// The command a wire text is ("OWIRA=97N=3" is kBoardRead, "W_A_ADL=2.5" the
// ammeter's ADL write); none for a text the table does not know.
const Command* find(std::string_view wire);

// How the trace names a wire text: its command's name, else the text up to
// and with its first "=", else the whole text.
std::string traceName(std::string_view wire);

// A board read or write taken apart: where, and which bytes went or came.
struct BoardBytes {
    bool write = false;
    int address = 0;
    int count = 0;           // bytes asked for or written
    std::vector<int> bytes;  // a read's only when its answer held them
    bool operator==(const BoardBytes&) const = default;
};
// A board read or write from its wire text (and a read's answer); else nothing.
std::optional<BoardBytes> boardBytes(const Transaction& t);

}  // namespace qm7rt::tool
