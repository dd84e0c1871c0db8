/*
 * Exercises the records Store against a real SQLite file and a real PostgreSQL database. It checks
 * that records round-trip, are stored once, cannot be altered through plain SQL, and carry a
 * content hash that shows any change made behind the guards. Raw opens its own Qt SQL connection
 * under a unique name, so a test can query or tamper with the tables as another program would.
 * StoreTest gives each test a fresh temporary folder and, for PostgreSQL, a new database on a
 * shared test server. Parameterised suites run the same behaviour on both backends and under disk
 * faults, and fixed suites cover local-file locking and corruption, the server outbox, role rights
 * and the register of standards. useBackend must run before options() or primary(), because both
 * read the server and database it picks.
 */
#include "records/store.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>
#include <optional>

#include <unistd.h>

#include <functional>

#include "common/disk_faults.h"
#include "cutting_proxy.h"
#include "pg_server.h"
#include "records/certificate.h"
#include "records/queries.h"
#include "records/record_json.h"
#include "records/schema.h"
#include "codec/hex.h"
#include "sample_record.h"

namespace qm7rt::records {
namespace {

using testing::PgServer;
using testing::sampleRecord;

// Reads a whole file so tests can compare bytes exactly; a file that cannot be opened gives an
// empty array.
QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Plain SQL on a database behind the store's back, as another program would.
class Raw {
public:
    // Registers a connection under a fresh name, so several Raw objects and the store's own
    // connections can coexist. The 100 ms busy timeout lets a statement wait briefly for a lock
    // held by the store before it fails. A failed open is not reported here; it shows up later as
    // failing exec calls.
    Raw(const QString& sqliteFile) : name_(next()) {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", name_);
        d.setDatabaseName(sqliteFile);
        d.setConnectOptions("QSQLITE_BUSY_TIMEOUT=100");
        d.open();
    }
    // Connects over TCP to the test server's port. With no user given it uses the server's own
    // user; otherwise it uses the named role, such as the station or owner logins the Server tests
    // create.
    Raw(const PgServer& server, const std::string& db, const std::string& user = {}) : name_(next()) {
        QSqlDatabase d = QSqlDatabase::addDatabase("QPSQL", name_);
        d.setHostName("127.0.0.1");
        d.setPort(server.port());
        d.setDatabaseName(QString::fromStdString(db));
        d.setUserName(QString::fromStdString(user.empty() ? server.user() : user));
        d.open();
    }
    // Closes the connection, then removes the name from Qt's registry so it does not outlive this
    // object.
    ~Raw() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    // True when the statement ran; the first value of the first row in *value, or the error.
    bool exec(const QString& sql, QString* value = nullptr) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        const bool ok = q.exec(sql);
        // On success with no rows, value is left empty, so count() then reads 0 through toInt
        // rather than -1.
        if (value) *value = ok ? (q.next() ? q.value(0).toString() : QString()) : q.lastError().text();
        return ok;
    }
    // With values bound in order.
    bool exec(const QString& sql, const QVariantList& binds, QString* error = nullptr) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        bool ok = q.prepare(sql);
        for (const QVariant& v : binds) q.addBindValue(v);
        // If prepare failed, exec is skipped and ok stays false, so error carries the prepare's
        // message. On success error is still filled, with whatever lastError holds.
        ok = ok && q.exec();
        if (error) *error = q.lastError().text();
        return ok;
    }
    // First column of the first row as an integer, or -1 when the statement fails. A failing query
    // therefore never matches an expected count of zero or more.
    int count(const QString& sql) {
        QString v;
        return exec(sql, &v) ? v.toInt() : -1;
    }
    // Column `column` of every row, one a line.
    QString lines(const QString& sql, int column) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        // A failed statement returns its error text behind "error: " instead of rows, so a
        // comparison with expected lines fails and prints the reason.
        if (!q.exec(sql)) return "error: " + q.lastError().text();
        QStringList out;
        while (q.next()) out << q.value(column).toString();
        return out.join('\n');
    }

private:
    // A process-wide counter gives each Raw a distinct connection name (raw-1, raw-2, ...), and no
    // name repeats within a run.
    static QString next() {
        static int n = 0;
        return QString("raw-%1").arg(++n);
    }
    // Qt connection name; every query looks the connection up by it.
    QString name_;
};

// Selects which database the store from options() and primary() point at.
enum class Backend { SQLite, PostgreSQL };

// A store in a fresh folder, on its own SQLite file or its own database of the test server.
class StoreTest : public ::testing::Test {
protected:
    // For PostgreSQL, borrows the shared test server and makes a new, empty database for this test
    // alone. An empty reason from sharedServer means no server binaries were found, and the test
    // is skipped. A non-empty reason means the server failed to start, and the test fails. Both
    // macros return only from this function, and gtest then does not run the test body.
    void useBackend(Backend b) {
        backend_ = b;
        if (b == Backend::PostgreSQL) {
            std::string why;
            server_ = testing::sharedServer(&why);
            if (!server_) {
                if (why.empty()) GTEST_SKIP() << "no PostgreSQL server installed (/usr/lib/postgresql/*/bin)";
                FAIL() << "the test server did not start: " << why;
            }
            database_ = server_->newDatabase();
        }
    }
    // The data folder is always the temporary folder, so the local SQLite file and the spool live
    // there. For PostgreSQL a server entry is added, which makes the server hold the records; the
    // Server tests show the local file then serves only as an outbox. The busy timeout defaults to
    // 100 ms so that lock waits in tests stay short.
    StoreOptions options(int busyTimeoutMs = 100) const {
        StoreOptions o;
        o.dataDir = dir_.path().toStdString();
        o.busyTimeoutMs = busyTimeoutMs;
        if (backend_ == Backend::PostgreSQL) o.server = ServerSettings{"127.0.0.1", server_->port(), database_, server_->user()};
        return o;
    }
    // Where the store keeps its SQLite file inside the data folder; tests open and inspect it by
    // this exact path.
    QString localFile() const { return dir_.path() + "/records.sqlite"; }
    // JSON files in the spool subfolder, one per record that no database could take; the store
    // names each after the record's uuid. Files not ending in .json are ignored.
    QStringList spooled() const { return QDir(dir_.path() + "/spool").entryList({"*.json"}, QDir::Files); }
    // The database the records end up in.
    std::unique_ptr<Raw> primary() const {
        // Returns a new Raw on each call, so each caller owns its own connection, closed when the
        // pointer goes away.
        return backend_ == Backend::PostgreSQL ? std::make_unique<Raw>(*server_, database_) : std::make_unique<Raw>(localFile());
    }

    // Removed with its contents when the fixture is destroyed, taking the SQLite file and the
    // spool with it.
    QTemporaryDir dir_;
    Backend backend_ = Backend::SQLite;
    // Not owned: the shared server outlives each test. Null on SQLite.
    PgServer* server_ = nullptr;
    // This test's own database on the server; empty on SQLite.
    std::string database_;
};

// ---- the same behaviour on both databases ----------------------------------------------

class OnBoth : public StoreTest, public ::testing::WithParamInterface<Backend> {
protected:
    // Chooses the backend from the test parameter before the test body runs.
    void SetUp() override { useBackend(GetParam()); }
};

TEST_P(OnBoth, CompleteRecordRoundTrip) {
    Store store(options());
    const Record r = sampleRecord();
    // A healthy database gives Stored with an empty message; any warning text would make the
    // second check fail.
    const WriteResult w = store.write(r);
    EXPECT_EQ(w.delivery, Delivery::Stored) << w.message;
    EXPECT_EQ(w.message, "");

    const auto back = store.load(r.uuid);
    ASSERT_TRUE(back) << back.message();
    EXPECT_EQ(*back, r);
    EXPECT_EQ(toJson(*back), toJson(r));
    // The first 8 characters of the uuid are enough to find it when no other record shares them.
    const auto byPrefix = store.load(r.uuid.substr(0, 8));
    ASSERT_TRUE(byPrefix) << byPrefix.message();
    EXPECT_EQ(byPrefix->uuid, r.uuid);

    std::string error;
    // An empty filter lists every record; error receives any failure text and is printed if the
    // count is off.
    const auto list = store.list({}, &error);
    ASSERT_EQ(list.size(), 1u) << error;
    EXPECT_EQ(list[0].uuid, r.uuid);
    // The sample fails as found and passes as left, and its overall verdict is Pass.
    EXPECT_EQ(list[0].verdict, Verdict::Pass);
    EXPECT_EQ(list[0].asFound, Verdict::Fail);
    EXPECT_EQ(list[0].asLeft, Verdict::Pass);
    EXPECT_FALSE(list[0].waiting);

    // The graded figures are there for anyone's queries.
    auto raw = primary();
    // Each run has five points: all fail as found and all pass as left, and each is graded in
    // plain columns that other programs can query.
    EXPECT_EQ(raw->count("SELECT count(*) FROM points WHERE kind = 'found' AND pass = 0"), 5);
    EXPECT_EQ(raw->count("SELECT count(*) FROM points WHERE kind = 'left' AND pass = 1"), 5);
    QString err;
    // output_error is a percentage of the 16 mA span: 0.04 / 16 × 100 = 0.25.
    ASSERT_TRUE(raw->exec("SELECT output_error FROM points WHERE kind = 'found' AND seq = 2", &err)) << err.toStdString();
    EXPECT_NEAR(err.toDouble(), 0.25, 1e-9);  // 0.04 mA high on 16 mA
}

TEST_P(OnBoth, TheSameRecordTwiceIsStoredOnce) {
    Store store(options());
    const Record r = sampleRecord();
    EXPECT_EQ(store.write(r).delivery, Delivery::Stored);
    // Writing the same uuid again is still reported as Stored, and so is a write from a second
    // Store instance. This makes a resend after an uncertain outcome harmless.
    EXPECT_EQ(store.write(r).delivery, Delivery::Stored);
    Store another(options());
    EXPECT_EQ(another.write(r).delivery, Delivery::Stored);
    auto raw = primary();
    // One record with its 10 points (5 per run) and 3 DAC probes: no child rows are duplicated
    // either.
    EXPECT_EQ(raw->count("SELECT count(*) FROM records"), 1);
    EXPECT_EQ(raw->count("SELECT count(*) FROM points"), 10);
    EXPECT_EQ(raw->count("SELECT count(*) FROM dac_probes"), 3);
}

