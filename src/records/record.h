// A calibration record: what a board read before adjustment (as found), what
// was done to it, what it read afterwards (as left), against which tolerance,
// by whom and when. Plain data, filled step by step by whoever watches the
// session; the grading is in grading.h, the storage in store.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boardmap/board_map.h"

namespace qm7rt::records {

// Times are milliseconds since 1970-01-01 UTC.
using UtcMs = int64_t;

inline constexpr double kDefaultTolerancePercent = 0.1;

// The board's own settings a run is graded against, as they stood on the board.
struct Mapping {
    double calZero = 0;  // 校准零位, calibration unit
    double calFull = 0;  // 校准满度
    double outZero = 0;  // 变送零位: the value at which the output sits at 电流L
    double outFull = 0;  // 变送满度: ... at 电流H (below 变送零位 when reversed)
    double targetLowMa = 4;    // 电流L
    double targetHighMa = 20;  // 电流H
    bool limitOn = false;      // 限幅使能
    double limitLowMa = 0;     // 限幅零位
    double limitHighMa = 0;    // 限幅满度

    bool operator==(const Mapping&) const = default;
};

// How a point's error is judged against the tolerance: simple acceptance
// (the acceptance limit is the tolerance) or a guard band of w = U (the
// acceptance limit is the tolerance less the point's expanded uncertainty).
enum class DecisionRule { Simple, GuardBand };
const char* decisionRuleName(DecisionRule r);  // "simple", "guard_band"
std::optional<DecisionRule> decisionRuleFromName(const std::string& name);

// One test point of a verification run.
struct Point {
    double nominalPercent = 0;  // where in the calibration range it was planned
    bool down = false;          // taken on the way down (hysteresis)
    double applied = 0;         // the known input, calibration unit
    double reading = 0;         // the board's calibrated value
    double currentMa = 0;       // the tool's ammeter
    bool forced = false;        // taken before the value had settled
    std::optional<double> spreadPercent;  // the stability figure when taken
    UtcMs takenMs = 0;
    // What the ammeter and the board read over the dwell up to the take,
    // oldest first: the repeatability and stability of the point. Empty in
    // records from before they were kept.
    std::vector<double> samplesMa;
    std::vector<double> samplesValue;

    bool operator==(const Point&) const = default;
};

struct VerificationRun {
    Mapping mapping;
    double tolerancePercent = kDefaultTolerancePercent;
    std::vector<Point> points;
    UtcMs startedMs = 0;
    UtcMs endedMs = 0;
    DecisionRule rule = DecisionRule::Simple;
    double readingResolution = 0;  // the board reading's last digit, calibration unit; 0: not known

    bool operator==(const VerificationRun&) const = default;
};

// One automatic DAC calibration: the probe codes with the currents read at them.
struct DacProbe {
    int code = 0;
    double currentMa = 0;

    bool operator==(const DacProbe&) const = default;
};
struct DacFit {
    std::vector<DacProbe> probes;
    double targetLowMa = 4;
    double targetHighMa = 20;
    std::optional<int> bsl;  // the codes fitted; none when the fit failed
    std::optional<int> bsh;
    bool saved = false;     // the board confirmed the save
    std::string outcome;    // the station's own closing text
    UtcMs atMs = 0;

    bool operator==(const DacFit&) const = default;
};

// A linearization point (采集1 … 采集5) or a normalization value (采集L / 采集H).
struct Collect {
    enum class Kind { Point, NormLow, NormHigh };
    Kind kind = Kind::Point;
    int index = 0;  // Point: 0 … 4
    double standard = 0;
    double collected = 0;
    UtcMs atMs = 0;

    bool operator==(const Collect&) const = default;
};
// How files and the database name a collect's kind; an unknown name is a point.
const char* collectKindName(Collect::Kind k);
Collect::Kind collectKindFromName(const std::string& name);

// The reference standard the technician calibrates with.
struct Reference {
    std::string name;
    std::string serial;
    std::string dueDate;  // its own calibration due date, yyyy-mm-dd

