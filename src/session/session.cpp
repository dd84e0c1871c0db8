#include "session/session.h"

#include <charconv>
#include <cstdio>
#include <istream>
#include <ostream>
#include <string_view>
#include <utility>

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
    rest = trim(rest);
    size_t end = 0;
    while (end < rest.size() && !isSpace(rest[end])) ++end;
    std::string_view word = rest.substr(0, end);
    rest = trim(rest.substr(end));
    return word;
}

bool parseInt(std::string_view s, int& value) {
    if (s.empty()) return false;
    if (s.front() == '+') s.remove_prefix(1);
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    return ec == std::errc() && p == s.data() + s.size();
}

// Shortest text that reads back as the same number: 50, 12.5.
std::string number(double v) {
    char buf[64];
    auto [p, ec] = std::to_chars(buf, buf + sizeof buf, v);
    if (ec != std::errc()) return "?";
    return std::string(buf, p);
}

bool visibleToUser(const form::Control& c) {
    for (const form::Control* k = &c; k; k = k->parent())
        if (!k->visible()) return false;
    return true;
}

}  // namespace

// Later lines of a message are indented under its first, so that no line of
// it can be taken for the output of a session command.
void StreamMessageBox::show(const std::string& text) {
    out_ << "MSGBOX: ";
    for (char c : text) {
        if (c == '\r') continue;
        out_ << c;
        if (c == '\n') out_ << "        ";
    }
    out_ << '\n';
    out_.flush();
}

SessionRunner::SessionRunner(Station& station, std::ostream& out, std::ostream& err)
    : station_(station), out_(out), err_(err) {
    // A front end may end the program too: it is told after the session.
    station_.quit = [this, frontEnd = std::move(station_.quit)] {
        ended_ = true;
        if (frontEnd) frontEnd();
    };
}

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

std::string SessionRunner::stateText(const form::Control& c) {
    // A timer is no control the user meets; its own switch is what matters.
    const bool enabled = c.kind() == form::Kind::Timer ? c.enabled() : c.usable();
    char back[8];
    std::snprintf(back, sizeof back, "#%06X", static_cast<unsigned>(c.backColor() & 0xFFFFFF));
    return std::string("enabled=") + (enabled ? "1" : "0") + " visible=" + (visibleToUser(c) ? "1" : "0") +
           " back=" + back;
}

bool SessionRunner::usage(int lineNo, const std::string& what) {
    ++usageErrors_;
    err_ << "line " << lineNo << ": " << what << '\n';
    err_.flush();
    return false;
}

bool SessionRunner::refuse(int lineNo, const std::string& what) {
    ++refused_;
    err_ << "line " << lineNo << ": " << what << '\n';
    err_.flush();
    return false;
}

form::Control* SessionRunner::control(const std::string& name, int lineNo) {
    form::Control* c = station_.form.find(name);
    if (!c) usage(lineNo, "unknown control \"" + name + "\"");
    return c;
}

