// The file dialogs of the window: Qt's own (the same on every desktop, so
// that it can take the window's font), at the size of the window's labels,
// in the language of the window (Qt's own texts from Qt's translations).
#pragma once

#include <QString>

class QFileDialog;
class QWidget;

namespace qm7rt::ui {

// A file to save to / to open; "" when the user cancelled.
QString askSaveFile(QWidget* parent, const QString& caption, const QString& suggested, const QString& filter);
QString askOpenFile(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);

// The look every dialog of ours takes: the labels' font of the station
// window that parent lies in (said in the dialog's own style sheet too, since
// under a skin's sheet a font set on a dialog does not reach its parts).
void styleLikeWindow(QWidget& dialog, QWidget* parent);

}  // namespace qm7rt::ui
