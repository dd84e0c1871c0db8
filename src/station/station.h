// The station without a screen: the form with every rule wired, the tool link,
// the board image, and a scheduler that runs timer ticks between operations.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/board_image.h"
#include "form/form.h"
#include "form/message_box.h"
#include "link/clock.h"
#include "link/serial_port.h"
#include "link/tool_link.h"
#include "station/context.h"

namespace qm7rt {

struct StationOptions {
    std::vector<std::string> extraPorts;  // every --port, in order
    // The operating system's serial ports, in order; empty function = none.
    std::function<std::vector<std::string>()> systemPorts;
    std::string programDir;
    std::string configDir;
};

class Station {
public:
    Station(SerialPort& port, Clock& clock, MessageBox& msgbox, StationOptions options = {});
    Station(const Station&) = delete;
    Station& operator=(const Station&) = delete;

    form::Form form;
    BoardImage board;
    ToolLink link;
    Context ctx;

    // The start-up steps, in order; the window shows itself afterwards.
    void startUp();

    // Runs one user event as an operation: no timer tick runs inside it.
    void userEvent(const std::function<void()>& f);
    bool inOperation() const { return depth_ > 0; }

    // Runs every tick that is due now, earliest first (nothing inside an operation).
    void runDueTimers();
    // Lets ms milliseconds pass on the clock, running ticks as they fall due.
    void waitMs(int ms);

    // Set by the front end: ends the program ("关闭软件", closing the window).
    std::function<void()> quit;

private:
    std::vector<std::string> candidatePorts() const;

    StationOptions options_;
    int depth_ = 0;
};

}  // namespace qm7rt
