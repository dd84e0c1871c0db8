#include "ui/qt_message_box.h"

#include <QMessageBox>
#include <QString>

namespace qm7rt::ui {

void QtMessageBox::show(const std::string& text) {
    QWidget* parent = parent_.data();
    QMessageBox box(parent);
    // The box carries the window's caption, as the program's own boxes do.
    box.setWindowTitle(parent ? parent->window()->windowTitle() : QString());
    box.setText(QString::fromStdString(text));
    box.setTextFormat(Qt::PlainText);
    box.setIcon(QMessageBox::NoIcon);
    box.setStandardButtons(QMessageBox::Ok);
    box.setWindowModality(Qt::ApplicationModal);
    box.exec();
}

}  // namespace qm7rt::ui