TEST_P(OnBoth, HistoryNewestFirstAndListFilters) {
    Store store(options());
    // Times are milliseconds since the epoch; a day is 86,400,000 ms.
    const UtcMs day = 86'400'000;
    const UtcMs t0 = 1'700'000'000'000;
    // Three records on board 7, started at t0, t0+2 days and t0+1 day, plus one on board 8 at t0+3
    // days. The third argument is what history(7, "A") filters on.
    Record a1 = sampleRecord(7, t0, "A"), a2 = sampleRecord(7, t0 + 2 * day, "A");
    Record b1 = sampleRecord(7, t0 + day, "B"), other = sampleRecord(8, t0 + 3 * day, "A");
    b1.asLeft->points[3].currentMa += 0.5;  // leaves failing
    for (const Record* r : {&a1, &a2, &b1, &other}) ASSERT_EQ(store.write(*r).delivery, Delivery::Stored);

    auto uuids = [](const std::vector<Summary>& s) {
        std::vector<std::string> out;
        for (const auto& x : s) out.push_back(x.uuid);
        return out;
    };
    using V = std::vector<std::string>;
    // History lists one board's records newest first: a2 (t0+2d), b1 (t0+1d), a1 (t0). A board
    // with no records gives an empty list, not an error.
    EXPECT_EQ(uuids(store.history(7)), (V{a2.uuid, b1.uuid, a1.uuid}));
    EXPECT_EQ(uuids(store.history(7, "A")), (V{a2.uuid, a1.uuid}));
    EXPECT_EQ(uuids(store.history(9)), V{});

    Filter since;
    // since is inclusive: b1, started exactly at t0+day, is listed, and a1 is not.
    since.since = t0 + day;
    EXPECT_EQ(uuids(store.list(since)), (V{other.uuid, a2.uuid, b1.uuid}));
    Filter window = since;
    // until is exclusive: other, started exactly at t0+3 days, drops out of the window.
    window.until = t0 + 3 * day;
    EXPECT_EQ(uuids(store.list(window)), (V{a2.uuid, b1.uuid}));
    Filter failed;
    // Only b1 fails, because its as-left point 3 was moved 0.5 mA off.
    failed.verdict = Verdict::Fail;
    EXPECT_EQ(uuids(store.list(failed)), V{b1.uuid});
    Filter latest;
    // limit keeps the newest records across all boards.
    latest.limit = 2;
    EXPECT_EQ(uuids(store.list(latest)), (V{other.uuid, a2.uuid}));
}

TEST_P(OnBoth, StoredRecordsNeverChangeCorrectionsReferToThem) {
    Store store(options());
    const Record r = sampleRecord();
    ASSERT_EQ(store.write(r).delivery, Delivery::Stored);
    auto raw = primary();
    QString why;
    // The database itself refuses the change, with a message containing "never changes", so the
    // rule holds for any program and not only for the store.
    EXPECT_FALSE(raw->exec("UPDATE records SET operator = 'someone else'", &why));
    EXPECT_TRUE(why.contains("never changes")) << why.toStdString();
    EXPECT_FALSE(raw->exec("UPDATE points SET current_ma = 12"));
    EXPECT_FALSE(raw->exec("DELETE FROM points"));
    EXPECT_FALSE(raw->exec("DELETE FROM records"));
    EXPECT_EQ(store.load(r.uuid), r);

    // A correction is a new record that points at the original through refersTo. It is stored as
    // usual, and the original stays exactly as it was.
    const Record fix = correctionOf(r, "serial number mistyped", r.endedMs + 1000);
    ASSERT_EQ(store.write(fix).delivery, Delivery::Stored);
    const auto both = store.history(r.boardId);
    ASSERT_EQ(both.size(), 2u);
    // The correction, dated after the original ends, comes first in the board's history.
    EXPECT_EQ(both[0].uuid, fix.uuid);
    EXPECT_EQ(both[0].refersTo, r.uuid);
    EXPECT_EQ(store.load(r.uuid), r);
}

TEST_P(OnBoth, NewerSchemaIsRefusedAndLeftAlone) {
    const Record first = sampleRecord();
    {
        Store store(options());
        ASSERT_EQ(store.write(first).delivery, Delivery::Stored);
    }
    // Marks the database as one migrated by a later program version.
    ASSERT_TRUE(primary()->exec("UPDATE schema_version SET version = 99"));
    // Snapshot of the SQLite file, to prove the store writes nothing into a database whose schema
    // is newer than it knows.
    const QByteArray before = backend_ == Backend::SQLite ? fileBytes(localFile()) : QByteArray();

    Store store(options());
    const Record r = sampleRecord(12345, first.startedMs + 1000);
    const WriteResult w = store.write(r);
    // The problem names which database is newer: the local file on SQLite, the server on
    // PostgreSQL.
    EXPECT_EQ(w.problem, backend_ == Backend::SQLite ? Problem::LocalSchemaNewer : Problem::ServerSchemaNewer);
    // The message carries the version found, 99, and says the database was left as it was.
    EXPECT_NE(w.message.find("格式版本为 99"), std::string::npos) << w.message;
    EXPECT_NE(w.message.find("没有被改动"), std::string::npos) << w.message;
    // Not lost: waiting where this program can still put it.
    EXPECT_EQ(w.delivery, backend_ == Backend::SQLite ? Delivery::Spooled : Delivery::Queued);
    std::string error;
    // The record is still listed, flagged as waiting, while error reports the schema problem with
    // its version.
    EXPECT_TRUE(store.list({}, &error).size() == 1 && store.list({})[0].waiting);
    EXPECT_NE(error.find("99"), std::string::npos) << error;

    auto raw = primary();
    EXPECT_EQ(raw->count("SELECT max(version) FROM schema_version"), 99);
    // Only the first record is in the database; the second was neither inserted nor migrated in.
    EXPECT_EQ(raw->count("SELECT count(*) FROM records"), 1);
    if (backend_ == Backend::SQLite) {
        EXPECT_EQ(fileBytes(localFile()), before);
    }
}

TEST_P(OnBoth, NothingJoinsAStoredRecord) {
    Store store(options());
    const Record r = sampleRecord();
    ASSERT_EQ(store.write(r).delivery, Delivery::Stored);
    auto raw = primary();
    const QString u = QString::fromStdString(r.uuid);
    // One row for each child table, each pointing at the stored record: once a record is stored,
    // no rows may join it.
    const QString rows[] = {
        "INSERT INTO runs VALUES ('%1', 'x', 0.1, 0, 1.6, 0, 1.6, 4, 20, 0, 0, 0, 0, 0, 'pass', NULL, NULL)",
        "INSERT INTO points VALUES ('%1', 'left', 9, 50, 0, 0.8, 0.8, 12, 12, 0, 0, 1, 0, NULL, 0, NULL)",
        "INSERT INTO dac_fits VALUES ('%1', 9, 4, 20, 1, 2, 1, 'ok', 0)",
        "INSERT INTO dac_probes VALUES ('%1', 0, 9, 12000, 12.0)",
        "INSERT INTO collects VALUES ('%1', 9, 'point', 1, 0.4, 1000, 0)",
    };
    for (const QString& sql : rows) {
        QString why;
        EXPECT_FALSE(raw->exec(sql.arg(u), &why)) << sql.toStdString();
        EXPECT_TRUE(why.contains("never changes")) << why.toStdString();
    }
    // Counts are unchanged from the stored record's own rows.
    EXPECT_EQ(raw->count("SELECT count(*) FROM points"), 10);
    EXPECT_EQ(raw->count("SELECT count(*) FROM dac_probes"), 3);
    // A record comes with its hash.
    Record other = sampleRecord();
    QString why;
    // Copies the stored record's row under a new uuid with NULL in its last column. The refusal
    // names the hash, so no record row can exist without one.
    EXPECT_FALSE(raw->exec(QString("INSERT INTO records SELECT '%1', refers_to, note, board_id, serial, unit, started_ms, "
                                   "ended_ms, result, found_result, left_result, operator, station, software_version, "
                                   "board_map_version, tool_version, reference_name, reference_serial, reference_due, "
                                   "ambient_c, bytes_before, bytes_after, NULL FROM records")
                               .arg(QString::fromStdString(other.uuid)),
                           &why));
    EXPECT_TRUE(why.contains("hash")) << why.toStdString();
    EXPECT_EQ(store.load(r.uuid), r);
}

// What an owner of the tables, or anyone with the SQLite file, can still do:
// set the guards aside and change the rows.
bool behindTheGuards(Raw& raw, Backend backend, const QString& change, QString* why) {
    // On PostgreSQL, the replica session role stops ordinary triggers from firing for this session
    // only. The return value says whether the change itself ran, and why receives its error.
    if (backend == Backend::PostgreSQL) return raw.exec("SET session_replication_role = replica") && raw.exec(change, why);
    // On SQLite, the three guard triggers of every record table are dropped outright, so they stay
    // gone for every later connection to the file.
    for (const char* t : schema::recordTables())
        for (const char* guard : {"_never_change", "_never_go", "_only_before_the_record"})
            raw.exec(QString("DROP TRIGGER IF EXISTS %1%2").arg(t, guard));
    return raw.exec(change, why);
}

