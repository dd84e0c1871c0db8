/*
 * Reads and writes a parameter set as a JSON document. toJson writes the header fields, the read
 * span as rows of hex bytes, and each map entry's value from namedValue. fromJson parses the text,
 * and readSet checks the header in a fixed order, loads the hex bytes, then stores each listed
 * parameter over them with storeValue, noting any that disagree. readSetFile and writeSetFile add
 * the file access and report it as Storage failures; content problems are Invalid, with the file
 * name and field path in the text.
 */
#include "sets/set_file.h"

#include <QByteArray>
#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QString>
#include <algorithm>
#include <set>
#include <vector>

#include "codec/hex.h"
#include "os/system.h"

namespace qm7rt::sets {

using boardmap::Entry;

namespace {

// Bytes per hex row in the file; the last row holds whatever is left of the span.
constexpr size_t kRowBytes = 16;

QString q(const std::string& s) { return QString::fromStdString(s); }
// A string_view need not end in a null character, so its size is passed explicitly.
QString q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

// A linear search of the map by name; null for a name no entry has.
const Entry* entryNamed(const std::string& name) {
    for (const Entry& e : boardmap::kMap)
        if (e.name == name) return &e;
    return nullptr;
}

// This and namedFrom mirror each other: JSON null, number and string match the three NamedValue
// kinds.
QJsonValue jsonValue(const NamedValue& v) {
    switch (v.kind) {
    case NamedValue::Kind::Null: return QJsonValue(QJsonValue::Null);
    case NamedValue::Kind::Number: return QJsonValue(v.number);
    case NamedValue::Kind::Item: return QJsonValue(q(v.item));
    }
    return {};
}

// A field path and a reason. readSet returns the first one it meets, and fromJson joins them as
// "field: reason".
struct Refusal {
    std::string field;
    std::string what;
};

// Booleans, arrays and objects give no value, which readSet refuses.
std::optional<NamedValue> namedFrom(const QJsonValue& j) {
    NamedValue v;
    if (j.isNull()) return v;
    if (j.isDouble()) {
        v.kind = NamedValue::Kind::Number;
        v.number = j.toDouble();
        return v;
    }
    if (j.isString()) {
        v.kind = NamedValue::Kind::Item;
        v.item = j.toString().toStdString();
        return v;
    }
    return std::nullopt;
}

// Rows may hold any number of space-separated bytes; only the total must equal the span. Each word
// must parse to exactly one byte, so "0A" passes and "0A0B" is refused. out is written only after
// every check passes.
std::optional<Refusal> readBytes(const QJsonValue& j, Bytes& out) {
    if (!j.isArray()) return Refusal{"bytes", "应为十六进制字节的行（字符串数组）"};
    std::vector<uint8_t> all;
    const QJsonArray rows = j.toArray();
    for (qsizetype r = 0; r < rows.size(); ++r) {
        const std::string field = "bytes[" + std::to_string(r) + "]";
        if (!rows[r].isString()) return Refusal{field, "应为十六进制字节的字符串"};
        for (const QString& word : rows[r].toString().split(' ', Qt::SkipEmptyParts)) {
            const auto value = hex::parseBytes(word.toStdString());
            if (!value || value->size() != 1)
                return Refusal{field, "“" + word.toStdString() + "”不是两位十六进制的字节"};
            all.push_back(value->front());
        }
    }
    if (all.size() != out.size())
        return Refusal{"bytes", "应有 " + std::to_string(out.size()) + " 个字节（00 到 97），文件中有 " +
                                    std::to_string(all.size()) + " 个"};
    std::copy(all.begin(), all.end(), out.begin());
    return std::nullopt;
}

// An absent optional key leaves out untouched, but a key that is present must be a string even
// when optional, so "date": null is refused.
std::optional<Refusal> readText(const QJsonObject& o, const char* key, std::string& out, bool required) {
    const QJsonValue j = o.value(QLatin1String(key));
    if (j.isUndefined() && !required) return std::nullopt;
    if (!j.isString()) return Refusal{key, j.isUndefined() ? "缺少" : "应为文字"};
    out = j.toString().toStdString();
    return std::nullopt;
}

// A number passes only when it equals its int conversion: 3 passes, while 2.5 or a value beyond
// int range is refused.
std::optional<Refusal> readWholeNumber(const QJsonObject& o, const char* key, int& out) {
    const QJsonValue j = o.value(QLatin1String(key));
    if (j.isUndefined()) return Refusal{key, "缺少"};
    if (!j.isDouble() || j.toDouble() != static_cast<double>(j.toInt())) return Refusal{key, "应为整数"};
    out = j.toInt();
    return std::nullopt;
}

// The set in the file, or the first refusal; notes for each value that
// disagreed with the bytes.
std::optional<Refusal> readSet(const QJsonObject& o, ParameterSet& set, std::vector<std::string>& notes) {
    // The format, the format version and the board map version are checked first, so a file of
    // another format or map is refused before its bytes are read.
    std::string format;
    if (auto r = readText(o, "format", format, true)) return r;
    if (format != kFormatName) return Refusal{"format", "“" + format + "”不是参数文件（应为 " + kFormatName + "）"};
    int version = 0;
    if (auto r = readWholeNumber(o, "version", version)) return r;
    if (version != kFormatVersion)
        return Refusal{"version", "未知的版本 " + std::to_string(version) + "（本软件读版本 " +
                                      std::to_string(kFormatVersion) + "）"};
    if (auto r = readWholeNumber(o, "board_map_version", set.boardMapVersion)) return r;
    if (set.boardMapVersion != boardmap::kVersion)
        return Refusal{"board_map_version", "未知的参数表版本 " + std::to_string(set.boardMapVersion) +
                                                "（本软件用版本 " + std::to_string(boardmap::kVersion) + "）"};
    // An absent or empty date is accepted; toJson stamps the current time on the next write.
    if (auto r = readText(o, "date", set.date, false)) return r;
    if (!set.date.empty() && !QDateTime::fromString(q(set.date), Qt::ISODate).isValid())
        return Refusal{"date", "“" + set.date + "”不是 ISO 8601 的时间"};
    if (auto r = readText(o, "tool_version", set.toolVersion, false)) return r;
    if (auto r = readText(o, "software_version", set.softwareVersion, false)) return r;
    if (!o.contains(QLatin1String("bytes"))) return Refusal{"bytes", "缺少"};
    if (auto r = readBytes(o.value(QLatin1String("bytes")), set.bytes)) return r;

    // The parameters array is optional; without it the bytes alone make the set.
    const QJsonValue params = o.value(QLatin1String("parameters"));
    if (params.isUndefined()) return std::nullopt;
    if (!params.isArray()) return Refusal{"parameters", "应为参数的数组"};
    // The bytes as the file gave them, kept so that each stored parameter can be compared against
    // them.
    const Bytes fromBytes = set.bytes;
    std::set<std::string> seen;
    const QJsonArray list = params.toArray();
    for (qsizetype i = 0; i < list.size(); ++i) {
        std::string field = "parameters[" + std::to_string(i) + "]";
        if (!list[i].isObject()) return Refusal{field, "应为一个对象"};
        const QJsonObject p = list[i].toObject();
        std::string name;
        if (auto r = readText(p, "name", name, true)) return Refusal{field + "." + r->field, r->what};
        const Entry* e = entryNamed(name);
        if (!e) return Refusal{field + ".name", "未知的参数名“" + name + "”"};
        field += " (" + name + ")";
        // A name given twice is refused rather than letting the later value win.
        if (!seen.insert(name).second) return Refusal{field, "参数重复"};
        if (!p.contains(QLatin1String("value"))) return Refusal{field + ".value", "缺少"};
        const auto v = namedFrom(p.value(QLatin1String("value")));
        if (!v) return Refusal{field + ".value", "应为数、列表中的一项或 null"};
        // The value overrides the bytes. A null value leaves them alone and so never raises a
        // note, and parameters that are not listed keep their bytes.
        const std::string why = storeValue(*e, *v, set.bytes);
        if (!why.empty()) return Refusal{field + ".value", why};
        if (!sameStored(*e, fromBytes, set.bytes))
            notes.push_back("字节与参数值不一致：" + std::string(e->label) + " (" + name + ") 字节中为 " +
                            valueWithUnit(*e, fromBytes) + "，参数值为 " + valueWithUnit(*e, set.bytes) +
                            "，取参数值。");
    }
    return std::nullopt;
}

}  // namespace

std::string utcNow() {
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate).toStdString();
}

