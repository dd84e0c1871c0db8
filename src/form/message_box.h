// Modal message boxes with an OK button: a dialog in the window, a recorder in tests.
#pragma once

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

}  // namespace qm7rt