TEST_P(OnBoth, TheHashStoredWithARecordFindsAnyChange) {
    Store store(options());
    std::vector<Record> records;
    // Seven records: one left intact as the control and one for each of the six changes, so each
    // change is judged on its own.
    for (int i = 0; i < 7; ++i) {
        records.push_back(sampleRecord(100 + i, 1'700'000'000'000 + i * 1000));
        ASSERT_EQ(store.write(records.back()).delivery, Delivery::Stored);
    }
    // Stored with the hash of its content: the same in either database as in memory.
    const auto intact = store.loadSealed(records[0].uuid);
    ASSERT_TRUE(intact);
    // Fits means the hash recomputed from the rows equals the hash stored with the record.
    EXPECT_EQ(intact->seal, Seal::Fits);
    EXPECT_EQ(intact->storedHash, contentSha256(records[0]));
    EXPECT_EQ(intact->contentHash, intact->storedHash);
    EXPECT_EQ(intact->record, records[0]);

    // Each kind of change: a reading, a header field, a run setting, a deleted row, and rows added
    // to two child tables.
    const char* changes[] = {
        "UPDATE points SET current_ma = current_ma - 0.03 WHERE record_uuid = '%1' AND kind = 'found' AND seq = 2",
        "UPDATE records SET operator = '李工' WHERE uuid = '%1'",
        "UPDATE runs SET tolerance_percent = 1 WHERE record_uuid = '%1' AND kind = 'found'",
        "DELETE FROM collects WHERE record_uuid = '%1' AND seq = 3",
        "INSERT INTO dac_probes VALUES ('%1', 0, 2, 12000, 12.0)",
        "INSERT INTO points VALUES ('%1', 'left', 5, 50, 1, 0.8, 0.8, 12, 12, 0, 0, 1, 0, NULL, 0, NULL)",
    };
    auto raw = primary();
    for (size_t i = 0; i < std::size(changes); ++i) {
        // Change i alters record i+1, leaving records[0] untouched.
        const Record& r = records[i + 1];
        QString why;
        ASSERT_TRUE(behindTheGuards(*raw, backend_, QString(changes[i]).arg(QString::fromStdString(r.uuid)), &why))
            << changes[i] << ": " << why.toStdString();
        const auto l = store.loadSealed(r.uuid);
        ASSERT_TRUE(l) << changes[i];
        // Altered: the stored hash is still the original, but the content read back now hashes
        // differently.
        EXPECT_EQ(l->seal, Seal::Altered) << changes[i];
        EXPECT_EQ(l->storedHash, contentSha256(r));
        // load refuses such a record outright with a Refused failure. Its message starts with the
        // altered notice and names the uuid.
        const auto refused = store.load(r.uuid);
        ASSERT_FALSE(refused) << changes[i];
        EXPECT_EQ(refused.kind(), FailureKind::Refused);
        EXPECT_EQ(refused.message().find("记录已被改动"), 0u) << refused.message();
        EXPECT_NE(refused.message().find(r.uuid), std::string::npos) << refused.message();
    }
    // The untouched record still fits, so no change leaked into another record's hash.
    EXPECT_EQ(store.loadSealed(records[0].uuid)->seal, Seal::Fits);
}

// A record as the first version of the schema kept it (no hash), written by hand.
Record storeAsVersion1(Raw& raw, Backend backend) {
    // Runs only the first migration, common statements then backend-specific ones, so the tables
    // have that version's shape without a hash column.
    const schema::Migration& first = schema::migrations()[0];
    for (const char* sql : first.common) EXPECT_TRUE(raw.exec(sql)) << sql;
    for (const char* sql : backend == Backend::SQLite ? first.sqlite : first.postgres) EXPECT_TRUE(raw.exec(sql)) << sql;
    // schema_version is created by hand at version 1, so the store sees an old database and
    // migrates it on first use.
    EXPECT_TRUE(raw.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
    EXPECT_TRUE(raw.exec("INSERT INTO schema_version (version) VALUES (1)"));
    // A record started at the given time, given by hand a header and a single as-found run.
    Record r = openRecord(1'690'000'000'000);
    r.uuid = "0a0b0c0d-0000-4000-8000-00000000000a";
    r.boardId = 777;
    r.serial = "OLD-1";
    r.unit = "Mpa";
    r.operatorName = "王工";
    r.station = "line-1";
    r.endedMs = r.startedMs + 60000;
    r.asFound = testing::run(r.startedMs, 0, 0, 0);
    // Only two points, the second with no spread, to cover a NULL spread column.
    r.asFound->points.resize(2);
    r.asFound->points[1].spreadPercent.reset();
    QString why;
    // Positional VALUES must follow the first version's column order; the empty strings and the
    // NULL fill columns this record leaves blank.
    EXPECT_TRUE(raw.exec("INSERT INTO records VALUES (?, '', '', ?, ?, ?, ?, ?, 'pass', 'pass', 'none', ?, ?, ?, ?, '', "
                         "'', '', '', NULL, '', '')",
                         {QString::fromStdString(r.uuid), qint64(r.boardId), QString::fromStdString(r.serial),
                          QString::fromStdString(r.unit), qint64(r.startedMs), qint64(r.endedMs),
                          QString::fromStdString(r.operatorName), QString::fromStdString(r.station),
                          QString::fromStdString(r.softwareVersion), QString::fromStdString(r.boardMapVersion)},
                         &why))
        << why.toStdString();
    const VerificationRun& run = *r.asFound;
    const Mapping& m = run.mapping;
    EXPECT_TRUE(raw.exec("INSERT INTO runs VALUES (?, 'found', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pass')",
                         {QString::fromStdString(r.uuid), run.tolerancePercent, m.calZero, m.calFull, m.outZero, m.outFull,
                          m.targetLowMa, m.targetHighMa, m.limitOn ? 1 : 0, m.limitLowMa, m.limitHighMa,
                          qint64(run.startedMs), qint64(run.endedMs)},
                         &why))
        << why.toStdString();
    // The last three binds are forced, spread (a typed NULL Double when absent) and the time the
    // point was taken.
    for (int i = 0; i < 2; ++i) {
        const Point& p = run.points[i];
        EXPECT_TRUE(raw.exec("INSERT INTO points VALUES (?, 'found', ?, ?, 0, ?, ?, ?, NULL, NULL, NULL, 1, ?, ?, ?)",
                             {QString::fromStdString(r.uuid), i, p.nominalPercent, p.applied, p.reading, p.currentMa,
                              p.forced ? 1 : 0,
                              p.spreadPercent ? QVariant(*p.spreadPercent) : QVariant(QMetaType(QMetaType::Double)),
                              qint64(p.takenMs)},
                             &why))
            << why.toStdString();
    }
    return r;
}

TEST_P(OnBoth, RecordsStoredBeforeHashesAreShownWithoutOne) {
    // The folder must exist before Raw opens the SQLite file in it directly.
    QDir().mkpath(dir_.path());
    const Record old = storeAsVersion1(*primary(), backend_);
    Store store(options());
    // The store's first use migrates the old database to the current version.
    const auto l = store.loadSealed(old.uuid);
    ASSERT_TRUE(l);
    EXPECT_EQ(l->record, old);
    // Not given a hash now: that would vouch for whatever the rows hold today.
    EXPECT_EQ(l->seal, Seal::None);
    EXPECT_EQ(l->storedHash, "");
    EXPECT_EQ(store.load(old.uuid), old);
    // The plain-text report still shows a hash, computed from the rows now, marked as not stored
    // when the record was saved.
    EXPECT_NE(plainText(l->record, l->seal).find("SHA-256 " + contentSha256(old) + "（记录保存时未存校验值）"),
              std::string::npos);

    auto raw = primary();
    // Migration raised the database to the current schema version.
    EXPECT_EQ(raw->count("SELECT max(version) FROM schema_version"), kSchemaVersion);
    // The guards cover old records too: no point may be added to one.
    EXPECT_FALSE(raw->exec(
        QString("INSERT INTO points VALUES ('%1', 'found', 2, 50, 0, 0.8, 0.8, 12, 12, 0, 0, 1, 0, NULL, 0, NULL)")
            .arg(QString::fromStdString(old.uuid))));
    const Record fresh = sampleRecord();
    ASSERT_EQ(store.write(fresh).delivery, Delivery::Stored);
    // Records written after the migration get their hash as usual.
    EXPECT_EQ(store.loadSealed(fresh.uuid)->seal, Seal::Fits);
}

TEST_P(OnBoth, ARecordByTheStartOfItsUuid) {
    Store store(options());
    // a and b share their first 8 characters and more; c differs from both in the 8th.
    Record a = sampleRecord(1), b = sampleRecord(2), c = sampleRecord(3);
    a.uuid = "1a2b3c4d-0000-4000-8000-000000000001";
    b.uuid = "1a2b3c4d-0000-4000-8000-000000000002";
    c.uuid = "1a2b3c4e-0000-4000-8000-000000000003";
    for (const Record* r : {&a, &b, &c}) ASSERT_EQ(store.write(*r).delivery, Delivery::Stored);
    struct Case {
        std::string given;
        std::string found;  // the uuid, or the start of the error
    };
    // The openings expected for an ambiguous prefix and for no match.
    const std::string twice = "编号", none = "没有编号为";
    // A prefix matches character for character: case matters, "%" is no wildcard, and a string
    // that runs past the uuid's own characters matches nothing. Only the empty string is reported
    // as missing input.
    for (const Case& k : std::initializer_list<Case>{{"1a2b3c4e", c.uuid},
                                                      {"1a2b3c4e-", c.uuid},
                                                      {"1a2b3c4d-0000-4000-8000-000000000002", b.uuid},
                                                      {"1a2b3c4d-0000-4000-8000-00000000000", twice},
                                                      {"1a2b3c4d", twice},
                                                      {"1a2b3c4", twice},
                                                      {"1a2b3c4f", none},
                                                      {"1A2B3C4E", none},
                                                      {"1a2b%", none},
                                                      {"1a2b3c4e0", none},
                                                      {"", "没有给出记录编号"}}) {
        const auto r = store.load(k.given);
        // An expected value of 36 characters is a full uuid to find; anything shorter is the start
        // of an error message.
        if (k.found.size() == 36) {
            EXPECT_TRUE(r && r->uuid == k.found) << k.given << ": " << r.message();
        } else {
            ASSERT_FALSE(r) << k.given;
            EXPECT_EQ(r.message().find(k.found), 0u) << k.given << ": " << r.message();
            // Ambiguous and empty inputs are Invalid; only a prefix that matches nothing is
            // NotFound.
            EXPECT_EQ(r.kind(), k.found == none ? FailureKind::NotFound : FailureKind::Invalid) << k.given;
        }
    }
}

// A statement with its values written in, for EXPLAIN.
QString inlined(const queries::Query& query) {
    QString sql = query.sql;
    // Each bind replaces the first remaining "?", in order. Strings are quoted and other values
    // are written as their text, so "x = ? AND y < ?" with "ab" and 5 becomes "x = 'ab' AND y <
    // 5".
    for (const QVariant& v : query.binds) {
        const QString text = v.typeId() == QMetaType::QString ? "'" + v.toString() + "'" : v.toString();
        sql.replace(sql.indexOf('?'), 1, text);
    }
    return sql;
}

TEST_P(OnBoth, LookupsAmongManyRecordsUseTheIndexes) {
    Store store(options());
    ASSERT_EQ(store.write(sampleRecord()).delivery, Delivery::Stored);
    auto raw = primary();
    const bool sqlite = backend_ == Backend::SQLite;
    // PostgreSQL reads a table this small whole; the plan it falls back to shows what the index allows.
    if (!sqlite) ASSERT_TRUE(raw->exec("SET enable_seqscan = off"));
    // SQLite's EXPLAIN QUERY PLAN keeps the readable detail in its fourth column; PostgreSQL's
    // EXPLAIN gives one plan line per row in its only column.
    auto plan = [&](const queries::Query& q) {
        return sqlite ? raw->lines("EXPLAIN QUERY PLAN " + inlined(q), 3) : raw->lines("EXPLAIN " + inlined(q), 0);
    };
    // The two summary lookups: the newest 100 overall, and the newest 100 of board 12345.
    Filter newest;
    newest.limit = 100;
    Filter board = newest;
    board.boardId = 12345;
    struct Case {
        const char* what;
        queries::Query query;
        const char* sqlite;    // a line of SQLite's plan
        const char* postgres;  // in PostgreSQL's plan
    };
    // The prefix lookup must be a range on the uuid index, the newest list must walk the started
    // index backwards, and a board's history must search by board.
    const Case cases[] = {
        {"a uuid by its start", *queries::uuidsStartingWith("1a2b"), "SEARCH records USING COVERING INDEX",
         "Index Cond: ((uuid >= "},
        {"the newest records", queries::summaries(newest), "SCAN records USING INDEX records_started",
         "Index Scan Backward using records_started"},
        {"a board's history", queries::summaries(board), "SEARCH records USING INDEX records_board",
         "Index Cond: (board_id = "},
    };
    for (const Case& c : cases) {
        const QString p = plan(c.query);
        EXPECT_TRUE(p.contains(sqlite ? c.sqlite : c.postgres)) << c.what << ":\n" << p.toStdString();
        // No separate sort step: the order must come from the index itself.
        EXPECT_FALSE(p.contains("USE TEMP B-TREE FOR ORDER BY")) << c.what << ":\n" << p.toStdString();
    }
}

// Each OnBoth test runs twice, named SQLite and PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Databases, OnBoth, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) { return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL"; });

// ---- the local file -------------------------------------------------------------------

class LocalFile : public StoreTest {};

TEST_F(LocalFile, NothingOpensBeforeTheFirstRecord) {
    Store store(options());
    // Building a store opens nothing; the file appears only with the first record.
    EXPECT_FALSE(store.opened());
    EXPECT_FALSE(QFile::exists(localFile()));
    // localPath gives the file in the platform's native separators, even before the file exists.
    EXPECT_EQ(store.localPath(), QDir::toNativeSeparators(localFile()).toStdString());
    ASSERT_EQ(store.write(sampleRecord()).delivery, Delivery::Stored);
    EXPECT_TRUE(store.opened());
    EXPECT_TRUE(QFile::exists(localFile()));
}

// The references the tables declare hold on the store's own connection.
TEST_F(LocalFile, ForeignKeysAreEnforced) {
    Store store(options());
    ASSERT_EQ(store.write(sampleRecord()).delivery, Delivery::Stored);
    // Picks out the store's own open connection by its name prefix and file, because foreign keys
    // in SQLite hold only on connections that switch them on.
    QSqlDatabase own;
    for (const QString& name : QSqlDatabase::connectionNames()) {
        const QSqlDatabase d = QSqlDatabase::database(name, false);
        if (name.startsWith("qm7rt-records-") && d.isOpen() && d.databaseName() == localFile()) own = d;
    }
    ASSERT_TRUE(own.isValid());
    QSqlQuery q(own);
    ASSERT_TRUE(q.exec("PRAGMA foreign_keys") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    // A run for a record that does not exist is refused by the foreign key.
    EXPECT_FALSE(q.exec("INSERT INTO runs VALUES ('no-such-record', 'found', 0.1, 0, 1.6, 0, 1.6, 4, 20, 0, 0, 0, 0, 0, 'pass', NULL, NULL)"));
    EXPECT_TRUE(q.lastError().text().contains("FOREIGN KEY")) << q.lastError().text().toStdString();
    // Still the sample's 2 runs; the refused insert added nothing.
    EXPECT_EQ(Raw(localFile()).count("SELECT count(*) FROM runs"), 2);
}

TEST_F(LocalFile, LockedFileSpoolsTheRecordUntilItIsFree) {
    Store store(options());
    const Record first = sampleRecord(1), r = sampleRecord(2, first.startedMs + 1000);
    ASSERT_EQ(store.write(first).delivery, Delivery::Stored);

    // A second connection takes an exclusive lock, so the store's write gives up after its 100 ms
    // busy wait.
    auto other = std::make_unique<Raw>(localFile());
    ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE"));
    const WriteResult w = store.write(r);
    EXPECT_EQ(w.delivery, Delivery::Spooled);
    EXPECT_EQ(w.problem, Problem::LocalLocked);
    EXPECT_NE(w.message.find("被其他程序占用"), std::string::npos) << w.message;
    EXPECT_NE(w.message.find(store.spoolDir()), std::string::npos) << w.message;
    // The spool file is named after the record's uuid.
    EXPECT_EQ(spooled(), QStringList{QString::fromStdString(r.uuid) + ".json"});
    // Still listed, and still readable in full.
    const auto list = store.list({});
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0].uuid, r.uuid);
    EXPECT_TRUE(list[0].waiting);
    EXPECT_EQ(store.load(r.uuid), r);
    // Still locked: it stays where it is.
    EXPECT_EQ(store.catchUp().waiting, 1);
    EXPECT_EQ(spooled().size(), 1);

    ASSERT_TRUE(other->exec("COMMIT"));
    // Closes the other connection too, so nothing holds the file when catch-up runs.
    other.reset();
    const CatchUp c = store.catchUp();
    EXPECT_EQ(c.delivered, 1);
    EXPECT_EQ(c.waiting, 0);
    // The catch-up message counts the records it delivered.
    EXPECT_NE(c.message.find("1 条记录已存入记录库"), std::string::npos) << c.message;
    EXPECT_TRUE(spooled().isEmpty());
    EXPECT_EQ(Raw(localFile()).count("SELECT count(*) FROM records"), 2);
    EXPECT_FALSE(store.list({})[0].waiting);
    EXPECT_EQ(store.load(r.uuid), r);
}