    bool operator==(const Reference&) const = default;
};

// A reference standard as its calibration certificate describes it.
struct Standard {
    std::string name;
    std::string kind;         // "reference" (the input), "ammeter", or what the user calls it
    std::string serial;       // its name in the register
    std::string certificate;  // the number of its calibration certificate
    std::string calibrated;   // yyyy-mm-dd
    std::string due;          // yyyy-mm-dd
    std::string uncertainty;  // as the certificate states it, for parseUncertainty: "0.02%span"
    double k = 2;             // the coverage factor the certificate states
    double resolution = 0;    // its last digit in the unit it measures; 0 when not stated

    bool operator==(const Standard&) const = default;
};

// A standard as a run used it: a copy of its register entry then, so a record
// keeps saying what it was calibrated with whatever the register says later.
struct StandardUsed {
    enum class Role { Reference, Meter };  // the input's standard; the ammeter the output is read with
    Role role = Role::Reference;
    Standard standard;
    std::string overdueReason;  // used after its due date, as a setting allowed, and why

    bool operator==(const StandardUsed&) const = default;
};
const char* standardRoleName(StandardUsed::Role r);  // "reference", "meter"
std::optional<StandardUsed::Role> standardRoleFromName(const std::string& name);

struct Record {
    std::string uuid;       // makeUuid(); the record's name everywhere
    std::string refersTo;   // a correction: the uuid of the record it corrects
    std::string note;       // why a correction was made, or a remark

    int64_t boardId = 0;
    std::string serial;     // boards can share an ID; the technician's serial tells them apart
    std::string unit;       // calibration unit as the station shows it ("Mpa", "℃")

    std::vector<uint8_t> bytesBefore;  // 00 … 97 as read-all read them; empty when unknown
    std::vector<uint8_t> bytesAfter;

    std::optional<VerificationRun> asFound;
    std::optional<VerificationRun> asLeft;
    // The board was written after its as-left run: the run no longer vouches
    // for what the board holds (until an as-left run is made again).
    bool changedAfterVerification = false;
    std::vector<DacFit> dacFits;
    std::vector<Collect> collects;

    std::string toolVersion;  // the tool's version answer
    Reference reference;      // records from before the register; new ones name their standards below
    std::vector<StandardUsed> standards;
    std::optional<double> ambientC;
    std::string operatorName;
    std::string station;  // host name
    std::string softwareVersion;
    std::string boardMapVersion;
    UtcMs startedMs = 0;
    UtcMs endedMs = 0;

    bool operator==(const Record&) const = default;
};

// A random (version 4) UUID in its usual lower-case text form.
std::string makeUuid();

// A record with the station's own facts in it: a fresh uuid, the software and
// board-map versions, the start time.
Record openRecord(UtcMs nowMs);

// A correction of old: a new record that refers to it, with old's board and
// findings, and the reason. The old record itself never changes.
Record correctionOf(const Record& old, const std::string& reason, UtcMs nowMs);

// The settings a run is graded against, from the board's bytes 00 … 97 as
// read-all reads them; none when fewer bytes are given.
std::optional<Mapping> mappingFromBytes(const std::vector<uint8_t>& bytes);
// The board ID (8E) from the same bytes.
std::optional<int64_t> boardIdFromBytes(const std::vector<uint8_t>& bytes);

// A parameter the board holds differently after than before, as people read
// it: its label as the window shows it, and each value with its unit.
struct ParameterChange {
    std::string label;   // "校准满度"; "字节 10" for a byte no parameter names
    std::string before;  // "1.6 Mpa", "压力类型", "4.000 mA"
    std::string after;

    bool operator==(const ParameterChange&) const = default;
};
// Every parameter whose bytes differ between before and after (00 … 97; the
// measurement values the board computes as it runs aside), in the board's
// order, then the bytes no parameter names. Empty when either is not known.
std::vector<ParameterChange> parameterChanges(const std::vector<uint8_t>& before, const std::vector<uint8_t>& after);

// The number of bytes read-all copies (00 … 97).
inline constexpr size_t kBoardBytes = boardmap::kReadSpan;

}  // namespace qm7rt::records
