// The station's look on any desktop: one widget style, the window colour of
// the form, and installed stand-ins for the form's Chinese font names.
#pragma once

#include <QFont>

#include "form/controls.h"

class QApplication;

namespace qm7rt::ui {

// Style, palette, default font and font substitutes for the whole program.
// Call once, after the QApplication exists and before any window is built.
void applyStationLook(QApplication& app);

// Qt's own texts in Chinese, from Qt's translations (Debian:
// qt6-translations-l10n); false when they are not installed. Once per program.
bool installQtTranslations(QApplication& app);

// Maps 宋体 and 黑体 onto the best installed CJK fonts (a system that has
// the named fonts keeps them). Safe to call more than once.
void installFontSubstitutes();

// The font a widget shows for a form font; an empty family is the window's font.
QFont toQFont(const form::Font& f);

}  // namespace qm7rt::ui
