#include "ui/qt_message_box.h"

#include <QApplication>
#include <QMessageBox>
#include <QString>

#include "ui/station_window.h"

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
    // As large as the window's labels. Said in the box's own style sheet:
    // under a skin's sheet a font set on the box does not reach its button.
    if (auto* window = parent ? dynamic_cast<StationWindow*>(parent->window()) : nullptr) {
        const QFont font = window->labelFont();
        box.setFont(font);
        box.setStyleSheet(QStringLiteral("* { font-family: \"%1\"; font-size: %2pt; }")
                              .arg(font.family())
                              .arg(font.pointSizeF(), 0, 'g', 17));
    }
    box.setWindowModality(Qt::ApplicationModal);
    // The operation behind the box waits for the user: no busy cursor over it.
    QApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    QApplication::restoreOverrideCursor();
}

}  // namespace qm7rt::ui
