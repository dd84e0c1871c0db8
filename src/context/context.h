// What an operation works with: the parameter values, the form, the tool
// link, the board image, the clock and the message box.
#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "board/board_image.h"
#include "context/journal.h"
#include "form/message_box.h"
#include "link/clock.h"
#include "link/tool_link.h"
#include "values/param_values.h"

namespace qm7rt {

// An operation that changes the state of the work includes the form itself.
namespace form {
class Form;
class TextBox;
}  // namespace form

struct Context {
    form::Form& form;
    // The board map's parameters as the window holds them: operations read
    // and write parameters here, by map id, and touch on the form only the
    // state of the work (frames and buttons, progress, messages).
    params::ParamValues& values;
    ToolLink& link;
    BoardImage& board;
    Clock& clock;
    MessageBox& msgbox;
    // Candidate ports in scan order: the system's ports, then every --port given.
    std::function<std::vector<std::string>()> candidatePorts;
    // Where the station keeps pifu.csv and its settings (program folder, config folder).
    std::string programDir;
    std::string configDir;
    // The skin layer: the window sets attachSkin to draw itself in a skin;
    // attachedSkin is the last skin attached, drawn or not (headless).
    std::function<void(const std::string& skin)> attachSkin = {};
    std::string attachedSkin = {};
    // Told what the work did to the board; none: nobody keeps a record.
    Journal* journal = nullptr;
    // Write-all asks confirmWriteAll once its values pass, before it touches
    // the board (false: it stops, nothing written), and calls writeAllSaved
    // after the board confirmed the save. The parameter-set layer hangs both.
    std::function<bool()> confirmWriteAll = {};
    std::function<void()> writeAllSaved = {};
    // Read-all has filled the window from a whole read.
    std::function<void()> readAllDone = {};
    // Tool-meter point boxes filled by a read in which a transaction failed:
    // what they hold may not be what the tool keeps, so it is not written
    // back until the point is read again or typed.
    std::set<const form::TextBox*> doubtfulMeterPoints = {};

    // The message panel.
    void status(const std::string& text);
    void wait(int ms) { clock.sleepMs(ms); }
    Journal& log() {
        static Journal nobody;
        return journal ? *journal : nobody;
    }
};

}  // namespace qm7rt