// board_id, type, and each parameter's label, class and unit are written for people reading the
// file; readSet never reads them back.
std::string toJson(const ParameterSet& set) {
    QJsonObject o;
    o.insert("format", kFormatName);
    o.insert("version", kFormatVersion);
    o.insert("board_map_version", set.boardMapVersion);
    o.insert("board_id", static_cast<double>(boardId(set.bytes)));
    o.insert("type", q(typeText(set.bytes)));
    o.insert("date", q(set.date.empty() ? utcNow() : set.date));
    o.insert("tool_version", q(set.toolVersion));
    o.insert("software_version", q(set.softwareVersion));
    QJsonArray rows;
    // Each row holds up to 16 upper-case hex bytes separated by spaces, the form readBytes splits
    // on.
    for (size_t at = 0; at < set.bytes.size(); at += kRowBytes) {
        const auto first = set.bytes.begin() + static_cast<std::ptrdiff_t>(at);
        const auto count = static_cast<std::ptrdiff_t>(std::min(kRowBytes, set.bytes.size() - at));
        const std::vector<uint8_t> row(first, first + count);
        rows.append(q(hex::bytesText(row, hex::Case::Upper, ' ')));
    }
    o.insert("bytes", rows);
    QJsonArray params;
    for (const Entry& e : boardmap::kMap) {
        QJsonObject p;
        p.insert("name", q(e.name));
        p.insert("label", q(e.label));
        p.insert("class", boardmap::className(e.kind));
        // A value beyond its limits or its list is written as null, so reading the file back
        // leaves those bytes as the rows give them.
        p.insert("value", jsonValue(namedValue(e, set.bytes)));
        const std::string unit = unitText(e, set.bytes);
        if (!unit.empty()) p.insert("unit", q(unit));
        params.append(p);
    }
    o.insert("parameters", params);
    return QJsonDocument(o).toJson(QJsonDocument::Indented).toStdString();
}

