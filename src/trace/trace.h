// One line of the trace: a tool transaction as the link recorded it, or a
// port event (open, close, error), stamped with the station's clock and the
// wall clock; and its JSON form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "link/tool_link.h"

namespace qm7rt::trace {

enum class EventKind { Transaction, PortOpen, PortClose, PortError };

// A board read or write taken apart: where, and which bytes went or came.
using tool::BoardBytes;

struct Entry {
    uint64_t seq = 0;  // 1, 2, ... in the order recorded
    EventKind kind = EventKind::Transaction;
    uint64_t ms = 0;      // station clock: a transaction's start, an event's moment
    int64_t wallMs = 0;   // the same moment, ms since 1970-01-01 UTC
    std::string port;
    Transaction tx;       // transactions only
    std::optional<BoardBytes> board;
    bool ok = true;       // port events: false for a failed open and for an error
    std::string error;    // the system's words
};

// The command's name as the tool's command table has it: "OWIR" for
// "OWIRA=97N=3", "W_A_ADL=" for "W_A_ADL=2.5", the whole text for a bare name
// ("VER", "POWER_OFF!"); a text the table does not know up to its "=".
inline std::string commandName(const std::string& wire) { return tool::traceName(wire); }

// Board reads ("OWIRA=..N=..") and writes ("OWIWA=..N=..D=.."), else nothing.
inline std::optional<BoardBytes> decodeBoard(const Transaction& t) { return tool::boardBytes(t); }

// The status as the JSON line writes it: ok, timeout, checksum, bad_reply,
// malformed, port_closed, not_sent, write_failed, unsynced; port events ok or error.
std::string statusCode(const Entry& e);
std::string statusCode(TransactionEnd end);

// "open", "close", "error"; "transaction".
const char* kindName(EventKind kind);

// "7b 4f 57": lower-case hexadecimal bytes, one space between.
std::string hexBytes(const Bytes& b);
// "2026-12-13T03:05:01.123Z".
std::string isoTime(int64_t wallMs);
// A JSON string literal, quotes included; bytes that are not UTF-8 become \u00XX.
std::string jsonString(const std::string& s);

// The entry as one line of JSON, without the line end. Transactions:
// seq, type, time, ms, port, command, text, timeout_ms, status, duration_ms,
// resends, drained [{ms, attempt, bytes}], requests [{ms, bytes}],
// pieces [{ms, attempt, bytes}], resync (true: a version request after a
// failure), probe (true: sent by the link ahead of a command) and discarded
// [text] (frames thrown away) only where there are, answer, and
// board {op, address, count, bytes} for board reads and writes. Port events: seq, type, event, time, ms, port,
// ok, error.
std::string jsonLine(const Entry& e);

}  // namespace qm7rt::trace
