// A reference the station commands: a pressure controller or a resistance
// source speaking its table's commands over a Port, one line each way. Every
// wait goes through the Clock (and, between polls, through a wait the caller
// may hand in), so a test runs it on the test clock against the in-process
// bench. Values go in and come out in the board's calibration unit; the
// driver converts them to and from the unit the reference speaks.
//
// Nothing here throws: each step returns its value or the one failure that
// stopped it, with a message that names the reference, the command and what
// happened.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "link/clock.h"
#include "outcome/result.h"
#include "reference/commands.h"
#include "reference/port.h"
#include "reference/units.h"

namespace qm7rt::reference {

enum class Problem {
    None,
    OpenFailed,     // the port or the connection could not be opened
    WriteFailed,    // the command could not go out
    NoAnswer,       // nothing came within the command's time-out
    AnswerCut,      // an answer began but its line did not end in time
    Disconnected,   // the far end went away (cable, connection closed)
    ErrorReported,  // the reference's error queue holds an error
    BadAnswer,      // an answer that is not what the command gives
    OutOfRange,     // a value the units cannot carry over (outside the Pt100 range)
    NeverInLimits,  // not in limits within the point's time
    Drift,          // out of limits again after it had held them
    NotSafe,        // not in its safe state within the time
    WrongIdentity,  // *IDN? names another reference than the settings
};
// "no_answer", "error_reported", ... for logs and tests.
std::string_view problemName(Problem p);

// The station's failure (its kind follows the problem; the message is one
// sentence for the technician), with what went wrong and on which command.
struct Failure : qm7rt::Failure {
    Problem problem = Problem::None;
    std::string command;  // the command it happened on; "" when none
};
Failure failureOf(Problem p, std::string command, std::string message);

struct Done {};

// A value, or the failure that stopped the step.
template <class T>
using Result = qm7rt::Result<T, Failure>;

// *IDN?: manufacturer, model, serial number, firmware.
struct Identity {
    std::string raw;
    std::string manufacturer, model, serial, firmware;
};
Identity parseIdentity(const std::string& answer);
// Whether the reference is the one the settings name: each field given in
// expected ("MANUFACTURER,MODEL[,SERIAL[,FIRMWARE]]", an empty field matches
// anything) equals the answer's, case and blanks around it aside, and the
// serial equals expectedSerial when that is given. A failure names both.
std::optional<Failure> checkIdentity(const Identity& id, const std::string& expected, const std::string& expectedSerial);

// One reading of the reference.
struct Reading {
    // Measured, in the calibration unit; none while it lies outside what the
    // units carry over (below 18.52 Ω for a Pt100: never so when in limits).
    std::optional<double> value;
    double referenceValue = 0;  // as the reference said it, in its own unit
    bool inLimits = false;      // its in-limits flag
    uint64_t atMs = 0;          // when the reading ended (the clock's time)
};

// One command and its answer, as the driver saw them.
struct Exchange {
    std::string command;    // as sent, without the line end
    std::string answer;     // the answer line; "" for a setting
    std::string discarded;  // bytes thrown away before the command (a late answer)
    Problem problem = Problem::None;
    uint64_t startMs = 0;
    uint64_t endMs = 0;
};

// After a failed exchange an answer may still be on its way: the next command
// goes out only once the line has been quiet this long, or after the limit.
inline constexpr int kQuietMs = 200;
inline constexpr int kQuietLimitMs = 2000;
// A line longer than this is not an answer.
inline constexpr size_t kMaxAnswerBytes = 4096;

class Reference {
public:
    using Wait = std::function<void(int ms)>;
    using Observer = std::function<void(const Exchange&)>;
    // Told after every poll of a wait: the reading and the ms waited so far.
    using Progress = std::function<void(const Reading&, uint64_t waitedMs)>;

    // calibrationUnit must measure what referenceUnit does (checked by the settings).
    Reference(const Table& table, Port& port, Clock& clock, Unit referenceUnit, Unit calibrationUnit);

    const Table& table() const { return table_; }
    Port& port() { return port_; }
    Unit referenceUnit() const { return referenceUnit_; }
    Unit calibrationUnit() const { return calibrationUnit_; }
    // How the time between polls passes (a front end runs its timer ticks in
    // it); the default sleeps on the clock.
    void setWait(Wait wait) { wait_ = std::move(wait); }
    void setObserver(Observer observer) { observer_ = std::move(observer); }
    // "压力控制器 tcp:127.0.0.1:5025", as messages name the reference.
    std::string describe() const;

    // *IDN?
    Result<Identity> identify();
    // Empties the error queue, sets the unit, the band (in the reference's
    // unit) and the dwell when given, and leaves the safe state (a pressure
    // controller closes its vent). The output stays as it is.
    Result<Done> prepare(std::optional<double> band, std::optional<int> dwellMs);
    // A new set-point, in the calibration unit. The reference starts its
    // in-limits dwell over; so does the driver's watch for drift.
    Result<Done> setPoint(double value);
    Result<Done> outputOn();
    // The measured value, the in-limits flag, and the error queue's head. A
    // flag that falls back to 0 after it was 1 for this set-point is a drift.
    Result<Reading> read();
    // Reads every pollMs until the flag is 1; NeverInLimits after timeoutMs.
    Result<Reading> waitInLimits(int timeoutMs, int pollMs = 500, const Progress& progress = {});
    // Vent / output off. Tried even after a failure: the port is opened again
    // when it was lost, and every command of the safe state is sent.
    Result<Done> makeSafe();
    Result<bool> isSafe();
    // Asks every pollMs until the reference says it is safe; NotSafe after timeoutMs.
    Result<Done> waitSafe(int timeoutMs, int pollMs = 500);
    // Every entry of the error queue until it is empty (at most 32).
    Result<std::vector<std::string>> errors();

    // The last set-point, in the calibration unit.
    std::optional<double> setPointValue() const { return setPoint_; }
    void close() { port_.close(); }

private:
    Result<std::string> exchange(const Command& c, const std::string& argument = {});
    Result<std::string> transact(const std::string& text, const Command& c);
    Result<std::string> awaitAnswer(const std::string& text, const Command& c);
    Result<Done> run(Op op, const std::string& argument = {});
    Result<Done> checkErrorQueue(const std::string& after);
    Failure failure(Problem p, const std::string& command, const std::string& what) const;
    void settleLine(Exchange& ex);
    std::string valueText(double referenceValue) const;

    const Table& table_;
    Port& port_;
    Clock& clock_;
    Unit referenceUnit_;
    Unit calibrationUnit_;
    Wait wait_;
    Observer observer_;
    std::string pending_;   // bytes read after an answer's line end
    bool connected_ = false;  // the port was open after the last exchange
    bool unsettled_ = false;  // the last exchange failed: an answer may still come
    uint64_t failedAtMs_ = 0;
    std::optional<double> setPoint_;
    bool held_ = false;  // the flag was 1 for this set-point
};

// Text of a number as the driver sends it: up to 10 significant digits.
std::string numberText(double v);

}  // namespace qm7rt::reference
