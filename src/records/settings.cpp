/*
 * Reads the [records] section of station.ini into RecordsSettings, taking each key's whole text
 * and turning every value it cannot use into a line of problem while that setting keeps its
 * default. A missing file gives the defaults silently; an unreadable one gives the defaults and
 * one problem. It also parses the server address, builds store options from the settings, and
 * moves the old reference keys into the standards register.
 */
#include "records/settings.h"

#include <QDir>
#include <QStringList>
#include <functional>

#include "ini/ini_file.h"

namespace qm7rt::records {

namespace {

constexpr const char* kSection = "records";

// The keys of the register's time: the standards, the decision rule, an overdue standard's reason.
void registerKeys(const ini::Document& doc, const std::function<std::string(const char*)>& text, RecordsSettings& out,
                  QStringList& problems) {
    out.referenceStandard = text("reference_standard");
    out.meterStandard = text("meter_standard");
    if (doc.find(kSection, "decision_rule")) {
        const std::string given = text("decision_rule");
        if (const auto rule = decisionRuleFromName(QString::fromStdString(given).trimmed().toStdString()))
            out.decisionRule = *rule;
        else
            problems << QString("判定规则 %1 无效（应为 simple 或 guard_band），使用 %2。")
                            .arg(QString::fromStdString(given), decisionRuleName(out.decisionRule));
    }
    out.overdueReason = QString::fromStdString(text("allow_overdue_standard")).trimmed().toStdString();
}

}  // namespace

// Worked cases: "db:5433" gives host db and port 5433; "[::1]:5433" gives ::1 and 5433; "fe80::1"
// has more than one colon and no brackets, so the whole text is the host with no port; "/run/pg"
// is a socket folder taken whole; "db:70000" and "[::1" give none.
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
    // A port is checked only when one was split off; a null port means none was given, and s keeps
    // its default.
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
    const ini::FileRead file = ini::readFile(iniPath);
    if (file.status == ini::FileRead::Status::NoFile) return out;
    QStringList problems;
    if (file.status == ini::FileRead::Status::Unreadable) {
        out.problem = "无法读取设置文件station.ini（" + file.why + "），记录的设置都按默认。";
        return out;
    }
    const ini::Document& doc = file.document;
    // The key's whole text; a value that cannot be read is said and not used.
    auto text = [&](const char* key) -> std::string {
        const ini::Entry* e = doc.find(kSection, key);
        if (!e) return {};
        if (!e->unreadable.empty()) {
            problems << QString::fromStdString(
                ini::describe({ini::Problem::Kind::ValueUnreadable, e->line, e->section, e->key, e->unreadable},
                              "station.ini"));
        }
        return e->value;
    };

    const std::string host = text("server_host"), database = text("server_database"), user = text("server_user");
    // Any one of the three keys turns on the check; the server is set only when all three are
    // given and the host parses, otherwise records stay local and the reason is added.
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
    // Either password key only draws a warning; its value is never read.
    if (doc.find(kSection, "server_password") || doc.find(kSection, "password"))
        problems << "设置文件中的密码不会被使用：记录服务器的密码请写在本用户的 PostgreSQL 密码文件 ~/.pgpass 中。";

    out.operatorName = text("operator");
    out.reference = {text("reference_name"), text("reference_serial"), text("reference_due")};
    if (doc.find(kSection, "tolerance")) {
        const std::string given = text("tolerance");
        bool ok = false;
        const double t = QString::fromStdString(given).toDouble(&ok);
        // Strictly between 0 and 100: "0.1" is taken, while "0", "100" or "abc" keep the default
        // and add a line.
        if (ok && t > 0 && t < 100)
            out.tolerancePercent = t;
        else
            problems << QString("允差 %1 无效，使用 %2 %。").arg(QString::fromStdString(given)).arg(kDefaultTolerancePercent);
    }
    registerKeys(doc, text, out, problems);
    out.problem = problems.join('\n').toStdString();
    return out;
}

std::string importLegacyReference(Store& store, const RecordsSettings& settings, UtcMs nowMs, const std::string& station,
                                  std::string* problem) {
    const Reference& old = settings.reference;
    const std::string serial = QString::fromStdString(old.serial).trimmed().toStdString();
    auto say = [&](const QString& why) {
        if (problem) *problem = why.toStdString();
    };
    // An empty serial skips the register entirely. Only a lookup that failed with NotFound adds
    // the standard; any other failure is reported and nothing is added.
    if (!serial.empty()) {
        const auto there = store.standard(serial);
        if (!there && there.kind() == FailureKind::NotFound) {
            Standard s;
            // Without reference_name the serial doubles as the name.
            s.name = old.name.empty() ? serial : old.name;
            s.kind = "reference";
            s.serial = serial;
            s.due = old.dueDate;
            const auto added = store.addStandard(s, nowMs, station, Entry::Imported);
            if (!added)
                say(QString("station.ini 中的标准器 %1 没有收入登记册：%2")
                        .arg(QString::fromStdString(serial), QString::fromStdString(added.message())));
        } else if (!there) {
            say(QString::fromStdString(there.message()));
        }
    }
    return !settings.referenceStandard.empty() ? settings.referenceStandard : serial;
}

}  // namespace qm7rt::records
