/*
 * Runs a text script against the station's form, one command per line. runLine skips blanks and #
 * comments, runs the timers that are due, finds the verb in a fixed table, and readArgs parses the
 * rest of the line by the verb's Shape before the verb's handler acts. Handlers change controls
 * only inside station_.userEvent and print through print. A script mistake goes through usage,
 * which also declines every later question, and a disabled or hidden control goes through refuse;
 * each counts as a failed line. The wrapped quit hook sets ended_, and run stops reading after
 * that line.
 */
#include "session/session.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <limits>
#include <ostream>
#include <string_view>
#include <utility>
#include <vector>

namespace qm7rt {

namespace {

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

std::string_view trim(std::string_view s) {
    while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back())) s.remove_suffix(1);
    return s;
}

// Splits off the first word; rest starts at the next non-space character.
std::string_view nextWord(std::string_view& rest) {
    // The input is trimmed first, so leading blanks never produce an empty first word.
    rest = trim(rest);
    size_t end = 0;
    while (end < rest.size() && !isSpace(rest[end])) ++end;
    std::string_view word = rest.substr(0, end);
    rest = trim(rest.substr(end));
    return word;
}

// Splits off a file name: one word, or "…" with spaces in it. False for an
// opening quote without its closing one.
bool readFile(std::string_view& rest, std::string& file) {
    // A quote anywhere but the start is part of an ordinary word.
    if (rest.empty() || rest.front() != '"') {
        file = nextWord(rest);
        return true;
    }
    const size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return false;
    // The file name between the quotes is kept as written, spaces included; "" gives an empty
    // name, which readArgs refuses.
    file = rest.substr(1, close - 1);
    rest = trim(rest.substr(close + 1));
    return true;
}

// from_chars takes no '+' sign, so it is removed here; "-3" is accepted and "+" alone fails, and
// so does a trailing character ("12x") or an overflowing value.
bool parseInt(std::string_view s, int& value) {
    if (s.empty()) return false;
    if (s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && p == s.data() + s.size();
}

// Shortest text that reads back as the same number: 50, 12.5.
std::string number(double v) {
    // to_chars with no format gives the shortest form that reads back as the same double; the
    // buffer is large enough for any double, and "?" is printed only if it fails.
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return "?";
    return std::string(buf, p);
}

// A control counts as visible only if it and every parent up the chain are visible.
bool visibleToUser(const form::Control& c) {
    for (const form::Control* k = &c; k; k = k->parent())
        if (!k->visible()) return false;
    return true;
}

}  // namespace

// Later lines of a message are indented under its first, so that no line of
// it can be taken for the output of a session command.
void StreamMessageBox::show(const std::string& text) {
    // For "a\r\nb" this writes "MSGBOX: a", a new line, then eight spaces and "b"; carriage
    // returns are dropped.
    out_ << "MSGBOX: ";
    for (char c : text) {
        if (c == '\r') continue;
        out_ << c;
        if (c == '\n') out_ << "        ";
    }
    out_ << '\n';
    out_.flush();
}

// The question and its lines are always shown; with no answer given the reply is yes.
bool StreamMessageBox::askUser(const Question& q, std::optional<bool> given) {
    out_ << "CONFIRM: " << q.text << '\n';
    for (const std::string& line : q.lines) out_ << "        " << line << '\n';
    out_.flush();
    return given.value_or(true);
}

// The earlier quit hook is moved into the new one, so it still runs after ended_ is set.
SessionRunner::SessionRunner(Station& station, std::ostream& out, std::ostream& err)
    : station_(station), out_(out), err_(err) {
    // A front end may end the program too: it is told after the session.
    station_.quit = [this, frontEnd = std::move(station_.quit)] {
        ended_ = true;
        if (frontEnd) frontEnd();
    };
}

// Gives the one-line value that get and dump print: a list gives "index|text", a progress bar
// "value/maximum", a timer "on|interval".
std::string SessionRunner::valueText(const form::Control& c) {
    using form::Kind;
    switch (c.kind()) {
    case Kind::TextBox:
        return static_cast<const form::TextBox&>(c).text();
    case Kind::ComboBox: {
        const auto& b = static_cast<const form::ComboBox&>(c);
        return std::to_string(b.selectedIndex()) + "|" + b.text();
    }
    case Kind::Button:
        return static_cast<const form::Button&>(c).caption();
    case Kind::Label:
        return static_cast<const form::Label&>(c).caption();
    case Kind::Frame:
    case Kind::Panel:
        // Only a Panel that is also a Frame has a caption; other panels give an empty value.
        if (auto* f = dynamic_cast<const form::Frame*>(&c)) return f->caption();
        return {};
    case Kind::ProgressBar: {
        const auto& p = static_cast<const form::ProgressBar&>(c);
        return number(p.value()) + "/" + number(p.maximum());
    }
    case Kind::Timer: {
        const auto& t = static_cast<const form::Timer&>(c);
        return std::string(t.enabled() ? "1" : "0") + "|" + std::to_string(t.interval());
    }
    case Kind::Tabs:
        return std::to_string(static_cast<const form::Tabs&>(c).current());
    case Kind::StatusBar:
        return static_cast<const form::StatusBar&>(c).message();
    }
    return {};
}

