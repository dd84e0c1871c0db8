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
#include "records/record_json.h"
#include "sample_record.h"

namespace qm7rt::records {
namespace {

using testing::PgServer;
using testing::sampleRecord;

QByteArray fileBytes(const QString& path) {
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// Plain SQL on a database behind the store's back, as another program would.
class Raw {
public:
    Raw(const QString& sqliteFile) : name_(next()) {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", name_);
        d.setDatabaseName(sqliteFile);
        d.setConnectOptions("QSQLITE_BUSY_TIMEOUT=100");
        d.open();
    }
    Raw(const PgServer& server, const std::string& db) : name_(next()) {
        QSqlDatabase d = QSqlDatabase::addDatabase("QPSQL", name_);
        d.setHostName("127.0.0.1");
        d.setPort(server.port());
        d.setDatabaseName(QString::fromStdString(db));
        d.setUserName(QString::fromStdString(server.user()));
        d.open();
    }
    ~Raw() {
        QSqlDatabase::database(name_, false).close();
        QSqlDatabase::removeDatabase(name_);
    }
    // True when the statement ran; the first value of the first row in *value, or the error.
    bool exec(const QString& sql, QString* value = nullptr) {
        QSqlQuery q(QSqlDatabase::database(name_, false));
        const bool ok = q.exec(sql);
        if (value) *value = ok ? (q.next() ? q.value(0).toString() : QString()) : q.lastError().text();
        return ok;
    }
    int count(const QString& sql) {
        QString v;
        return exec(sql, &v) ? v.toInt() : -1;
    }

private:
    static QString next() {
        static int n = 0;
        return QString("raw-%1").arg(++n);
    }
    QString name_;
};

enum class Backend { SQLite, PostgreSQL };

// A store in a fresh folder, on its own SQLite file or its own database of the test server.
class StoreTest : public ::testing::Test {
protected:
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
    StoreOptions options(int busyTimeoutMs = 100) const {
        StoreOptions o;
        o.dataDir = dir_.path().toStdString();
        o.busyTimeoutMs = busyTimeoutMs;
        if (backend_ == Backend::PostgreSQL) o.server = ServerSettings{"127.0.0.1", server_->port(), database_, server_->user()};
        return o;
    }
    QString localFile() const { return dir_.path() + "/records.sqlite"; }
    QStringList spooled() const { return QDir(dir_.path() + "/spool").entryList({"*.json"}, QDir::Files); }
    // The database the records end up in.
    std::unique_ptr<Raw> primary() const {
        return backend_ == Backend::PostgreSQL ? std::make_unique<Raw>(*server_, database_) : std::make_unique<Raw>(localFile());
    }

    QTemporaryDir dir_;
    Backend backend_ = Backend::SQLite;
    PgServer* server_ = nullptr;
    std::string database_;
};

// ---- the same behaviour on both databases ----------------------------------------------

class OnBoth : public StoreTest, public ::testing::WithParamInterface<Backend> {
protected:
    void SetUp() override { useBackend(GetParam()); }
};

TEST_P(OnBoth, CompleteRecordRoundTrip) {
    Store store(options());
    const Record r = sampleRecord();
    const WriteResult w = store.write(r);
    EXPECT_EQ(w.delivery, Delivery::Stored) << w.message;
    EXPECT_EQ(w.message, "");

    std::string error;
    const auto back = store.load(r.uuid, &error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(*back, r);
    EXPECT_EQ(toJson(*back), toJson(r));
    const auto byPrefix = store.load(r.uuid.substr(0, 8), &error);
    ASSERT_TRUE(byPrefix) << error;
    EXPECT_EQ(byPrefix->uuid, r.uuid);

    const auto list = store.list({}, &error);
    ASSERT_EQ(list.size(), 1u) << error;
    EXPECT_EQ(list[0].uuid, r.uuid);
    EXPECT_EQ(list[0].verdict, Verdict::Pass);
    EXPECT_EQ(list[0].asFound, Verdict::Fail);
    EXPECT_EQ(list[0].asLeft, Verdict::Pass);
    EXPECT_FALSE(list[0].waiting);

    // The graded figures are there for anyone's queries.
    auto raw = primary();
    EXPECT_EQ(raw->count("SELECT count(*) FROM points WHERE kind = 'found' AND pass = 0"), 5);
    EXPECT_EQ(raw->count("SELECT count(*) FROM points WHERE kind = 'left' AND pass = 1"), 5);
    QString err;
    ASSERT_TRUE(raw->exec("SELECT output_error FROM points WHERE kind = 'found' AND seq = 2", &err)) << err.toStdString();
    EXPECT_NEAR(err.toDouble(), 0.25, 1e-9);  // 0.04 mA high on 16 mA
}

TEST_P(OnBoth, TheSameRecordTwiceIsStoredOnce) {
    Store store(options());
    const Record r = sampleRecord();
    EXPECT_EQ(store.write(r).delivery, Delivery::Stored);
    EXPECT_EQ(store.write(r).delivery, Delivery::Stored);
    Store another(options());
    EXPECT_EQ(another.write(r).delivery, Delivery::Stored);
    auto raw = primary();
    EXPECT_EQ(raw->count("SELECT count(*) FROM records"), 1);
    EXPECT_EQ(raw->count("SELECT count(*) FROM points"), 10);
    EXPECT_EQ(raw->count("SELECT count(*) FROM dac_probes"), 3);
}

TEST_P(OnBoth, HistoryNewestFirstAndListFilters) {
    Store store(options());
    const UtcMs day = 86'400'000;
    const UtcMs t0 = 1'700'000'000'000;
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
    EXPECT_EQ(uuids(store.history(7)), (V{a2.uuid, b1.uuid, a1.uuid}));
    EXPECT_EQ(uuids(store.history(7, "A")), (V{a2.uuid, a1.uuid}));
    EXPECT_EQ(uuids(store.history(9)), V{});

    Filter since;
    since.since = t0 + day;
    EXPECT_EQ(uuids(store.list(since)), (V{other.uuid, a2.uuid, b1.uuid}));
    Filter window = since;
    window.until = t0 + 3 * day;
    EXPECT_EQ(uuids(store.list(window)), (V{a2.uuid, b1.uuid}));
    Filter failed;
    failed.verdict = Verdict::Fail;
    EXPECT_EQ(uuids(store.list(failed)), V{b1.uuid});
    Filter latest;
    latest.limit = 2;
    EXPECT_EQ(uuids(store.list(latest)), (V{other.uuid, a2.uuid}));
}

TEST_P(OnBoth, StoredRecordsNeverChangeCorrectionsReferToThem) {
    Store store(options());
    const Record r = sampleRecord();
    ASSERT_EQ(store.write(r).delivery, Delivery::Stored);
    auto raw = primary();
    QString why;
    EXPECT_FALSE(raw->exec("UPDATE records SET operator = 'someone else'", &why));
    EXPECT_TRUE(why.contains("never changes")) << why.toStdString();
    EXPECT_FALSE(raw->exec("UPDATE points SET current_ma = 12"));
    EXPECT_FALSE(raw->exec("DELETE FROM points"));
    EXPECT_FALSE(raw->exec("DELETE FROM records"));
    EXPECT_EQ(store.load(r.uuid), r);

    const Record fix = correctionOf(r, "serial number mistyped", r.endedMs + 1000);
    ASSERT_EQ(store.write(fix).delivery, Delivery::Stored);
    const auto both = store.history(r.boardId);
    ASSERT_EQ(both.size(), 2u);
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
    ASSERT_TRUE(primary()->exec("UPDATE schema_version SET version = 99"));
    const QByteArray before = backend_ == Backend::SQLite ? fileBytes(localFile()) : QByteArray();

    Store store(options());
    const Record r = sampleRecord(12345, first.startedMs + 1000);
    const WriteResult w = store.write(r);
    EXPECT_EQ(w.problem, backend_ == Backend::SQLite ? Problem::LocalSchemaNewer : Problem::ServerSchemaNewer);
    EXPECT_NE(w.message.find("格式版本为 99"), std::string::npos) << w.message;
    EXPECT_NE(w.message.find("没有被改动"), std::string::npos) << w.message;
    // Not lost: waiting where this program can still put it.
    EXPECT_EQ(w.delivery, backend_ == Backend::SQLite ? Delivery::Spooled : Delivery::Queued);
    std::string error;
    EXPECT_TRUE(store.list({}, &error).size() == 1 && store.list({})[0].waiting);
    EXPECT_NE(error.find("99"), std::string::npos) << error;

    auto raw = primary();
    EXPECT_EQ(raw->count("SELECT max(version) FROM schema_version"), 99);
    EXPECT_EQ(raw->count("SELECT count(*) FROM records"), 1);
    if (backend_ == Backend::SQLite) {
        EXPECT_EQ(fileBytes(localFile()), before);
    }
}

INSTANTIATE_TEST_SUITE_P(Databases, OnBoth, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) { return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL"; });

// ---- the local file -------------------------------------------------------------------

class LocalFile : public StoreTest {};

TEST_F(LocalFile, NothingOpensBeforeTheFirstRecord) {
    Store store(options());
    EXPECT_FALSE(store.opened());
    EXPECT_FALSE(QFile::exists(localFile()));
    EXPECT_EQ(store.localPath(), QDir::toNativeSeparators(localFile()).toStdString());
    ASSERT_EQ(store.write(sampleRecord()).delivery, Delivery::Stored);
    EXPECT_TRUE(store.opened());
    EXPECT_TRUE(QFile::exists(localFile()));
}

TEST_F(LocalFile, LockedFileSpoolsTheRecordUntilItIsFree) {
    Store store(options());
    const Record first = sampleRecord(1), r = sampleRecord(2, first.startedMs + 1000);
    ASSERT_EQ(store.write(first).delivery, Delivery::Stored);

    auto other = std::make_unique<Raw>(localFile());
    ASSERT_TRUE(other->exec("BEGIN EXCLUSIVE"));
    const WriteResult w = store.write(r);
    EXPECT_EQ(w.delivery, Delivery::Spooled);
    EXPECT_EQ(w.problem, Problem::LocalLocked);
    EXPECT_NE(w.message.find("被其他程序占用"), std::string::npos) << w.message;
    EXPECT_NE(w.message.find(store.spoolDir()), std::string::npos) << w.message;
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
    other.reset();
    const CatchUp c = store.catchUp();
    EXPECT_EQ(c.delivered, 1);
    EXPECT_EQ(c.waiting, 0);
    EXPECT_NE(c.message.find("1 条记录已存入记录库"), std::string::npos) << c.message;
    EXPECT_TRUE(spooled().isEmpty());
    EXPECT_EQ(Raw(localFile()).count("SELECT count(*) FROM records"), 2);
    EXPECT_FALSE(store.list({})[0].waiting);
    EXPECT_EQ(store.load(r.uuid), r);
}

TEST_F(LocalFile, CorruptFileIsLeftAloneAndTheRecordSpooled) {
    QDir().mkpath(dir_.path());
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
    EXPECT_EQ(fileBytes(localFile()), garbage);
    EXPECT_EQ(spooled().size(), 1);

    // Someone moves the broken file aside: the next catch-up makes a new one and takes the record in.
    ASSERT_TRUE(QFile::rename(localFile(), localFile() + ".broken"));
    const CatchUp c = store.catchUp();
    EXPECT_EQ(c.delivered, 1) << c.message;
    EXPECT_TRUE(spooled().isEmpty());
    EXPECT_EQ(store.load(r.uuid), r);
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
        bad.write("{\"format\": 1, \"uu");
    }
    const CatchUp c = store.catchUp();
    EXPECT_EQ(c.delivered, 1);
    EXPECT_EQ(c.waiting, 1);  // not ours to throw away
    EXPECT_EQ(spooled(), QStringList{"half-written.json"});
    EXPECT_EQ(Raw(localFile()).count("SELECT count(*) FROM records"), 1);
    // ... and never skipped without a word: the technician hears of it once.
    EXPECT_NE(c.message.find("half-written.json"), std::string::npos) << c.message;
    EXPECT_NE(c.message.find("无法读取"), std::string::npos) << c.message;
    EXPECT_EQ(store.catchUp().message.find("half-written.json"), std::string::npos);
}

// The local file deleted or moved away while the store has it open: the next
// record goes into a new file in its place, not into the file that is gone.
TEST_F(LocalFile, AFileGoneWhileOpenIsMadeAgain) {
    const struct {
        const char* what;
        std::function<bool(const QString& file)> away;
    } cases[] = {
        {"deleted", [](const QString& f) { return QFile::remove(f); }},
        {"moved aside", [](const QString& f) { return QFile::rename(f, f + ".old"); }},
    };
    for (const auto& c : cases) {
        QTemporaryDir dir;
        StoreOptions o;
        o.dataDir = dir.path().toStdString();
        Store store(o);
        const Record first = sampleRecord(1), second = sampleRecord(2, first.startedMs + 1000);
        ASSERT_EQ(store.write(first).delivery, Delivery::Stored) << c.what;
        const QString file = dir.path() + "/records.sqlite";
        for (const char* tail : {"", "-wal", "-shm"})
            if (QFile::exists(file + tail)) ASSERT_TRUE(c.away(file + tail)) << c.what << tail;

        const WriteResult w = store.write(second);
        EXPECT_EQ(w.delivery, Delivery::Stored) << c.what;
        EXPECT_NE(w.message.find("被删除或移走"), std::string::npos) << c.what << ": " << w.message;
        std::string why;
        EXPECT_EQ(Store(o).load(second.uuid, &why), second) << c.what << ": " << why;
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
        mount.emplace(qm7rt::testing::ScratchMount::tmpfs(folder.toStdString(), 64 * 1024));
        if (!mount->made())
            GTEST_SKIP() << "no tmpfs can be mounted here (" << mount->why()
                         << "); the full disk is still tested through the file-size limit";
        filler = folder + "/filler";
        QFile f(filler);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
        while (f.write(QByteArray(1024, 'f')) == 1024) {
        }
        break;
    }
    case DiskFault::ReadOnlyFolder:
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
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        break;
    }
    }
    StoreOptions o = options();
    if (GetParam() == DiskFault::FileForFolder) o.dataDir = (folder + "/records").toStdString();

    const Record r = sampleRecord();
    WriteResult w;
    {
        if (GetParam() == DiskFault::FileSizeLimit) limit = std::make_unique<qm7rt::testing::FileSizeLimit>(512);
        Store store(o);
        w = store.write(r);
        limit.reset();
    }
    EXPECT_EQ(w.delivery, Delivery::NotStored) << w.message;
    EXPECT_EQ(w.problem, Problem::SpoolFailed);
    EXPECT_NE(w.reason.find("暂存文件夹"), std::string::npos) << w.reason;
    EXPECT_EQ(w.reason.find('\n'), std::string::npos) << w.reason;
    EXPECT_NE(w.message.find("记录没有保存"), std::string::npos) << w.message;
    const QString spoolDir = QString::fromStdString(o.dataDir) + "/spool";
    EXPECT_TRUE(QDir(spoolDir).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        << QDir(spoolDir).entryList(QDir::Files | QDir::Hidden).join(", ").toStdString();

    // The disk has room again, the folder may be written: the record, still held by its caller, is kept.
    mount.reset();
    if (!filler.isEmpty()) QFile::remove(filler);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    if (GetParam() == DiskFault::FileForFolder) QFile::remove(folder + "/records");
    Store store(o);
    ASSERT_EQ(store.write(r).delivery, Delivery::Stored);
    EXPECT_EQ(store.load(r.uuid), r);
}

INSTANTIATE_TEST_SUITE_P(Faults, BadDisk,
                         ::testing::Values(DiskFault::FileSizeLimit, DiskFault::FullTmpfs, DiskFault::ReadOnlyFolder,
                                           DiskFault::FileForFolder),
                         [](const auto& info) {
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
    void SetUp() override { useBackend(Backend::PostgreSQL); }
    void TearDown() override {
        if (server_) server_->resume();
    }
    int outbox() { return Raw(localFile()).count("SELECT count(*) FROM outbox"); }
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

    ASSERT_TRUE(server_->stop());
    const WriteResult w = store.write(b);
    EXPECT_EQ(w.delivery, Delivery::Queued);
    EXPECT_EQ(w.problem, Problem::ServerUnreachable);
    EXPECT_NE(w.message.find("记录服务器"), std::string::npos) << w.message;
    EXPECT_NE(w.message.find("暂存在本机"), std::string::npos) << w.message;
    EXPECT_EQ(outbox(), 1);
    std::string error;
    const auto list = store.list({}, &error);
    EXPECT_FALSE(error.empty());
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].uuid, b.uuid);
    EXPECT_TRUE(list[0].waiting);
    EXPECT_EQ(store.catchUp().waiting, 1);

    ASSERT_TRUE(server_->resume());
    const WriteResult next = store.write(c);
    EXPECT_EQ(next.delivery, Delivery::Stored);
    EXPECT_NE(next.message.find("1 条记录已存入记录库"), std::string::npos) << next.message;
    EXPECT_EQ(outbox(), 0);
    EXPECT_EQ(onServer(b), 1);
    EXPECT_EQ(primary()->count("SELECT count(*) FROM records"), 3);
    EXPECT_EQ(store.catchUp().delivered, 0);
    EXPECT_EQ(store.load(b.uuid), b);
}

TEST_F(Server, CommitAnsweredIntoTheVoidStillOneRecord) {
    testing::CuttingProxy line(server_->port());
    StoreOptions o = options();
    o.server->port = line.port();
    Store store(o);
    const Record a = sampleRecord(1, 1'700'000'000'000), b = sampleRecord(1, 1'700'000'100'000);
    ASSERT_EQ(store.write(a).delivery, Delivery::Stored);

    line.cutNextCommit();
    const WriteResult w = store.write(b);
    ASSERT_EQ(line.cuts(), 1);
    // The server has it, but the store could not know: it keeps it to send again.
    EXPECT_EQ(onServer(b), 1);
    EXPECT_EQ(w.delivery, Delivery::Queued) << w.message;
    EXPECT_EQ(outbox(), 1);

    line.bringUp();
    const CatchUp c = store.catchUp();
    EXPECT_EQ(c.delivered, 1) << c.message;
    EXPECT_EQ(outbox(), 0);
    EXPECT_EQ(onServer(b), 1);
    EXPECT_EQ(primary()->count("SELECT count(*) FROM points"), 20);
    EXPECT_EQ(store.list({}).size(), 2u);
}

TEST_F(Server, ThePasswordComesFromThePasswordFileOnly) {
    const std::string saved = std::getenv("PGPASSFILE") ? std::getenv("PGPASSFILE") : "";
    const QString empty = dir_.path() + "/empty-pgpass";
    {
        QFile f(empty);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    QFile::setPermissions(empty, QFile::ReadOwner | QFile::WriteOwner);
    ::setenv("PGPASSFILE", empty.toUtf8().constData(), 1);
    Store store(options());
    const WriteResult w = store.write(sampleRecord());
    ::setenv("PGPASSFILE", saved.c_str(), 1);
    EXPECT_EQ(w.delivery, Delivery::Queued);
    EXPECT_NE(w.message.find("~/.pgpass"), std::string::npos) << w.message;
    EXPECT_EQ(store.catchUp().delivered, 1);
}

}  // namespace
}  // namespace qm7rt::records
