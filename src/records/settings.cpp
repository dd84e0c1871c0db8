#include "records/settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStringList>

namespace qm7rt::records {

std::optional<ServerSettings> parseServerHost(const std::string& text) {
    ServerSettings s;
    const QString t = QString::fromStdString(text).trimmed();
    QString host = t, port;
    if (t.startsWith('/')) {
        host = t;
    } else if (t.startsWith('[')) {
        const int end = t.indexOf(']');
        if (end < 0) return std::nullopt;
        host = t.mid(1, end - 1);
        const QString rest = t.mid(end + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(':')) return std::nullopt;
            port = rest.mid(1);
        }
    } else if (t.count(':') == 1) {
        host = t.section(':', 0, 0);
        port = t.section(':', 1);
    }
    if (host.isEmpty()) return std::nullopt;
    s.host = host.toStdString();
    if (!port.isNull()) {
        bool ok = false;
        const int p = port.toInt(&ok);
        if (!ok || p < 1 || p > 65535) return std::nullopt;
        s.port = p;
    }
    return s;
}

RecordsSettings readStationRecordsSettings(const std::string& configDir) {
    if (configDir.empty()) return {};
    return readRecordsSettings(QDir(QString::fromStdString(configDir)).filePath("station.ini").toStdString());
}

StoreOptions storeOptionsFor(const RecordsSettings& settings) {
    StoreOptions o;
    o.server = settings.server;
    return o;
}

RecordsSettings readRecordsSettings(const std::string& iniPath) {
    RecordsSettings out;
    const QString path = QString::fromStdString(iniPath);
    if (!QFileInfo::exists(path)) return out;
    QSettings ini(path, QSettings::IniFormat);
    ini.beginGroup("records");
    auto text = [&](const char* key) { return ini.value(key).toString().trimmed().toStdString(); };
    QStringList problems;

    const std::string host = text("server_host"), database = text("server_database"), user = text("server_user");
    if (!host.empty() || !database.empty() || !user.empty()) {
        auto server = parseServerHost(host);
        if (host.empty() || database.empty() || user.empty())
            problems << "记录服务器的设置不完整（需要 server_host、server_database 和 server_user），记录保存在本机。";
        else if (!server)
            problems << QString("记录服务器地址 %1 无效，记录保存在本机。").arg(QString::fromStdString(host));
        else {
            server->database = database;
            server->user = user;
            out.server = server;
        }
    }
    if (ini.contains("server_password") || ini.contains("password"))
        problems << "设置文件中的密码不会被使用：记录服务器的密码请写在本用户的 PostgreSQL 密码文件 ~/.pgpass 中。";

    out.operatorName = text("operator");
    out.reference = {text("reference_name"), text("reference_serial"), text("reference_due")};
    if (ini.contains("tolerance")) {
        bool ok = false;
        const double t = ini.value("tolerance").toString().trimmed().toDouble(&ok);
        if (ok && t > 0 && t < 100)
            out.tolerancePercent = t;
        else
            problems << QString("允差 %1 无效，使用 %2 %。").arg(ini.value("tolerance").toString()).arg(kDefaultTolerancePercent);
    }
    out.problem = problems.join('\n').toStdString();
    return out;
}

}  // namespace qm7rt::records
