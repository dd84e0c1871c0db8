// One tool transaction: frame and scramble a command, send it, find, unscramble
// and check the reply. A command of the table comes back as a Result: its
// value, or a failure whose message is the tool's word for it ("Err", "NAK");
// the answer texts stay here. Never an exception.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "link/clock.h"
#include "link/serial_port.h"
#include "link/tool_commands.h"
#include "outcome/result.h"

namespace qm7rt {

inline constexpr const char* kAnswerErr = "Err";
// The answer to a write the board took, and to the tool's own acts.
inline constexpr const char* kAnswerOk = "OK";
inline constexpr const char* kStatusTimeout = "通信超时！";
inline constexpr const char* kStatusMalformed = "接受数据不符合规范。";

// After a transaction that did not end in a good frame, the tool may still be
// answering it, however late: nothing in an answer says which request it
// answers. So the next transaction on that port first asks the tool's version,
// an answer no other command has, and throws away whatever comes before it;
// only then does its own command go out. A version request is such a probe
// itself. The probe has the command's time-out; when it gets no version
// answer, the command is not sent (TransactionEnd::Unsynced) and the next
// transaction probes again.
inline constexpr const tool::Command& kProbeCommand = tool::kVersion;

// Bytes taken from the port in one read, and when.
struct Piece {
    uint64_t atMs = 0;
    int attempt = 0;  // which request of the transaction they came after (0 = the first)
    Bytes bytes;
};

// How a transaction ended: with a good frame, or where it gave up.
enum class TransactionEnd {
    Answer,       // a good frame (its payload may be any text)
    PortClosed,   // the port could not be opened: nothing went out
    NotSent,      // the request could not be built (a character, its length, the key)
    WriteFailed,  // the port refused the request, or its output never drained
    Timeout,      // no whole reply within the time-out
    Checksum,     // a whole reply whose checksum is wrong
    BadReply,     // bytes that cannot be a frame: outside the alphabet, too short, too many at once
    Malformed,    // six malformed frames in a row, each sent again
    Unsynced,     // the probe after a failure got no version answer: nothing of this command went out
};

// What one Comm_Send did, for tests and a trace view.
struct Transaction {
    std::string command;           // the wire text handed to Comm_Send
    int32_t timeoutMs = 0;
    std::vector<Bytes> requests;   // one per attempt (more only for malformed frames)
    std::vector<uint64_t> writtenMs;  // when each request was written
    Bytes received;                // every byte read while waiting, all attempts
    std::vector<Piece> pieces;     // the same bytes in the reads they came in
    // Thrown away before a request: whatever was waiting before each request.
    std::vector<Piece> drained;
    // A version request after a failure on the port: only a version answer ends it.
    bool resync = false;
    // Sent by the link itself ahead of a command, to find the line in step again.
    bool probe = false;
    // Whole frames (unscrambled, braces and checksum included) and broken
    // bytes that came while waiting but cannot be this request's answer: an
    // earlier request's, come late. Also in pieces and received.
    std::vector<std::string> discarded;
    std::string answer;
    TransactionEnd end = TransactionEnd::Answer;
    uint64_t startMs = 0;          // when Comm_Send was called
    uint64_t sentMs = 0;           // when the last request left the output buffer
    uint64_t endMs = 0;            // when Comm_Send returned
};

class ToolLink {
public:
    using StatusSink = std::function<void(const std::string&)>;
    using Observer = std::function<void(const Transaction&)>;
    using KeyIndexSource = std::function<int()>;  // uniform 0..3

    ToolLink(SerialPort& port, Clock& clock);

    // The message panel of the window.
    void setStatusSink(StatusSink sink) { status_ = std::move(sink); }
    void addObserver(Observer obs) { observers_.push_back(std::move(obs)); }
    // Tests fix the key index; the default draws it at random.
    void setKeyIndexSource(KeyIndexSource src) { keyIndex_ = std::move(src); }

    SerialPort& port() { return port_; }
    Clock& clock() { return clock_; }

    // Sends a command of the table with its arguments (the wire text after
    // its name: "A=97N=3", "2.5") and waits up to the table's time-out, or
    // timeoutMs where the step has its own. The value is the answer its kind
    // takes as done; anything else is a failure: NoAnswer for a transaction
    // that got no good frame (the message "Err", or "" after six malformed
    // frames), Refused for "Err" or "NAK", BadAnswer for another answer to a
    // command that answers OK.
    Result<std::string> ask(const tool::Command& command, std::string_view arguments = {},
                            std::optional<int32_t> timeoutMs = std::nullopt);
    // Same, with the arguments in the dashed form of the board's commands ("-0C-03").
    Result<std::string> askDashed(const tool::Command& command, const std::string& dashed,
                                  std::optional<int32_t> timeoutMs = std::nullopt);

    // A result as the tool put it: the value, or the failure's message.
    // Only for what shows the tool's own words.
    static std::string spoken(const Result<std::string>& r) { return r.ok() ? r.value() : r.message(); }

    // Sends any text (ASCII), as a technician types it, and waits up to
    // commdelay ms, counted from 16 ms after the request has left. Returns the
    // payload, "Err", or "" after six malformed frames in a row.
    std::string Comm_Send(const std::string& command, int32_t commdelay);

    // Turns a dashed command ("OWIR-00-03") into the wire form ("OWIRA=0N=3")
    // and runs it as one transaction.
    std::string PC_COMMAND(const std::string& command, int32_t chao);

    // The wire form alone, without sending.
    static std::string wireForm(const std::string& dashed);

    // Two upper-case hex digits: XOR of characters 1..L-3 (1-based) of a frame text.
    static std::string PARITY_XORB(const std::string& ckeck_text);

    // The request bytes for a command with a given send offset; empty when a
    // byte would exceed 255, a character is not ASCII or the text is too long.
    static Bytes scramble(const std::string& command, uint8_t sendOffset);

private:
    void showStatus(const std::string& text);
    // One transaction from the call to the answer, told to the observers.
    Transaction transact(const std::string& command, int32_t commdelay, bool probe = false);
    std::string run(const std::string& command, int32_t commdelay, Transaction& tr);
    // The probe before a command on a port that failed; true when the tool gave its version.
    bool resynchronise(int32_t commdelay);
    // One try of a transaction: the request out with a key of its own ...
    enum class Sent {
        Ok,
        NotBuilt,  // no request could be made: nothing went out
        Failed,    // the port did not take it
    };
    Sent send(const std::string& command, int attempt, Transaction& tr, uint8_t& sendOffset);
    // ... and the reply to it.
    struct Reply {
        enum class Kind { Good, Malformed, Failed };
        Kind kind;
        std::string text;  // Good: the payload; Failed: the answer to give
        TransactionEnd end = TransactionEnd::Answer;  // Failed: where it gave up
    };
    Reply receive(uint8_t sendOffset, int32_t commdelay, int attempt, Transaction& tr);
    std::string unsettle(Transaction& tr, TransactionEnd end, std::string answer = kAnswerErr);

    SerialPort& port_;
    Clock& clock_;
    StatusSink status_;
    std::vector<Observer> observers_;
    KeyIndexSource keyIndex_;
    // Ports on which a request went out and no good frame answered it: the
    // line may still carry its answer. Only there is the next transaction a probe.
    std::set<std::string> unsettled_;
};

}  // namespace qm7rt
