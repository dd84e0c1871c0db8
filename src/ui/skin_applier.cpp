/*
 * Turns a skin name into the application's look. The name is checked against the skin list, and
 * its style sheet is read from the ":/skins/" resource. The palette named in the sheet's leading
 * comment is laid over the palette captured before any skin, and both are then set
 * application-wide. useSkins routes the context's attachSkin hook here, so the shell reaches this
 * code only through that hook.
 */
#include "ui/skin_applier.h"

#include <QApplication>
#include <QColor>
#include <QFile>
#include <QPalette>
#include <QRegularExpression>
#include <QString>

#include "form/form.h"

namespace qm7rt::ui {

namespace {

// "vista.she" -> ":/skins/vista.qss"
QString resourceFor(const std::string& name) {
    const QString n = QString::fromStdString(name);
    // Drops the last four characters as the extension: "vista.she" (9 characters) keeps "vista"; a
    // name of four characters or fewer leaves only the prefix and ".qss".
    return QStringLiteral(":/skins/") + n.left(n.size() - 4) + QStringLiteral(".qss");
}

// The first comment of a skin names its palette: "palette: window=#RRGGBB ...".
QPalette paletteFor(const QString& sheet, QPalette pal) {
    // The palette comment counts only when it opens the sheet (the pattern is anchored at the
    // start), and its body cannot hold a '*'.
    const QRegularExpression head(QStringLiteral("^/\\*\\s*palette:([^*]*)\\*/"));
    const QRegularExpressionMatch m = head.match(sheet);
    if (!m.hasMatch()) return pal;
    // Only word=#RRGGBB pairs are read; other colour forms and roles other than the three below
    // are passed over.
    const QRegularExpression entry(QStringLiteral("(\\w+)=(#[0-9A-Fa-f]{6})"));
    for (auto it = entry.globalMatch(m.captured(1)); it.hasNext();) {
        const QRegularExpressionMatch e = it.next();
        const QColor c(e.captured(2));
        const QString role = e.captured(1);
        if (role == QLatin1String("window")) {
            pal.setColor(QPalette::Window, c);
        } else if (role == QLatin1String("button")) {
            pal.setColor(QPalette::Button, c);
        } else if (role == QLatin1String("highlight")) {
            pal.setColor(QPalette::Highlight, c);
            // A highlight colour always brings white highlighted text with it.
            pal.setColor(QPalette::HighlightedText, Qt::white);
        }
    }
    return pal;
}

}  // namespace

const std::vector<std::string>& skinNames() {
    static const std::vector<std::string> names(form::Form::kSkinNames.begin(), form::Form::kSkinNames.end());
    return names;
}

bool attachSkin(const std::string& name) {
    bool ours = false;
    for (const std::string& n : skinNames()) ours = ours || n == name;
    // Without a QApplication nothing can be styled, so false is returned as for an unknown name.
    if (!ours || !qApp) return false;
    QFile file(resourceFor(name));
    if (!file.open(QIODevice::ReadOnly)) return false;
    const QString sheet = QString::fromUtf8(file.readAll());
    // Each skin starts from the look the program had before any skin.
    static const QPalette unskinned = QApplication::palette();
    // The static is initialised on the first call, before any setPalette, so a skin naming no role
    // gets that first palette back rather than the previous skin's colours.
    QApplication::setPalette(paletteFor(sheet, unskinned));
    // The new sheet replaces the previous skin's sheet application-wide.
    qApp->setStyleSheet(sheet);
    return true;
}

void useSkins(Context& ctx) {
    // The hook drops attachSkin's result: an unknown name or an unreadable resource changes
    // nothing, and nothing reports it.
    ctx.attachSkin = [](const std::string& name) { attachSkin(name); };
}

}  // namespace qm7rt::ui
