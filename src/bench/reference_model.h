// A simulated reference: a pressure controller or a resistance source that
// takes SCPI-style lines and answers them as a real one does, after its own
// latency, in pieces, and never kinder: it slews to a new set-point, settles
// with overshoot (a second-order response), is noisy, raises its in-limits
// flag only after the value has held within the band for the dwell, keeps an
// error queue, and misbehaves on command (faults).
//
// Its own reading of the protocol on purpose: it shares nothing with the
// station's drivers but the protocol constants.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bench/board_model.h"
#include "bench/kw21_tool.h"

namespace qm7rt::bench {

enum class ReferenceKind { Pressure, Resistance };
// "pressure", "resistance" and back.
std::optional<ReferenceKind> referenceKindFromName(std::string_view name);
const char* referenceKindName(ReferenceKind kind);

enum class ReferenceFault {
    None,
    Silent,      // takes nothing in and answers nothing (it goes on controlling)
    Error,       // a device error: queued at once; every command but *IDN?, *CLS,
                 // *RST and SYST:ERR? is refused with an error, a refused query gets no answer
    Unstable,    // cannot hold the set-point: stays 3 bands short of it, wobbling: never in limits
    Drift,       // once in limits, the value creeps away (a band a second) and the flag drops
    Disconnect,  // drops every connection and takes none until the fault is off
};
// "silent", ... "disconnect", and "off" for None.
std::optional<ReferenceFault> referenceFaultFromName(std::string_view name);
const char* referenceFaultName(ReferenceFault fault);

// How it behaves, in its base unit (kPa for pressure, Ω for resistance) and ms.
struct ReferenceBehaviour {
    double slewPerS = 0;       // how fast its target moves toward a new set-point
    double naturalHz = 0;      // the settling's natural frequency
    double damping = 0;        // below 1 it overshoots
    double noise = 0;          // standard deviation of what it applies
    double noisePeriodMs = 100;  // how fast the noise wanders
    double band = 0;           // in-limits band, until told another (TOL)
    double dwellMs = 0;        // in-limits dwell, until told another (DWEL)
    double latencyMs = 0;      // from a command's line end to its answer's first byte
    double ventPerS = 0;       // how fast venting brings the pressure to 0
    double low = 0, high = 0;  // what it can apply
};
ReferenceBehaviour defaultBehaviour(ReferenceKind kind);

// A serial line (answers byte by byte at 9600 baud, ending in CR LF) or a
// network connection (answers in two pieces, ending in LF).
enum class ReferenceLine { Serial, Network };
inline constexpr double kReferenceByteMs = 10.0 * 1000.0 / 9600.0;
// The gap between the two pieces of an answer on the network.
inline constexpr double kReferencePieceGapMs = 2.0;

class ReferenceModel {
public:
    // One connection: the line it is, what it has sent of a command, and when
    // its next answer may start.
    struct Link {
        explicit Link(ReferenceLine l = ReferenceLine::Serial) : line(l) {}
        ReferenceLine line;
        std::string partial;
        double outFreeMs = 0;
    };

    explicit ReferenceModel(ReferenceKind kind, uint32_t seed = 1);

    ReferenceKind kind() const { return kind_; }
    // Tests set it before the reference is used; band and dwell are its defaults.
    ReferenceBehaviour& behaviour() { return behaviour_; }
    const ReferenceBehaviour& behaviour() const { return behaviour_; }

    void setFault(ReferenceFault fault, double atMs);
    ReferenceFault fault() const { return fault_; }
    // How often it has dropped its connections (a port that saw fewer is gone).
    int disconnects() const { return disconnects_; }

    // Bytes a connection sent at atMs; returns the answers' pieces with the
    // times they reach the station.
    std::vector<Chunk> receive(Link& link, const Bytes& in, double atMs);
    // One command line executed at atMs: its answer ("" when it gives none).
    std::string command(const std::string& line, double atMs);

    // What it applies at atMs in its base unit, noise and faults included;
    // none while a resistance source's output is off (an open circuit).
    std::optional<double> applied(double atMs);
    bool inLimits(double atMs);
    double setPoint() const { return setPoint_; }  // base unit
    bool outputOn() const { return output_; }
    bool ventOpen() const { return vent_; }
    double band() const { return band_; }
    double dwellMs() const { return dwellMs_; }
    size_t errorsQueued() const { return errors_.size(); }
    // Every command line it took, in order.
    const std::vector<std::string>& log() const { return log_; }
    std::string identity() const;
    // The base unit's name ("kPa", "ohm") and the unit it speaks now ("KPA").
    const char* baseUnit() const;
    const std::string& unitWord() const { return unit_; }
    // One line for the console's status.
    std::string status(double atMs);

private:
    struct Sample {
        double t;
        double value;  // what it applies, noise and faults included
        bool inLimits;
    };
    void advanceTo(double atMs);
    void step();
    const Sample& sampleAt(double atMs);
    double disturbance(double t);
    double noiseAt(double t) const;
    bool controlling() const { return output_ && !vent_; }
    void pushError(const std::string& entry);
    struct Parsed;
    std::string execute(const std::string& line, double atMs);
    std::string output(const Parsed& p);
    std::string source(const Parsed& p, double atMs);
    std::string tolerance(const Parsed& p);
    // Puts error on the queue; the command gives no answer.
    std::string fail(const char* error);
    // The unit it speaks now, from and to its base unit.
    std::optional<double> toBase(double v) const;
    double fromBase(double v) const;
    std::string numberText(double v) const;
    void reset();

    ReferenceKind kind_;
    ReferenceBehaviour behaviour_;
    uint32_t seed_;
    ReferenceFault fault_ = ReferenceFault::None;
    int disconnects_ = 0;

    // The control loop, integrated in 1 ms steps up to t_.
    double t_ = 0;
    bool started_ = false;
    double x_ = 0;       // what it applies, before noise and faults
    double v_ = 0;       // its rate, per ms
    double target_ = 0;  // the slewing target
    double setPoint_ = 0;
    bool output_ = false;
    bool vent_ = true;
    double band_ = 0;
    double dwellMs_ = 0;
    std::optional<double> inBandSince_;
    bool flag_ = false;
    std::optional<double> driftFrom_;
    std::deque<Sample> history_;

    std::string unit_;
    std::deque<std::string> errors_;
    std::vector<std::string> log_;
};

// The board's sensor input when the reference is wired to it: a pressure in
// the board's calibration unit, or a Pt100's temperature in °C (an open
// circuit reads as 850 °C, beyond every range). None when the reference
// cannot drive this board (a resistance source on a pressure board).
std::optional<double> boardInputFrom(ReferenceModel& reference, const BoardModel& board, double atMs);

// The bench's own Pt100: the temperature of a resistance (the inverse of
// BoardModel::pt100Ohm), -200 to 850 °C.
double pt100Celsius(double ohm);

}  // namespace qm7rt::bench