// Gives the "enabled=… visible=… back=#XXXXXX" line for state.
std::string SessionRunner::stateText(const form::Control& c) {
    // A timer is no control the user meets; its own switch is what matters.
    const bool enabled = c.kind() == form::Kind::Timer ? c.enabled() : c.usable();
    char back[8];
    // Only the low 24 bits of the colour are printed, as six hex digits; the buffer fits '#',
    // those six digits and the terminator.
    std::snprintf(back, sizeof back, "#%06X", static_cast<unsigned>(c.backColor() & 0xFFFFFF));
    return std::string("enabled=") + (enabled ? "1" : "0") + " visible=" + (visibleToUser(c) ? "1" : "0") +
           " back=" + back;
}

// Returns false so handlers can end with return usage(...).
bool SessionRunner::usage(int lineNo, const std::string& what) {
    ++usageErrors_;
    // What the script meant from here on is unknown: no question is answered yes.
    station_.ctx.msgbox.declineAll();
    err_ << "line " << lineNo << ": " << what << '\n';
    err_.flush();
    return false;
}

// Used when a command is well formed but the control cannot take it; unlike usage it leaves later
// questions alone.
bool SessionRunner::refuse(int lineNo, const std::string& what) {
    ++refused_;
    err_ << "line " << lineNo << ": " << what << '\n';
    err_.flush();
    return false;
}

// An unknown name is reported here, so callers only need to check for null.
form::Control* SessionRunner::control(const std::string& name, int lineNo) {
    form::Control* c = station_.form.find(name);
    if (!c) usage(lineNo, "unknown control \"" + name + "\"");
    return c;
}

// What a verb takes after it, read the same way for every verb of a shape.
enum class SessionRunner::Shape {
    Nothing,        // status
    Number,         // wait MS
    Control,        // get NAME
    ControlNumber,  // select NAME INDEX
    ControlText,    // set NAME TEXT
    Word,           // answer yes|no
    File,           // save FILE
    FileText,       // load FILE [CLASSES]
};

struct SessionRunner::Args {
    // Set only for the shapes that name a control, and checked for existence before any handler
    // runs.
    form::Control* control = nullptr;
    std::string_view name;
    int number = 0;
    // The number as written, kept for error messages.
    std::string_view numberText;
    // For Word the word, for ControlText the rest of the line without one pair of surrounding
    // quotes, for FileText everything after the file.
    std::string text;
    std::string file;
};

struct SessionRunner::Verb {
    const char* name;
    Shape shape;
    // Number and ControlNumber: the largest number a line may give (Number
    // also refuses negatives), and what to say when the number is missing or
    // out of reach.
    int maxNumber;
    // Left empty for verbs without a number, since readArgs reads it only for those shapes.
    std::string numberUsage;
    // Returns false when the line failed, so that run counts it.
    bool (*run)(SessionRunner& r, const Args& args, int lineNo);
};

namespace {
// Serves as the upper bound for verbs whose numbers are checked against the control itself.
constexpr int kAnyInt = std::numeric_limits<int>::max();
}  // namespace

// The verbs' handlers, each after its line has been read by its shape.
struct SessionRunner::Verbs {
    static bool printStatus(SessionRunner& r, const Args&, int) { return r.print(r.station_.form.status()); }

    static bool printCaption(SessionRunner& r, const Args&, int) { return r.print(r.station_.form.caption()); }

    static bool printProgress(SessionRunner& r, const Args&, int) {
        return r.print(valueText(r.station_.form.progressBar));
    }

    static bool printDump(SessionRunner& r, const Args&, int) {
        for (const form::Control* c : r.station_.form.controls()) r.out_ << c->name() << '=' << valueText(*c) << '\n';
        r.out_.flush();
        return true;
    }

    static bool printValue(SessionRunner& r, const Args& a, int) {
        return r.print(std::string(a.name) + '=' + valueText(*a.control));
    }

    static bool printState(SessionRunner& r, const Args& a, int) {
        return r.print(std::string(a.name) + ' ' + stateText(*a.control));
    }

    static bool printTip(SessionRunner& r, const Args& a, int) {
        return r.print(std::string(a.name) + '=' + a.control->toolTip());
    }

