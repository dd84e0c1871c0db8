// A modal message box with an OK button, over the station's window.
#pragma once

#include <QPointer>
#include <QWidget>

#include "form/message_box.h"

namespace qm7rt::ui {

class QtMessageBox : public MessageBox {
public:
    explicit QtMessageBox(QWidget* parent = nullptr) : parent_(parent) {}
    void setParentWidget(QWidget* parent) { parent_ = parent; }
    // Returns when the user has pressed OK (or closed the box).
    void show(const std::string& text) override;

protected:
    // The question with what it asks about as a table, and its two buttons;
    // an answer a script gave is taken without asking.
    bool askUser(const Question& q, std::optional<bool> given) override;

private:
    void styleLike(QWidget& dialog);

    QPointer<QWidget> parent_;
};

}  // namespace qm7rt::ui
