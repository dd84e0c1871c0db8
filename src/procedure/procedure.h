// A procedure: the station calibrates a board by itself, driving a reference
// through the points. It is a sequence of the operations the buttons run (read
// the board, a verification run, the DAC calibration, the normalization and
// linearization collects, write-all, the record), one after another on its own
// timer, so the live readout's ticks and the technician's input (Stop, Pause)
// run between them as they do between clicks.
//
// A point is taken only when the reference says it has held the point within
// its limits for its dwell and the board's reading has settled over the
// stability window; the value applied is what the reference measured, never
// its set-point. A failure stops the procedure after the transaction it
// happened in, names the point and what happened, puts the reference in its
// safe state and says what the board holds.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "form/controls.h"
#include "reference/reference.h"
#include "reference/settings.h"
#include "shell/shell.h"
#include "station/station.h"

namespace qm7rt::procedure {

enum class StepKind { ReadBoard, Identify, AsFound, Dac, Normalize, Linearize, WriteAll, AsLeft, Close, Safe };
enum class StepState { ToDo, Running, Done, Failed, Skipped };

// "读取板卡", "校前校验", ... as the steps are shown.
const char* stepTitle(StepKind k);

struct Step {
    StepKind kind;
    std::string title;  // "校前校验", "线性化采集", ...
    StepState state = StepState::ToDo;
};

// When a point may be taken. Full is the only one a user gets; the other shows
// in tests what taking a point early does.
enum class Gate {
    Full,         // the reference in limits for its dwell, and the board settled
    FirstInBand,  // the reference's first reading inside its band, nothing else
};

struct Options {
    bool asFound = false;
    bool asLeft = true;
    bool dac = false;  // calibrate the DAC even when the board holds its codes
    // The normalization pair; none: for temperature boards, where it is recommended.
    std::optional<bool> normalize;
    std::string serial;  // the board's serial number, for the record
    int settleTimeoutMs = 60000;  // from in limits to the board settled
    bool retryPoint = false;      // a point that does not settle in time is tried once more
    int pollMs = 500;             // between two readings of the reference
    Gate gate = Gate::Full;
};

// The procedure's keys of station.ini over the defaults (the options a run
// chooses itself, as-found and the like, stay as given):
//   procedure_retry_point=on        a point that does not settle in time is tried once more
//   procedure_settle_timeout_s=60   from in limits to the board settled
// A value that cannot be taken keeps the default and is said in problems.
Options withSettings(Options o, const std::string& configDir, const shell::SettingsReader& read,
                     std::vector<std::string>* problems = nullptr);

// At the end, before the board is taken off (View::safe tells which).
inline constexpr const char* kMsgSafe = "标准器已排气（处于安全状态），可以取下板卡。";
inline constexpr const char* kMsgNotSafe =
    "标准器没有确认已处于安全状态：请先手动排气（关闭输出），确认安全后再取下板卡。";

// Conditional: verified within tolerance, but not a pass under the decision rule.
enum class Outcome { Running, Passed, Failed, Stopped, Conditional };
// "合格", "不合格", "已停止", "进行中", "有条件".
const char* outcomeText(Outcome o);

// What the window shows of a procedure.
struct View {
    std::vector<Step> steps;
    std::string point;                 // "线性化 第3点" ...; "" between points
    std::optional<double> setPoint;    // the reference's, in the calibration unit
    std::optional<double> measured;    // what it measured last
    bool inLimits = false;
    std::string unit;                  // the calibration unit's text
    std::optional<int> secondsLeft;    // of the current point's wait
    int percent = 0;                   // the whole procedure
    std::string identity;              // the reference's *IDN? answer
    bool paused = false;
    std::string status;                // what it does now / how it ended and what the board holds
    // At the end: the reference was put in its safe state and said so (or
    // could not be: then the technician must see to it before removing the board).
    bool safe = false;
};

class Procedure {
public:
    // The reference is reached through port and set up by settings (its
    // identity and serial are the standard the run names); it is driven in
    // the board's calibration unit once the board is read. The procedure runs
    // on timer, a timer of the station's form that is its alone. Station,
    // port and timer must outlive it.
    Procedure(Station& station, reference::Port& port, reference::Settings settings, form::Timer& timer,
              Options options);
    ~Procedure();
    Procedure(const Procedure&) = delete;
    Procedure& operator=(const Procedure&) = delete;

    // Starts on the next tick of its timer (call from a user event or code).
    void start();
    // After the current transaction: the reference safe, the board as the last
    // completed step left it.
    void stop();
    // Holds at the current point (the reference kept there); resume goes on.
    void pause();
    void resume();

    bool running() const;
    Outcome outcome() const { return outcome_; }
    const View& view() const { return view_; }
    // The record the procedure closed; "" before.
    const std::string& recordUuid() const { return recordUuid_; }
    // Told on every change of the view (inside the procedure's ticks).
    void onChange(std::function<void()> f) { listeners_.push_back(std::move(f)); }
    // Told once when the procedure has ended, however it ended.
    void onEnd(std::function<void()> f) { ends_.push_back(std::move(f)); }

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    Outcome outcome_ = Outcome::Running;
    View view_;
    std::string recordUuid_;
    std::vector<std::function<void()>> listeners_;
    std::vector<std::function<void()>> ends_;
    friend struct Impl;
};

}  // namespace qm7rt::procedure
