// qm7rt-cli records, the real program, on a store in a folder of its own
// (XDG_DATA_HOME and XDG_CONFIG_HOME point the program's data and settings there).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "records/record_json.h"
#include "records/store.h"
#include "sample_record.h"

namespace qm7rt::records {
namespace {

using testing::sampleRecord;

struct Outcome {
    int exit = -1;
    QString out, err;
};

class RecordsCli : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        StoreOptions o;
        o.dataDir = (home_.path() + "/data/qm7rt/records").toStdString();
        Store store(o);
        const UtcMs day = 86'400'000;
        a_ = sampleRecord(7, 1'700'000'000'000, "A");
        b_ = sampleRecord(7, 1'700'000'000'000 + 2 * day, "B");
        c_ = sampleRecord(8, 1'700'000'000'000 + day, "A");
        c_.asLeft->points[0].currentMa += 1;  // leaves failing
        for (const Record* r : {&a_, &b_, &c_}) ASSERT_EQ(store.write(*r).delivery, Delivery::Stored);
    }
    Outcome cli(const QStringList& args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home_.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home_.path() + "/config");
        p.setProcessEnvironment(env);
        const char* build = std::getenv("QM7RT_BUILD_DIR");
        p.start(QString(build ? build : ".") + "/app/cli/qm7rt-cli", QStringList{"records"} + args);
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // The first field of each line: the records listed, in order.
    static QStringList uuids(const QString& out) {
        QStringList u;
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) u << line.section('\t', 0, 0);
        return u;
    }
    static QString u(const Record& r) { return QString::fromStdString(r.uuid); }

    QTemporaryDir home_;
    Record a_, b_, c_;
};

TEST_F(RecordsCli, ListNewestFirstAndFiltered) {
    Outcome r = cli({"list"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(uuids(r.out), (QStringList{u(b_), u(c_), u(a_)}));
    EXPECT_EQ(r.out.split('\n')[1], u(c_) + "\t2023-11-15 22:13:20 UTC\t8\tA\tfail\tfail\tfail\t王工\tline-3");
    EXPECT_EQ(uuids(cli({"list", "--id", "7"}).out), (QStringList{u(b_), u(a_)}));
    EXPECT_EQ(uuids(cli({"list", "--since", "2023-11-15"}).out), (QStringList{u(b_), u(c_)}));
    EXPECT_EQ(uuids(cli({"list", "--since=2023-11-15T22:13:21"}).out), (QStringList{u(b_)}));
    EXPECT_EQ(uuids(cli({"list", "--id", "7", "--serial", "A"}).out), (QStringList{u(a_)}));
    EXPECT_EQ(uuids(cli({"list", "--result", "fail"}).out), (QStringList{u(c_)}));
    EXPECT_EQ(uuids(cli({"list", "--until", "2023-11-15", "--limit", "5"}).out), (QStringList{u(a_)}));
}

TEST_F(RecordsCli, ShowByUuidOrItsStart) {
    const Outcome r = cli({"show", u(a_).left(8)});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("记录编号  " + u(a_))) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains("校准前检验（来样状态）"));
    EXPECT_EQ(cli({"show", u(a_)}).out, r.out);
    const Outcome none = cli({"show", "ffffffff"});
    EXPECT_EQ(none.exit, 1);
    EXPECT_TRUE(none.err.contains("没有编号为 ffffffff 的记录")) << none.err.toStdString();
}

TEST_F(RecordsCli, ExportPdfAndCsv) {
    const QString pdf = home_.path() + "/cert.pdf", csv = home_.path() + "/cert.csv";
    const Outcome r = cli({"export", u(b_), "--pdf", pdf, "--csv=" + csv});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    QFile p(pdf), c(csv);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    EXPECT_TRUE(p.read(5) == "%PDF-");
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(c.readAll()).contains("序列号,B"));
    const Outcome bad = cli({"export", u(b_), "--csv", home_.path() + "/no/such/folder/x.csv"});
    EXPECT_EQ(bad.exit, 1);
    EXPECT_TRUE(bad.err.contains("cannot write")) << bad.err.toStdString();
}

TEST_F(RecordsCli, UsageErrors) {
    struct Case {
        QStringList args;
        const char* says;
    };
    for (const Case& c : {Case{{}, "records needs list, show or export"},
                          Case{{"drop"}, "unknown records command drop"},
                          Case{{"list", "--id", "seven"}, "--id needs a whole number"},
                          Case{{"list", "--since", "15.11.2023"}, "--since needs yyyy-mm-dd"},
                          Case{{"list", "--result", "ok"}, "--result is pass, fail, none or changed"},
                          Case{{"list", "--limit", "0"}, "--limit needs a count"},
                          Case{{"list", "--verbose"}, "unknown option --verbose"},
                          Case{{"show"}, "records show needs one record"},
                          Case{{"export", "abc"}, "needs --pdf FILE or --csv FILE"},
                          Case{{"export", "abc", "--pdf"}, "--pdf needs a value"}}) {
        const Outcome r = cli(c.args);
        EXPECT_EQ(r.exit, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << r.err.toStdString();
    }
}

}  // namespace
}  // namespace qm7rt::records
