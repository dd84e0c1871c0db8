/*
 * Renders trace entries as single-line JSON. jsonLine() chooses a port-event or a transaction
 * layout. The helpers supply status codes, event names, bytes as spaced lowercase hex, an ISO-8601
 * UTC time built from the entry's wall milliseconds, and JSON string quoting that keeps valid
 * UTF-8 characters as they are.
 */
#include "trace/trace.h"

#include "codec/hex.h"
#include "codec/utf8.h"

#include <chrono>
#include <cstdio>
#include <optional>

namespace qm7rt::trace {

namespace {

// Writes each piece as an object holding its clock ms, its attempt number and its bytes in hex,
// separated by commas inside brackets; an empty list gives [].
void appendPieces(std::string& out, const std::vector<Piece>& pieces) {
    out += '[';
    for (size_t i = 0; i < pieces.size(); ++i) {
        if (i) out += ',';
        out += "{\"ms\":" + std::to_string(pieces[i].atMs) + ",\"attempt\":" + std::to_string(pieces[i].attempt) +
               ",\"bytes\":\"" + hexBytes(pieces[i].bytes) + "\"}";
    }
    out += ']';
}

}  // namespace

std::string statusCode(TransactionEnd end) {
    switch (end) {
    case TransactionEnd::Answer: return "ok";
    case TransactionEnd::PortClosed: return "port_closed";
    case TransactionEnd::NotSent: return "not_sent";
    case TransactionEnd::WriteFailed: return "write_failed";
    case TransactionEnd::Timeout: return "timeout";
    case TransactionEnd::Checksum: return "checksum";
    case TransactionEnd::BadReply: return "bad_reply";
    case TransactionEnd::Malformed: return "malformed";
    case TransactionEnd::Unsynced: return "unsynced";
    }
    return "unknown";
}

// Port events carry no transaction end, so their ok flag alone chooses between ok and error.
std::string statusCode(const Entry& e) {
    if (e.kind == EventKind::Transaction) return statusCode(e.tx.end);
    return e.ok ? "ok" : "error";
}

const char* kindName(EventKind kind) {
    switch (kind) {
    case EventKind::Transaction: return "transaction";
    case EventKind::PortOpen: return "open";
    case EventKind::PortClose: return "close";
    case EventKind::PortError: return "error";
    }
    return "?";
}

std::string hexBytes(const Bytes& b) { return hex::bytesText(b, hex::Case::Lower, ' '); }

std::string isoTime(int64_t wallMs) {
    using namespace std::chrono;
    // Splitting the time at the floor of its day keeps times before the epoch right: -1 ms becomes
    // 1969-12-31T23:59:59.999Z.
    const sys_time<milliseconds> t{milliseconds{wallMs}};
    const auto day = floor<days>(t);
    const year_month_day ymd{day};
    const hh_mm_ss<milliseconds> hms{t - day};
    // 40 bytes hold the 24-character stamp, with room left for a year wider than four digits.
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<int>(hms.hours().count()), static_cast<int>(hms.minutes().count()),
                  static_cast<int>(hms.seconds().count()), static_cast<int>(hms.subseconds().count()));
    return buf;
}

std::string jsonString(const std::string& s) {
    std::string out = "\"";
    auto escaped = [&out](unsigned c) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", c);
        out += buf;
    };
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        const std::optional<utf8::Character> ch = utf8::characterAt(s, i);
        if (!ch || c < 0x20 || c == 0x7F) {
            // A stray byte is shown by its value, as a control is.
            escaped(c);
            ++i;
            continue;
        }
        // A quote or a backslash is a single-byte character, so one backslash placed before it
        // escapes it; multi-byte characters are copied whole up to ch->end.
        if (c == '"' || c == '\\') out += '\\';
        out.append(s, i, ch->end - i);
        i = ch->end;
    }
    out += '"';
    return out;
}

std::string jsonLine(const Entry& e) {
    std::string out = "{\"seq\":" + std::to_string(e.seq);
    // Port events get a short layout with kind, time, clock ms, port, ok flag and error text, and
    // no command fields.
    if (e.kind != EventKind::Transaction) {
        out += ",\"type\":\"port\",\"event\":\"";
        out += kindName(e.kind);
        out += "\",\"time\":\"" + isoTime(e.wallMs) + "\",\"ms\":" + std::to_string(e.ms) +
               ",\"port\":" + jsonString(e.port) + ",\"ok\":" + (e.ok ? "true" : "false") +
               ",\"error\":" + jsonString(e.error) + "}";
        return out;
    }
    const Transaction& t = e.tx;
    out += ",\"type\":\"transaction\",\"time\":\"" + isoTime(e.wallMs) + "\",\"ms\":" + std::to_string(e.ms) +
           ",\"port\":" + jsonString(e.port) + ",\"command\":" + jsonString(commandName(t.command)) +
           ",\"text\":" + jsonString(t.command) + ",\"timeout_ms\":" + std::to_string(t.timeoutMs) +
           ",\"status\":\"" + statusCode(t.end) + "\",\"duration_ms\":" + std::to_string(t.endMs - t.startMs) +
           ",\"resends\":" + std::to_string(t.requests.empty() ? 0 : t.requests.size() - 1) + ",\"drained\":";
    appendPieces(out, t.drained);
    out += ",\"requests\":[";
    for (size_t i = 0; i < t.requests.size(); ++i) {
        if (i) out += ',';
        // A request with no recorded write time shows ms 0.
        const uint64_t at = i < t.writtenMs.size() ? t.writtenMs[i] : 0;
        out += "{\"ms\":" + std::to_string(at) + ",\"bytes\":\"" + hexBytes(t.requests[i]) + "\"}";
    }
    out += "],\"pieces\":";
    appendPieces(out, t.pieces);
    // A probe after a failure, and what came that was not the answer, only where there is one.
    if (t.resync) out += ",\"resync\":true";
    if (t.probe) out += ",\"probe\":true";
    if (!t.discarded.empty()) {
        out += ",\"discarded\":[";
        for (size_t i = 0; i < t.discarded.size(); ++i) out += (i ? "," : "") + jsonString(t.discarded[i]);
        out += ']';
    }
    out += ",\"answer\":" + jsonString(t.answer);
    // The board object appears only when the entry carries a decoded board access; its bytes are
    // written as decimal numbers.
    if (e.board) {
        out += ",\"board\":{\"op\":\"";
        out += e.board->write ? "write" : "read";
        out += "\",\"address\":" + std::to_string(e.board->address) + ",\"count\":" + std::to_string(e.board->count) +
               ",\"bytes\":[";
        for (size_t i = 0; i < e.board->bytes.size(); ++i) {
            if (i) out += ',';
            out += std::to_string(e.board->bytes[i]);
        }
        out += "]}";
    }
    out += '}';
    return out;
}

}  // namespace qm7rt::trace