TEST_F(LocalFile, CorruptFileIsLeftAloneAndTheRecordSpooled) {
    QDir().mkpath(dir_.path());
    // The text repeated 200 times is 29 × 200 = 5800 bytes that are not an SQLite database.
    const QByteArray garbage = QByteArray("this was a records file once\n").repeated(200);
    {
        QFile f(localFile());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(garbage);
    }
    Store store(options());
    const Record r = sampleRecord();
    const WriteResult w = store.write(r);
    EXPECT_EQ(w.delivery, Delivery::Spooled);
    EXPECT_EQ(w.problem, Problem::LocalCorrupt);
    EXPECT_NE(w.message.find("已损坏"), std::string::npos) << w.message;
    EXPECT_NE(w.message.find(QDir::toNativeSeparators(localFile()).toStdString()), std::string::npos);
    // The broken file is kept byte for byte; the store neither replaces nor repairs it.
    EXPECT_EQ(fileBytes(localFile()), garbage);
    EXPECT_EQ(spooled().size(), 1);

    // Someone moves the broken file aside: the next catch-up makes a new one and takes the record in.
    ASSERT_TRUE(QFile::rename(localFile(), localFile() + ".broken"));
    const CatchUp c = store.catchUp();
    EXPECT_EQ(c.delivered, 1) << c.message;
    EXPECT_TRUE(spooled().isEmpty());
    EXPECT_EQ(store.load(r.uuid), r);
    // The moved file is still intact beside the new one.
    EXPECT_EQ(fileBytes(localFile() + ".broken"), garbage);
}

TEST_F(LocalFile, SpoolFilesAlreadyStoredOrUnreadable) {
    Store store(options());
    const Record r = sampleRecord();
    ASSERT_EQ(store.write(r).delivery, Delivery::Stored);
    // A crash between the insert and the removal of its spool file leaves both.
    QDir().mkpath(dir_.path() + "/spool");
    {
        QFile f(dir_.path() + "/spool/" + QString::fromStdString(r.uuid) + ".json");
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(toJson(r));
        QFile bad(dir_.path() + "/spool/half-written.json");
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        // A JSON file cut off midway, which cannot be parsed.
        bad.write("{\"format\": 1, \"uu");
    }
    const CatchUp c = store.catchUp();
    // The duplicate counts as delivered because the record is already in the file, and its spool
    // file is removed.
    EXPECT_EQ(c.delivered, 1);
    EXPECT_EQ(c.waiting, 1);  // not ours to throw away
    EXPECT_EQ(spooled(), QStringList{"half-written.json"});
    EXPECT_EQ(Raw(localFile()).count("SELECT count(*) FROM records"), 1);
    // ... and never skipped without a word: the technician hears of it once.
    EXPECT_NE(c.message.find("half-written.json"), std::string::npos) << c.message;
    EXPECT_NE(c.message.find("无法读取"), std::string::npos) << c.message;
    // A second catch-up no longer names the unreadable file, although the file is still there.
    EXPECT_EQ(store.catchUp().message.find("half-written.json"), std::string::npos);
}