    static bool doWait(SessionRunner& r, const Args& a, int) {
        r.station_.waitMs(a.number);
        return true;
    }

    // Checks that the index exists before checking the tabs can be used, so a bad index is a
    // script error even on a disabled tab; a form whose captions list is empty is taken to have
    // two tabs.
    static bool doTab(SessionRunner& r, const Args& a, int lineNo) {
        auto& tabs = r.station_.form.SSTab1;
        const int n = a.number;
        const int count = tabs.captions.empty() ? 2 : static_cast<int>(tabs.captions.size());
        if (n >= count)
            return r.usage(lineNo, "tab " + std::to_string(n) + ": SSTab1 has " + std::to_string(count) + " tabs");
        if (!r.usableOrRefuse(tabs, lineNo)) return false;
        r.station_.userEvent([&] { tabs.setCurrent(n); });
        return true;
    }

    // Hover never fails: on anything but an enabled, visible text box it does nothing and counts
    // as done.
    static bool doHover(SessionRunner& r, const Args& a, int) {
        form::Control* c = a.control;
        // The mouse may pass over anything; only an enabled box reacts.
        if (c->kind() == form::Kind::TextBox && c->usable() && visibleToUser(*c)) {
            auto* box = static_cast<form::TextBox*>(c);
            r.station_.userEvent([box] { box->mouseMove(); });
        }
        return true;
    }

    static bool doClick(SessionRunner& r, const Args& a, int lineNo) {
        form::Control* c = a.control;
        if (c->kind() != form::Kind::Button) return r.usage(lineNo, std::string(a.name) + " is not a button");
        if (!r.usableOrRefuse(*c, lineNo)) return false;
        auto* button = static_cast<form::Button*>(c);
        r.station_.userEvent([button] { button->click(); });
        return true;
    }

    // The range check comes here rather than in readArgs, because the item count depends on the
    // list; readArgs lets negatives through for this shape.
    static bool doSelect(SessionRunner& r, const Args& a, int lineNo) {
        form::Control* c = a.control;
        const std::string name(a.name);
        const int index = a.number;
        if (c->kind() != form::Kind::ComboBox) return r.usage(lineNo, name + " is not a list");
        auto* list = static_cast<form::ComboBox*>(c);
        if (index < 0 || index >= list->count())
            return r.usage(lineNo, name + " has no item " + std::string(a.numberText) + " (" +
                                       std::to_string(list->count()) + " items)");
        if (!r.usableOrRefuse(*c, lineNo)) return false;
        r.station_.userEvent([list, index] { list->setSelectedIndex(index); });
        return true;
    }

    // Text boxes and lists both take free text; any other kind is a script error, not a refusal.
    static bool doSet(SessionRunner& r, const Args& a, int lineNo) {
        form::Control* c = a.control;
        const std::string& text = a.text;
        if (c->kind() == form::Kind::TextBox) {
            if (!r.usableOrRefuse(*c, lineNo)) return false;
            auto* box = static_cast<form::TextBox*>(c);
            r.station_.userEvent([box, &text] { box->setText(text); });
            return true;
        }
        if (c->kind() == form::Kind::ComboBox) {
            if (!r.usableOrRefuse(*c, lineNo)) return false;
            auto* list = static_cast<form::ComboBox*>(c);
            r.station_.userEvent([list, &text] { list->setText(text); });
            return true;
        }
        return r.usage(lineNo, std::string(a.name) + " cannot be edited");
    }

    static bool doAnswer(SessionRunner& r, const Args& a, int lineNo) { return r.answer(a.text, lineNo); }
    static bool doSave(SessionRunner& r, const Args& a, int) { return r.save(a.file); }
    static bool doLoad(SessionRunner& r, const Args& a, int lineNo) { return r.load(a.file, a.text, lineNo); }
};

// Built once on first use; runLine searches it by exact, case-sensitive name.
const std::vector<SessionRunner::Verb>& SessionRunner::verbs() {
    static const std::vector<Verb> table{
        {"status", Shape::Nothing, 0, {}, &Verbs::printStatus},
        {"caption", Shape::Nothing, 0, {}, &Verbs::printCaption},
        {"progress", Shape::Nothing, 0, {}, &Verbs::printProgress},
        {"dump", Shape::Nothing, 0, {}, &Verbs::printDump},
        {"wait", Shape::Number, kMaxWaitMs, "wait needs milliseconds from 0 to " + std::to_string(kMaxWaitMs),
         &Verbs::doWait},
        {"tab", Shape::Number, kAnyInt, "tab needs a tab index", &Verbs::doTab},
        {"click", Shape::Control, 0, {}, &Verbs::doClick},
        {"set", Shape::ControlText, 0, {}, &Verbs::doSet},
        {"select", Shape::ControlNumber, kAnyInt, "select needs a list name and an item index",
         &Verbs::doSelect},
        {"get", Shape::Control, 0, {}, &Verbs::printValue},
        {"state", Shape::Control, 0, {}, &Verbs::printState},
        {"hover", Shape::Control, 0, {}, &Verbs::doHover},
        {"tip", Shape::Control, 0, {}, &Verbs::printTip},
        {"answer", Shape::Word, 0, {}, &Verbs::doAnswer},
        {"save", Shape::File, 0, {}, &Verbs::doSave},
        {"load", Shape::FileText, 0, {}, &Verbs::doLoad},
    };
    return table;
}

