// Modal message boxes with an OK button: a dialog in the window, a recorder in tests.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "codec/utf8.h"

namespace qm7rt {

// A question with yes and no, and what it asks about: as plain lines, and the
// same as a table (a difference: one row a parameter, columns under header).
struct Question {
    std::string text;
    std::vector<std::string> lines;
    std::vector<std::string> header;
    std::vector<std::vector<std::string>> rows;
    std::string yes = "是";
    std::string no = "否";
};

class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void show(const std::string& text) = 0;
    // Yes or no. A script may have said the answer first (answerNext); a box
    // that has no way to ask shows the question and answers yes, as it answers OK.
    bool ask(const Question& q) {
        const std::optional<bool> given = declineAll_ ? std::optional<bool>(false) : scripted_;
        scripted_.reset();
        return askUser(q, given);
    }
    // The answer to the next question, given by a script ("answer no").
    void answerNext(bool yes) { scripted_ = yes; }
    // Every question from now on is answered no, whatever a script says: a
    // script with a line it did not mean (a mistyped answer) must not write.
    void declineAll() { declineAll_ = true; }

protected:
    virtual bool askUser(const Question& q, std::optional<bool> given) {
        std::string text = q.text;
        for (const auto& line : q.lines) text += "\n" + line;
        show(text);
        return given.value_or(true);
    }

private:
    std::optional<bool> scripted_;
    bool declineAll_ = false;
};

class RecordingMessageBox : public MessageBox {
public:
    void show(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
    std::vector<Question> asked;
    // The answer to every question no script answered.
    bool answer = true;

protected:
    bool askUser(const Question& q, std::optional<bool> given) override {
        asked.push_back(q);
        return given.value_or(answer);
    }
};

// How many characters of a value a message quotes: enough to recognise what was
// typed, short enough that a pasted 10 kB text cannot fill the screen.
inline constexpr size_t kQuotedChars = 24;

// A value as a message quotes it: “text”, cut after kQuotedChars characters
// (UTF-8, never inside a character) with "…" for the rest.
inline std::string quoteValue(const std::string& text) {
    size_t chars = 0, end = 0;
    while (end < text.size() && chars < kQuotedChars) {
        // A byte that starts no character counts as one.
        const std::optional<utf8::Character> ch = utf8::characterAt(text, end);
        end = ch ? ch->end : end + 1;
        ++chars;
    }
    return "“" + text.substr(0, end) + (end < text.size() ? "…" : "") + "”";
}

}  // namespace qm7rt
