// qm7rt-cli records, the real program, on a store in a folder of its own
// (XDG_DATA_HOME and XDG_CONFIG_HOME point the program's data and settings there).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include "records/record_json.h"
#include "records/store.h"
#include "sample_record.h"

namespace qm7rt::records {
namespace {

using testing::sampleRecord;

// Exit stays -1 unless cli() saw the child exit normally, so a crash can never pass for exit code
// 0; out and err hold the child's output decoded as UTF-8.
struct Outcome {
    int exit = -1;
    QString out, err;
};

// Each test gets a fresh temporary home, and SetUp writes three records through Store directly, so
// the program under test only ever reads a store it did not write itself.
class RecordsCli : public ::testing::Test {
protected:
    // This must be the same folder the program derives from XDG_DATA_HOME=home_/data; the direct
    // SQLite checks below open records.sqlite at this path.
    StoreOptions options() const {
        StoreOptions o;
        o.dataDir = (home_.path() + "/data/qm7rt/records").toStdString();
        return o;
    }
    void SetUp() override {
        ASSERT_TRUE(home_.isValid());
        Store store(options());
        // With one day in milliseconds, a is at the base time, c one day later (2023-11-15
        // 22:13:20 UTC, as the list line below expects) and b two days later, so newest-first
        // order is b, c, a; a and b share id 7 and c has id 8.
        const UtcMs day = 86'400'000;
        a_ = sampleRecord(7, 1'700'000'000'000, "A");
        b_ = sampleRecord(7, 1'700'000'000'000 + 2 * day, "B");
        c_ = sampleRecord(8, 1'700'000'000'000 + day, "A");
        // This makes c the only failing record, which is what --result fail is checked against.
        c_.asLeft->points[0].currentMa += 1;  // leaves failing
        // ASSERT inside SetUp stops the test, so no test runs against a store that lacks one of
        // the three.
        for (const Record* r : {&a_, &b_, &c_}) ASSERT_EQ(store.write(*r).delivery, Delivery::Stored);
    }
    // Runs the built binary at $QM7RT_BUILD_DIR/app/cli/qm7rt-cli, or under the working directory
    // when that variable is unset, with data and settings redirected into home_; command defaults
    // to records and StandardsCli passes standards.
    Outcome cli(const QStringList& args, const QString& command = "records") {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", home_.path() + "/data");
        env.insert("XDG_CONFIG_HOME", home_.path() + "/config");
        p.setProcessEnvironment(env);
        const char* build = std::getenv("QM7RT_BUILD_DIR");
        p.start(QString(build ? build : ".") + "/app/cli/qm7rt-cli", QStringList{command} + args);
        // This waits at most 60 s, and only a normal exit has its code trusted in the Outcome.
        p.waitForFinished(60000);
        return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
                QString::fromUtf8(p.readAllStandardError())};
    }
    // The first field of each line: the records listed, in order.
    static QStringList uuids(const QString& out) {
        QStringList u;
        // SkipEmptyParts drops the empty piece after the final newline, and section(..., 0, 0)
        // keeps the text before the first tab, or the whole line when it has none.
        for (const QString& line : out.split('\n', Qt::SkipEmptyParts)) u << line.section('\t', 0, 0);
        return u;
    }
    static QString u(const Record& r) { return QString::fromStdString(r.uuid); }

