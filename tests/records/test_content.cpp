// The content a record's hash is taken over: complete, and the same whatever
// form the record went through.
#include "records/content.h"

#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cmath>

#include "records/record_json.h"
#include "sample_record.h"

namespace qm7rt::records {
namespace {

using testing::sampleRecord;

// Every field of the record's JSON form, as a path ("as_found.points[0].applied").
void paths(const QJsonValue& v, const QString& at, QStringList& out) {
    // Leaves are scalars (numbers, strings, booleans, null); an empty object or array adds no
    // path, so such a field is never checked against the content.
    if (v.isObject()) {
        const QJsonObject o = v.toObject();
        // At the top level `at` is empty, so the key stands alone ("as_found"); below it the key
        // is joined with a dot ("as_found.points").
        for (auto it = o.begin(); it != o.end(); ++it) paths(it.value(), at.isEmpty() ? it.key() : at + "." + it.key(), out);
    } else if (v.isArray()) {
        const QJsonArray a = v.toArray();
        // Each element gets its index in brackets, e.g. "as_found.points" with i = 0 gives
        // "as_found.points[0]".
        for (int i = 0; i < a.size(); ++i) paths(a[i], QString("%1[%2]").arg(at).arg(i), out);
    } else {
        out << at;
    }
}

TEST(Content, EveryFieldOfTheRecordIsInIt) {
    // Each record is a copy, so the optional fields set below reach its JSON and are walked, and
    // the test checks them too.
    for (Record r : {sampleRecord(), testing::sampleWithStandards()}) {
        r.refersTo = "5d0c7e0e-0000-4000-8000-000000000001";
        r.note = "复核";
        r.changedAfterVerification = true;
        QStringList fields;
        paths(QJsonDocument::fromJson(toJson(r)).object(), {}, fields);
        fields.removeAll("format");  // the JSON form's own version
        // Guards against a parse that yields few or no fields, which would let the loop below pass
        // without checking anything.
        ASSERT_GT(fields.size(), 100);
        const QString content = QString::fromStdString(contentText(r));
        // The leading "\n" and trailing "=" anchor each path to the start of a content line, so
        // one path cannot match inside a longer one.
        for (const QString& f : fields)
            EXPECT_TRUE(content.contains("\n" + f + "=")) << f.toStdString() << " is not hashed";
    }
}

TEST(Content, EachFieldOfTheRegistersTimeChangesTheHash) {
    const Record r = testing::sampleWithStandards();
    const std::string h = contentSha256(r);
    // The register's fields must weigh in: the same session without standards hashes differently.
    EXPECT_NE(h, contentSha256(sampleRecord())) << "the same session without them";
    using Change = void (*)(Record&);
    const std::pair<const char*, Change> changes[] = {
        {"a reading over the dwell", [](Record& x) { x.asLeft->points[0].samplesMa[3] += 1e-9; }},
        {"a value's reading gone", [](Record& x) { x.asLeft->points[1].samplesValue.pop_back(); }},
        {"readings moved from one list to the other", [](Record& x) { std::swap(x.asLeft->points[3].samplesMa, x.asLeft->points[3].samplesValue); }},
        {"the rule", [](Record& x) { x.asLeft->rule = DecisionRule::Simple; }},
        {"the rule of the other run", [](Record& x) { x.asFound->rule = DecisionRule::GuardBand; }},
        {"the reading's resolution", [](Record& x) { x.asLeft->readingResolution = 0.001; }},
        {"a standard's due date", [](Record& x) { x.standards[0].standard.due = "2027-06-01"; }},
        {"a standard's role", [](Record& x) { x.standards[1].role = StandardUsed::Role::Reference; }},
        {"a standard's k", [](Record& x) { x.standards[0].standard.k = 2.01; }},
        {"why it was used overdue", [](Record& x) { x.standards[1].overdueReason.clear(); }},
        {"a standard gone", [](Record& x) { x.standards.pop_back(); }},
    };
    // Each change goes to a fresh copy of r, so exactly one difference is tested at a time.
    for (const auto& [what, change] : changes) {
        Record x = r;
        change(x);
        EXPECT_NE(contentSha256(x), h) << what;
    }
    // Parsing the JSON back must give a record whose hash equals the original's.
    EXPECT_EQ(contentSha256(*fromJson(toJson(r))), h);
    // A rule or a role this program does not know is not read as another: the spool file stays for a person.
    for (const auto& [from, to] : {std::pair{"\"guard_band\"", "\"strict\""}, std::pair{"\"meter\"", "\"gauge\""}}) {
        std::string why;
        // Both a rule name and a role name are swapped for unknown words; either must fail with a
        // reason.
        EXPECT_FALSE(fromJson(toJson(r).replace(from, to), &why)) << to;
        EXPECT_FALSE(why.empty());
    }
}

TEST(Content, EachFieldChangesTheHash) {
    const Record r = sampleRecord();
    const std::string h = contentSha256(r);
    // SHA-256 gives 32 bytes, written as 64 lowercase hex digits.
    ASSERT_TRUE(QRegularExpression("^[0-9a-f]{64}$").match(QString::fromStdString(h)).hasMatch()) << h;
    using Change = void (*)(Record&);
    const std::pair<const char*, Change> changes[] = {
        {"operator", [](Record& x) { x.operatorName = "李工"; }},
        {"a point's current", [](Record& x) { x.asFound->points[2].currentMa += 1e-12; }},
        {"the last point gone", [](Record& x) { x.asLeft->points.pop_back(); }},
        {"a point taken down", [](Record& x) { x.asLeft->points[1].down = true; }},
        {"a spread gone", [](Record& x) { x.asFound->points[1].spreadPercent.reset(); }},
        {"the tolerance", [](Record& x) { x.asLeft->tolerancePercent = 0.2; }},
        {"the as-left run gone", [](Record& x) { x.asLeft.reset(); }},
        {"a probe's code", [](Record& x) { x.dacFits[0].probes[0].code = 5001; }},
        {"a fit's BSL gone", [](Record& x) { x.dacFits[0].bsl.reset(); }},
        {"a collect's kind", [](Record& x) { x.collects[2].kind = Collect::Kind::Point; }},
        {"a byte after", [](Record& x) { x.bytesAfter[40] ^= 1; }},
        {"the ambient", [](Record& x) { x.ambientC.reset(); }},
        {"a quote in the serial", [](Record& x) { x.serial = "SN-0042\""; }},
        {"the end", [](Record& x) { x.endedMs += 1; }},
        {"written after its as-left run", [](Record& x) { x.changedAfterVerification = true; }},
    };
    // Changes as small as 1e-12 mA must still alter the hash, so numbers enter the content
    // exactly.
    for (const auto& [what, change] : changes) {
        Record x = r;
        change(x);
        EXPECT_NE(contentSha256(x), h) << what;
    }
}

TEST(Content, TheSameThroughJsonAndWhatTheDatabasesKeep) {
    const Record r = sampleRecord();
    EXPECT_EQ(contentSha256(*fromJson(toJson(r))), contentSha256(r));
    // SQLite keeps a zero without its sign; a number that is none is kept as no value.
    Record x = r, y = r;
    // Negative and positive zero must hash alike, since the database keeps only one of them.
    x.asFound->points[0].reading = -0.0;
    y.asFound->points[0].reading = 0.0;
    EXPECT_EQ(contentSha256(x), contentSha256(y));
    // A NaN ambient and an absent one hash alike, as the database stores NaN as no value.
    x.ambientC = std::nan("");
    y.ambientC.reset();
    EXPECT_EQ(contentSha256(x), contentSha256(y));
    // Numbers exactly, in their shortest form.
    const std::string text = contentText(r);
    // 20.0012 must appear as written, not as a longer binary expansion such as 20.001199999999999.
    EXPECT_NE(text.find("\nas_left.points[4].current_ma=20.0012\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\nboard_id=12345\n"), std::string::npos);
    EXPECT_NE(text.find("\nstarted_ms=1700000000000\n"), std::string::npos);
    // Strings are quoted, so a quote in a value (see the serial case) stays distinct from the
    // line's structure.
    EXPECT_NE(text.find("\noperator=\"王工\"\n"), std::string::npos);
    // rfind at position 0 tests for a prefix: the content opens with a header naming its format
    // version.
    EXPECT_EQ(text.rfind("qm7rt-record-content 1\n", 0), 0u);
}

}  // namespace
}  // namespace qm7rt::records
