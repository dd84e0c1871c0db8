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

private:
    QPointer<QWidget> parent_;
};

}  // namespace qm7rt::ui