    QTemporaryDir home_;
    Record a_, b_, c_;
};

// Covers the default newest-first order, the full column layout of one line, and each filter alone
// or combined.
TEST_F(RecordsCli, ListNewestFirstAndFiltered) {
    Outcome r = cli({"list"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_EQ(uuids(r.out), (QStringList{u(b_), u(c_), u(a_)}));
    EXPECT_EQ(r.out.split('\n')[1], u(c_) + "\t2023-11-15 22:13:20 UTC\t8\tA\tfail\tfail\tfail\t王工\tline-3");
    EXPECT_EQ(uuids(cli({"list", "--id", "7"}).out), (QStringList{u(b_), u(a_)}));
    // A bare date as --since starts at that day's midnight, so c (22:13 on 2023-11-15) is in and a
    // (the day before) is out.
    EXPECT_EQ(uuids(cli({"list", "--since", "2023-11-15"}).out), (QStringList{u(b_), u(c_)}));
    // This also checks the --opt=value spelling; a bound one second past c's time leaves only b.
    EXPECT_EQ(uuids(cli({"list", "--since=2023-11-15T22:13:21"}).out), (QStringList{u(b_)}));
    EXPECT_EQ(uuids(cli({"list", "--id", "7", "--serial", "A"}).out), (QStringList{u(a_)}));
    EXPECT_EQ(uuids(cli({"list", "--result", "fail"}).out), (QStringList{u(c_)}));
    // A bare date as --until leaves out c, which falls at 22:13 on that date, so only a remains;
    // --limit 5 exceeds the matches and changes nothing.
    EXPECT_EQ(uuids(cli({"list", "--until", "2023-11-15", "--limit", "5"}).out), (QStringList{u(a_)}));
}

// An 8-character uuid prefix must give output identical to the full uuid; a prefix matching
// nothing exits 1, kept apart from exit 2 used for usage errors.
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

// Both outputs come from one call, mixing the "--pdf FILE" and "--csv=FILE" spellings; the PDF is
// checked only by its "%PDF-" header.
TEST_F(RecordsCli, ExportPdfAndCsv) {
    const QString pdf = home_.path() + "/cert.pdf", csv = home_.path() + "/cert.csv";
    const Outcome r = cli({"export", u(b_), "--pdf", pdf, "--csv=" + csv});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    QFile p(pdf), c(csv);
    ASSERT_TRUE(p.open(QIODevice::ReadOnly));
    EXPECT_TRUE(p.read(5) == "%PDF-");
    ASSERT_TRUE(c.open(QIODevice::ReadOnly));
    EXPECT_TRUE(QString::fromUtf8(c.readAll()).contains("序列号,B"));
    // A CSV path inside a folder that does not exist cannot be written, and the program must exit
    // 1 instead of reporting success.
    const Outcome bad = cli({"export", u(b_), "--csv", home_.path() + "/no/such/folder/x.csv"});
    EXPECT_EQ(bad.exit, 1);
    EXPECT_TRUE(bad.err.contains("cannot write")) << bad.err.toStdString();
}

// It adds 102 records with id 9 at 1'600'000'000'000 plus i seconds, all older than the three from
// SetUp, for 105 in all.
TEST_F(RecordsCli, ListsTheNewestHundredUnlessToldOtherwise) {
    {
        Store store(options());
        for (int i = 0; i < 102; ++i)
            ASSERT_EQ(store.write(sampleRecord(9, 1'600'000'000'000 + i * 1000, "X")).delivery, Delivery::Stored);
    }
    const Outcome newest = cli({"list"});
    ASSERT_EQ(newest.exit, 0) << newest.err.toStdString();
    const QStringList shown = uuids(newest.out);
    // The default list shows 100 lines; 105 - 100 = 5 records left out are reported on stderr, not
    // stdout, so piped output stays clean.
    ASSERT_EQ(shown.size(), 100);
    // Because the added records are older, b, c and a still head the list.
    EXPECT_EQ(shown.mid(0, 3), (QStringList{u(b_), u(c_), u(a_)}));
    EXPECT_EQ(newest.err, "qm7rt-cli: the newest 100 records listed, 5 more (--limit N or --all)\n");

    const Outcome all = cli({"list", "--all"});
    EXPECT_EQ(all.exit, 0);
    EXPECT_EQ(uuids(all.out).size(), 105);
    EXPECT_EQ(uuids(all.out).mid(0, 100), shown);
    EXPECT_EQ(all.err, "");
    // A limit equal to the record count leaves nothing unshown, so no notice is printed.
    EXPECT_EQ(cli({"list", "--limit", "105"}).err, "") << "all there are";
    // Id 9 matches 102 records; a limit of 101 leaves 102 - 101 = 1 more.
    const Outcome board = cli({"list", "--id", "9", "--limit", "101"});
    EXPECT_EQ(uuids(board.out).size(), 101);
    EXPECT_EQ(board.err, "qm7rt-cli: the newest 101 records listed, 1 more (--limit N or --all)\n");
}

// The store file is changed behind the program's back, and a record whose content no longer
// matches its stored hash must be reported, not shown or exported as valid.
TEST_F(RecordsCli, ARecordChangedBehindTheProgramIsSaidSo) {
    {
        // A named connection ("behind") keeps this away from Qt's default connection.
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "behind");
        d.setDatabaseName(home_.path() + "/data/qm7rt/records/records.sqlite");
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        // The trigger must go first, since it otherwise blocks the UPDATE on points that follows.
        ASSERT_TRUE(q.exec("DROP TRIGGER points_never_change"));
        ASSERT_TRUE(q.exec("UPDATE points SET current_ma = 4.0 WHERE kind = 'found' AND record_uuid = '" + u(a_) + "'"));
        d.close();
    }
    // Removal happens after the block, so the QSqlDatabase handle is already destroyed; Qt warns
    // when a connection still in use is removed.
    QSqlDatabase::removeDatabase("behind");
    const Outcome show = cli({"show", u(a_).left(8)});
    EXPECT_EQ(show.exit, 1);
    EXPECT_TRUE(show.err.startsWith("qm7rt-cli: 记录已被改动：记录 " + u(a_))) << show.err.toStdString();
    // The error quotes contentSha256(a_), the hash of a_ as SetUp wrote it.
    EXPECT_TRUE(show.err.contains(QString::fromStdString(contentSha256(a_)))) << "the hash it was stored with";
    EXPECT_TRUE(show.out.contains("记录已被改动")) << "what the store holds now, marked";
    const QString csv = home_.path() + "/altered.csv";
    const Outcome exported = cli({"export", u(a_), "--csv", csv});
    EXPECT_EQ(exported.exit, 1);
    EXPECT_TRUE(exported.err.contains("记录已被改动")) << exported.err.toStdString();
    // Export exits 1 and must leave no file behind.
    EXPECT_FALSE(QFile::exists(csv)) << "no certificate of what the record no longer is";

    // b was not touched, so it still shows normally with its own SHA-256 line.
    const Outcome intact = cli({"show", u(b_)});
    EXPECT_EQ(intact.exit, 0) << intact.err.toStdString();
    EXPECT_TRUE(intact.out.contains("校验值    SHA-256 " + QString::fromStdString(contentSha256(b_)) + "\n"))
        << intact.out.toStdString();
}

// Every case is a usage error and must exit 2; setup-server with both roles fails because the
// fixture's config folder has no station.ini with a server.
TEST_F(RecordsCli, UsageErrors) {
    struct Case {
        QStringList args;
        const char* says;
    };
    for (const Case& c : {Case{{}, "records needs list, show, export or setup-server"},
                          Case{{"drop"}, "unknown records command drop"},
                          Case{{"list", "--id", "seven"}, "--id needs a whole number"},
                          Case{{"list", "--since", "15.11.2023"}, "--since needs yyyy-mm-dd"},
                          Case{{"list", "--result", "ok"}, "--result is pass, fail, conditional, none or changed"},
                          Case{{"list", "--limit", "0"}, "--limit needs a count"},
                          Case{{"list", "--verbose"}, "unknown option --verbose"},
                          Case{{"list", "--all", "--limit", "5"}, "--limit and --all do not go together"},
                          Case{{"list", "--all=yes"}, "--all takes no value"},
                          Case{{"setup-server", "--owner", "o"}, "needs --owner ROLE and --stations ROLE"},
                          Case{{"setup-server", "--owner", "o", "--stations", "s", "--host", "db"}, "--host and --database go together"},
                          Case{{"setup-server", "--owner", "o", "--stations", "s"}, "no server in station.ini"},
                          Case{{"show"}, "records show needs one record"},
                          Case{{"export", "abc"}, "needs --pdf FILE or --csv FILE"},
                          Case{{"export", "abc", "--pdf"}, "--pdf needs a value"}}) {
        const Outcome r = cli(c.args);
        EXPECT_EQ(r.exit, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << c.args.join(" ").toStdString() << ": " << r.err.toStdString();
    }
}

// A conditional result must be listed and filtered as its own value; --result pass must exclude it
// and still return only b and a.
TEST_F(RecordsCli, AConditionalRecordIsListedAsSuchAndNotAsPassed) {
    Record d = testing::sampleWithStandards(9, 1'700'000'000'000 + 3 * 86'400'000, "D");
    d.asLeft->points[2].currentMa += 0.0144;  // within the tolerance, beyond the guard band
    ASSERT_EQ(Store(options()).write(d).delivery, Delivery::Stored);
    const Outcome all = cli({"list"});
    ASSERT_EQ(all.exit, 0) << all.err.toStdString();
    // d is three days past the base time and so the newest record, hence the first line.
    EXPECT_TRUE(all.out.startsWith(u(d) + "\t2023-11-17 22:13:20 UTC\t9\tD\tconditional\tfail\tconditional\t"))
        << all.out.toStdString();
    EXPECT_EQ(uuids(cli({"list", "--result", "conditional"}).out), (QStringList{u(d)}));
    EXPECT_EQ(uuids(cli({"list", "--result", "pass"}).out), (QStringList{u(b_), u(a_)}));
}

// qm7rt-cli standards on the same store; the dates far from today either way.
class StandardsCli : public RecordsCli {
protected:
    // Runs the same binary with the standards command on the same temporary home.
    Outcome standards(const QStringList& args) { return cli(args, "standards"); }
    // The due date in 2999 keeps reference from ever showing as expired, while meter's 2001 due
    // date is always past; each is a complete add command whose options the tests below overwrite.
    const QStringList reference{"add",           "--name",        "压力控制器 PC-2", "--serial", "R-9001",
                                "--certificate", "CAL-2025-117",  "--calibrated",    "2025-06-01",
                                "--due",         "2999-06-01",    "--uncertainty",   "0.02%span", "--k", "2"};
    const QStringList meter{"add",          "--name",     "KW21 电流表", "--serial=KW21-0007", "--certificate", "CAL-1",
                            "--calibrated", "2000-01-01", "--due",       "2001-01-01",         "--uncertainty", "2uA",
                            "--k",          "2",          "--resolution", "0.0001",            "--kind",        "ammeter"};
};

TEST_F(StandardsCli, AddListShowRetire) {
    Outcome r = standards(reference);
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("R-9001")) << r.out.toStdString();
    ASSERT_EQ(standards(meter).exit, 0);

    r = standards({"list"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    // The listing is not in order of adding: KW21-0007 comes first though added second; only the
    // expired meter line has an eighth column.
    EXPECT_EQ(r.out, "KW21-0007\tKW21 电流表\tammeter\tCAL-1\t2001-01-01\t2uA\t2\t已过期\n"
                     "R-9001\t压力控制器 PC-2\treference\tCAL-2025-117\t2999-06-01\t0.02%span\t2\n");

    // The same serial again is refused while in use; nothing changes.
    r = standards(reference);
    // A duplicate serial exits 1 and leaves the register as it was.
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("R-9001 已在登记册中")) << r.err.toStdString();

    // Once retired, an entry drops out of the default list and appears only with --all, marked as
    // retired; retiring it again exits 1.
    ASSERT_EQ(standards({"retire", "KW21-0007"}).exit, 0);
    EXPECT_EQ(standards({"list"}).out, "R-9001\t压力控制器 PC-2\treference\tCAL-2025-117\t2999-06-01\t0.02%span\t2\n");
    EXPECT_TRUE(standards({"list", "--all"}).out.startsWith("KW21-0007\tKW21 电流表\tammeter\tCAL-1\t2001-01-01\t2uA\t2\t已停用\n"));
    r = standards({"retire", "KW21-0007"});
    EXPECT_EQ(r.exit, 1);
    EXPECT_TRUE(r.err.contains("已停用")) << r.err.toStdString();

    r = standards({"show", "KW21-0007"});
    ASSERT_EQ(r.exit, 0) << r.err.toStdString();
    for (const char* line : {"编号：KW21-0007\n", "名称：KW21 电流表\n", "类别：ammeter\n", "证书编号：CAL-1\n",
                             "校准日期：2000-01-01\n", "有效期至：2001-01-01（已过期）\n", "不确定度：2uA\n",
                             "包含因子 k：2\n", "分辨力：0.0001\n", "状态：已停用\n"})
        EXPECT_TRUE(r.out.contains(QString::fromUtf8(line))) << line << " in " << r.out.toStdString();
    // Both rows, the adding and the retiring, in order.
    const QStringList history = r.out.section("登记记录：\n", 1).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(history.size(), 2) << r.out.toStdString();
    EXPECT_TRUE(history[0].contains("\t登记\t")) << history[0].toStdString();
    EXPECT_TRUE(history[1].contains("\t停用\t")) << history[1].toStdString();
    for (const QStringList& args : {QStringList{"show", "NOPE"}, QStringList{"retire", "NOPE"}}) {
        r = standards(args);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("没有编号为 NOPE 的标准器")) << r.err.toStdString();
    }
}

// Each case replaces one option's value in reference, or appends the option when reference lacks
// it; values the register refuses exit 1, while values that do not parse as numbers are usage
// errors and exit 2.
TEST_F(StandardsCli, WhatTheRegisterDoesNotTakeIsSaid) {
    struct Case {
        QString option, value;
        int exit;
        const char* says;
    };
    const Case cases[] = {
        {"--due", "2025-05-01", 1, "有效期至 2025-05-01 不在校准日期 2025-06-01 之后"},
        {"--calibrated", "1.6.2025", 1, "校准日期“1.6.2025”无效"},
        {"--uncertainty", "0.02%spam", 1, "不确定度“0.02%spam”无法识别"},
        {"--k", "0", 1, "包含因子"},
        {"--k", "two", 2, "--k needs a number"},
        {"--resolution", "-1", 1, "分辨力"},
        {"--resolution", "fine", 2, "--resolution needs a number"},
        {"--name", "", 1, "名称未填写"},
    };
    for (const Case& c : cases) {
        QStringList args = reference;
        const int at = args.indexOf(c.option);
        // --resolution is not in reference, so it is appended and not replaced.
        if (at >= 0) args[at + 1] = c.value;
        else args << c.option << c.value;
        const Outcome r = standards(args);
        EXPECT_EQ(r.exit, c.exit) << c.option.toStdString() << " " << c.value.toStdString();
        EXPECT_TRUE(r.err.contains(QString::fromUtf8(c.says))) << r.err.toStdString();
    }
    // No refused add may leave an entry behind, retired or not.
    EXPECT_EQ(standards({"list", "--all"}).out, "");

    struct Usage {
        QStringList args;
        const char* says;
    };
    // Command-shape mistakes all exit 2, like records usage errors.
    for (const Usage& c : {Usage{{}, "standards needs add, list, show or retire"},
                           Usage{{"remove", "X"}, "unknown standards command remove"},
                           Usage{{"add", "--name", "N", "--serial", "S"}, "standards add needs --certificate"},
                           Usage{{"add", "--colour", "red"}, "unknown option --colour"},
                           Usage{{"list", "X"}, "standards list takes no serial"},
                           Usage{{"show"}, "standards show needs one serial"},
                           Usage{{"retire", "A", "B"}, "standards retire needs one serial"}}) {
        const Outcome r = standards(c.args);
        EXPECT_EQ(r.exit, 2) << c.args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains(c.says)) << c.args.join(' ').toStdString() << ": " << r.err.toStdString();
    }
}

// A server-backed register that cannot be reached must fail every standards command with exit 1
// and print nothing on stdout.
TEST_F(StandardsCli, ARegisterOnAServerThatCannotBeReachedIsAStorageFailure) {
    const QString config = home_.path() + "/config/qm7rt/qm7rt-station";
    ASSERT_TRUE(QDir().mkpath(config));
    QFile ini(config + "/station.ini");
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    // A server_host starting with "/" is taken as a socket folder (see the parseServerHost cases);
    // this folder does not exist.
    ini.write(("[records]\nserver_host=" + home_.path() + "/no-server-here\nserver_database=qm7rt\nserver_user=station3\n")
                  .toUtf8());
    ini.close();
    for (const QStringList& args : {reference, QStringList{"list"}, QStringList{"show", "R-9001"}, QStringList{"retire", "R-9001"}}) {
        const Outcome r = standards(args);
        EXPECT_EQ(r.exit, 1) << args.join(' ').toStdString();
        EXPECT_TRUE(r.err.contains("标准器登记册无法使用")) << r.err.toStdString();
        EXPECT_EQ(r.out, "");
    }
    // Nothing waits in an outbox for it.
    EXPECT_FALSE(QFile::exists(home_.path() + "/data/qm7rt/records/spool"));
    QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "outbox-look");
    d.setDatabaseName(home_.path() + "/data/qm7rt/records/records.sqlite");
    ASSERT_TRUE(d.open());
    QSqlQuery q(d);
    ASSERT_TRUE(q.exec("SELECT count(*) FROM outbox") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    // Query and handle are released before removeDatabase, so the connection is no longer in use
    // when it is removed.
    q = QSqlQuery();
    d.close();
    d = QSqlDatabase();
    QSqlDatabase::removeDatabase("outbox-look");
}

}  // namespace
}  // namespace qm7rt::records