bool SessionRunner::runLine(const std::string& line, int lineNo) {
    std::string_view rest = trim(line);
    // Blank lines and comments return before the timers run, so they cost no time in the script.
    if (rest.empty() || rest.front() == '#') return true;

    // Ticks that fell due since the last line run before the user acts again.
    station_.runDueTimers();

    // Due timers have already run by this point, even for a line whose verb turns out to be
    // unknown.
    const std::string verbName(nextWord(rest));
    const Verb* verb = nullptr;
    for (const Verb& v : verbs())
        if (verbName == v.name) verb = &v;
    if (!verb) return usage(lineNo, "unknown command \"" + verbName + "\"");

    Args args;
    if (!readArgs(*verb, rest, args, lineNo)) return false;
    return verb->run(*this, args, lineNo);
}

// Reads the parts in a fixed order: control name, word, file, then text or a number, and last the
// check that nothing is left over. For "select Combo1 3" the name is Combo1 and the number 3;
// "answer yes now" fails on the leftover "now".
bool SessionRunner::readArgs(const Verb& verb, std::string_view rest, Args& args, int lineNo) {
    const std::string name(verb.name);
    const bool wantsControl =
        verb.shape == Shape::Control || verb.shape == Shape::ControlNumber || verb.shape == Shape::ControlText;
    if (wantsControl) {
        args.name = nextWord(rest);
        if (args.name.empty()) return usage(lineNo, name + " needs a control name");
        args.control = control(std::string(args.name), lineNo);
        if (!args.control) return false;
    }
    if (verb.shape == Shape::Word) args.text = nextWord(rest);
    if (verb.shape == Shape::File || verb.shape == Shape::FileText) {
        if (!readFile(rest, args.file)) return usage(lineNo, name + ": unclosed \"");
        if (args.file.empty()) return usage(lineNo, name + " needs a file");
    }
    // FileText and ControlText take the rest of the line, so they return before the leftover
    // check.
    if (verb.shape == Shape::FileText) {
        args.text = std::string(rest);
        return true;
    }
    if (verb.shape == Shape::ControlText) {
        // The rest of the line; quotes keep spaces at the ends.
        args.text = std::string(rest);
        // Only one pair of quotes around the whole text is removed: "set Text1 "  a  "" sets "  a
        // ", and a lone quote is kept.
        if (args.text.size() >= 2 && args.text.front() == '"' && args.text.back() == '"')
            args.text = args.text.substr(1, args.text.size() - 2);
        return true;
    }
    if (verb.shape == Shape::Number || verb.shape == Shape::ControlNumber) {
        args.numberText = nextWord(rest);
        int& n = args.number;
        // For Number shapes a negative value is refused as well; with the wait bound, "wait
        // 5000000" fails whenever that exceeds kMaxWaitMs.
        const bool fits = !args.numberText.empty() && parseInt(args.numberText, n) && n <= verb.maxNumber &&
                          (verb.shape == Shape::ControlNumber || n >= 0);
        if (!fits) return usage(lineNo, verb.numberUsage);
    }
    if (!rest.empty()) return usage(lineNo, name + ": unexpected \"" + std::string(rest) + "\"");
    return true;
}

// A disabled control is reported before a hidden one.
bool SessionRunner::usableOrRefuse(const form::Control& c, int lineNo) {
    if (!c.usable()) return refuse(lineNo, c.name() + " is disabled");
    if (!visibleToUser(c)) return refuse(lineNo, c.name() + " is hidden");
    return true;
}

// Output is flushed after every line, so a reader of the stream sees results as the script goes.
bool SessionRunner::print(const std::string& text) {
    out_ << text << '\n';
    out_.flush();
    return true;
}

// Returns how many lines failed; reading stops at the end of the input or after a line that ended
// the program.
int SessionRunner::run(std::istream& in) {
    std::string line;
    int lineNo = 0;
    int failed = 0;
    while (!ended_ && std::getline(in, line)) {
        ++lineNo;
        if (!runLine(line, lineNo)) ++failed;
    }
    return failed;
}

}  // namespace qm7rt
