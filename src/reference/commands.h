// The command set of each kind of reference, one table a kind: every command
// the station sends, with the answer it waits for and how long. The driver
// reads only the table, so a third kind of reference is a third table.
#pragma once

#include <span>
#include <string_view>
#include <vector>

#include "reference/units.h"

namespace qm7rt::reference {

// What the driver asks a reference to do. An operation may take several
// commands (the table's rows for it, in order) or none.
enum class Op {
    Identify,    // *IDN?
    Clear,       // empty the error queue
    NextError,   // the oldest entry of the error queue
    SetUnit,     // the unit the values are in ({} = the unit's word)
    SetBand,     // the in-limits band, in that unit
    SetDwell,    // the dwell, in seconds
    LeaveSafe,   // what must be undone before the output may go on
    SetPoint,    // {} = the value
    OutputOn,
    Measure,     // the measured value
    InLimits,    // 1 once the value has held within the band for the dwell
    Safe,        // vent / output off
    SafeQuery,   // answers Table::safeAnswer in the safe state
};

// The answer a command waits for.
enum class Reply {
    None,    // a setting: no answer (its errors go to the error queue)
    Text,    // any line
    Number,  // a decimal number
    Flag,    // 0 or 1
    Error,   // an error queue entry: code,"text"
};

struct Command {
    Op op;
    std::string_view text;  // "{}" stands for the argument
    Reply reply;
    int timeoutMs;  // for the answer's last byte, counted from the request
};

struct UnitWord {
    Unit unit;
    std::string_view word;  // as the reference's unit command takes it
};

struct Table {
    std::string_view kind;  // as the settings and the command line name it
    std::string_view what;  // for messages
    std::vector<UnitWord> units;
    Unit defaultUnit;
    std::vector<Command> commands;
    std::string_view safeAnswer;  // SafeQuery's answer when it is safe

    // The table's rows for an operation, in order (none: nothing to send).
    std::vector<const Command*> rows(Op op) const;
    // The reference's word for a unit; empty when it does not speak it.
    std::string_view wordOf(Unit u) const;
};

// Every kind the station knows.
std::span<const Table> tables();
const Table* tableOf(std::string_view kind);
// "pressure|resistance", for usage texts.
std::string kindNames();

}  // namespace qm7rt::reference
