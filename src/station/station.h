// The station without a screen: the form with every rule wired, the tool link,
// the board image, and a scheduler that runs timer ticks between operations.
#pragma once

#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "board/board_image.h"
#include "context/context.h"
#include "form/form.h"
#include "form/message_box.h"
#include "link/clock.h"
#include "link/serial_port.h"
#include "link/tool_link.h"
#include "os/ports.h"
#include "parammap/bindings.h"
#include "parammap/form_values.h"
#include "sets/set_ops.h"
#include "shell/shell.h"
#include "station/event_pump.h"
#include "station/live_values.h"
#include "trace/recorder.h"
#include "trace/tracing_port.h"
#include "verify/records_page.h"

namespace qm7rt {

// Said once when the trace file (--trace) cannot be written any more; its
// path and the system's reason go between the parts.
inline constexpr const char* kStatusTraceFileStopped = "通信记录文件写入失败，已停止写入：";
inline constexpr const char* kStatusTraceFileStoppedTail = "。通信仍记在“通信记录”页上。";

struct StationOptions {
    std::vector<std::string> extraPorts;  // every --port, in order
    // The operating system's serial ports; empty function = none.
    std::function<std::vector<std::string>()> systemPorts;
    std::string programDir;
    std::string configDir;
    // How station.ini is read; none: the factory service code holds.
    shell::SettingsReader readSetting = {};
    // How ports are named and ordered: this system's rules unless a test says otherwise.
    const os::PortRules* portRules = &os::portRules();
    // How parameter-set files are read and written; none: they cannot be.
    sets::SetFiles setFiles = {};
    // The board map and the binding table the window's parameters follow,
    // and the controls a front end adds to the form for parameters of its
    // own before the parameters are bound (map and table must outlive the station).
    std::span<const boardmap::Entry> map = boardmap::kMap;
    params::BindingTable bindings = params::bindingTable();
    std::function<void(form::Form&)> addControls = {};
};

class Station {
    // Every wait of the station goes through this clock, so that a front end's
    // event pump runs while the thread waits, whoever waits.
    class WaitClock : public Clock {
    public:
        WaitClock(Clock& inner, Station& station) : inner_(inner), station_(station) {}
        void sleepMs(int ms) override;
        uint64_t nowMs() override { return inner_.nowMs(); }

    private:
        Clock& inner_;
        Station& station_;
    };
    WaitClock clock_;  // before the link and the context, which wait through it

public:
    // Every transaction and port event; before the port the link talks through.
    trace::Recorder trace;

private:
    trace::TracingPort tracedPort_;

public:
    Station(SerialPort& port, Clock& clock, MessageBox& msgbox, StationOptions options = {});
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    form::Form form;
    // The parameters bound to the form's controls.
    params::FormValues values;
    BoardImage board;
    ToolLink link;
    Context ctx;
    // The trend's series and the stability of the collected values.
    LiveValues live;
    // The page "校验记录": the live calibration record, verification runs, history.
    verify::RecordsPage records;
    // Parameter sets: the question before write-all, the read-back, loads.
    sets::SetsState sets;

    // The start-up steps, in order; the window shows itself afterwards.
    void startUp();

    // Runs one user event as an operation: no timer tick runs inside it.
    void userEvent(const std::function<void()>& f);
    bool inOperation() const { return depth_ > 0; }
    // What holds the thread now (the outermost piece of work).
    Work work() const { return work_; }

    // Runs every tick that is due now, earliest first (nothing inside an
    // operation). Input that waits goes first: before each tick the event pump
    // runs once, and after each tick the front end's hooks run the input that
    // came during it, before the next tick.
    void runDueTimers();
    // Lets ms milliseconds pass on the clock, running ticks as they fall due.
    void waitMs(int ms);

    // The front end's event pump; nullptr (the default) waits without one.
    void setEventPump(EventPump* pump) { pump_ = pump; }
    // Told when the outermost piece of work first waits (a busy cursor) and
    // when it has ended (input held during a tick runs then).
    struct WorkHooks {
        std::function<void(Work)> waits;
        std::function<void(Work)> ended;
    };
    void addWorkHooks(WorkHooks hooks) { hooks_.push_back(std::move(hooks)); }

    // Ends the program ("关闭软件", closing the window): no further tick runs,
    // then quit (set by the front end) is called. Only while a calibration
    // record could be kept nowhere is the technician asked first, and may
    // choose to stay: then nothing ends (ending() stays false).
    void end();
    bool ending() const { return ending_; }
    std::function<void()> quit;

private:
    std::vector<std::string> candidatePorts() const;
    void run(Work kind, const std::function<void()>& f);
    // Called before every slice of a wait.
    void waiting();

    StationOptions options_;
    EventPump* pump_ = nullptr;
    std::vector<WorkHooks> hooks_;
    int depth_ = 0;
    Work work_ = Work::None;
    bool waited_ = false;    // the outermost piece of work has waited
    bool pumping_ = false;   // inside the pump: no pump runs inside it again
    bool scheduling_ = false;
    bool ending_ = false;
    bool closing_ = false;  // end() is settling the records
};

}  // namespace qm7rt
