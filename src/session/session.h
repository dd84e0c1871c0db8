// The headless form driven line by line, as a user drives the window: for
// production lines and scripted checks (qm7rt-cli session) and for tests.
//
// One command a line; empty lines and lines starting with # are skipped.
//   click NAME          a user's click on a button
//   set NAME TEXT       a user's edit of a box or of a list's text; TEXT is the
//                       rest of the line, trimmed; "TEXT" keeps spaces at its ends
//   select NAME INDEX   a user picks item INDEX of a list
//   tab INDEX           a user picks a page of SSTab1
//   wait MS             time passes (up to an hour); timer ticks that fall due run
//   hover NAME          the mouse moves over a control
//   get NAME            NAME=value (see valueText)
//   state NAME          NAME enabled=0|1 visible=0|1 back=#RRGGBB
//   tip NAME            NAME=tooltip
//   status | caption | progress | dump
//   answer yes|no       the answer to the next question (else yes); after a
//                       line not understood, every question is answered no
//   save FILE           the board as last read to a parameter-set file
//   load FILE [CLASSES] a set into the window (CLASSES: configuration,sensor,
//                       board,identity or all; configuration alone by default)
// Arrays are named as the form lists them: Text_ds(2).
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>
#include <vector>

#include "form/message_box.h"
#include "station/station.h"

namespace qm7rt {

// A message box in a session: printed as "MSGBOX: text" (later lines of the
// text indented by eight spaces), and answered OK at once. A question prints
// as "CONFIRM: text" and is answered yes, or as "answer no" said before it.
class StreamMessageBox : public MessageBox {
public:
    explicit StreamMessageBox(std::ostream& out) : out_(out) {}
    void show(const std::string& text) override;

protected:
    // "CONFIRM: text", what it asks about indented under it as a message's
    // later lines are; answered yes unless a script said otherwise.
    bool askUser(const Question& q, std::optional<bool> given) override;

private:
    std::ostream& out_;
};

class SessionRunner {
public:
    // The longest wait a line may ask for: an hour (a longer one is a typing error).
    static constexpr int kMaxWaitMs = 3600000;

    // Hooks into station.quit: "关闭软件" ends the session, then whatever the
    // front end set there runs as before.
    SessionRunner(Station& station, std::ostream& out, std::ostream& err);

    // Runs one line. False when the line was not understood (usage error) or
    // the user could not do it (a disabled or hidden control); the reason goes
    // to err as "line N: ...". After a line not understood every later
    // question is answered no.
    bool runLine(const std::string& line, int lineNo);

    // Runs every line until the input or the program ends. Returns the number
    // of lines that failed, 0 when every line ran.
    int run(std::istream& in);

    int usageErrors() const { return usageErrors_; }
    int refusedActions() const { return refused_; }
    // "关闭软件" was clicked: the program has ended.
    bool ended() const { return ended_; }

    // The value a control shows, as get and dump print it after "NAME=":
    // box and label: text; list: index|text; button, frame, window: caption;
    // timer: enabled|interval; tabs: current tab; progress bar: value/maximum;
    // status bar: the message panel.
    static std::string valueText(const form::Control& c);
    // enabled=0|1 visible=0|1 back=#RRGGBB, as the user meets the control.
    static std::string stateText(const form::Control& c);

private:
    // The verbs as a table: each names what it takes after it (its shape),
    // and the line is read by the shape before the verb's handler runs.
    enum class Shape;
    struct Args;
    struct Verb;
    struct Verbs;
    static const std::vector<Verb>& verbs();
    bool readArgs(const Verb& verb, std::string_view rest, Args& args, int lineNo);

    bool print(const std::string& text);
    bool usableOrRefuse(const form::Control& c, int lineNo);
    bool usage(int lineNo, const std::string& what);
    bool refuse(int lineNo, const std::string& what);
    form::Control* control(const std::string& name, int lineNo);
    // answer yes|no, save FILE, load FILE [CLASSES] (session_sets.cpp).
    bool answer(const std::string& word, int lineNo);
    bool save(const std::string& file);
    bool load(const std::string& file, const std::string& classes, int lineNo);

    Station& station_;
    std::ostream& out_;
    std::ostream& err_;
    int usageErrors_ = 0;
    int refused_ = 0;
    bool ended_ = false;
};

}  // namespace qm7rt