// The local file deleted or moved away while the store has it open: the next
// record goes into a new file in its place, not into the file that is gone.
TEST_F(LocalFile, AFileGoneWhileOpenIsMadeAgain) {
    // The file disappears in two ways: removed, or renamed in the same folder.
    const struct {
        const char* what;
        std::function<bool(const QString& file)> away;
    } cases[] = {
        {"deleted", [](const QString& f) { return QFile::remove(f); }},
        {"moved aside", [](const QString& f) { return QFile::rename(f, f + ".old"); }},
    };
    for (const auto& c : cases) {
        // Each case gets its own folder, so the second case cannot see the first case's files.
        QTemporaryDir dir;
        StoreOptions o;
        o.dataDir = dir.path().toStdString();
        Store store(o);
        const Record first = sampleRecord(1), second = sampleRecord(2, first.startedMs + 1000);
        ASSERT_EQ(store.write(first).delivery, Delivery::Stored) << c.what;
        const QString file = dir.path() + "/records.sqlite";
        // The WAL and shared-memory companions go too, where present, so nothing of the old
        // database remains at the path.
        for (const char* tail : {"", "-wal", "-shm"})
            if (QFile::exists(file + tail)) ASSERT_TRUE(c.away(file + tail)) << c.what << tail;

        const WriteResult w = store.write(second);
        EXPECT_EQ(w.delivery, Delivery::Stored) << c.what;
        EXPECT_NE(w.message.find("被删除或移走"), std::string::npos) << c.what << ": " << w.message;
        // A fresh Store reads the record from the new file, showing it went to the path and not to
        // the file that vanished.
        const auto back = Store(o).load(second.uuid);
        EXPECT_EQ(back, second) << c.what << ": " << back.message();
    }
}

// ---- disks that fail: a record is kept whole somewhere, or said not kept ----------------

enum class DiskFault { FileSizeLimit, FullTmpfs, ReadOnlyFolder, FileForFolder };

class BadDisk : public StoreTest, public ::testing::WithParamInterface<DiskFault> {};

// Neither the local file nor a spool file can be written: the record is not
// kept, nothing cut short or empty is left to pass for it, and the reason is
// said; with the disk good again the same record is kept.
TEST_P(BadDisk, NothingHalfWrittenPassesForAKeptRecord) {
    const QString folder = dir_.path();
    std::unique_ptr<qm7rt::testing::FileSizeLimit> limit;
    std::optional<qm7rt::testing::ScratchMount> mount;
    QString filler;
    switch (GetParam()) {
    case DiskFault::FileSizeLimit:
        break;  // set around the write only
    case DiskFault::FullTmpfs: {
        // A 64 KB tmpfs is mounted over the folder.
        mount.emplace(qm7rt::testing::ScratchMount::tmpfs(folder.toStdString(), 64 * 1024));
        if (!mount->made())
            GTEST_SKIP() << "no tmpfs can be mounted here (" << mount->why()
                         << "); the full disk is still tested through the file-size limit";
        filler = folder + "/filler";
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        // Filled with 1 KB writes until one comes back short, leaving the tmpfs with no room.
        while (f.write(QByteArray(1024, 'f')) == 1024) {
        }
        break;
    }
    case DiskFault::ReadOnlyFolder:
        // Root ignores permission bits, so only a read-only bind mount stops it. Other users get a
        // folder without write permission.
        if (::geteuid() == 0) {
            mount.emplace(qm7rt::testing::ScratchMount::readOnly(folder.toStdString()));
            if (!mount->made())
                GTEST_SKIP() << "no read-only bind mount can be made here (" << mount->why()
                             << "), and root writes into a read-only folder; the file-size limit and a file in "
                                "the folder's place still test it";
        } else {
            ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
        }
        break;
    case DiskFault::FileForFolder: {
        // The records folder is a file: nothing can be made in it, whoever asks.
        const QString inPlace = folder + "/records";
        QFile f(inPlace);
        // An empty file named records takes the place of the data folder.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        break;
    }
    }
    StoreOptions o = options();
    if (GetParam() == DiskFault::FileForFolder) o.dataDir = (folder + "/records").toStdString();

    const Record r = sampleRecord();
    WriteResult w;
    {
        // A file size limit of 512 is held only while the store writes, so its files are cut
        // short. It is lifted before any check runs.
        if (GetParam() == DiskFault::FileSizeLimit) limit = std::make_unique<qm7rt::testing::FileSizeLimit>(512);
        Store store(o);
        w = store.write(r);
        limit.reset();
    }
    // NotStored, with the spool named as the problem: the local attempt failed and so did the
    // spool.
    EXPECT_EQ(w.delivery, Delivery::NotStored) << w.message;
    EXPECT_EQ(w.problem, Problem::SpoolFailed);
    EXPECT_NE(w.reason.find("暂存文件夹"), std::string::npos) << w.reason;
    // The reason is a single line naming the spool folder.
    EXPECT_EQ(w.reason.find('\n'), std::string::npos) << w.reason;
    EXPECT_NE(w.message.find("记录没有保存"), std::string::npos) << w.message;
    const QString spoolDir = QString::fromStdString(o.dataDir) + "/spool";
    // No file is left in the spool, hidden ones included, so nothing partial can be taken for a
    // kept record.
    EXPECT_TRUE(QDir(spoolDir).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        << QDir(spoolDir).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();

    // The disk has room again, the folder may be written: the record, still held by its caller, is kept.
    mount.reset();
    if (!filler.isEmpty()) QFile::remove(filler);
    // Restores write permission; this is harmless for the faults that never removed it.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (GetParam() == DiskFault::FileForFolder) QFile::remove(folder + "/records");
    // A new store on the same options keeps the same record, showing the failed attempt left
    // nothing in its way.
    Store store(o);
    ASSERT_EQ(store.write(r).delivery, Delivery::Stored);
    EXPECT_EQ(store.load(r.uuid), r);
}

INSTANTIATE_TEST_SUITE_P(Faults, BadDisk,
                         ::testing::Values(DiskFault::FileSizeLimit, DiskFault::FullTmpfs, DiskFault::ReadOnlyFolder,
                                           DiskFault::FileForFolder),
                         [](const auto& info) {
                             // Names each case after its fault; the final empty name is reached
                             // only by a value outside the enum.
                             switch (info.param) {
                             case DiskFault::FileSizeLimit: return "FileSizeLimit";
                             case DiskFault::FullTmpfs: return "FullTmpfs";
                             case DiskFault::ReadOnlyFolder: return "ReadOnlyFolder";
                             case DiskFault::FileForFolder: return "FileForFolder";
                             }
                             return "";
                         });

// ---- the server --------------------------------------------------------------------------

class Server : public StoreTest {
protected:
    // Server tests always need PostgreSQL; without server binaries they are skipped.
    void SetUp() override { useBackend(Backend::PostgreSQL); }
    void TearDown() override {
        // Brings a stopped server back, so later tests sharing it find it running even when this
        // test failed early.
        if (server_) server_->resume();
    }
    // Rows waiting in the local file's outbox table; -1 when that table does not exist.
    int outbox() { return Raw(localFile()).count("SELECT count(*) FROM outbox"); }
    // 1 when the server holds the record, 0 when it does not.
    int onServer(const Record& r) {
        return primary()->count(QString("SELECT count(*) FROM records WHERE uuid = '%1'").arg(QString::fromStdString(r.uuid)));
    }
};

TEST_F(Server, StoppedMidSessionTheRecordWaitsAndArrivesOnce) {
    Store store(options());
    const Record a = sampleRecord(1, 1'700'000'000'000), b = sampleRecord(1, 1'700'000'100'000),
                 c = sampleRecord(1, 1'700'000'200'000);
    ASSERT_EQ(store.write(a).delivery, Delivery::Stored);
    EXPECT_FALSE(QFile::exists(localFile()));  // no outbox needed so far

    // Stops the shared server mid-session; TearDown restarts it if the test fails before resuming.
    ASSERT_TRUE(server_->stop());
    const WriteResult w = store.write(b);
    EXPECT_EQ(w.delivery, Delivery::Queued);
    EXPECT_EQ(w.problem, Problem::ServerUnreachable);
    EXPECT_NE(w.message.find("记录服务器"), std::string::npos) << w.message;
    EXPECT_NE(w.message.find("暂存在本机"), std::string::npos) << w.message;
    // The record waits in the local outbox.
    EXPECT_EQ(outbox(), 1);
    std::string error;
    const auto list = store.list({}, &error);
    // Listing still answers, with the waiting record from the outbox, and error describes the
    // unreachable server.
    EXPECT_FALSE(error.empty());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].uuid, b.uuid);
    EXPECT_TRUE(list[0].waiting);
    EXPECT_EQ(store.catchUp().waiting, 1);

    ASSERT_TRUE(server_->resume());
    // Once the server is back, the next write first delivers the waiting record; its message
    // counts that one record.
    const WriteResult next = store.write(c);
    EXPECT_EQ(next.delivery, Delivery::Stored);
    EXPECT_NE(next.message.find("1 条记录已存入记录库"), std::string::npos) << next.message;
    EXPECT_EQ(outbox(), 0);
    EXPECT_EQ(onServer(b), 1);
    EXPECT_EQ(primary()->count("SELECT count(*) FROM records"), 3);
    // Nothing is left for a later catch-up.
    EXPECT_EQ(store.catchUp().delivered, 0);
    EXPECT_EQ(store.load(b.uuid), b);
}

TEST_F(Server, CommitAnsweredIntoTheVoidStillOneRecord) {
    // A proxy in front of the server that can drop the connection at a chosen moment; the store
    // connects through it.
    testing::CuttingProxy line(server_->port());
    StoreOptions o = options();
    o.server->port = line.port();
    Store store(o);
    const Record a = sampleRecord(1, 1'700'000'000'000), b = sampleRecord(1, 1'700'000'100'000);
    ASSERT_EQ(store.write(a).delivery, Delivery::Stored);

    // The next COMMIT reaches the server, but its reply is lost.
    line.cutNextCommit();
    const WriteResult w = store.write(b);
    ASSERT_EQ(line.cuts(), 1);
    // The server has it, but the store could not know: it keeps it to send again.
    EXPECT_EQ(onServer(b), 1);
    EXPECT_EQ(w.delivery, Delivery::Queued) << w.message;
    EXPECT_EQ(outbox(), 1);

    line.bringUp();
    // Sending again finds the record already on the server and counts it delivered without a
    // second copy.
    const CatchUp c = store.catchUp();
    EXPECT_EQ(c.delivered, 1) << c.message;
    EXPECT_EQ(outbox(), 0);
    EXPECT_EQ(onServer(b), 1);
    // 20 points, two records of 10 each, so b's rows were not doubled.
    EXPECT_EQ(primary()->count("SELECT count(*) FROM points"), 20);
    EXPECT_EQ(store.list({}).size(), 2u);
}