bool SessionRunner::runLine(const std::string& line, int lineNo) {
    std::string_view rest = trim(line);
    if (rest.empty() || rest.front() == '#') return true;

    // Ticks that fell due since the last line run before the user acts again.
    station_.runDueTimers();

    const std::string verb(nextWord(rest));
    auto noMore = [&](std::string_view r) {
        if (!r.empty()) return usage(lineNo, verb + ": unexpected \"" + std::string(r) + "\"");
        return true;
    };
    auto usableOrRefuse = [&](const form::Control& c) {
        if (!c.usable()) return refuse(lineNo, c.name() + " is disabled");
        if (!visibleToUser(c)) return refuse(lineNo, c.name() + " is hidden");
        return true;
    };

    if (verb == "status" || verb == "caption" || verb == "progress" || verb == "dump") {
        if (!noMore(rest)) return false;
        auto& f = station_.form;
        if (verb == "status") {
            out_ << f.status() << '\n';
        } else if (verb == "caption") {
            out_ << f.caption() << '\n';
        } else if (verb == "progress") {
            out_ << valueText(f.progressBar) << '\n';
        } else {
            for (const form::Control* c : f.controls()) out_ << c->name() << '=' << valueText(*c) << '\n';
        }
        out_.flush();
        return true;
    }

    if (verb == "wait" || verb == "tab") {
        const std::string_view arg = nextWord(rest);
        int n = 0;
        if (arg.empty() || !parseInt(arg, n) || n < 0 || (verb == "wait" && n > kMaxWaitMs))
            return usage(lineNo, verb == "wait" ? "wait needs milliseconds from 0 to " + std::to_string(kMaxWaitMs)
                                                : "tab needs a tab index");
        if (!noMore(rest)) return false;
        if (verb == "wait") {
            station_.waitMs(n);
            return true;
        }
        auto& tabs = station_.form.SSTab1;
        const int count = tabs.captions.empty() ? 2 : static_cast<int>(tabs.captions.size());
        if (n >= count) return usage(lineNo, "tab " + std::to_string(n) + ": SSTab1 has " + std::to_string(count) + " tabs");
        if (!usableOrRefuse(tabs)) return false;
        station_.userEvent([&] { tabs.setCurrent(n); });
        return true;
    }

    const bool known = verb == "click" || verb == "set" || verb == "select" || verb == "get" || verb == "state" ||
                       verb == "hover" || verb == "tip";
    if (!known) return usage(lineNo, "unknown command \"" + verb + "\"");

    const std::string name(nextWord(rest));
    if (name.empty()) return usage(lineNo, verb + " needs a control name");
    form::Control* c = control(name, lineNo);
    if (!c) return false;

    if (verb == "get" || verb == "state" || verb == "tip") {
        if (!noMore(rest)) return false;
        if (verb == "get")
            out_ << name << '=' << valueText(*c) << '\n';
        else if (verb == "state")
            out_ << name << ' ' << stateText(*c) << '\n';
        else
            out_ << name << '=' << c->toolTip() << '\n';
        out_.flush();
        return true;
    }

    if (verb == "hover") {
        if (!noMore(rest)) return false;
        // The mouse may pass over anything; only an enabled box reacts.
        if (c->kind() == form::Kind::TextBox && c->usable() && visibleToUser(*c)) {
            auto* box = static_cast<form::TextBox*>(c);
            station_.userEvent([box] { box->mouseMove(); });
        }
        return true;
    }

    if (verb == "click") {
        if (!noMore(rest)) return false;
        if (c->kind() != form::Kind::Button) return usage(lineNo, name + " is not a button");
        if (!usableOrRefuse(*c)) return false;
        auto* button = static_cast<form::Button*>(c);
        station_.userEvent([button] { button->click(); });
        return true;
    }

    if (verb == "select") {
        const std::string_view arg = nextWord(rest);
        int index = 0;
        if (arg.empty() || !parseInt(arg, index)) return usage(lineNo, "select needs a list name and an item index");
        if (!noMore(rest)) return false;
        if (c->kind() != form::Kind::ComboBox) return usage(lineNo, name + " is not a list");
        auto* list = static_cast<form::ComboBox*>(c);
        if (index < 0 || index >= list->count())
            return usage(lineNo, name + " has no item " + std::string(arg) + " (" + std::to_string(list->count()) +
                                     " items)");
        if (!usableOrRefuse(*c)) return false;
        station_.userEvent([list, index] { list->setSelectedIndex(index); });
        return true;
    }

    // set NAME TEXT: the rest of the line; quotes keep spaces at the ends.
    std::string text(rest);
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    if (c->kind() == form::Kind::TextBox) {
        if (!usableOrRefuse(*c)) return false;
        auto* box = static_cast<form::TextBox*>(c);
        station_.userEvent([box, &text] { box->setText(text); });
        return true;
    }
    if (c->kind() == form::Kind::ComboBox) {
        if (!usableOrRefuse(*c)) return false;
        auto* list = static_cast<form::ComboBox*>(c);
        station_.userEvent([list, &text] { list->setText(text); });
        return true;
    }
    return usage(lineNo, name + " cannot be edited");
}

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
