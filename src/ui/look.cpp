#include "ui/look.h"

#include <QApplication>
#include <QColor>
#include <QDir>
#include <QFontDatabase>
#include <QLibraryInfo>
#include <QLocale>
#include <QPalette>
#include <QStringList>
#include <QStyle>
#include <QTranslator>

namespace qm7rt::ui {

namespace {

// Installed families out of a list of preferences, best first.
QStringList installed(const QStringList& preferred) {
    const QStringList families = QFontDatabase::families();
    QStringList found;
    for (const QString& f : preferred)
        if (families.contains(f, Qt::CaseInsensitive)) found << f;
    return found;
}

const QStringList& sansFamilies() {
    static const QStringList list{"Noto Sans CJK SC", "Source Han Sans SC", "Source Han Sans CN",
                                  "WenQuanYi Micro Hei", "WenQuanYi Zen Hei", "Droid Sans Fallback",
                                  "Microsoft YaHei", "SimHei"};
    return list;
}

// Stand-ins for 宋体: first the faces whose Latin letters are half as wide as
// a Chinese character, as in 宋体 itself, so that the design's texts fit.
const QStringList& songFamilies() {
    static const QStringList list{"SimSun", "NSimSun", "Noto Sans Mono CJK SC", "Source Han Mono SC",
                                  "WenQuanYi Zen Hei Mono", "Noto Serif CJK SC", "Source Han Serif SC",
                                  "AR PL UMing CN"};
    return list;
}

}  // namespace

void installFontSubstitutes() {
    QStringList song = installed(songFamilies());
    song << installed(sansFamilies());
    QStringList hei = installed(sansFamilies());
    if (!song.isEmpty()) QFont::insertSubstitutions(QStringLiteral("宋体"), song);
    if (!hei.isEmpty()) QFont::insertSubstitutions(QStringLiteral("黑体"), hei);
}

bool installQtTranslations(QApplication& app) {
    static QTranslator* installed = nullptr;
    if (installed) return true;
    auto* t = new QTranslator(&app);
    // Where the system keeps Qt's translations, or beside the program (a
    // Windows folder made with windeployqt, which joins them into qt_*.qm).
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    for (const QString& dir : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                               QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("translations"))}) {
        for (const QString& name : {QStringLiteral("qtbase"), QStringLiteral("qt")}) {
            if (t->load(chinese, name, QStringLiteral("_"), dir)) {
                QCoreApplication::installTranslator(t);
                installed = t;
                return true;
            }
        }
    }
    delete t;
    return false;
}

void applyStationLook(QApplication& app) {
    app.setStyle(QStringLiteral("Fusion"));
    installFontSubstitutes();
    // Qt's own texts (the file dialogs' buttons and labels) in the window's language.
    installQtTranslations(app);

    // The window's own font is 宋体 9 pt, as the design was laid out with.
    QStringList song = installed(songFamilies());
    song << installed(sansFamilies());
    QFont font = app.font();
    if (!song.isEmpty()) font.setFamily(song.front());
    font.setPointSizeF(9);
    app.setFont(font);

    QPalette pal = app.style()->standardPalette();
    const QColor face(QRgb(0xFF000000u | form::kButtonFace));
    pal.setColor(QPalette::Window, face);
    pal.setColor(QPalette::Button, face);
    app.setPalette(pal);
}

QFont toQFont(const form::Font& f) {
    QFont q = QApplication::font();
    if (!f.family.empty()) q.setFamily(QString::fromStdString(f.family));
    if (f.pointSize > 0) q.setPointSizeF(f.pointSize);
    q.setBold(f.bold);
    return q;
}

}  // namespace qm7rt::ui