ReadResult fromJson(const std::string& text, const std::string& name) {
    // Every content failure is Invalid and carries the file name first.
    const auto refused = [&name](const std::string& why) { return Failure{FailureKind::Invalid, name + ": " + why}; };
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(QByteArray::fromStdString(text), &parseError);
    if (doc.isNull())
        return refused("不是 JSON（第 " + std::to_string(parseError.offset) + " 个字节处：" +
                       parseError.errorString().toStdString() + "）");
    if (!doc.isObject()) return refused("不是参数文件（应为一个 JSON 对象）");
    ReadSet read;
    // read is dropped on a refusal, so parameters stored before the refusal never escape.
    if (auto r = readSet(doc.object(), read.set, read.notes)) return refused(r->field + ": " + r->what);
    return read;
}

ReadResult readSetFile(const std::string& path) {
    // Only a failure to open is a Storage failure; everything after that is judged by fromJson,
    // with path as the name.
    QFile f(q(path));
    if (!f.open(QIODevice::ReadOnly))
        return Failure{FailureKind::Storage, path + ": 不能读取（" + f.errorString().toStdString() + "）"};
    return fromJson(f.readAll().toStdString(), path);
}

// Replaced whole or not at all. Not with QSaveFile: in Qt 6.4, when its
// buffered bytes cannot be flushed (a full disk), its commit still renames the
// empty file over the old one and says it succeeded.
Result<void> writeSetFile(const std::string& path, const ParameterSet& set) {
    std::string why;
    // toJson runs before the replace, so an empty date is stamped at write time; the reason from
    // os::replaceFile is passed on.
    if (!os::replaceFile(path, toJson(set), &why)) return Failure{FailureKind::Storage, path + ": 不能写入（" + why + "）"};
    return {};
}

}  // namespace qm7rt::sets
