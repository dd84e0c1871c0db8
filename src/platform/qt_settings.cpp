#include "platform/qt_settings.h"

#include <QFileInfo>
#include <QSettings>
#include <QString>
#include <QStringList>
#include <QVariant>

namespace qm7rt {

shell::SettingLookup readIniSetting(const std::string& path, const std::string& key) {
    using Outcome = shell::SettingLookup::Outcome;
    const QString file = QString::fromStdString(path);
    const QString name = QString::fromStdString(key);
    const QFileInfo info(file);
    if (!info.exists()) return {Outcome::NoFile};
    if (!info.isFile() || !info.isReadable()) return {Outcome::Unreadable};
    QSettings settings(file, QSettings::IniFormat);
    // The file is read at the first question; its status is known only then.
    const bool found = settings.contains(name);
    if (settings.status() == QSettings::AccessError) return {Outcome::Unreadable};
    // The class skips lines it cannot parse (and, in Qt 6.4, reports a section
    // after a byte-order mark as one while reading it well): only a file in
    // which it found nothing to go by counts as unreadable.
    if (settings.status() == QSettings::FormatError && !found) return {Outcome::Unreadable};
    if (!found) return {Outcome::NoKey};
    const QVariant value = settings.value(name);
    // An unquoted value with a comma comes back as a list.
    const QString text = value.typeId() == QMetaType::QStringList ? value.toStringList().join(',') : value.toString();
    return {Outcome::Found, text.toStdString()};
}

}  // namespace qm7rt
