/*
 * Turns a Record into an indented JSON document and back again. toJson writes each field under a
 * snake_case key and leaves out what is absent: runs that were not made, a missing spread, empty
 * sample lists, the simple decision rule, a zero reading resolution and an empty standards list.
 * fromJson reads a missing key as zero, empty or false, so leaving a key out and writing its empty
 * value read back the same. Both directions use the same name tables for the mapping numbers and
 * the standard texts, so the keys cannot drift apart. fromJson refuses text that is not JSON, a
 * format other than kJsonFormat, an empty uuid, board bytes that are not hex, and an unknown
 * decision rule or standard role.
 */
#include "records/record_json.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "codec/hex.h"

namespace qm7rt::records {

namespace {

// Converts through QString::fromStdString, so the text is taken as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }
// A missing or non-string value gives an empty string rather than an error.
std::string s(const QJsonValue& v) { return v.toString().toStdString(); }
// Times and IDs fit a double's 53 bits exactly.
qint64 i64(const QJsonValue& v) { return static_cast<qint64>(v.toDouble()); }

// The mapping's numbers by their names, both ways; limit_on is the one flag.
const std::pair<const char*, double Mapping::*> kMappingNumbers[] = {
    {"cal_zero", &Mapping::calZero},           {"cal_full", &Mapping::calFull},
    {"out_zero", &Mapping::outZero},           {"out_full", &Mapping::outFull},
    {"target_low_ma", &Mapping::targetLowMa},  {"target_high_ma", &Mapping::targetHighMa},
    {"limit_low_ma", &Mapping::limitLowMa},    {"limit_high_ma", &Mapping::limitHighMa},
};

// limit_on is written first, then each entry of kMappingNumbers through its member pointer. A
// number added to Mapping round-trips once it is added to that table.
QJsonObject mappingJson(const Mapping& m) {
    QJsonObject o{{"limit_on", m.limitOn}};
    for (const auto& [name, field] : kMappingNumbers) o[name] = m.*field;
    return o;
}
// Every number in the table is assigned, so a missing key reads as 0 and not as the struct
// default. For example, a mapping with no target_low_ma comes back with targetLowMa 0, not 4.
Mapping mappingOf(const QJsonObject& o) {
    Mapping m;
    m.limitOn = o["limit_on"].toBool();
    for (const auto& [name, field] : kMappingNumbers) m.*field = o[name].toDouble();
    return m;
}

// Used for the dwell samples of a point.
QJsonArray numbers(const std::vector<double>& v) {
    QJsonArray a;
    for (double x : v) a.append(x);
    return a;
}
// A missing key gives an empty array and so an empty vector, which matches a point from before
// samples were kept.
std::vector<double> numbersOf(const QJsonValue& v) {
    std::vector<double> out;
    for (const QJsonValue& x : v.toArray()) out.push_back(x.toDouble());
    return out;
}

// A standard's text fields by their names, both ways.
const std::pair<const char*, std::string Standard::*> kStandardTexts[] = {
    {"name", &Standard::name},         {"kind", &Standard::kind}, {"serial", &Standard::serial},
    {"certificate", &Standard::certificate}, {"calibrated", &Standard::calibrated}, {"due", &Standard::due},
    {"uncertainty", &Standard::uncertainty},
};

// Optional parts are written only when present or non-default. runOf reads their absence back as
// the same value: no spread, empty samples, Simple, 0.
QJsonObject runJson(const VerificationRun& run) {
    QJsonArray points;
    for (const Point& p : run.points) {
        QJsonObject o{{"nominal_percent", p.nominalPercent}, {"down", p.down},
                      {"applied", p.applied},               {"reading", p.reading},
                      {"current_ma", p.currentMa},          {"forced", p.forced},
                      {"taken_ms", double(p.takenMs)}};
        if (p.spreadPercent) o["spread_percent"] = *p.spreadPercent;
        if (!p.samplesMa.empty()) o["samples_ma"] = numbers(p.samplesMa);
        if (!p.samplesValue.empty()) o["samples_value"] = numbers(p.samplesValue);
        points.append(o);
    }
    QJsonObject o{{"mapping", mappingJson(run.mapping)},
                  {"tolerance_percent", run.tolerancePercent},
                  {"points", points},
                  {"started_ms", double(run.startedMs)},
                  {"ended_ms", double(run.endedMs)}};
    // Runs under the simple rule carry no decision_rule key at all, which runOf reads back as
    // Simple.
    if (run.rule != DecisionRule::Simple) o["decision_rule"] = decisionRuleName(run.rule);
    if (run.readingResolution != 0) o["reading_resolution"] = run.readingResolution;
    return o;
}
// None when it names a decision rule this program does not know.
std::optional<VerificationRun> runOf(const QJsonObject& o) {
    // The points are read before the rule is checked, but an unknown rule still discards the whole
    // run.
    VerificationRun run;
    run.mapping = mappingOf(o["mapping"].toObject());
    run.tolerancePercent = o["tolerance_percent"].toDouble();
    for (const QJsonValue& v : o["points"].toArray()) {
        const QJsonObject p = v.toObject();
        Point pt;
        pt.nominalPercent = p["nominal_percent"].toDouble();
        pt.down = p["down"].toBool();
        pt.applied = p["applied"].toDouble();
        pt.reading = p["reading"].toDouble();
        pt.currentMa = p["current_ma"].toDouble();
        pt.forced = p["forced"].toBool();
        // The contains check keeps a point with no stability figure apart from one whose spread
        // was 0.
        if (p.contains("spread_percent")) pt.spreadPercent = p["spread_percent"].toDouble();
        pt.takenMs = i64(p["taken_ms"]);
        pt.samplesMa = numbersOf(p["samples_ma"]);
        pt.samplesValue = numbersOf(p["samples_value"]);
        run.points.push_back(pt);
    }
    // An absent key leaves Simple. A key that is present but names no known rule makes the run
    // fail, and fromJson reports this as a failed record.
    if (o.contains("decision_rule")) {
        const auto rule = decisionRuleFromName(s(o["decision_rule"]));
        if (!rule) return std::nullopt;
        run.rule = *rule;
    }
    // Absent reads as 0, the value that means the resolution is not known.
    run.readingResolution = o["reading_resolution"].toDouble();
    run.startedMs = i64(o["started_ms"]);
    run.endedMs = i64(o["ended_ms"]);
    return run;
}

// The standards a record names; false, why in *error, for a role this program does not know.
bool standardsOf(const QJsonArray& list, std::vector<StandardUsed>& out, std::string* error) {
    // Standards are appended to out as they are read. On an unknown role it returns false with the
    // earlier ones already in out. A missing "standards" key arrives as an empty array and yields
    // true with nothing added.
    for (const QJsonValue& v : list) {
        const QJsonObject so = v.toObject();
        StandardUsed u;
        const auto role = standardRoleFromName(s(so["role"]));
        if (!role) {
            if (error) *error = "a standard's role is not known: " + s(so["role"]);
            return false;
        }
        u.role = *role;
        // Each text field is read through kStandardTexts, the same table toJson writes with. A
        // missing k reads as 0, not the struct's 2.
        for (const auto& [name, field] : kStandardTexts) u.standard.*field = s(so[name]);
        u.standard.k = so["k"].toDouble();
        u.standard.resolution = so["resolution"].toDouble();
        u.overdueReason = s(so["overdue_reason"]);
        out.push_back(u);
    }
    return true;
}

}  // namespace

// The board bytes go out as lower-case hex text. dac_fits and collects are always written, even
// when empty. standards is written only when there are some.
QByteArray toJson(const Record& r) {
    QJsonObject o{{"format", kJsonFormat},
                  {"uuid", q(r.uuid)},
                  {"refers_to", q(r.refersTo)},
                  {"note", q(r.note)},
                  {"board_id", double(r.boardId)},
                  {"serial", q(r.serial)},
                  {"unit", q(r.unit)},
                  {"bytes_before", q(hex::bytesText(r.bytesBefore, hex::Case::Lower))},
                  {"bytes_after", q(hex::bytesText(r.bytesAfter, hex::Case::Lower))},
                  {"tool_version", q(r.toolVersion)},
                  {"reference", QJsonObject{{"name", q(r.reference.name)},
                                            {"serial", q(r.reference.serial)},
                                            {"due_date", q(r.reference.dueDate)}}},
                  {"operator", q(r.operatorName)},
                  {"station", q(r.station)},
                  {"software_version", q(r.softwareVersion)},
                  {"board_map_version", q(r.boardMapVersion)},
                  {"started_ms", double(r.startedMs)},
                  {"ended_ms", double(r.endedMs)}};
    // Only the runs that were made get a key, and fromJson uses the key's presence to decide
    // whether the optional is set.
    if (r.asFound) o["as_found"] = runJson(*r.asFound);
    if (r.asLeft) o["as_left"] = runJson(*r.asLeft);
    // Written only when true. The reader's toBool turns a missing key into false.
    if (r.changedAfterVerification) o["changed_after_verification"] = true;
    if (r.ambientC) o["ambient_c"] = *r.ambientC;
    QJsonArray fits;
    for (const DacFit& f : r.dacFits) {
        QJsonArray probes;
        for (const DacProbe& p : f.probes) probes.append(QJsonObject{{"code", p.code}, {"current_ma", p.currentMa}});
        QJsonObject fo{{"probes", probes},           {"target_low_ma", f.targetLowMa}, {"target_high_ma", f.targetHighMa},
                       {"saved", f.saved},           {"outcome", q(f.outcome)},        {"at_ms", double(f.atMs)}};
        // bsl and bsh are left out when the fit failed, and fromJson's contains checks keep them
        // empty.
        if (f.bsl) fo["bsl"] = *f.bsl;
        if (f.bsh) fo["bsh"] = *f.bsh;
        fits.append(fo);
    }
    o["dac_fits"] = fits;
    QJsonArray collects;
    for (const Collect& c : r.collects)
        collects.append(QJsonObject{{"kind", collectKindName(c.kind)},
                                    {"index", c.index},
                                    {"standard", c.standard},
                                    {"collected", c.collected},
                                    {"at_ms", double(c.atMs)}});
    o["collects"] = collects;
    if (!r.standards.empty()) {
        QJsonArray standards;
        for (const StandardUsed& u : r.standards) {
            QJsonObject so{{"role", standardRoleName(u.role)}, {"k", u.standard.k}, {"resolution", u.standard.resolution},
                           {"overdue_reason", q(u.overdueReason)}};
            for (const auto& [name, field] : kStandardTexts) so[name] = q(u.standard.*field);
            standards.append(so);
        }
        o["standards"] = standards;
    }
    return QJsonDocument(o).toJson(QJsonDocument::Indented);
}

// The checks run in order: parse, format, uuid, bytes, runs, standards. The first one that fails
// ends the read with its reason in *error.
std::optional<Record> fromJson(const QByteArray& json, std::string* error) {
    QJsonParseError parse{};
    const QJsonDocument doc = QJsonDocument::fromJson(json, &parse);
    auto fail = [error](const std::string& why) -> std::optional<Record> {
        if (error) *error = why;
        return std::nullopt;
    };
    // QJsonDocument::fromJson gives a null document when parsing fails, and parse then says where.
    if (doc.isNull()) return fail("not JSON: " + parse.errorString().toStdString());
    // Text whose top level is an array gives an empty object here. Its format then reads as 0 and
    // is refused at the next line.
    const QJsonObject o = doc.object();
    if (o["format"].toInt() != kJsonFormat) return fail("not a record of format " + std::to_string(kJsonFormat));
    Record r;
    r.uuid = s(o["uuid"]);
    if (r.uuid.empty()) return fail("the record has no uuid");
    r.refersTo = s(o["refers_to"]);
    r.note = s(o["note"]);
    r.boardId = i64(o["board_id"]);
    r.serial = s(o["serial"]);
    r.unit = s(o["unit"]);
    const auto before = hex::parseBytes(s(o["bytes_before"]));
    const auto after = hex::parseBytes(s(o["bytes_after"]));
    if (!before || !after) return fail("the board bytes are not hex");
    r.bytesBefore = *before;
    r.bytesAfter = *after;
    // Each run is assigned its runOf result inside the condition and then tested. For example, an
    // as_left with decision_rule "xyz" sets asLeft to none and fails with "the decision rule of
    // as_left is not known".
    for (const auto& [key, run] : {std::pair{"as_found", &r.asFound}, std::pair{"as_left", &r.asLeft}})
        if (o.contains(key) && !(*run = runOf(o[key].toObject())))
            return fail(std::string("the decision rule of ") + key + " is not known");
    r.changedAfterVerification = o["changed_after_verification"].toBool();
    for (const QJsonValue& v : o["dac_fits"].toArray()) {
        const QJsonObject fo = v.toObject();
        DacFit f;
        for (const QJsonValue& pv : fo["probes"].toArray())
            f.probes.push_back({pv["code"].toInt(), pv["current_ma"].toDouble()});
        f.targetLowMa = fo["target_low_ma"].toDouble();
        f.targetHighMa = fo["target_high_ma"].toDouble();
        if (fo.contains("bsl")) f.bsl = fo["bsl"].toInt();
        if (fo.contains("bsh")) f.bsh = fo["bsh"].toInt();
        f.saved = fo["saved"].toBool();
        f.outcome = s(fo["outcome"]);
        f.atMs = i64(fo["at_ms"]);
        r.dacFits.push_back(f);
    }
    for (const QJsonValue& v : o["collects"].toArray()) {
        const QJsonObject c = v.toObject();
        // The braces fill Collect in field order: kind, index, standard, collected, atMs. An
        // unknown kind name becomes a point.
        r.collects.push_back(
            {collectKindFromName(s(c["kind"])), c["index"].toInt(), c["standard"].toDouble(), c["collected"].toDouble(), i64(c["at_ms"])});
    }
    r.toolVersion = s(o["tool_version"]);
    const QJsonObject ref = o["reference"].toObject();
    r.reference = {s(ref["name"]), s(ref["serial"]), s(ref["due_date"])};
    // standardsOf writes *error itself here, so fail() is not used. The partly built record is
    // dropped.
    if (!standardsOf(o["standards"].toArray(), r.standards, error)) return std::nullopt;
    if (o.contains("ambient_c")) r.ambientC = o["ambient_c"].toDouble();
    r.operatorName = s(o["operator"]);
    r.station = s(o["station"]);
    r.softwareVersion = s(o["software_version"]);
    r.boardMapVersion = s(o["board_map_version"]);
    r.startedMs = i64(o["started_ms"]);
    r.endedMs = i64(o["ended_ms"]);
    return r;
}

}  // namespace qm7rt::records