// A line's server as README sets it up: an owner of the tables, and a role
// for the stations that may read and add records and do nothing else.
TEST_F(Server, TheStationsRoleReadsAndAddsRecordsOnly) {
    // Role names built from this test's database name, so tests sharing the server don't collide.
    const std::string owner = database_ + "_owner", stations = database_ + "_stations", station = database_ + "_station3";
    ASSERT_TRUE(server_->addLogin(owner));
    ASSERT_TRUE(server_->sql("postgres", "CREATE ROLE " + stations + " NOLOGIN"));
    ASSERT_TRUE(server_->addLogin(station, "IN ROLE " + stations));
    // The owner login owns the database; the station login only belongs to the stations group.
    ASSERT_TRUE(server_->sql("postgres", "ALTER DATABASE " + database_ + " OWNER TO " + owner));
    // Removes everyone's default right to create tables in the public schema.
    ASSERT_TRUE(server_->sql(database_, "REVOKE CREATE ON SCHEMA public FROM PUBLIC"));
    StoreOptions asStation = options();
    asStation.server->user = station;

    // Before the owner has set it up, a station's record waits, and the station says who must.
    const Record early = sampleRecord(1, 1'700'000'000'000);
    {
        Store store(asStation);
        const WriteResult w = store.write(early);
        EXPECT_EQ(w.delivery, Delivery::Queued);
        EXPECT_NE(w.message.find("qm7rt-cli records setup-server"), std::string::npos) << w.message;
    }
    ServerSettings asOwner = *options().server;
    asOwner.user = owner;
    // Run as owner, setUpServer prepares the database for the stations group. Running it again
    // succeeds and changes nothing, and naming the owner as the stations role is refused.
    const ServerSetup setup = setUpServer(asOwner, stations);
    ASSERT_TRUE(setup.ok) << setup.message;
    EXPECT_NE(setup.message.find(stations), std::string::npos) << setup.message;
    EXPECT_TRUE(setUpServer(asOwner, stations).ok) << "once more changes nothing";
    EXPECT_FALSE(setUpServer(asOwner, owner).ok);

    // The station works as before.
    Store store(asStation);
    const Record r = sampleRecord(2, 1'700'000'100'000);
    const WriteResult w = store.write(r);
    EXPECT_EQ(w.delivery, Delivery::Stored) << w.message;
    EXPECT_NE(w.message.find("1 条记录已存入记录库"), std::string::npos) << w.message;
    EXPECT_EQ(store.load(r.uuid.substr(0, 8)), r);
    // The record queued before setup was delivered by this new store through the same local
    // outbox, and its hash fits.
    EXPECT_EQ(store.loadSealed(early.uuid)->seal, Seal::Fits);
    EXPECT_EQ(store.list({}).size(), 2u);
    EXPECT_EQ(store.write(r).delivery, Delivery::Stored) << "the same record again changes nothing";
    // A record with its standards, readings and budgets; the register grows by the station's rows.
    const Record withStandards = testing::sampleWithStandards(3, 1'700'000'200'000);
    EXPECT_EQ(store.write(withStandards).delivery, Delivery::Stored);
    EXPECT_EQ(store.load(withStandards.uuid), withStandards);
    // The station may add standards to the register and retire them.
    ASSERT_TRUE(store.addStandard(testing::referenceStandard(), 1000, "line-3"));
    ASSERT_TRUE(store.retireStandard("R-9001", 2000, "line-3"));
    // It may not change, empty or drop register or record tables.
    for (const char* sql : {"UPDATE standards SET due = '2099-01-01'", "DELETE FROM standards", "TRUNCATE standards",
                            "DELETE FROM point_budgets", "TRUNCATE point_samples", "DROP TABLE record_standards"}) {
        QString why;
        EXPECT_FALSE(Raw(*server_, database_, station).exec(sql, &why)) << sql;
        EXPECT_TRUE(why.contains("permission denied") || why.contains("must be owner")) << sql << ": " << why.toStdString();
    }

    // What it cannot do, by the rights it has or by the guards.
    Raw role(*server_, database_, station);
    const QString u = QString::fromStdString(r.uuid);
    // Each statement is refused, by missing rights, by ownership or by a guard trigger; the
    // replica role would otherwise switch the guards off.
    const char* refused[] = {
        "UPDATE records SET operator = 'someone else'",
        "DELETE FROM points",
        "TRUNCATE records CASCADE",
        "ALTER TABLE points DISABLE TRIGGER ALL",
        "DROP TRIGGER points_never_change ON points",
        "ALTER TABLE records DROP CONSTRAINT records_with_hash",
        "DROP TABLE collects",
        "CREATE TABLE forged (x INTEGER)",
        "SET session_replication_role = replica",
        "INSERT INTO points VALUES ('%1', 'left', 9, 50, 0, 0.8, 0.8, 12, 12, 0, 0, 1, 0, NULL, 0, NULL)",
    };
    for (const char* sql : refused) {
        QString why;
        EXPECT_FALSE(role.exec(QString(sql).replace("%1", u), &why)) << sql;
        EXPECT_TRUE(why.contains("permission denied") || why.contains("must be owner") || why.contains("never changes"))
            << sql << ": " << why.toStdString();
    }
    // The owner empties nothing either (a TRUNCATE passes the row guards).
    Raw own(*server_, database_, owner);
    QString why;
    EXPECT_FALSE(own.exec("TRUNCATE dac_probes", &why));
    EXPECT_TRUE(why.contains("never changes")) << why.toStdString();
    // 30 points, three records of 10 each: nothing was removed.
    EXPECT_EQ(primary()->count("SELECT count(*) FROM points"), 30);
    EXPECT_EQ(store.load(r.uuid), r);
}

TEST_F(Server, ThePasswordComesFromThePasswordFileOnly) {
    // Saved so the variable can be set back after the store's first connection attempt.
    const std::string saved = std::getenv("PGPASSFILE") ? std::getenv("PGPASSFILE") : "";
    const QString empty = dir_.path() + "/empty-pgpass";
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // Owner-only permissions, since libpq ignores a password file that others can read.
    QFile::setPermissions(empty, QFile::ReadOwner | QFile::WriteOwner);
    ::setenv("PGPASSFILE", empty.toUtf8().constData(), 1);
    Store store(options());
    // With an empty password file the connection fails, so the record is queued and the message
    // points to ~/.pgpass.
    const WriteResult w = store.write(sampleRecord());
    ::setenv("PGPASSFILE", saved.c_str(), 1);
    EXPECT_EQ(w.delivery, Delivery::Queued);
    EXPECT_NE(w.message.find("~/.pgpass"), std::string::npos) << w.message;
    // With the variable set back, catch-up delivers the queued record.
    EXPECT_EQ(store.catchUp().delivered, 1);
}

// ---- standards, readings, decision rules -------------------------------------------------

using testing::meterStandard;
using testing::referenceStandard;
using testing::sampleWithStandards;

TEST_P(OnBoth, ARecordWithItsStandardsAndReadingsRoundTrips) {
    Store store(options());
    const Record r = sampleWithStandards();
    ASSERT_EQ(store.write(r).delivery, Delivery::Stored);
    const auto l = store.loadSealed(r.uuid);
    ASSERT_TRUE(l) << l.message();
    EXPECT_EQ(l->record, r);
    EXPECT_EQ(l->seal, Seal::Fits);
    EXPECT_EQ(l->storedHash, contentSha256(r));
    // The JSON form of the outbox and the spool carries it all too.
    EXPECT_EQ(fromJson(toJson(r)), r);

    auto raw = primary();
    // Column 1 is the serial: the reference standard first, then the meter.
    EXPECT_EQ(raw->lines("SELECT role, serial, overdue_reason FROM record_standards ORDER BY seq", 1), "R-9001\nKW21-0007");
    // Ordered by kind, found before left: the as-found run uses the simple rule and the as-left
    // run a guard band.
    EXPECT_EQ(raw->lines("SELECT decision_rule FROM runs ORDER BY kind", 0), "simple\nguard_band");
    // Ten current samples for the first as-left point.
    EXPECT_EQ(raw->count("SELECT count(*) FROM point_samples WHERE kind = 'left' AND point_seq = 0"), 10);
    // One reading fewer of the value than of the current: NULL beside the last.
    EXPECT_EQ(raw->count("SELECT count(*) FROM point_samples WHERE kind = 'left' AND point_seq = 0 AND value IS NULL"), 1);
    // Point 4 has no samples stored.
    EXPECT_EQ(raw->count("SELECT count(*) FROM point_samples WHERE point_seq = 4"), 0);
    // Each point's budgets as graded: both quantities, the repeatability none below two readings.
    EXPECT_EQ(raw->count("SELECT count(*) FROM point_budgets"), 20);
    // Four output budgets have no repeatability, for points with fewer than two readings.
    EXPECT_EQ(raw->count("SELECT count(*) FROM point_budgets WHERE repeatability IS NULL AND quantity = 'output'"), 4);
    // Regrades as-left point 2 with the record's own sources, to compare with the stored expanded
    // uncertainty.
    const Grade g = grade(*r.asLeft, r.asLeft->points[2], sourcesOf(r));
    ASSERT_TRUE(g.outputBudget);
    QString expanded;
    ASSERT_TRUE(raw->exec("SELECT expanded FROM point_budgets WHERE kind = 'left' AND point_seq = 2 AND quantity = 'output'",
                          &expanded));
    EXPECT_NEAR(expanded.toDouble(), g.outputBudget->expanded, 1e-12);
    EXPECT_GT(expanded.toDouble(), 0.0);
    EXPECT_EQ(raw->lines("SELECT result FROM points WHERE kind = 'left' ORDER BY seq", 0), "pass\npass\npass\npass\npass");
}

