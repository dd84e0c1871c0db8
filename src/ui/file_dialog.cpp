/*
 * Runs Qt's non-native file dialog modally, for opening or for saving, and styles it like the
 * station window. ask builds the dialog, chooses AnyFile for saves and ExistingFile for opens,
 * applies styleLikeWindow, and returns the first selected path, or an empty string on cancel.
 */
#include "ui/file_dialog.h"

#include <QFileDialog>
#include <QFont>

#include "ui/station_window.h"

namespace qm7rt::ui {

namespace {

QString ask(QWidget* parent, QFileDialog::AcceptMode mode, const QString& caption, const QString& start,
            const QString& filter) {
    QFileDialog dialog(parent, caption, start, filter);
    dialog.setObjectName(QStringLiteral("fileDialog"));
    // The desktop's own dialog would keep its font and the desktop's language.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(mode);
    dialog.setFileMode(mode == QFileDialog::AcceptSave ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    styleLikeWindow(dialog, parent);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().front();
}

}  // namespace

void styleLikeWindow(QWidget& dialog, QWidget* parent) {
    // Only a parent inside a StationWindow supplies a font; otherwise the dialog keeps Qt's
    // defaults.
    auto* window = parent ? dynamic_cast<StationWindow*>(parent->window()) : nullptr;
    if (!window) return;
    const QFont font = window->labelFont();
    dialog.setFont(font);
    dialog.setStyleSheet(QStringLiteral("* { font-family: \"%1\"; font-size: %2pt; }")
                             .arg(font.family())
                             .arg(font.pointSizeF(), 0, 'g', 17));
}

QString askSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter) {
    return ask(parent, QFileDialog::AcceptSave, caption, suggested, filter);
}

QString askOpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    return ask(parent, QFileDialog::AcceptOpen, caption, folder, filter);
}

}  // namespace qm7rt::ui
