// Modal message boxes with an OK button: a dialog in the window, a recorder in tests.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace qm7rt {

class MessageBox {
public:
    virtual ~MessageBox() = default;
    virtual void show(const std::string& text) = 0;
};

class RecordingMessageBox : public MessageBox {
public:
    void show(const std::string& text) override { shown.push_back(text); }
    std::vector<std::string> shown;
};

// How many characters of a value a message quotes: enough to recognise what was
// typed, short enough that a pasted 10 kB text cannot fill the screen.
inline constexpr size_t kQuotedChars = 24;

// A value as a message quotes it: “text”, cut after kQuotedChars characters
// (UTF-8, never inside a character) with "…" for the rest.
inline std::string quoteValue(const std::string& text) {
    size_t chars = 0, end = 0;
    while (end < text.size() && chars < kQuotedChars) {
        ++end;
        // Continuation bytes (10xxxxxx) belong to the character before them.
        while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) ++end;
        ++chars;
    }
    return "“" + text.substr(0, end) + (end < text.size() ? "…" : "") + "”";
}

}  // namespace qm7rt