TEST_P(OnBoth, AConditionalResultIsItsOwnWordAndNoPass) {
    Store store(options());
    Record r = sampleWithStandards();
    // 0.09 % high: within 0.1 %, outside the guard band's acceptance limit.
    r.asLeft->points[2].currentMa += 0.0144;
    // The samples move with the reading: 0.0144 / 16 × 100 = 0.09 % of span.
    for (double& s : r.asLeft->points[2].samplesMa) s += 0.0144;
    ASSERT_EQ(recordVerdict(r), Verdict::Conditional);
    ASSERT_EQ(store.write(r).delivery, Delivery::Stored);
    const Record passing = sampleWithStandards(12345, r.startedMs + 1000);
    ASSERT_EQ(store.write(passing).delivery, Delivery::Stored);

    auto raw = primary();
    // The record's result and its as-left result both read conditional, not pass.
    EXPECT_EQ(raw->lines("SELECT result, left_result FROM records ORDER BY started_ms", 0), "conditional\npass");
    EXPECT_EQ(raw->lines("SELECT result, left_result FROM records ORDER BY started_ms", 1), "conditional\npass");
    // Ordering by a boolean puts the passing record first, since false sorts before true.
    EXPECT_EQ(raw->lines("SELECT result FROM runs WHERE kind = 'left' ORDER BY record_uuid = '" +
                             QString::fromStdString(r.uuid) + "'", 0),
              "pass\nconditional");
    // A conditional point is stored with pass = 0, so a count of passing points does not include
    // it.
    EXPECT_EQ(raw->count("SELECT count(*) FROM points WHERE result = 'conditional' AND pass = 0"), 1);
    struct Case {
        std::optional<Verdict> verdict;
        std::vector<std::string> uuids;
    };
    // Each verdict filter returns only its own records; Fail returns none.
    const Case cases[] = {{Verdict::Conditional, {r.uuid}}, {Verdict::Pass, {passing.uuid}}, {Verdict::Fail, {}}};
    for (const Case& c : cases) {
        Filter f;
        f.verdict = c.verdict;
        std::vector<std::string> got;
        for (const Summary& s : store.list(f)) got.push_back(s.uuid);
        EXPECT_EQ(got, c.uuids) << verdictName(*c.verdict);
        // count agrees with the length of the list for the same filter.
        EXPECT_EQ(store.count(f), int64_t(c.uuids.size()));
    }
    EXPECT_EQ(store.load(r.uuid), r);
}

// The hash the program gave this record before records kept standards,
// readings and decision rules: a record stored then must keep it.
constexpr const char* kHashBeforeTheRegister = "47207e371a4ba1c6565d30413345d26b05925a95373128758924a6900dd390b1";

// A fixed uuid and fixed versions make the content hash reproducible, so it can be compared with
// the constant above.
Record beforeTheRegister() {
    Record r = sampleRecord(4242, 1'700'000'000'000, "SN-OLD");
    r.uuid = "11111111-2222-4333-8444-555555555555";
    r.softwareVersion = "1.4.0";
    r.boardMapVersion = "2024.1";
    return r;
}

// A store of the version before the register, with r in it as that version
// wrote it (its hash included), by hand.
void storeAsVersion2(Raw& raw, Backend backend, const Record& r) {
    // Applies the first two migrations, giving the tables of the version before the register.
    for (int v = 0; v < 2; ++v) {
        const schema::Migration& m = schema::migrations()[v];
        for (const char* sql : m.common) ASSERT_TRUE(raw.exec(sql)) << sql;
        for (const char* sql : backend == Backend::SQLite ? m.sqlite : m.postgres) ASSERT_TRUE(raw.exec(sql)) << sql;
    }
    ASSERT_TRUE(raw.exec("CREATE TABLE schema_version (version INTEGER NOT NULL)"));
    ASSERT_TRUE(raw.exec("INSERT INTO schema_version (version) VALUES (2)"));
    // One transaction with children first: the guards refuse rows added to a record that already
    // exists, so the records row goes in last.
    ASSERT_TRUE(raw.exec("BEGIN"));
    const QString uuid = QString::fromStdString(r.uuid);
    QString why;
    for (const auto& [kind, run] : {std::pair{"found", &*r.asFound}, std::pair{"left", &*r.asLeft}}) {
        const Mapping& m = run->mapping;
        ASSERT_TRUE(raw.exec("INSERT INTO runs VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 'pass')",
                             {uuid, kind, run->tolerancePercent, m.calZero, m.calFull, m.outZero, m.outFull, m.targetLowMa,
                              m.targetHighMa, m.limitOn ? 1 : 0, m.limitLowMa, m.limitHighMa, qint64(run->startedMs),
                              qint64(run->endedMs)},
                             &why))
            << why.toStdString();
        for (size_t i = 0; i < run->points.size(); ++i) {
            const Point& p = run->points[i];
            ASSERT_TRUE(raw.exec("INSERT INTO points VALUES (?, ?, ?, ?, ?, ?, ?, ?, NULL, NULL, NULL, 1, ?, ?, ?)",
                                 {uuid, kind, int(i), p.nominalPercent, p.down ? 1 : 0, p.applied, p.reading, p.currentMa,
                                  p.forced ? 1 : 0,
                                  p.spreadPercent ? QVariant(*p.spreadPercent) : QVariant(QMetaType(QMetaType::Double)),
                                  qint64(p.takenMs)},
                                 &why))
                << why.toStdString();
        }
    }
    for (size_t i = 0; i < r.dacFits.size(); ++i) {
        const DacFit& f = r.dacFits[i];
        ASSERT_TRUE(raw.exec("INSERT INTO dac_fits VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)",
                             {uuid, int(i), f.targetLowMa, f.targetHighMa,
                              f.bsl ? QVariant(*f.bsl) : QVariant(QMetaType(QMetaType::Int)),
                              f.bsh ? QVariant(*f.bsh) : QVariant(QMetaType(QMetaType::Int)), f.saved ? 1 : 0,
                              QString::fromStdString(f.outcome), qint64(f.atMs)},
                             &why))
            << why.toStdString();
        for (size_t k = 0; k < f.probes.size(); ++k)
            ASSERT_TRUE(raw.exec("INSERT INTO dac_probes VALUES (?, ?, ?, ?, ?)",
                                 {uuid, int(i), int(k), f.probes[k].code, f.probes[k].currentMa}, &why))
                << why.toStdString();
    }
    for (size_t i = 0; i < r.collects.size(); ++i) {
        const Collect& c = r.collects[i];
        ASSERT_TRUE(raw.exec("INSERT INTO collects VALUES (?, ?, ?, ?, ?, ?, ?)",
                             {uuid, int(i), collectKindName(c.kind), c.index, c.standard, c.collected, qint64(c.atMs)},
                             &why))
            << why.toStdString();
    }
    auto str = [](const std::string& s) { return QVariant(QString::fromStdString(s)); };
    // The stored hash is the constant, placed as the earlier version would have stored it.
    ASSERT_TRUE(raw.exec(
        "INSERT INTO records VALUES (?, ?, ?, ?, ?, ?, ?, ?, 'pass', 'fail', 'pass', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
        {str(r.uuid), str(r.refersTo), str(r.note), qint64(r.boardId), str(r.serial), str(r.unit), qint64(r.startedMs),
         qint64(r.endedMs), str(r.operatorName), str(r.station), str(r.softwareVersion), str(r.boardMapVersion),
         str(r.toolVersion), str(r.reference.name), str(r.reference.serial), str(r.reference.dueDate), *r.ambientC,
         QString::fromStdString(hex::bytesText(r.bytesBefore, hex::Case::Lower)),
         QString::fromStdString(hex::bytesText(r.bytesAfter, hex::Case::Lower)), kHashBeforeTheRegister},
        &why))
        << why.toStdString();
    ASSERT_TRUE(raw.exec("COMMIT", &why)) << why.toStdString();
}

TEST_P(OnBoth, AStoreOfTheVersionBeforeIsBroughtUpAndItsRecordsKeepTheirHash) {
    const Record old = beforeTheRegister();
    // Today's hash still equals the old one, both directly and after a JSON round trip.
    ASSERT_EQ(contentSha256(old), kHashBeforeTheRegister);
    ASSERT_EQ(contentSha256(*fromJson(toJson(old))), kHashBeforeTheRegister);
    QDir().mkpath(dir_.path());
    storeAsVersion2(*primary(), backend_, old);
    // storeAsVersion2 uses ASSERT, which returns only from that helper; stop here if it failed.
    if (HasFatalFailure()) return;

    Store store(options());
    const auto l = store.loadSealed(old.uuid);
    ASSERT_TRUE(l) << l.message();
    EXPECT_EQ(l->record, old);
    EXPECT_EQ(l->seal, Seal::Fits);
    // Fields added later read back as defaults: the simple rule, resolution 0 and no standards.
    EXPECT_EQ(l->record.asLeft->rule, DecisionRule::Simple);
    EXPECT_EQ(l->record.asLeft->readingResolution, 0);
    EXPECT_TRUE(l->record.standards.empty());

    auto raw = primary();
    // The store migrated the database to version 3.
    EXPECT_EQ(raw->count("SELECT max(version) FROM schema_version"), 3);
    // Old runs and points keep NULL in the new columns; nothing is filled in after the fact.
    EXPECT_EQ(raw->count("SELECT count(*) FROM runs WHERE decision_rule IS NULL AND reading_resolution IS NULL"), 2);
    EXPECT_EQ(raw->count("SELECT count(*) FROM points WHERE result IS NULL"), 10);
    // Nothing joins the old record through the new tables either.
    const QString u = QString::fromStdString(old.uuid);
    // One insert for each new table, each aimed at the old record.
    for (const QString& sql : {QString("INSERT INTO point_samples VALUES ('%1', 'left', 0, 0, 4.0, 0.0)"),
                               QString("INSERT INTO record_standards VALUES ('%1', 0, 'reference', 'n', 'reference', "
                                       "'S', 'C', '2025-01-01', '2026-01-01', '2uA', 2, 0, '')"),
                               QString("INSERT INTO point_budgets (record_uuid, kind, point_seq, quantity) "
                                       "VALUES ('%1', 'left', 0, 'output')")}) {
        QString why;
        EXPECT_FALSE(raw->exec(sql.arg(u), &why)) << sql.toStdString();
        EXPECT_TRUE(why.contains("never changes")) << why.toStdString();
    }
    const Record fresh = sampleWithStandards();
    ASSERT_EQ(store.write(fresh).delivery, Delivery::Stored);
    EXPECT_EQ(store.load(fresh.uuid), fresh);
    EXPECT_EQ(store.loadSealed(old.uuid)->seal, Seal::Fits);
}

