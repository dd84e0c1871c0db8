/*
 * Builds the fixed line-per-field text of a record and the SHA-256 over it. A local Lines object
 * turns each kind of value (escaped string, integer, flag, double, optional double, hex bytes)
 * into "name=value\n" and appends it to its out buffer. The helpers run and standards write a
 * verification run and the record's standards under prefixed names. contentText calls them in one
 * fixed order after the header line, and contentSha256 hashes exactly that text. Any change to
 * order, naming or number formatting therefore changes the hash that a record yields.
 */
#include "records/content.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "codec/hex.h"

namespace qm7rt::records {

namespace {

// out is public so that contentText can seed it with the header line before any field is written.
class Lines {
public:
    void text(const std::string& name, const std::string& value) {
        std::string q = "\"";
        // Iterating as unsigned char lets bytes of 0x80 and above, which are UTF-8 multibyte
        // sequences, pass through as they are. As signed chars they would be negative, would fall
        // under c < 0x20, and would be escaped.
        for (const unsigned char c : value) {
            switch (c) {
            case '"': q += "\\\""; break;
            case '\\': q += "\\\\"; break;
            case '\b': q += "\\b"; break;
            case '\f': q += "\\f"; break;
            case '\n': q += "\\n"; break;
            case '\r': q += "\\r"; break;
            case '\t': q += "\\t"; break;
            default:
                if (c < 0x20) {
                    char u[8];
                    std::snprintf(u, sizeof u, "\\u%04x", c);
                    q += u;
                } else {
                    q += static_cast<char>(c);
                }
            }
        }
        line(name, q + "\"");
    }
    void whole(const std::string& name, int64_t v) { line(name, std::to_string(v)); }
    void flag(const std::string& name, bool v) { line(name, v ? "true" : "false"); }
    void number(const std::string& name, double v) { line(name, numberText(v)); }
    // An absent value writes no line at all, and so does NaN or infinity. This differs from
    // number(), which spells those out as "nan" or "inf".
    void optional(const std::string& name, const std::optional<double>& v) {
        if (v && std::isfinite(*v)) number(name, *v);
    }
    void bytes(const std::string& name, const std::vector<uint8_t>& b) {
        line(name, hex::bytesText(b, hex::Case::Lower));
    }
    std::string out;

private:
    // Worked cases: 12.0 is whole and within 2^53, so it gives "12". A value of 0.1 goes to
    // to_chars, which gives the shortest round-trip form "0.1". A value of 1e21 is whole but above
    // 2^53, so it also goes to to_chars and gives "1e+21". A negative zero compares equal to 0, so
    // it gives "0".
    static std::string numberText(double v) {
        if (std::isnan(v)) return "nan";
        if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
        if (v == 0) return "0";  // SQLite keeps no sign of a zero
        // The 2^53 bound keeps the int64 cast exact for every value it admits.
        if (v == std::trunc(v) && std::fabs(v) <= 9007199254740992.0) return std::to_string(static_cast<int64_t>(v));
        char buf[40];
        const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v);
        return std::string(buf, end);
    }
    void line(const std::string& name, const std::string& value) { out += name + "=" + value + "\n"; }
};

// Given "as_found.points" and 2, this gives "as_found.points[2]".
std::string at(const std::string& list, size_t i) { return list + "[" + std::to_string(i) + "]"; }

// Writes the mapping, the tolerance, the times and the point count, then each point under
// name.points[i]. A point's sample lists appear only when non-empty.
void run(Lines& l, const std::string& name, const VerificationRun& run) {
    const Mapping& m = run.mapping;
    const std::string map = name + ".mapping.";
    l.number(map + "cal_zero", m.calZero);
    l.number(map + "cal_full", m.calFull);
    l.number(map + "out_zero", m.outZero);
    l.number(map + "out_full", m.outFull);
    l.number(map + "target_low_ma", m.targetLowMa);
    l.number(map + "target_high_ma", m.targetHighMa);
    l.flag(map + "limit_on", m.limitOn);
    l.number(map + "limit_low_ma", m.limitLowMa);
    l.number(map + "limit_high_ma", m.limitHighMa);
    l.number(name + ".tolerance_percent", run.tolerancePercent);
    l.whole(name + ".started_ms", run.startedMs);
    l.whole(name + ".ended_ms", run.endedMs);
    l.whole(name + ".points", static_cast<int64_t>(run.points.size()));
    for (size_t i = 0; i < run.points.size(); ++i) {
        const Point& p = run.points[i];
        const std::string at_ = at(name + ".points", i) + ".";
        l.number(at_ + "nominal_percent", p.nominalPercent);
        l.flag(at_ + "down", p.down);
        l.number(at_ + "applied", p.applied);
        l.number(at_ + "reading", p.reading);
        l.number(at_ + "current_ma", p.currentMa);
        l.flag(at_ + "forced", p.forced);
        l.optional(at_ + "spread_percent", p.spreadPercent);
        l.whole(at_ + "taken_ms", p.takenMs);
        // Kept since the readings are stored with the point: only when there are some.
        for (const auto& [list, samples] : {std::pair{"samples_ma", &p.samplesMa}, std::pair{"samples_value", &p.samplesValue}}) {
            if (samples->empty()) continue;
            l.whole(at_ + list, static_cast<int64_t>(samples->size()));
            for (size_t k = 0; k < samples->size(); ++k) l.number(at(at_ + list, k), (*samples)[k]);
        }
    }
    // Since the decision rule and the reading's resolution are kept: only when not the old defaults.
    if (run.rule != DecisionRule::Simple) l.text(name + ".decision_rule", decisionRuleName(run.rule));
    if (run.readingResolution != 0) l.number(name + ".reading_resolution", run.readingResolution);
}

// Since the register: only when the record names standards.
void standards(Lines& l, const Record& r) {
    if (r.standards.empty()) return;
    // The count comes before the items, as with every list.
    l.whole("standards", static_cast<int64_t>(r.standards.size()));
    for (size_t i = 0; i < r.standards.size(); ++i) {
        const StandardUsed& u = r.standards[i];
        const Standard& st = u.standard;
        const std::string sd = at("standards", i) + ".";
        l.text(sd + "role", standardRoleName(u.role));
        l.text(sd + "name", st.name);
        l.text(sd + "kind", st.kind);
        l.text(sd + "serial", st.serial);
        l.text(sd + "certificate", st.certificate);
        l.text(sd + "calibrated", st.calibrated);
        l.text(sd + "due", st.due);
        l.text(sd + "uncertainty", st.uncertainty);
        l.number(sd + "k", st.k);
        l.number(sd + "resolution", st.resolution);
        l.text(sd + "overdue_reason", u.overdueReason);
    }
}

}  // namespace

