/*
 * Holds the command table of each reference kind and looks tables, rows and unit words up in them.
 * What tables, tableOf and rows return points into one namespace-scope array, so it stays valid
 * for the program's run. A caller finds a kind's table with tableOf, then sends the rows of each
 * operation in their order.
 */
#include "reference/commands.h"

#include <array>

namespace qm7rt::reference {

namespace {

// An instrument answers within a few ms; its first *IDN? after power-up may take longer.
constexpr int kAnswerMs = 1000;
constexpr int kIdentifyMs = 2000;

// Row order is send order: pressure's Safe turns the output off before opening the vent. Only
// pressure has a LeaveSafe row, so resistance's rows(LeaveSafe) is empty. Rows with Reply::None
// carry 0, as no answer is awaited.
const std::array<Table, 2> kTables{{
    {
        "pressure",
        "压力控制器",
        {{Unit::kPa, "KPA"}, {Unit::MPa, "MPA"}, {Unit::bar, "BAR"}, {Unit::psi, "PSI"}, {Unit::Pa, "PA"},
         {Unit::mbar, "MBAR"}},
        Unit::kPa,
        {
            {Op::Identify, "*IDN?", Reply::Text, kIdentifyMs},
            {Op::Clear, "*CLS", Reply::None, 0},
            {Op::NextError, "SYST:ERR?", Reply::Error, kAnswerMs},
            {Op::SetUnit, "UNIT:PRES {}", Reply::None, 0},
            {Op::SetBand, "SOUR:PRES:TOL {}", Reply::None, 0},
            {Op::SetDwell, "SOUR:PRES:DWEL {}", Reply::None, 0},
            {Op::LeaveSafe, "SOUR:PRES:VENT 0", Reply::None, 0},
            {Op::SetPoint, "SOUR:PRES {}", Reply::None, 0},
            {Op::OutputOn, "OUTP ON", Reply::None, 0},
            {Op::Measure, "MEAS:PRES?", Reply::Number, kAnswerMs},
            {Op::InLimits, "SOUR:PRES:INL?", Reply::Flag, kAnswerMs},
            {Op::Safe, "OUTP OFF", Reply::None, 0},
            {Op::Safe, "SOUR:PRES:VENT 1", Reply::None, 0},
            {Op::SafeQuery, "SOUR:PRES:VENT?", Reply::Flag, kAnswerMs},
        },
        "1",  // vented: at atmosphere with the vent open
    },
    {
        "resistance",
        "电阻源",
        {{Unit::Ohm, "OHM"}, {Unit::Celsius, "CEL"}},
        Unit::Ohm,
        {
            {Op::Identify, "*IDN?", Reply::Text, kIdentifyMs},
            {Op::Clear, "*CLS", Reply::None, 0},
            {Op::NextError, "SYST:ERR?", Reply::Error, kAnswerMs},
            {Op::SetUnit, "UNIT:RES {}", Reply::None, 0},
            {Op::SetBand, "SOUR:RES:TOL {}", Reply::None, 0},
            {Op::SetDwell, "SOUR:RES:DWEL {}", Reply::None, 0},
            {Op::SetPoint, "SOUR:RES {}", Reply::None, 0},
            {Op::OutputOn, "OUTP ON", Reply::None, 0},
            {Op::Measure, "MEAS:RES?", Reply::Number, kAnswerMs},
            {Op::InLimits, "SOUR:RES:INL?", Reply::Flag, kAnswerMs},
            {Op::Safe, "OUTP OFF", Reply::None, 0},
            {Op::SafeQuery, "OUTP?", Reply::Flag, kAnswerMs},
        },
        "0",  // output off
    },
}};

}  // namespace

// Copies no commands: the pointers are into this table's own vector and live as long as the table.
std::vector<const Command*> Table::rows(Op op) const {
    std::vector<const Command*> out;
    for (const Command& c : commands)
        if (c.op == op) out.push_back(&c);
    return out;
}

// First match wins; the resistance table gives empty for kPa.
std::string_view Table::wordOf(Unit u) const {
    for (const UnitWord& w : units)
        if (w.unit == u) return w.word;
    return {};
}

std::span<const Table> tables() { return kTables; }

// Exact, case-sensitive match; nullptr for a kind not listed, such as "Pressure".
const Table* tableOf(std::string_view kind) {
    for (const Table& t : kTables)
        if (t.kind == kind) return &t;
    return nullptr;
}

// Joined in array order, so a new table's kind appears at the end.
std::string kindNames() {
    std::string out;
    for (const Table& t : kTables) {
        if (!out.empty()) out += '|';
        out += t.kind;
    }
    return out;
}

}  // namespace qm7rt::reference
