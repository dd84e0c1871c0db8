// The simulated KW21 debugging tool: answers the station's scrambled requests,
// carries the board, an ammeter on the board's output and a voltmeter on the
// supply, and can misbehave on purpose (faults).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "bench/board_model.h"
#include "bench/tool_frame.h"

namespace qm7rt::bench {

// Reply bytes and the time (ms, with its fraction) their last byte is in the
// PC's receive buffer. An answer comes one byte a chunk, at the line's pace.
struct Chunk {
    double atMs = 0;
    Bytes bytes;
};

enum class FaultKind {
    NoAnswer,       // the request is lost: nothing done, nothing answered
    BadChecksum,    // the reply's checksum is wrong
    Malformed,      // checksum right, but the frame does not start with "{"
    Chunked,        // the reply stalls twice on the way, some ms each time
    ChunkedReset,   // as Chunked, but it stalls right before a byte in 114..123 inside
                    // the reply (one that would be a scrambled "{" at a reply's start;
                    // short replies have one: the final "}" of "OK", "Err", "NAK" ...)
    TrailingBytes,  // two bytes (CR LF) after the final "}", in the same read
    LateAnswer,     // the reply comes lateDelayMs() later than it would, and the replies
                    // to later requests after it (the tool answers in order)
    BoardSilent,    // board reads and writes answer Err
    BoardLocked,    // board writes outside the command block answer NAK
    WriteLost,      // board writes outside the command block answer OK, but the board
                    // keeps nothing of them (a memory cell that does not take)
};
inline constexpr size_t kFaultKindCount = 10;

// "NoAnswer", ... and back (case-insensitive; also the short names noanswer,
// badchecksum, malformed, chunked, chunkedreset, trailing, late, silent, locked, lost).
std::string_view faultKindName(FaultKind kind);
std::optional<FaultKind> faultKindFromName(std::string_view name);

// Faults switched on for the next N transactions they apply to, or at a rate
// drawn from a seeded generator (repeatable). Line faults apply to every
// answered request; BoardSilent to board reads and writes; BoardLocked and
// WriteLost to board writes outside F0..F3.
class FaultInjector {
public:
    void arm(FaultKind kind, int count);
    void setRate(FaultKind kind, double rate, uint32_t seed);
    void clear();  // also the fired counts and the late delay
    void clear(FaultKind kind);
    int armed(FaultKind kind) const { return slot(kind).count; }
    double rate(FaultKind kind) const { return slot(kind).rate; }
    // How often the fault has struck since the last clear().
    int fired(FaultKind kind) const { return slot(kind).fired; }
    bool any() const;

    // Delay of a LateAnswer (default 1000 ms).
    void setLateDelayMs(uint64_t ms) { lateDelayMs_ = ms; }
    uint64_t lateDelayMs() const { return lateDelayMs_; }

    // Whether the fault strikes this transaction (uses up one armed count).
    bool strike(FaultKind kind);

private:
    struct Slot {
        int count = 0;
        double rate = 0;
        std::mt19937 rng;
        int fired = 0;
    };
    Slot& slot(FaultKind k) { return slots_[static_cast<size_t>(k)]; }
    const Slot& slot(FaultKind k) const { return slots_[static_cast<size_t>(k)]; }
    std::array<Slot, kFaultKindCount> slots_{};
    uint64_t lateDelayMs_ = 1000;
};

// The tool's two-point meter line: raw ADL shows DSL, raw ADH shows DSH. The
// points are kept as the texts written to the tool.
struct MeterPoints {
    std::string adl, adh, dsl, dsh;
};

// How long the tool takes from a request's last byte to the first byte of its
// answer. By default as a real tool: quick for its own commands, longer for
// the one-wire exchange with the board (a write most), each answer up to
// jitterMs later still. A flat latency gives every answer the same time.
struct Latency {
    bool flat = false;
    double ms = 0;        // flat: every answer
    double jitterMs = 0;  // each answer up to this much later, drawn at random (seeded)
};
inline constexpr double kToolCommandMs = 3.0;  // VER, meter commands, POWER_OFF!
inline constexpr double kBoardReadMs = 8.0;
inline constexpr double kBoardWriteMs = 20.0;
inline constexpr double kDefaultJitterMs = 4.0;

class Kw21Tool {
public:
    // The tool's own time, for what is asked from outside a transaction.
    explicit Kw21Tool(std::function<uint64_t()> nowMs);