// An absent as_found or as_left run writes nothing, not even a count. dac_fits and collects, by
// contrast, always write a count, even "dac_fits=0".
std::string contentText(const Record& r) {
    Lines l;
    l.out = "qm7rt-record-content 1\n";
    l.text("uuid", r.uuid);
    l.text("refers_to", r.refersTo);
    l.text("note", r.note);
    l.whole("board_id", r.boardId);
    l.text("serial", r.serial);
    l.text("unit", r.unit);
    l.bytes("bytes_before", r.bytesBefore);
    l.bytes("bytes_after", r.bytesAfter);
    if (r.asFound) run(l, "as_found", *r.asFound);
    if (r.asLeft) run(l, "as_left", *r.asLeft);
    // Only when set, so that records from before the flag keep their hash.
    if (r.changedAfterVerification) l.flag("changed_after_verification", true);
    l.whole("dac_fits", static_cast<int64_t>(r.dacFits.size()));
    for (size_t i = 0; i < r.dacFits.size(); ++i) {
        const DacFit& f = r.dacFits[i];
        const std::string fit = at("dac_fits", i) + ".";
        l.whole(fit + "probes", static_cast<int64_t>(f.probes.size()));
        for (size_t k = 0; k < f.probes.size(); ++k) {
            l.whole(at(fit + "probes", k) + ".code", f.probes[k].code);
            l.number(at(fit + "probes", k) + ".current_ma", f.probes[k].currentMa);
        }
        l.number(fit + "target_low_ma", f.targetLowMa);
        l.number(fit + "target_high_ma", f.targetHighMa);
        // bsl and bsh each get a line only when set.
        if (f.bsl) l.whole(fit + "bsl", *f.bsl);
        if (f.bsh) l.whole(fit + "bsh", *f.bsh);
        l.flag(fit + "saved", f.saved);
        l.text(fit + "outcome", f.outcome);
        l.whole(fit + "at_ms", f.atMs);
    }
    l.whole("collects", static_cast<int64_t>(r.collects.size()));
    for (size_t i = 0; i < r.collects.size(); ++i) {
        const Collect& c = r.collects[i];
        const std::string co = at("collects", i) + ".";
        l.text(co + "kind", collectKindName(c.kind));
        l.whole(co + "index", c.index);
        l.number(co + "standard", c.standard);
        l.number(co + "collected", c.collected);
        l.whole(co + "at_ms", c.atMs);
    }
    l.text("tool_version", r.toolVersion);
    l.text("reference.name", r.reference.name);
    l.text("reference.serial", r.reference.serial);
    l.text("reference.due_date", r.reference.dueDate);
    standards(l, r);
    // ambient_c has no line when it is absent or not finite.
    l.optional("ambient_c", r.ambientC);
    l.text("operator", r.operatorName);
    l.text("station", r.station);
    l.text("software_version", r.softwareVersion);
    l.text("board_map_version", r.boardMapVersion);
    l.whole("started_ms", r.startedMs);
    l.whole("ended_ms", r.endedMs);
    return l.out;
}

// Hashes the bytes of the UTF-8 text. toHex yields 64 lower-case hex characters.
std::string contentSha256(const Record& r) {
    const std::string text = contentText(r);
    return QCryptographicHash::hash(QByteArrayView(text.data(), static_cast<qsizetype>(text.size())),
                                    QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

}  // namespace qm7rt::records