TEST_P(OnBoth, TheRowsOfNewTablesAndTheRegisterNeverChange) {
    Store store(options());
    const Record r = sampleWithStandards();
    ASSERT_EQ(store.write(r).delivery, Delivery::Stored);
    ASSERT_TRUE(store.addStandard(referenceStandard(), 1000, "line-3"));
    auto raw = primary();
    const char* changes[] = {
        "UPDATE record_standards SET due = '2099-01-01'",
        "DELETE FROM record_standards",
        "UPDATE point_samples SET current_ma = 12",
        "DELETE FROM point_samples",
        "UPDATE point_budgets SET expanded = 0",
        "DELETE FROM point_budgets",
        "UPDATE standards SET due = '2099-01-01'",
        "DELETE FROM standards",
    };
    // Refused with "never changes", or with "only grows" for the register.
    for (const char* sql : changes) {
        QString why;
        EXPECT_FALSE(raw->exec(sql, &why)) << sql;
        EXPECT_TRUE(why.contains("never changes") || why.contains("only grows")) << sql << ": " << why.toStdString();
    }
    // TRUNCATE is tried on PostgreSQL only; it fires no row triggers there, so its refusal shows a
    // guard of its own.
    if (backend_ == Backend::PostgreSQL) {
        for (const char* table : {"standards", "record_standards", "point_samples", "point_budgets"}) {
            QString why;
            EXPECT_FALSE(raw->exec(QString("TRUNCATE %1").arg(table), &why)) << table;
            EXPECT_TRUE(why.contains("never changes") || why.contains("only grows")) << table << ": " << why.toStdString();
        }
    }
    EXPECT_EQ(store.load(r.uuid), r);
    // The register entry is unchanged.
    EXPECT_EQ(store.standard("R-9001")->standard, referenceStandard());
}

TEST_P(OnBoth, TheRegisterAddsRetiresAndKeepsEveryRow) {
    Store store(options());
    // An empty register is a success with no entries, not a failure.
    ASSERT_TRUE(store.standards());
    EXPECT_TRUE(store.standards()->empty());
    const Result<void> first = store.addStandard(referenceStandard(), 1000, "line-3");
    ASSERT_TRUE(first) << first.message();
    ASSERT_TRUE(store.addStandard(meterStandard(), 2000, "line-4"));

    // The same serial again while in use is refused, whatever else differs.
    Standard renewed = referenceStandard();
    renewed.certificate = "CAL-2026-003";
    renewed.calibrated = "2026-05-20";
    renewed.due = "2027-05-20";
    const Result<void> again = store.addStandard(renewed, 3000, "line-3");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.kind(), FailureKind::Invalid);
    EXPECT_NE(again.message().find("R-9001"), std::string::npos) << again.message();

    ASSERT_TRUE(store.retireStandard("R-9001", 4000, "line-3"));
    // Retiring twice is Invalid; an unknown serial is NotFound.
    const Result<void> twice = store.retireStandard("R-9001", 4500, "line-3");
    ASSERT_FALSE(twice);
    EXPECT_EQ(twice.kind(), FailureKind::Invalid);
    const Result<void> none = store.retireStandard("NO-SUCH", 4500, "line-3");
    ASSERT_FALSE(none);
    EXPECT_EQ(none.kind(), FailureKind::NotFound);
    EXPECT_EQ(store.standard("NO-SUCH").kind(), FailureKind::NotFound);

    // Serials in register order, retired ones marked. A failure returns its message as the only
    // element, so the comparison prints it.
    auto serials = [&](bool withRetired) {
        std::vector<std::string> out;
        const auto entries = store.standards(withRetired);
        if (!entries) return std::vector<std::string>{entries.message()};
        for (const RegisterEntry& e : *entries) out.push_back(e.standard.serial + (e.retired ? " retired" : ""));
        return out;
    };
    EXPECT_EQ(serials(false), (std::vector<std::string>{"KW21-0007"}));
    EXPECT_EQ(serials(true), (std::vector<std::string>{"KW21-0007", "R-9001 retired"}));

    // Retired, it comes back with its new certificate; every row is kept.
    ASSERT_TRUE(store.addStandard(renewed, 5000, "line-5"));
    const auto now = store.standard("R-9001");
    ASSERT_TRUE(now);
    EXPECT_EQ(now->standard, renewed);
    EXPECT_FALSE(now->retired);
    EXPECT_EQ(now->atMs, 5000);
    EXPECT_EQ(now->station, "line-5");
    // All three rows are kept in order: the first entry, its retirement at 4000, and the renewal.
    const auto rows = store.standardHistory("R-9001");
    ASSERT_TRUE(rows);
    ASSERT_EQ(rows->size(), 3u);
    EXPECT_EQ((*rows)[0].standard, referenceStandard());
    EXPECT_TRUE((*rows)[1].retired);
    EXPECT_EQ((*rows)[1].atMs, 4000);
    EXPECT_EQ((*rows)[2].standard.certificate, "CAL-2026-003");
    EXPECT_EQ(serials(false), (std::vector<std::string>{"KW21-0007", "R-9001"}));
    // A second store on the same database sees the same register.
    Store other(options());
    EXPECT_EQ(other.standard("KW21-0007")->standard, meterStandard());
}

TEST(StandardProblem, TheFirstFieldTheRegisterDoesNotTakeIsNamed) {
    struct Case {
        const char* what;
        void (*change)(Standard&);
        Entry entry;
        const char* named;  // in the message; nullptr: taken
    };
    // Each case changes one field of a valid standard; a named field must appear in the message.
    // Imported entries may lack the uncertainty and dates, but still need a serial and readable
    // values where given.
    const Case cases[] = {
        {"as its certificate states it", [](Standard&) {}, Entry::Stated, nullptr},
        {"no name", [](Standard& s) { s.name = "  "; }, Entry::Stated, "名称"},
        {"no serial", [](Standard& s) { s.serial = ""; }, Entry::Stated, "编号"},
        {"a calibration date of another form", [](Standard& s) { s.calibrated = "2025/06/01"; }, Entry::Stated, "校准日期"},
        {"no such day", [](Standard& s) { s.due = "2026-02-30"; }, Entry::Stated, "有效期至"},
        {"due before calibrated", [](Standard& s) { s.due = "2025-05-31"; }, Entry::Stated, "有效期至"},
        {"due on the day calibrated", [](Standard& s) { s.due = s.calibrated; }, Entry::Stated, "有效期至"},
        {"an uncertainty it cannot read", [](Standard& s) { s.uncertainty = "0.02%spam"; }, Entry::Stated, "不确定度"},
        {"no uncertainty", [](Standard& s) { s.uncertainty = ""; }, Entry::Stated, "不确定度"},
        {"k of zero", [](Standard& s) { s.k = 0; }, Entry::Stated, "包含因子"},
        {"k not a number", [](Standard& s) { s.k = std::nan(""); }, Entry::Stated, "包含因子"},
        {"a negative resolution", [](Standard& s) { s.resolution = -0.1; }, Entry::Stated, "分辨力"},
        {"no resolution stated", [](Standard& s) { s.resolution = 0; }, Entry::Stated, nullptr},
        {"imported without uncertainty nor dates",
         [](Standard& s) { s.uncertainty = s.calibrated = s.due = ""; }, Entry::Imported, nullptr},
        {"imported with a bad due date", [](Standard& s) { s.calibrated = "", s.due = "31.12.2026"; }, Entry::Imported,
         "有效期至"},
        {"imported with an uncertainty it cannot read", [](Standard& s) { s.uncertainty = "about 2"; }, Entry::Imported,
         "不确定度"},
        {"imported without a serial", [](Standard& s) { s.serial = ""; }, Entry::Imported, "编号"},
    };
    for (const Case& c : cases) {
        Standard s = referenceStandard();
        c.change(s);
        const std::string why = standardProblem(s, c.entry);
        if (!c.named) {
            EXPECT_EQ(why, "") << c.what;
        } else {
            EXPECT_NE(why.find(c.named), std::string::npos) << c.what << ": " << why;
        }
    }
}

TEST_F(LocalFile, ABadStandardIsNotAdded) {
    Store store(options());
    Standard s = referenceStandard();
    s.k = -2;
    const Result<void> added = store.addStandard(s, 1000, "line-3");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.kind(), FailureKind::Invalid);
    EXPECT_NE(added.message().find("包含因子"), std::string::npos);
    // The refused standard left the register empty.
    EXPECT_TRUE(store.standards()->empty());
}

TEST_F(LocalFile, AnUnreachableRegisterIsAStorageFailureAndNothingWaits) {
    StoreOptions o = options();
    // The host is a path in the temporary folder, where no server socket exists, so connecting
    // fails.
    o.server = ServerSettings{(dir_.path() + "/no-server-here").toStdString(), 5432, "qm7rt", "station"};
    // One second, to keep the failure quick.
    o.connectTimeoutS = 1;
    Store store(o);
    const Result<void> added = store.addStandard(referenceStandard(), 1000, "line-3");
    ASSERT_FALSE(added);
    EXPECT_EQ(added.kind(), FailureKind::Storage);
    EXPECT_EQ(added.message().rfind("标准器登记册无法使用", 0), 0u) << added.message();
    EXPECT_NE(added.message().find("记录服务器"), std::string::npos) << added.message();
    // Every register call fails the same way, as a storage failure.
    for (auto failure : {store.standards().kind(), store.standard("R-9001").kind(),
                         Result<void>(store.retireStandard("R-9001", 2000, "line-3")).kind()})
        EXPECT_EQ(failure, FailureKind::Storage);
    // Not queued anywhere: no outbox, no spool.
    EXPECT_FALSE(QFile::exists(localFile()));
    EXPECT_TRUE(spooled().isEmpty());
}

}  // namespace
}  // namespace qm7rt::records