    BoardModel& board() { return board_; }
    const BoardModel& board() const { return board_; }
    FaultInjector& faults() { return faults_; }

    // Bench knobs.
    void setSensorInput(double value) { board_.setSensorInput(value); }
    // What drives the sensor input instead, asked at the time of each request
    // the tool acts on (none: the input stays as set). A reference wired to
    // the board is one.
    using InputSource = std::function<std::optional<double>(double atMs)>;
    void setInputSource(InputSource source) { inputSource_ = std::move(source); }
    // The input the source gives at atMs; none without one, or when it gives none.
    std::optional<double> drivenInput(double atMs) const { return inputSource_ ? inputSource_(atMs) : std::nullopt; }
    double sensorInput() const { return board_.sensorInput(); }
    void setSupplyVolts(double v) { supplyVolts_ = v; }
    double supplyVolts() const { return supplyVolts_; }

    // Bytes from the PC, written at nowMs (they may end or start mid-request);
    // returns the replies as chunks with the times they become readable.
    std::vector<Chunk> receive(const Bytes& in, double nowMs);

    // The processing time: flat for every answer, or the default one.
    void setLatency(double ms, double jitterMs = 0);
    void setDefaultLatency();
    const Latency& latency() const { return latency_; }
    // "20 ms, jitter 0 ms", or "default (3 ms tool, 8 ms board read, ...)".
    std::string latencyText() const;

    // Another board on the tool, as a technician swaps one: a board of the
    // preset's kind with its own ID (a fresh one when none is given) and, as
    // no two boards' DAC lines are alike, its own DAC line and the DAC codes
    // calibrated for it. A blank board has neither. Returns the ID.
    int32_t swapBoard(BoardModel::Preset preset, std::optional<int32_t> id = std::nullopt);

    // The unscrambled text of every request the tool recognised, in order.
    const std::vector<std::string>& commandLog() const { return log_; }
    void clearCommandLog() { log_.clear(); }

    // The answer text to a command at a time, without framing or faults.
    std::string answer(const std::string& command, double atMs);

    // Meters as the tool sees them; raw values are the readings mapped back
    // through the stored two-point lines, within the meters' 16-bit ADCs.
    double ammeterMa(double atMs) const;
    double ammeterMa() const { return ammeterMa(static_cast<double>(now_())); }
    double ammeterRaw(double atMs) const;
    double voltmeterRaw() const;
    MeterPoints& ammeterPoints() { return amPoints_; }
    MeterPoints& voltmeterPoints() { return vmPoints_; }
    static MeterPoints factoryAmmeterPoints() { return {"6553", "58982", "2.000", "18.000"}; }
    static MeterPoints factoryVoltmeterPoints() { return {"4096", "61440", "1.000", "30.000"}; }

    // Whether the board is powered and answering now.
    bool boardAnswering() const { return board_.answersAt(now_()); }

    // The time the tool waits for a board that does not answer.
    static constexpr double kBoardTimeoutMs = 20.0;

private:
    struct Outcome {
        std::string text;
        double extraMs = 0;
    };
    Outcome execute(const std::string& command, double atMs);
    double processingMs(const std::string& command);
    Outcome boardRead(const std::string& command, double atMs);
    Outcome boardWrite(const std::string& command, double atMs);
    std::vector<Chunk> deliver(const std::string& frameText, unsigned offset, double startMs, bool chunked,
                               bool chunkedReset, bool trailing, uint64_t delayMs);

    std::function<uint64_t()> now_;
    InputSource inputSource_;
    BoardModel board_;
    FaultInjector faults_;
    RequestReader reader_;
    double inLineFreeMs_ = 0;   // PC -> tool line busy until
    double outLineFreeMs_ = 0;  // tool -> PC line busy until
    std::vector<std::string> log_;
    MeterPoints amPoints_ = factoryAmmeterPoints();
    MeterPoints vmPoints_ = factoryVoltmeterPoints();
    MeterPoints amSaved_ = amPoints_;
    MeterPoints vmSaved_ = vmPoints_;
    double supplyVolts_ = 24.0;
    Latency latency_;
    std::mt19937 jitterRng_{1};
    int swaps_ = 0;
};

}  // namespace qm7rt::bench
