/*
 * Keeps calibration records and a register of reference standards in one database: a local SQLite
 * file, or a PostgreSQL server when the options name one. Connection wraps one named Qt SQL
 * connection and checks or migrates the schema when it opens. Store::Impl owns the local and
 * server connections and remembers, within one public call, which one failed so it is not tried
 * again. Store::write delivers a record to the primary store. If that fails it queues the record
 * in the local outbox (server setups only), or else writes a JSON file to the spool, and catchUp
 * later moves spool and outbox into the store. Reads merge stored summaries with records still
 * waiting, and loads compare each record's stored content hash with its recomputed one.
 */
#include "records/store.h"

#include <QDate>
#include <QDateTime>
#include <QRegularExpression>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStandardPaths>
#include <QStringList>
#include <QVariant>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>

#include "codec/hex.h"
#include "records/content.h"
#include "records/queries.h"
#include "records/record_json.h"
#include "records/schema.h"
#include "records/whole_file.h"

#if defined(Q_OS_UNIX)
#include <sys/stat.h>
#endif

namespace qm7rt::records {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Numbers the Connections so each gets its own Qt connection name. It is atomic so two increments
// never hand out the same number.
std::atomic<int> gConnections{0};

enum class Dialect { SQLite, Postgres };

// The internal failure type. It converts to true only when problem is set, so `if (Failure f =
// ...)` means "if it failed". Store's public methods turn it into text through Impl::message.
struct Failure {
    Problem problem = Problem::None;
    QString detail;
    int foundVersion = 0;  // the schema version found when it is newer
    explicit operator bool() const { return problem != Problem::None; }
};

// A value for a column that holds no number when there is none (a span of 0).
QVariant real(double v) { return std::isfinite(v) ? QVariant(v) : QVariant(QMetaType(QMetaType::Double)); }
// A missing optional becomes a typed NULL, so the column holds NULL rather than 0.
QVariant opt(const std::optional<double>& v) { return v ? real(*v) : QVariant(QMetaType(QMetaType::Double)); }
// The same for an integer column: a missing value stays NULL.
QVariant optInt(const std::optional<int>& v) { return v ? QVariant(*v) : QVariant(QMetaType(QMetaType::Int)); }
QVariant text(const std::string& s) { return q(s); }
QVariant i64(int64_t v) { return QVariant(qint64(v)); }
// Booleans are stored as the integers 0 and 1, and the readers below test toInt() != 0.
QVariant flag(bool b) { return QVariant(b ? 1 : 0); }

// A verdict name the parser does not know reads as Verdict::None rather than failing the row.
Verdict verdictOf(const QVariant& v) { return verdictFromName(v.toString().toStdString()).value_or(Verdict::None); }

// One database: the local file or the server.
class Connection {
public:
    // Each Connection registers under its own name, so the local and server connections, and those
    // of separate Stores, do not share one entry in Qt's process-wide registry.
    Connection(Dialect dialect, QString label) : dialect_(dialect), label_(std::move(label)) {
        name_ = QString("qm7rt-records-%1").arg(++gConnections);
    }
    // Closes first, then drops the named entry from Qt's registry. db() is never kept in a member,
    // so this class holds no handle to the entry past this point.
    ~Connection() {
        close();
        if (QSqlDatabase::contains(name_)) QSqlDatabase::removeDatabase(name_);
    }
    Dialect dialect() const { return dialect_; }
    const QString& label() const { return label_; }
    bool everOpened() const { return everOpened_; }
    bool ready() const { return ready_; }

    // Only registers the driver and its settings; nothing touches the file until open(). With the
    // busy timeout, SQLite waits up to busyTimeoutMs for a lock another process holds before
    // reporting the file busy.
    void configureSqlite(const QString& path, int busyTimeoutMs) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", name_);
        db.setDatabaseName(path);
        db.setConnectOptions(QString("QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    }
    // No password is set here. The message for a password failure points the user to the
    // PostgreSQL password file, from which the client library takes it. connect_timeout is in
    // seconds.
    void configurePostgres(const ServerSettings& s, int connectTimeoutS) {
        QSqlDatabase db = QSqlDatabase::addDatabase("QPSQL", name_);
        db.setHostName(q(s.host));
        db.setPort(s.port);
        db.setDatabaseName(q(s.database));
        db.setUserName(q(s.user));
        db.setConnectOptions(QString("connect_timeout=%1;application_name=qm7rt-station").arg(connectTimeoutS));
    }

    // false returns the registered handle without opening it, so only open() decides when the
    // connection opens.
    QSqlDatabase db() const { return QSqlDatabase::database(name_, false); }

    // Opens and checks (or brings up) the schema.
    Failure open() {
        // Once ready, later calls cost nothing. Only close() clears ready_ and makes the next call
        // open and check again.
        if (ready_) return {};
        QSqlDatabase d = db();
        if (!d.isOpen() && !d.open()) return fail(d.lastError());
        everOpened_ = true;
        if (dialect_ == Dialect::SQLite) {
            // Durable commits, and readers (the cli) never block the station's writes.
            // SQLite checks the references the tables declare only when asked, per connection.
            QSqlQuery pragma(d);
            if (!pragma.exec("PRAGMA foreign_keys=ON") || !pragma.exec("PRAGMA journal_mode=WAL") ||
                !pragma.exec("PRAGMA synchronous=FULL"))
                return failAndClose(pragma.lastError());
        }
        // A failed migration closes the connection, so the next open() starts over and runs the
        // whole check again.
        if (Failure f = migrate()) {
            close();
            // A station's login may read and add records, not make or change tables.
            if (dialect_ == Dialect::Postgres &&
                (f.detail.contains("permission denied") || f.detail.contains("must be owner")))
                f.detail += "（记录库的表由其所有者建立和升级：qm7rt-cli records setup-server --owner 所有者 --stations 工位角色）";
            return f;
        }
        // Ready only after the schema is known to be at kSchemaVersion.
        ready_ = true;
        return {};
    }

    // The Qt registration is kept, so the same name can be reopened with its configuration.
    void close() {
        ready_ = false;
        if (QSqlDatabase::contains(name_)) {
            QSqlDatabase d = db();
            if (d.isOpen()) d.close();
        }
    }

    // Runs work inside one transaction; committed only when work says so.
    // work returns a failure, or none with *commit telling whether to commit.
    Failure transaction(const std::function<Failure(bool* commit)>& work, bool immediate = false) {
        QSqlDatabase d = db();
        {
            QSqlQuery begin(d);
            // On SQLite, BEGIN IMMEDIATE takes the write lock at the start, so a writer waits on
            // the busy timeout before doing any work instead of failing halfway. PostgreSQL always
            // gets a plain BEGIN.
            const QString sql = dialect_ == Dialect::SQLite && immediate ? "BEGIN IMMEDIATE" : "BEGIN";
            if (!begin.exec(sql)) return fail(begin.lastError());
        }
        // commit starts true, so work that returns no failure and leaves the flag alone is
        // committed.
        bool commit = true;
        Failure f = work(&commit);
        // A COMMIT that fails also falls through to the rollback below and reports the commit's
        // own error.
        if (!f && commit) {
            QSqlQuery end(d);
            if (end.exec("COMMIT")) return {};
            f = fail(end.lastError());
        }
        // A server that went away has closed the connection already.
        if (d.isOpen()) {
            QSqlQuery rollback(d);
            // The rollback's result is ignored. The failure returned is the one from work or from
            // COMMIT, or none when work asked for no commit.
            rollback.exec("ROLLBACK");
        }
        return f;
    }

    // When out is given, the executed query is moved into it for the caller to step through.
    // Otherwise the result is dropped as the local query goes away.
    Failure exec(const QString& sql, const QVariantList& binds = {}, QSqlQuery* out = nullptr) {
        QSqlQuery query(db());
        // Forward-only results are not kept for scrolling back, which keeps long summary listings
        // light.
        query.setForwardOnly(true);
        // Without values there is nothing to prepare (and a server prepares no DDL).
        if (binds.isEmpty()) {
            if (!query.exec(sql)) return fail(query.lastError());
        } else {
            if (!query.prepare(sql)) return fail(query.lastError());
            for (const QVariant& v : binds) query.addBindValue(v);
            if (!query.exec()) return fail(query.lastError());
        }
        if (out) *out = std::move(query);
        return {};
    }

    // One statement for all rows: one round trip to a server, not one a row.
    Failure insertRows(const QString& table, const QStringList& columns, const std::vector<QVariantList>& rows,
                       int* inserted = nullptr, const QString& tail = {}) {
        // With no rows there is no statement to send. The call succeeds and leaves *inserted as it
        // was.
        if (rows.empty()) return {};
        // For columns a,b and two rows the SQL is INSERT INTO t (a,b) VALUES (?,?),(?,?) followed
        // by tail, with the four values bound in row order. Each row must hold one value per
        // column, in column order, or every later binding shifts.
        QString one = "(" + QStringList(columns.size(), "?").join(',') + ")";
        QStringList tuples(static_cast<int>(rows.size()), one);
        const QString sql =
            QString("INSERT INTO %1 (%2) VALUES %3 %4").arg(table, columns.join(','), tuples.join(','), tail);
        QVariantList binds;
        for (const QVariantList& r : rows) binds += r;
        QSqlQuery query(db());
        if (!query.prepare(sql)) return fail(query.lastError());
        for (const QVariant& v : binds) query.addBindValue(v);
        if (!query.exec()) return fail(query.lastError());
        // With a tail such as ON CONFLICT DO NOTHING, this can be smaller than the number of rows
        // passed.
        if (inserted) *inserted = query.numRowsAffected();
        return {};
    }

    // Every PostgreSQL error is classed as the server being unreachable, whatever its text. SQLite
    // errors are sorted by native code and message text.
    Failure fail(const QSqlError& e) const {
        Failure f;
        f.detail = e.text().trimmed();
        if (dialect_ == Dialect::Postgres) {
            f.problem = Problem::ServerUnreachable;
            return f;
        }
        const QString code = e.nativeErrorCode();
        const QString all = e.text().toLower();
        // These native codes, or the matching text, are what this code treats as a file held by
        // another program. The next set is treated as a damaged file, and anything else as a plain
        // local failure.
        if (code == "5" || code == "6" || all.contains("database is locked"))
            f.problem = Problem::LocalLocked;
        else if (code == "26" || code == "11" || all.contains("not a database") || all.contains("malformed"))
            f.problem = Problem::LocalCorrupt;
        else
            f.problem = Problem::LocalFailed;
        return f;
    }

private:
    Failure failAndClose(const QSqlError& e) {
        Failure f = fail(e);
        close();
        return f;
    }

    // The schema's version, 0 when there is none yet.
    Failure readVersion(int* version) {
        *version = 0;
        // An unattached QSqlQuery that only receives the result exec moves into it.
        QSqlQuery has;
        const QString probe =
            dialect_ == Dialect::SQLite
                ? "SELECT count(*) FROM sqlite_master WHERE type='table' AND name='schema_version'"
                : "SELECT count(*) FROM pg_tables WHERE schemaname=current_schema() AND tablename='schema_version'";
        if (Failure e = exec(probe, {}, &has)) return e;
        // No schema_version table means a fresh database at version 0, and migrate then builds
        // every table.
        if (!has.next() || has.value(0).toInt() == 0) return {};
        // Releases the probe's result before the next statement runs on the same connection.
        has.finish();
        QSqlQuery v;
        if (Failure e = exec("SELECT max(version) FROM schema_version", {}, &v)) return e;
        *version = v.next() ? v.value(0).toInt() : 0;
        return {};
    }

    // Checks the schema with a read, so that a file another program holds can
    // still be read; brings it up to date under a write lock only when it is older.
    Failure migrate() {
        int found = 0;
        if (Failure e = readVersion(&found)) return e;
        // Only an older or missing schema takes the write transaction. A current one is checked
        // with reads alone.
        if (found < kSchemaVersion) {
            Failure f = transaction(
                [&](bool* commit) -> Failure {
                    if (dialect_ == Dialect::Postgres) {
                        // Stations of a line may start together: one brings the schema up.
                        if (Failure e = exec(QString("SELECT pg_advisory_xact_lock(%1)").arg(schema::kMigrationLock)))
                            return e;
                    }
                    // Read again under the lock, because another process may have migrated between
                    // the first read and taking the lock.
                    if (Failure e = readVersion(&found)) return e;
                    if (found >= kSchemaVersion) {
                        *commit = false;
                        return {};
                    }
                    // Migrations run in the order schema::migrations gives, and those at or below
                    // the found version are skipped. Each runs its shared statements first, then
                    // those for this dialect.
                    for (const schema::Migration& m : schema::migrations()) {
                        if (m.version <= found) continue;
                        for (const char* sql : m.common)
                            if (Failure e = exec(sql)) return e;
                        for (const char* sql : dialect_ == Dialect::SQLite ? m.sqlite : m.postgres)
                            if (Failure e = exec(sql)) return e;
                    }
                    // A fresh database gets the version table with one row, and an upgraded one
                    // has its row rewritten. Either way it ends at kSchemaVersion, and all of this
                    // commits together.
                    if (found == 0) {
                        if (Failure e = exec("CREATE TABLE schema_version (version INTEGER NOT NULL)")) return e;
                        return exec("INSERT INTO schema_version (version) VALUES (?)", {kSchemaVersion});
                    }
                    return exec("UPDATE schema_version SET version = ?", {kSchemaVersion});
                },
                true);
            if (f) return f;
        }
        // A newer schema is reported without being touched. open() then closes the connection and
        // returns this failure.
        if (found > kSchemaVersion) {
            Failure newer;
            newer.problem = dialect_ == Dialect::SQLite ? Problem::LocalSchemaNewer : Problem::ServerSchemaNewer;
            newer.foundVersion = found;
            return newer;
        }
        return {};
    }

    Dialect dialect_;
    QString label_;  // how messages name it: the file's path, or user@host:port/database
    // The Qt registry name, unique in the process through gConnections.
    QString name_;
    // Set by the first successful open and never cleared, unlike ready_.
    bool everOpened_ = false;
    bool ready_ = false;
};

// ---- a record into the tables and back -------------------------------------------------

const QStringList kRecordColumns{"uuid",          "refers_to",        "note",           "board_id",
                                 "serial",        "unit",             "started_ms",     "ended_ms",
                                 "result",        "found_result",     "left_result",    "operator",
                                 "station",       "software_version", "board_map_version", "tool_version",
                                 "reference_name", "reference_serial", "reference_due",  "ambient_c",
                                 "bytes_before",  "bytes_after",     "content_sha256"};
// Like the other column lists here, its order must match, column for column, the value lists the
// row builders below produce. readHead also reads kRecordColumns by position, so moving a name in
// it shifts every field read back.
const QStringList kRunColumns{"record_uuid",   "kind",          "tolerance_percent", "cal_zero",     "cal_full",
                              "out_zero",      "out_full",      "target_low_ma",     "target_high_ma", "limit_on",
                              "limit_low_ma",  "limit_high_ma", "started_ms",        "ended_ms",     "result",
                              "decision_rule", "reading_resolution"};
const QStringList kPointColumns{"record_uuid", "kind",          "seq",          "nominal_percent", "down",
                                "applied",     "reading",       "current_ma",   "expected_ma",     "output_error",
                                "reading_error", "pass",        "forced",       "spread_percent",  "taken_ms",
                                "result"};
const QStringList kFitColumns{"record_uuid", "seq", "target_low_ma", "target_high_ma", "bsl", "bsh", "saved", "outcome", "at_ms"};
const QStringList kProbeColumns{"record_uuid", "fit_seq", "seq", "code", "current_ma"};
const QStringList kCollectColumns{"record_uuid", "seq", "kind", "point_index", "standard", "collected", "at_ms"};
const QStringList kStandardUsedColumns{"record_uuid", "seq",         "role",        "name", "kind",
                                       "serial",      "certificate", "calibrated",  "due",  "uncertainty",
                                       "k",           "resolution",  "overdue_reason"};
const QStringList kSampleColumns{"record_uuid", "kind", "point_seq", "seq", "current_ma", "value"};
// Matches addBudget's value list: uuid, run kind, point seq and quantity come first, then the
// budget's terms, then its percent and ratio.
const QStringList kBudgetColumns{"record_uuid", "kind",     "point_seq", "quantity", "reference",        "meter", "resolution",
                                 "repeatability", "stability", "combined", "k",     "expanded", "expanded_percent", "ratio"};

// Any outcome other than Pass or Conditional is stored as "fail".
const char* outcomeName(Outcome o) {
    return o == Outcome::Pass ? "pass" : o == Outcome::Conditional ? "conditional" : "fail";
}

// The record's own row, with the hash of its content.
QVariantList recordRow(const Record& r) {
    // The verdict columns are computed from the record each time the row is built; the Record
    // holds no stored verdicts.
    const Sources sources = sourcesOf(r);
    const auto found = r.asFound ? runVerdict(*r.asFound, sources) : Verdict::None;
    const auto left = r.asLeft ? runVerdict(*r.asLeft, sources) : Verdict::None;
    return {text(r.uuid),          text(r.refersTo),        text(r.note),
            i64(r.boardId),        text(r.serial),          text(r.unit),
            i64(r.startedMs),      i64(r.endedMs),          verdictName(recordVerdict(r)),
            verdictName(found),    verdictName(left),       text(r.operatorName),
            text(r.station),       text(r.softwareVersion), text(r.boardMapVersion),
            text(r.toolVersion),   text(r.reference.name),  text(r.reference.serial),
            text(r.reference.dueDate), opt(r.ambientC),
            q(hex::bytesText(r.bytesBefore, hex::Case::Lower)),
            q(hex::bytesText(r.bytesAfter, hex::Case::Lower)), q(contentSha256(r))};
}

// The rows of a record's children, table by table.
struct ChildRows {
    std::vector<QVariantList> runs, points, fits, probes, collects, standards, samples, budgets;
};

// A point may hold more current samples than value samples, or the reverse. An index past the end
// of the shorter list gives NULL.
QVariant sample(const std::vector<double>& v, size_t i) {
    return i < v.size() ? real(v[i]) : QVariant(QMetaType(QMetaType::Double));
}

void addBudget(ChildRows& rows, const Record& r, const char* kind, int seq, const char* quantity,
               const std::optional<Budget>& b, const std::optional<double>& percent, const std::optional<double>& ratio) {
    // A grade without this budget adds no row.
    if (!b) return;
    rows.budgets.push_back({text(r.uuid), kind, seq, quantity, real(b->reference), opt(b->meter), real(b->resolution),
                            opt(b->repeatability), real(b->stability), real(b->combined), real(b->k),
                            real(b->expanded), opt(percent), opt(ratio)});
}

void addRun(ChildRows& rows, const Record& r, const Sources& sources, const char* kind, const VerificationRun& run) {
    const Mapping& m = run.mapping;
    rows.runs.push_back({text(r.uuid), kind, real(run.tolerancePercent), real(m.calZero), real(m.calFull),
                         real(m.outZero), real(m.outFull), real(m.targetLowMa), real(m.targetHighMa),
                         flag(m.limitOn), real(m.limitLowMa), real(m.limitHighMa), i64(run.startedMs),
                         i64(run.endedMs), verdictName(runVerdict(run, sources)), decisionRuleName(run.rule),
                         real(run.readingResolution)});
    // seq numbers the points of this run from 0, in their order in run.points. point_samples and
    // point_budgets refer to a point by the same seq, and takeSample relies on it as an index.
    int seq = 0;
    for (const Point& p : run.points) {
        const Grade g = grade(run, p, sources);
        // A row is written for each index up to the longer list. For example, 3 current samples
        // and 2 value samples give rows 0 to 2, and row 2 has a NULL value.
        for (size_t i = 0; i < std::max(p.samplesMa.size(), p.samplesValue.size()); ++i)
            rows.samples.push_back({text(r.uuid), kind, seq, int(i), sample(p.samplesMa, i), sample(p.samplesValue, i)});
        addBudget(rows, r, kind, seq, "output", g.outputBudget, g.outputUPercent, g.outputRatio);
        addBudget(rows, r, kind, seq, "reading", g.readingBudget, g.readingUPercent, g.readingRatio);
        rows.points.push_back({text(r.uuid), kind, seq++, real(p.nominalPercent), flag(p.down), real(p.applied),
                               real(p.reading), real(p.currentMa), real(g.expectedMa), real(g.outputErrorPercent),
                               real(g.readingErrorPercent), flag(g.pass), flag(p.forced), opt(p.spreadPercent),
                               i64(p.takenMs), outcomeName(g.outcome)});
    }
}

ChildRows childRows(const Record& r) {
    ChildRows rows;
    const Sources sources = sourcesOf(r);
    // The kind tells the two runs' rows apart within one record, in every child table keyed by it.
    if (r.asFound) addRun(rows, r, sources, schema::kAsFound, *r.asFound);
    if (r.asLeft) addRun(rows, r, sources, schema::kAsLeft, *r.asLeft);
    // i is the standard's place in r.standards. Reading back ORDER BY seq restores the list's
    // order.
    for (size_t i = 0; i < r.standards.size(); ++i) {
        const StandardUsed& u = r.standards[i];
        const Standard& st = u.standard;
        rows.standards.push_back({text(r.uuid), int(i), standardRoleName(u.role), text(st.name), text(st.kind),
                                  text(st.serial), text(st.certificate), text(st.calibrated), text(st.due),
                                  text(st.uncertainty), real(st.k), real(st.resolution), text(u.overdueReason)});
    }
    for (size_t i = 0; i < r.dacFits.size(); ++i) {
        const DacFit& f = r.dacFits[i];
        rows.fits.push_back({text(r.uuid), int(i), real(f.targetLowMa), real(f.targetHighMa), optInt(f.bsl),
                             optInt(f.bsh), flag(f.saved), text(f.outcome), i64(f.atMs)});
        // fit_seq i ties each probe to its fit, and k orders the probes within it.
        for (size_t k = 0; k < f.probes.size(); ++k)
            rows.probes.push_back({text(r.uuid), int(i), int(k), f.probes[k].code, real(f.probes[k].currentMa)});
    }
    for (size_t i = 0; i < r.collects.size(); ++i) {
        const Collect& c = r.collects[i];
        rows.collects.push_back({text(r.uuid), int(i), collectKindName(c.kind), c.index, real(c.standard),
                                 real(c.collected), i64(c.atMs)});
    }
    return rows;
}

// Inserts r unless a record of its uuid is there already (then nothing
// changes: the same record arrived before, perhaps with its answer lost).
// The children go first and the record's own row last, with the hash of its
// content: once that row is there the record is stored, and the database
// lets nothing join it.
Failure insertRecord(Connection& c, const Record& r) {
    return c.transaction([&](bool* commit) -> Failure {
        {
            QSqlQuery there;
            // The existence check runs inside the same transaction as the inserts that follow.
            if (Failure f = c.exec("SELECT 1 FROM records WHERE uuid = ?", {text(r.uuid)}, &there)) return f;
            // Already stored: nothing is committed and no failure is returned, so a delivery that
            // is tried again counts as done.
            if (there.next()) {
                *commit = false;
                return {};
            }
        }
        // The children name a record that is not there yet: checked at the commit.
        if (c.dialect() == Dialect::SQLite)
            if (Failure f = c.exec("PRAGMA defer_foreign_keys=ON")) return f;
        // The head row is built first but inserted last, after all the child tables.
        const QVariantList head = recordRow(r);
        const ChildRows rows = childRows(r);
        if (Failure f = c.insertRows("runs", kRunColumns, rows.runs)) return f;
        if (Failure f = c.insertRows("points", kPointColumns, rows.points)) return f;
        if (Failure f = c.insertRows("dac_fits", kFitColumns, rows.fits)) return f;
        if (Failure f = c.insertRows("dac_probes", kProbeColumns, rows.probes)) return f;
        if (Failure f = c.insertRows("collects", kCollectColumns, rows.collects)) return f;
        if (Failure f = c.insertRows("record_standards", kStandardUsedColumns, rows.standards)) return f;
        if (Failure f = c.insertRows("point_samples", kSampleColumns, rows.samples)) return f;
        if (Failure f = c.insertRows("point_budgets", kBudgetColumns, rows.budgets)) return f;
        // The record's own row goes in last. If any insert before it fails, the whole transaction
        // rolls back and no part of the record remains.
        return c.insertRows("records", kRecordColumns, {head});
    }, true);
}

// Reads by position, so columns 0 to 10 of kSummaryColumns must come in the order read here. It is
// used for rows of queries::summaries.
Summary summaryOf(const QSqlQuery& row) {
    Summary s;
    s.uuid = row.value(0).toString().toStdString();
    s.refersTo = row.value(1).toString().toStdString();
    s.boardId = row.value(2).toLongLong();
    s.serial = row.value(3).toString().toStdString();
    s.startedMs = row.value(4).toLongLong();
    s.endedMs = row.value(5).toLongLong();
    s.verdict = verdictOf(row.value(6));
    s.asFound = verdictOf(row.value(7));
    s.asLeft = verdictOf(row.value(8));
    s.operatorName = row.value(9).toString().toStdString();
    s.station = row.value(10).toString().toStdString();
    return s;
}

// Builds a summary for a record not yet in the store. The verdicts are computed as recordRow does,
// and waiting marks it for the lists.
Summary summaryOf(const Record& r) {
    Summary s;
    s.uuid = r.uuid;
    s.refersTo = r.refersTo;
    s.boardId = r.boardId;
    s.serial = r.serial;
    s.startedMs = r.startedMs;
    s.endedMs = r.endedMs;
    s.verdict = recordVerdict(r);
    const Sources sources = sourcesOf(r);
    s.asFound = r.asFound ? runVerdict(*r.asFound, sources) : Verdict::None;
    s.asLeft = r.asLeft ? runVerdict(*r.asLeft, sources) : Verdict::None;
    s.operatorName = r.operatorName;
    s.station = r.station;
    s.waiting = true;
    return s;
}

// Applies the same tests as queries::where, but to a record held in memory. since is inclusive and
// until exclusive, both on startedMs.
bool matches(const Summary& s, const Filter& f) {
    if (f.boardId && s.boardId != *f.boardId) return false;
    if (f.serial && s.serial != *f.serial) return false;
    if (f.since && s.startedMs < *f.since) return false;
    if (f.until && s.startedMs >= *f.until) return false;
    if (f.verdict && s.verdict != *f.verdict) return false;
    return true;
}

// Newest first, as the rows come: a million records are never held at once.
Failure eachSummary(Connection& c, const Filter& f, const std::function<void(const Summary&)>& take) {
    const queries::Query query = queries::summaries(f);
    QSqlQuery rows;
    if (Failure e = c.exec(query.sql, query.binds, &rows)) return e;
    while (rows.next()) take(summaryOf(rows));
    // An error while stepping through the rows is reported after take has already received the
    // rows before it, so the caller may have a partial list.
    if (rows.lastError().isValid()) return c.fail(rows.lastError());
    return {};
}

Failure countSummaries(Connection& c, const Filter& f, int64_t* n) {
    const queries::Query query = queries::count(f);
    QSqlQuery rows;
    if (Failure e = c.exec(query.sql, query.binds, &rows)) return e;
    *n = rows.next() ? rows.value(0).toLongLong() : 0;
    return {};
}

// The order the summaries query uses: a later start comes first, and on equal starts the larger
// uuid does. Waiting and stored summaries therefore merge into one order.
bool newerFirst(const Summary& a, const Summary& b) {
    return a.startedMs != b.startedMs ? a.startedMs > b.startedMs : a.uuid > b.uuid;
}

// Reads the nine mapping fields from consecutive columns, starting at column at.
Mapping mappingOf(const QSqlQuery& row, int at) {
    Mapping m;
    m.calZero = row.value(at).toDouble();
    m.calFull = row.value(at + 1).toDouble();
    m.outZero = row.value(at + 2).toDouble();
    m.outFull = row.value(at + 3).toDouble();
    m.targetLowMa = row.value(at + 4).toDouble();
    m.targetHighMa = row.value(at + 5).toDouble();
    m.limitOn = row.value(at + 6).toInt() != 0;
    m.limitLowMa = row.value(at + 7).toDouble();
    m.limitHighMa = row.value(at + 8).toDouble();
    return m;
}

// NULL stays absent. Any other value is converted, and text that is not a number gives 0.
std::optional<double> optionalDouble(const QVariant& v) {
    if (v.isNull()) return std::nullopt;
    return v.toDouble();
}

// The record's own row; the hash it was stored with into *hash ("" when none).
Failure readHead(Connection& c, const QString& uuid, Record& r, std::string* hash) {
    QSqlQuery head;
    if (Failure e = c.exec("SELECT " + kRecordColumns.join(',') + " FROM records WHERE uuid = ?", {uuid}, &head))
        return e;
    // No row: the record was not there when it was read, though findUuids had found it.
    if (!head.next()) return {Problem::LocalFailed, "gone", 0};
    auto str = [&](int i) { return head.value(i).toString().toStdString(); };
    r.uuid = str(0);
    r.refersTo = str(1);
    r.note = str(2);
    r.boardId = head.value(3).toLongLong();
    r.serial = str(4);
    r.unit = str(5);
    r.startedMs = head.value(6).toLongLong();
    r.endedMs = head.value(7).toLongLong();
    // Kept as the record's verdict: written after its as-left run.
    r.changedAfterVerification = str(8) == verdictName(Verdict::Changed);
    // Columns 9 and 10, the as-found and as-left verdicts, are skipped because they are computed
    // again from the runs.
    r.operatorName = str(11);
    r.station = str(12);
    r.softwareVersion = str(13);
    r.boardMapVersion = str(14);
    r.toolVersion = str(15);
    r.reference = {str(16), str(17), str(18)};
    r.ambientC = optionalDouble(head.value(19));
    // Hex that does not parse gives an empty byte list instead of a failure.
    r.bytesBefore = hex::parseBytes(str(20)).value_or(std::vector<uint8_t>{});
    r.bytesAfter = hex::parseBytes(str(21)).value_or(std::vector<uint8_t>{});
    *hash = str(22);
    // Releases the result before the child queries run on the same connection.
    head.finish();
    return {};
}

// Runs a query on one record's rows and hands each row to take.
Failure eachRow(Connection& c, const char* sql, const QString& uuid,
                const std::function<void(const QSqlQuery&)>& take) {
    QSqlQuery rows;
    if (Failure e = c.exec(sql, {uuid}, &rows)) return e;
    while (rows.next()) take(rows);
    rows.finish();
    return {};
}

// Indices follow the runs query in readRecord: kind at 0, tolerance at 1, the mapping at 2 to 10,
// then times, rule and resolution.
void takeRun(const QSqlQuery& q, Record& r) {
    VerificationRun run;
    run.tolerancePercent = q.value(1).toDouble();
    run.mapping = mappingOf(q, 2);
    run.startedMs = q.value(11).toLongLong();
    run.endedMs = q.value(12).toLongLong();
    // NULL in runs stored before the rule was kept: simple acceptance.
    run.rule = decisionRuleFromName(q.value(13).toString().toStdString()).value_or(DecisionRule::Simple);
    run.readingResolution = q.value(14).toDouble();
    (q.value(0).toString() == schema::kAsFound ? r.asFound : r.asLeft) = run;
}

// After the runs: a point of a run that is not there is dropped.
void takePoint(const QSqlQuery& q, Record& r) {
    auto& run = q.value(0).toString() == schema::kAsFound ? r.asFound : r.asLeft;
    if (!run) return;
    Point p;
    p.nominalPercent = q.value(1).toDouble();
    p.down = q.value(2).toInt() != 0;
    p.applied = q.value(3).toDouble();
    p.reading = q.value(4).toDouble();
    p.currentMa = q.value(5).toDouble();
    p.forced = q.value(6).toInt() != 0;
    p.spreadPercent = optionalDouble(q.value(7));
    p.takenMs = q.value(8).toLongLong();
    run->points.push_back(p);
}

// After the points: a sample of a point that is not there is dropped.
void takeSample(const QSqlQuery& q, Record& r) {
    auto& run = q.value(0).toString() == schema::kAsFound ? r.asFound : r.asLeft;
    // point_seq indexes run->points. This is right only because points are read ordered by kind
    // and seq, numbered from 0 with no gaps by addRun.
    const size_t at = q.value(1).toUInt();
    if (!run || at >= run->points.size()) return;
    Point& p = run->points[at];
    // The NULLs sample() wrote for the shorter list are skipped, so both lists come back at their
    // own lengths.
    if (!q.value(2).isNull()) p.samplesMa.push_back(q.value(2).toDouble());
    if (!q.value(3).isNull()) p.samplesValue.push_back(q.value(3).toDouble());
}

void takeStandardUsed(const QSqlQuery& q, Record& r) {
    StandardUsed u;
    // A role name the parser does not know becomes Reference.
    u.role = standardRoleFromName(q.value(0).toString().toStdString()).value_or(StandardUsed::Role::Reference);
    auto str = [&](int i) { return q.value(i).toString().toStdString(); };
    // The braces fill Standard by position from query columns 1 to 9, so the query's column order
    // and Standard's field order must agree.
    u.standard = {str(1), str(2), str(3), str(4), str(5), str(6), str(7), q.value(8).toDouble(), q.value(9).toDouble()};
    u.overdueReason = str(10);
    r.standards.push_back(u);
}

void takeDacFit(const QSqlQuery& q, Record& r) {
    DacFit f;
    f.targetLowMa = q.value(0).toDouble();
    f.targetHighMa = q.value(1).toDouble();
    // A NULL bsl or bsh stays unset.
    if (!q.value(2).isNull()) f.bsl = q.value(2).toInt();
    if (!q.value(3).isNull()) f.bsh = q.value(3).toInt();
    f.saved = q.value(4).toInt() != 0;
    f.outcome = q.value(5).toString().toStdString();
    f.atMs = q.value(6).toLongLong();
    r.dacFits.push_back(f);
}

// After the fits: a probe of a fit that is not there is dropped.
void takeProbe(const QSqlQuery& q, Record& r) {
    // fit_seq indexes dacFits, which are read before this in seq order.
    const size_t fit = q.value(0).toUInt();
    if (fit < r.dacFits.size()) r.dacFits[fit].probes.push_back({q.value(1).toInt(), q.value(2).toDouble()});
}

void takeCollect(const QSqlQuery& q, Record& r) {
    // Fields taken in query order: kind, point index, standard, collected value and time.
    r.collects.push_back({collectKindFromName(q.value(0).toString().toStdString()), q.value(1).toInt(),
                          q.value(2).toDouble(), q.value(3).toDouble(), q.value(4).toLongLong()});
}

Failure readRecord(Connection& c, const QString& uuid, Record& r, std::string* hash) {
    if (Failure e = readHead(c, uuid, r, hash)) return e;
    // Order matters. Runs come before points, points before samples, and fits before probes,
    // because the later readers find their parent by index in what is already read and drop a row
    // whose parent is missing.
    const std::pair<const char*, void (*)(const QSqlQuery&, Record&)> tables[] = {
        {"SELECT kind, tolerance_percent, cal_zero, cal_full, out_zero, out_full, target_low_ma, target_high_ma, "
         "limit_on, limit_low_ma, limit_high_ma, started_ms, ended_ms, decision_rule, reading_resolution "
         "FROM runs WHERE record_uuid = ?",
         takeRun},
        {"SELECT kind, nominal_percent, down, applied, reading, current_ma, forced, spread_percent, taken_ms "
         "FROM points WHERE record_uuid = ? ORDER BY kind, seq",
         takePoint},
        {"SELECT kind, point_seq, current_ma, value FROM point_samples WHERE record_uuid = ? ORDER BY kind, point_seq, seq",
         takeSample},
        {"SELECT role, name, kind, serial, certificate, calibrated, due, uncertainty, k, resolution, overdue_reason "
         "FROM record_standards WHERE record_uuid = ? ORDER BY seq",
         takeStandardUsed},
        {"SELECT target_low_ma, target_high_ma, bsl, bsh, saved, outcome, at_ms FROM dac_fits "
         "WHERE record_uuid = ? ORDER BY seq",
         takeDacFit},
        {"SELECT fit_seq, code, current_ma FROM dac_probes WHERE record_uuid = ? ORDER BY fit_seq, seq", takeProbe},
        {"SELECT kind, point_index, standard, collected, at_ms FROM collects WHERE record_uuid = ? ORDER BY seq",
         takeCollect},
    };
    for (const auto& [sql, take] : tables)
        if (Failure e = eachRow(c, sql, uuid, [&r, take = take](const QSqlQuery& q) { take(q, r); })) return e;
    return {};
}

// The uuids a prefix names (at most two: enough to tell it is not one).
Failure findUuids(Connection& c, const std::string& prefix, QStringList& out) {
    QSqlQuery rows;
    Failure e;
    // A full-length id is looked up exactly. A shorter one becomes a range query. A prefix that
    // cannot start a uuid finds nothing, without any query.
    if (prefix.size() == 36)
        e = c.exec("SELECT uuid FROM records WHERE uuid = ?", {q(prefix)}, &rows);
    else if (const auto range = queries::uuidsStartingWith(prefix))
        e = c.exec(range->sql, range->binds, &rows);
    else
        return {};
    if (e) return e;
    while (rows.next()) out << rows.value(0).toString();
    return {};
}

// Which file a path names now: on POSIX the device and inode, so that a file
// deleted, or moved away and another put in its place, is told apart from the
// one opened (on Windows an open file can be neither deleted nor replaced).
struct FileKey {
    bool exists = false;
    quint64 device = 0;
    quint64 inode = 0;
    bool operator==(const FileKey&) const = default;
};
FileKey fileKey(const QString& path) {
    FileKey k;
#if defined(Q_OS_UNIX)
    struct stat st {};
    // A path that cannot be stat'ed counts as absent, with device and inode left at zero.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0) return k;
    k.exists = true;
    k.device = static_cast<quint64>(st.st_dev);
    k.inode = static_cast<quint64>(st.st_ino);
#else
    // Off POSIX, only existence is compared.
    k.exists = QFileInfo::exists(path);
#endif
    return k;
}


// Whether a record is in the store.
Failure isStored(Connection& c, const std::string& uuid, bool* stored) {
    QSqlQuery rows;
    if (Failure e = c.exec("SELECT 1 FROM records WHERE uuid = ?", {q(uuid)}, &rows)) return e;
    *stored = rows.next();
    return {};
}

// A name for SQL, whatever it holds.
QString quotedName(const std::string& name) { return '"' + q(name).replace('"', "\"\"") + '"'; }

QString serverLabel(const ServerSettings& s) {
    // Used only in messages, in the form user@host:port/database; no password is held in
    // ServerSettings as used here.
    return QString("%1@%2:%3/%4").arg(q(s.user), q(s.host)).arg(s.port).arg(q(s.database));
}

}  // namespace

namespace queries {

std::optional<Query> uuidsStartingWith(const std::string& prefix) {
    // The first and the last uuid with this start. Every uuid has the same
    // form, so they bound exactly the uuids that start so, in the key's order
    // whatever the database's collation, and the key's index finds them.
    static const std::string lowest = "00000000-0000-0000-0000-000000000000";
    static const std::string highest = "ffffffff-ffff-ffff-ffff-ffffffffffff";
    // Empty or longer than a uuid: no range.
    if (prefix.empty() || prefix.size() > lowest.size()) return std::nullopt;
    for (size_t i = 0; i < prefix.size(); ++i) {
        const char c = prefix[i];
        // Each character must fit the uuid's form at its position: a dash where the form has one,
        // otherwise a digit or a lowercase a to f. Uppercase hex is refused.
        const bool ok = lowest[i] == '-' ? c == '-' : (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        if (!ok) return std::nullopt;
    }
    // For example, prefix "ab1" gives the range from "ab100000-0000-…" to "ab1fffff-ffff-…". LIMIT
    // 2 is enough to tell one match from several.
    return Query{"SELECT uuid FROM records WHERE uuid >= ? AND uuid <= ? ORDER BY uuid LIMIT 2",
                 {q(prefix + lowest.substr(prefix.size())), q(prefix + highest.substr(prefix.size()))}};
}

namespace {
// Builds the WHERE clause and appends each bind in the same order as its placeholder; the comma
// operator does both on each line. No filter gives an empty string.
QString where(const Filter& f, QVariantList& binds) {
    QStringList where;
    if (f.boardId) where << "board_id = ?", binds << i64(*f.boardId);
    if (f.serial) where << "serial = ?", binds << q(*f.serial);
    if (f.since) where << "started_ms >= ?", binds << i64(*f.since);
    if (f.until) where << "started_ms < ?", binds << i64(*f.until);
    // result holds the record's overall verdict, as recordRow writes it.
    if (f.verdict) where << "result = ?", binds << verdictName(*f.verdict);
    return where.isEmpty() ? QString() : " WHERE " + where.join(" AND ");
}
}  // namespace

Query summaries(const Filter& f) {
    Query out;
    out.sql = QString("SELECT %1 FROM records").arg(kSummaryColumns) + where(f, out.binds) +
              " ORDER BY started_ms DESC, uuid DESC";
    // The limit is written into the SQL as a number. Zero or less means no limit.
    if (f.limit > 0) out.sql += QString(" LIMIT %1").arg(f.limit);
    return out;
}

Query count(const Filter& f) {
    Query out;
    // The limit is not applied, so the count covers every matching row.
    out.sql = "SELECT count(*) FROM records" + where(f, out.binds);
    return out;
}

}  // namespace queries

std::string alteredMessage(const std::string& uuid, const std::string& storedHash, const std::string& contentHash) {
    return QString("记录已被改动：记录 %1 的内容与保存时的校验值不符（保存时 %2，现在 %3）。")
        .arg(q(uuid), q(storedHash), q(contentHash))
        .toStdString();
}

// A folder under the platform's shared writable data location. Store uses it when the options give
// no dataDir.
std::string defaultDataDir() {
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return QDir::toNativeSeparators(base + "/qm7rt/records").toStdString();
}

struct Store::Impl {
    StoreOptions options;
    QString dataDir;
    std::unique_ptr<Connection> local;
    std::unique_ptr<Connection> server;
    // Within one call of the store, a database that failed is not tried again:
    // a locked file or an unreachable server costs its wait once.
    Failure serverDown;
    Failure localDown;
    // The local file as it was opened; what the technician is told about it.
    FileKey localKey;
    // Messages collected during a call, such as a replaced local file or an unreadable spool file.
    // They are handed out with the next write or catchUp result.
    QStringList notices;
    QStringList toldUnreadable;  // spool files that cannot be read, said once each

    // The local database file inside dataDir.
    QString localFile() const { return dataDir + "/records.sqlite"; }
    // The folder of spooled record files inside dataDir.
    QString spool() const { return dataDir + "/spool"; }

    // Every public Store method starts here. Failures remembered from an earlier call therefore
    // never stop this one from trying again.
    void beginCall() {
        serverDown = {};
        localDown = {};
    }

    // Created on first use and kept for the Store's life. Only configured here; it opens in
    // openLocal.
    Connection& localConn() {
        if (!local) {
            local = std::make_unique<Connection>(Dialect::SQLite, QDir::toNativeSeparators(localFile()));
            local->configureSqlite(localFile(), options.busyTimeoutMs);
        }
        return *local;
    }
    // nullptr when the options name no server. Otherwise it is created and configured on first
    // use.
    Connection* serverConn() {
        if (!options.server) return nullptr;
        if (!server) {
            server = std::make_unique<Connection>(Dialect::Postgres, serverLabel(*options.server));
            server->configurePostgres(*options.server, options.connectTimeoutS);
        }
        return server.get();
    }
    // The store the records end up in.
    Connection& primary() { return options.server ? *serverConn() : localConn(); }

    Failure openLocal() {
        if (localDown) return localDown;
        // A file deleted or moved away while open would take records into a
        // file nobody can reach again: a new one is made in its place.
        if (local && local->ready() && !(fileKey(localFile()) == localKey)) {
            // Closing makes the open() below create and migrate a new file at the same path.
            local->close();
            notices << QString("本机记录库文件 %1 在本程序打开期间被删除或移走，已在原处新建；此前存入的记录不在新文件中。")
                           .arg(QDir::toNativeSeparators(localFile()));
        }
        // mkpath also succeeds when the folder already exists.
        if (!QDir().mkpath(dataDir)) return localDown = {Problem::LocalFailed, "cannot make the folder " + dataDir, 0};
        // wasReady tells a new open from a reuse. Only a new open records the file's identity for
        // the comparison above.
        const bool wasReady = localConn().ready();
        localDown = localConn().open();
        if (!localDown && !wasReady) localKey = fileKey(localFile());
        return localDown;
    }
    Failure openServer() {
        // The same once-per-call rule as openLocal: a server already down in this call is not
        // contacted again.
        if (serverDown) return serverDown;
        return serverDown = serverConn()->open();
    }
    Failure openPrimary() { return options.server ? openServer() : openLocal(); }

    // Any failure of work closes the local file and marks it down for the rest of the call. Later
    // steps then go straight to their fallbacks.
    Failure intoLocal(const std::function<Failure()>& work) {
        if (Failure f = openLocal()) return f;
        if (Failure f = work()) {
            local->close();
            return localDown = f;
        }
        return {};
    }

    // Into the primary store. A server connection that has been idle may have
    // died under us without our knowing: then one fresh try.
    Failure deliver(const Record& r) {
        // Without a server, the record goes to the local file, which is marked down on failure
        // like other local work.
        if (!options.server) return intoLocal([&] { return insertRecord(*local, r); });
        Connection& s = *serverConn();
        const bool wasReady = s.ready();
        if (Failure f = openServer()) return f;
        Failure f = insertRecord(s, r);
        // Only a connection that was already open before this call gets a second try. One opened
        // just now is not retried.
        if (f && wasReady) {
            s.close();
            if (Failure again = openServer()) return again;
            f = insertRecord(s, r);
        }
        // A failure left after the retry marks the server down, so later deliveries in this call
        // return at once.
        if (f) {
            s.close();
            serverDown = f;
        }
        return f;
    }

    // Stores the record's JSON in the local outbox. ON CONFLICT keeps a single entry when the same
    // uuid is queued twice. queued_ms, from the wall clock, sets the order sendOutbox sends in.
    Failure queue(const Record& r) {
        return intoLocal([&] {
            return local->transaction(
                [&](bool*) {
                    return local->insertRows("outbox", {"uuid", "body", "queued_ms"},
                                             {{q(r.uuid), QString::fromUtf8(toJson(r)),
                                               QVariant(qint64(QDateTime::currentMSecsSinceEpoch()))}},
                                             nullptr, "ON CONFLICT (uuid) DO NOTHING");
                },
                true);
        });
    }

    // A spool file is a record kept only when all of it is on disk.
    Failure spoolFile(const Record& r, QString* path) {
        *path = QDir::toNativeSeparators(spool() + "/" + q(r.uuid) + ".json");
        // The spool folder is made on first need.
        if (!QDir().mkpath(spool())) return {Problem::SpoolFailed, "cannot make the folder " + spool(), 0};
        QString why;
        // Named by uuid, so spooling the same record again rewrites one file rather than adding
        // another.
        if (!writeWholeFile(spool() + "/" + q(r.uuid) + ".json", toJson(r), &why)) return {Problem::SpoolFailed, why, 0};
        return {};
    }

    QStringList spoolFiles() const {
        // QDir::Time sorts newest first, and Reversed flips it, so spooled records are taken
        // oldest first.
        return QDir(spool()).entryList({"*.json"}, QDir::Files, QDir::Time | QDir::Reversed);
    }

    // Server problems name the server's label and the rest the local file's path. SpoolFailed
    // names the spool folder instead.
    QString message(const Failure& f) const {
        const QString where = f.problem == Problem::ServerUnreachable || f.problem == Problem::ServerSchemaNewer
                                  ? (server ? server->label() : QString())
                                  : QDir::toNativeSeparators(localFile());
        switch (f.problem) {
        case Problem::ServerUnreachable:
            // The hint about the password file is added only when the server's text mentions a
            // password.
            return QString("记录服务器 %1 无法写入：%2。").arg(where, f.detail) +
                   (f.detail.contains("password", Qt::CaseInsensitive)
                        ? "（密码取自本用户的 PostgreSQL 密码文件 ~/.pgpass 或 PGPASSFILE。）"
                        : QString());
        case Problem::ServerSchemaNewer:
            return QString("记录服务器 %1 的格式版本为 %2，比本程序支持的版本 %3 新；服务器上的记录库没有被改动，请更新本程序。")
                .arg(where)
                .arg(f.foundVersion)
                .arg(kSchemaVersion);
        case Problem::LocalLocked:
            return QString("本机记录库文件 %1 被其他程序占用。").arg(where);
        case Problem::LocalCorrupt:
            return QString("本机记录库文件 %1 已损坏（%2），没有被改动；请修复或移走该文件。").arg(where, f.detail);
        case Problem::LocalSchemaNewer:
            return QString("本机记录库文件 %1 的格式版本为 %2，比本程序支持的版本 %3 新，没有被改动；请更新本程序。")
                .arg(where)
                .arg(f.foundVersion)
                .arg(kSchemaVersion);
        case Problem::LocalFailed:
            return QString("本机记录库文件 %1 无法写入：%2。").arg(where, f.detail);
        case Problem::SpoolFailed:
            return QString("暂存文件夹 %1 无法写入：%2。").arg(QDir::toNativeSeparators(spool()), f.detail);
        case Problem::None:
            break;
        }
        return {};
    }

    // Takes the spool in and sends the outbox.
    CatchUp catchUp() {
        CatchUp out;
        Failure last;
        // The spool first: its records have no safe place yet but a file.
        takeSpool(out, last);
        // The outbox, only ever filled for a server, and only looked at when the file exists.
        if (options.server && (local || QFileInfo::exists(localFile()))) sendOutbox(out, last);
        // The call's problem is the last failure met, or none.
        out.problem = last.problem;
        QStringList lines;
        if (out.delivered > 0) lines << QString("等待保存的 %1 条记录已存入记录库。").arg(out.delivered);
        // The cause is reported only when something is still waiting.
        if (out.waiting > 0) {
            if (last) lines << message(last);
            lines << QString("还有 %1 条记录等待保存。").arg(out.waiting);
        }
        out.message = lines.join('\n').toStdString();
        return out;
    }

    // Each spool file into the store (or at least the outbox); one that
    // cannot be read stays for a person to look at.
    void takeSpool(CatchUp& out, Failure& last) {
        for (const QString& name : spoolFiles()) {
            const QString path = spool() + "/" + name;
            QFile file(path);
            std::optional<Record> r;
            std::string why;
            if (file.open(QIODevice::ReadOnly))
                r = fromJson(file.readAll(), &why);
            else
                why = file.errorString().toStdString();
            file.close();
            if (!r) {
                // Not ours to throw away; it stays for a person to look at, who is told.
                ++out.waiting;
                // toldUnreadable lives as long as the Store, so each unreadable file is reported
                // once, however many catch-ups see it.
                if (!toldUnreadable.contains(name)) {
                    toldUnreadable << name;
                    notices << QString("暂存文件 %1 无法读取（%2），没有收入记录库，已保留待查。")
                                   .arg(QDir::toNativeSeparators(path), q(why));
                }
                continue;
            }
            // With a server, a record the store refuses goes into the outbox instead. That still
            // counts as taken in: its file is removed, and sendOutbox tries it again later in this
            // same catchUp.
            Failure f = deliver(*r);
            const bool stored = !f;
            // At least into the outbox, where the loop below counts it.
            if (f && options.server) f = queue(*r);
            if (f) {
                last = f;
                ++out.waiting;
                continue;
            }
            // Records only queued are not counted here. The outbox loop counts them as delivered
            // or waiting.
            if (stored) ++out.delivered;
            // The file is removed only once the record is in the store or the outbox.
            QFile::remove(path);
        }
    }

    // The outbox's records to the server; each delivered one leaves it.
    void sendOutbox(CatchUp& out, Failure& last) {
        std::vector<std::pair<QString, QByteArray>> waiting;
        Failure f = intoLocal([&]() -> Failure {
            QSqlQuery rows;
            // The whole outbox is read into memory first, in queue order. Delivery and deletion
            // then go one entry at a time.
            if (Failure e = local->exec("SELECT uuid, body FROM outbox ORDER BY queued_ms, uuid", {}, &rows))
                return e;
            while (rows.next()) waiting.emplace_back(rows.value(0).toString(), rows.value(1).toString().toUtf8());
            return {};
        });
        // When the outbox cannot be read, waiting stays empty and only the failure is kept.
        if (f) last = f;
        for (const auto& [uuid, body] : waiting) {
            const auto r = fromJson(body);
            // An entry whose JSON does not parse stays in the outbox and counts as waiting on
            // every catch-up.
            Failure d = r ? deliver(*r) : Failure{Problem::LocalFailed, "unreadable outbox entry " + uuid, 0};
            // Delivered, or found there already: it leaves the outbox.
            if (!d) d = intoLocal([&] { return local->exec("DELETE FROM outbox WHERE uuid = ?", {uuid}); });
            // If the delete fails after delivery, the entry stays. Its next delivery finds the
            // uuid stored and succeeds without storing a second copy.
            if (d) {
                last = d;
                ++out.waiting;
            } else {
                ++out.delivered;
            }
        }
    }

    // Records still waiting, outbox and spool, for lists.
    std::vector<Record> waitingRecords() {
        std::vector<Record> out;
        for (const QString& name : spoolFiles()) {
            QFile file(spool() + "/" + name);
            // Files that cannot be opened or parsed are skipped silently here; takeSpool is where
            // they are reported.
            if (!file.open(QIODevice::ReadOnly)) continue;
            if (auto r = fromJson(file.readAll())) out.push_back(*r);
        }
        if (options.server && (local || QFileInfo::exists(localFile()))) {
            // Failures here are ignored, so outbox records are simply left out of the lists. The
            // same record may appear both spooled and queued, and each and count drop duplicates
            // by uuid.
            intoLocal([&]() -> Failure {
                QSqlQuery rows;
                if (Failure e = local->exec("SELECT body FROM outbox", {}, &rows)) return e;
                while (rows.next())
                    if (auto r = fromJson(rows.value(0).toString().toUtf8())) out.push_back(*r);
                return {};
            });
        }
        return out;
    }
};

Store::Store(StoreOptions options) : d_(std::make_unique<Impl>()) {
    d_->options = std::move(options);
    // dataDir is kept with forward slashes. Paths are turned into native separators only for
    // messages and the accessors.
    d_->dataDir = QDir::fromNativeSeparators(q(d_->options.dataDir.empty() ? defaultDataDir() : d_->options.dataDir));
}

Store::~Store() = default;

std::string Store::localPath() const { return QDir::toNativeSeparators(d_->localFile()).toStdString(); }
std::string Store::spoolDir() const { return QDir::toNativeSeparators(d_->spool()).toStdString(); }
bool Store::opened() const {
    // True once either connection has opened at least once, even if it has failed or closed since.
    return (d_->local && d_->local->everOpened()) || (d_->server && d_->server->everOpened());
}

CatchUp Store::catchUp() {
    d_->beginCall();
    CatchUp c = d_->catchUp();
    // What was found on the way goes first.
    if (!d_->notices.isEmpty()) {
        // Notices come first and the catch-up summary after them.
        if (!c.message.empty()) d_->notices << QString::fromStdString(c.message);
        c.message = d_->notices.join('\n').toStdString();
        d_->notices.clear();
    }
    return c;
}

WriteResult Store::write(const Record& r) {
    d_->beginCall();
    // Records already waiting are delivered before this one.
    const CatchUp before = d_->catchUp();
    WriteResult out;
    QStringList lines;
    if (before.delivered > 0) lines << QString("等待保存的 %1 条记录已存入记录库。").arg(before.delivered);
    Failure f = d_->deliver(r);
    // Notices from the catch-up and this delivery follow the count of delivered waiting records.
    lines << d_->notices;
    d_->notices.clear();
    if (!f) {
        out.delivery = Delivery::Stored;
    } else {
        out.problem = f.problem;
        QStringList why{d_->message(f)};
        // With a server, the fallback is the local outbox. Without one, the local file itself has
        // just failed, so the record goes straight to the spool.
        if (d_->options.server) {
            if (Failure lf = d_->queue(r); !lf) {
                out.delivery = Delivery::Queued;
            } else {
                why << d_->message(lf);
            }
            lines << d_->notices;
            d_->notices.clear();
        }
        QString path;
        // The spool is tried only when neither the store nor the outbox took the record.
        if (out.delivery == Delivery::NotStored) {
            if (Failure sf = d_->spoolFile(r, &path); !sf) {
                out.delivery = Delivery::Spooled;
            } else {
                // A spool failure replaces the problem reported, while the earlier causes stay in
                // why.
                out.problem = Problem::SpoolFailed;
                why << d_->message(sf);
            }
        }
        lines << why;
        switch (out.delivery) {
        case Delivery::Queued: lines << "记录已暂存在本机，连接恢复后自动上传。"; break;
        case Delivery::Spooled: lines << QString("记录已暂存为文件 %1，记录库可用后自动收入。").arg(path); break;
        case Delivery::NotStored: lines << "记录没有保存，请勿关闭本程序并检查磁盘。"; break;
        case Delivery::Stored: break;
        }
        // reason is all the causes on one line, without the advice that follows them in message.
        out.reason = why.join(' ').simplified().toStdString();
    }
    out.message = lines.join('\n').toStdString();
    return out;
}

std::vector<Summary> Store::list(const Filter& f, std::string* error) {
    std::vector<Summary> out;
    each(f, [&out](const Summary& s) { out.push_back(s); }, error);
    return out;
}

bool Store::each(const Filter& f, const std::function<void(const Summary&)>& take, std::string* error) {
    d_->beginCall();
    // A failed open does not end the call. Waiting records are still listed, and error is filled
    // in.
    Failure down = d_->openPrimary();
    // Records still waiting that the store does not hold yet; few.
    std::vector<Summary> waiting;
    for (const Record& r : d_->waitingRecords()) {
        const Summary s = summaryOf(r);
        // Skips records that do not match the filter and records already taken under the same
        // uuid.
        if (!matches(s, f) || std::any_of(waiting.begin(), waiting.end(), [&](const Summary& w) { return w.uuid == s.uuid; }))
            continue;
        bool stored = false;
        // Once the store is down the check is skipped and stored stays false, so every matching
        // waiting record is listed.
        if (!down) down = isStored(d_->primary(), s.uuid, &stored);
        if (!stored) waiting.push_back(s);
    }
    std::sort(waiting.begin(), waiting.end(), newerFirst);
    // f.limit caps the merged output. Zero or less means no cap.
    const size_t limit = f.limit > 0 ? size_t(f.limit) : SIZE_MAX;
    size_t given = 0, next = 0;
    // Before each stored summary, every waiting one that sorts ahead of it is handed over first,
    // so the merged output stays newest first. For example, waiting records starting at 50 and 20,
    // merged with stored ones at 40, 30 and 10, come out as 50, 40, 30, 20, 10.
    auto give = [&](const Summary& s) {
        while (next < waiting.size() && given < limit && newerFirst(waiting[next], s)) take(waiting[next++]), ++given;
        // When waiting records take some of the limit, the last stored rows the query returned are
        // not passed on.
        if (given < limit) take(s), ++given;
    };
    if (!down) down = eachSummary(d_->primary(), f, give);
    if (down) {
        // Closing makes the next call open the connection again instead of reusing the one that
        // failed.
        if (d_->primary().ready()) d_->primary().close();
        if (error) *error = d_->message(down).toStdString();
    }
    while (next < waiting.size() && given < limit) take(waiting[next++]), ++given;
    return !down;
}

Result<int64_t> Store::count(const Filter& f) {
    d_->beginCall();
    Failure down = d_->openPrimary();
    int64_t n = 0;
    // With the store down, no total can be given, and the call fails rather than counting only
    // waiting records.
    if (!down) down = countSummaries(d_->primary(), f, &n);
    if (down) {
        if (d_->primary().ready()) d_->primary().close();
        return qm7rt::Failure{FailureKind::Storage, d_->message(down).toStdString()};
    }
    // Adds waiting records that match and are not stored yet. A failure during this check fails
    // the whole count.
    std::vector<std::string> seen;
    for (const Record& r : d_->waitingRecords()) {
        const Summary s = summaryOf(r);
        if (!matches(s, f) || std::find(seen.begin(), seen.end(), s.uuid) != seen.end()) continue;
        seen.push_back(s.uuid);
        bool stored = false;
        if (Failure e = isStored(d_->primary(), s.uuid, &stored))
            return qm7rt::Failure{FailureKind::Storage, d_->message(e).toStdString()};
        n += !stored;
    }
    return n;
}

std::vector<Summary> Store::history(int64_t boardId, const std::optional<std::string>& serial, std::string* error) {
    Filter f;
    f.boardId = boardId;
    // A serial that is not given leaves the filter on board id alone.
    f.serial = serial;
    return list(f, error);
}

Result<Record> Store::load(const std::string& uuidOrPrefix) {
    auto l = loadSealed(uuidOrPrefix);
    if (!l) return l.failure();
    // Only a record whose content no longer matches its stored hash is refused. Records without a
    // stored hash, or still waiting, load normally.
    if (l->seal == Seal::Altered)
        return qm7rt::Failure{FailureKind::Refused, alteredMessage(l->record.uuid, l->storedHash, l->contentHash)};
    return std::move(l->record);
}

Result<Loaded> Store::loadSealed(const std::string& uuidOrPrefix) {
    d_->beginCall();
    auto fail = [](FailureKind kind, const QString& why) { return qm7rt::Failure{kind, why.toStdString()}; };
    if (uuidOrPrefix.empty()) return fail(FailureKind::Invalid, "没有给出记录编号。");
    QStringList found;
    QString storeError;
    // A store failure is kept, not returned, so a waiting record can still be found.
    if (Failure e = d_->openPrimary(); e)
        storeError = d_->message(e);
    else if (Failure e = findUuids(d_->primary(), uuidOrPrefix, found); e)
        storeError = d_->message(e);
    std::vector<Record> waiting;
    // Waiting records match by prefix, leaving out those the store already returned.
    for (const Record& r : d_->waitingRecords())
        if (r.uuid.compare(0, uuidOrPrefix.size(), uuidOrPrefix) == 0 && !found.contains(q(r.uuid)))
            waiting.push_back(r);
    // Store matches and waiting matches together must come to one. findUuids stops at two, which
    // is enough to tell.
    if (found.size() + waiting.size() > 1)
        return fail(FailureKind::Invalid, QString("编号 %1 不止对应一条记录，请多写几位。").arg(q(uuidOrPrefix)));
    if (!waiting.empty()) {
        const std::string hash = contentSha256(waiting.front());
        // A waiting record has no stored hash, so only its content hash is filled.
        return Loaded{waiting.front(), Seal::Waiting, "", hash};
    }
    if (found.isEmpty() && storeError.isEmpty())
        return fail(FailureKind::NotFound, QString("没有编号为 %1 的记录。").arg(q(uuidOrPrefix)));
    // Not found in the waiting records, and the store could not be asked: the store's failure is
    // reported.
    if (found.isEmpty()) return fail(FailureKind::Storage, storeError);
    Loaded out;
    if (Failure e = readRecord(d_->primary(), found.front(), out.record, &out.storedHash); e)
        return fail(FailureKind::Storage, d_->message(e));
    out.contentHash = contentSha256(out.record);
    // No stored hash gives Seal::None, an equal one gives Fits, and a different one gives Altered.
    out.seal = out.storedHash.empty() ? Seal::None : out.storedHash == out.contentHash ? Seal::Fits : Seal::Altered;
    return out;
}

// ---- the register of reference standards ---------------------------------------------

namespace {

// entryOf reads by these positions, and registerRows reads seq at 1. Split on ", " it is also the
// insert's column list, so rowOf must follow the same order.
const QString kStandardColumns =
    "serial, seq, at_ms, name, kind, certificate, calibrated, due, uncertainty, k, resolution, retired, station";

RegisterEntry entryOf(const QSqlQuery& q) {
    auto str = [&](int i) { return q.value(i).toString().toStdString(); };
    RegisterEntry e;
    e.standard.serial = str(0);
    e.atMs = q.value(2).toLongLong();
    e.standard.name = str(3);
    e.standard.kind = str(4);
    e.standard.certificate = str(5);
    e.standard.calibrated = str(6);
    e.standard.due = str(7);
    e.standard.uncertainty = str(8);
    e.standard.k = q.value(9).toDouble();
    e.standard.resolution = q.value(10).toDouble();
    // Stored 0 or 1 by flag(); any nonzero value counts as retired.
    e.retired = q.value(11).toInt() != 0;
    e.station = str(12);
    return e;
}

// Rows of the register a query gives, with the seq of the last one.
Failure registerRows(Connection& c, const QString& sql, const QVariantList& binds, std::vector<RegisterEntry>& out,
                     int* lastSeq = nullptr) {
    QSqlQuery rows;
    if (Failure e = c.exec(sql, binds, &rows)) return e;
    while (rows.next()) {
        out.push_back(entryOf(rows));
        // Callers order their queries so the last row read carries the seq they want. newestRow
        // reads only one row.
        if (lastSeq) *lastSeq = rows.value(1).toInt();
    }
    return {};
}

Failure newestRow(Connection& c, const std::string& serial, std::optional<RegisterEntry>& out, int* seq) {
    std::vector<RegisterEntry> rows;
    *seq = -1;
    if (Failure e = registerRows(c, "SELECT " + kStandardColumns + " FROM standards WHERE serial = ? ORDER BY seq DESC LIMIT 1",
                                 {q(serial)}, rows, seq))
        return e;
    out.reset();
    if (!rows.empty()) out = rows.front();
    return {};
}

bool isDate(const std::string& text) {
    // The pattern demands exactly four, two and two digits. QDate then rejects days the pattern
    // alone lets through, such as month 13.
    static const QRegularExpression form("^\\d{4}-\\d{2}-\\d{2}$");
    const QString t = q(text);
    return form.match(t).hasMatch() && QDate::fromString(t, "yyyy-MM-dd").isValid();
}

QVariantList rowOf(const Standard& s, int seq, UtcMs atMs, bool retired, const std::string& station) {
    return {text(s.serial),      seq,           i64(atMs),         text(s.name),       text(s.kind),
            text(s.certificate), text(s.calibrated), text(s.due), text(s.uncertainty), real(s.k),
            real(s.resolution),  flag(retired),  text(station)};
}

}  // namespace

std::string standardProblem(const Standard& s, Entry entry) {
    // Imported entries may leave both dates and the uncertainty empty. Entries typed in must fill
    // them all.
    const bool imported = entry == Entry::Imported;
    auto trimmed = [](const std::string& t) { return q(t).trimmed(); };
    if (trimmed(s.name).isEmpty()) return "标准器的名称未填写。";
    if (trimmed(s.serial).isEmpty()) return "标准器的编号未填写。";
    for (const auto& [label, date] : {std::pair{"校准日期", &s.calibrated}, std::pair{"有效期至", &s.due}}) {
        if (date->empty() && imported) continue;
        if (!isDate(*date))
            return QString("标准器的%1“%2”无效，应为 yyyy-mm-dd。").arg(label, q(*date)).toStdString();
    }
    // Both are yyyy-mm-dd, so text comparison is date order. The due date must be strictly later
    // than the calibration date.
    if (!s.calibrated.empty() && !s.due.empty() && !(s.due > s.calibrated))
        return QString("标准器的有效期至 %1 不在校准日期 %2 之后。").arg(q(s.due), q(s.calibrated)).toStdString();
    if (!(s.uncertainty.empty() && imported)) {
        std::string why;
        const auto stated = parseUncertainty(s.uncertainty, &why);
        if (!stated)
            return QString("标准器的不确定度“%1”无法识别：%2。").arg(q(s.uncertainty), q(why)).toStdString();
        // A fixed term in a unit no budget can convert ("0.02%spam") would fail every run it is used in.
        auto known = [](const std::string& unit) {
            // A unit counts as known when unitFactor converts it to any one of these bases.
            for (const char* base : {"Pa", "mA", "℃", "m"})
                if (unitFactor(unit, base)) return true;
            return false;
        };
        if (!stated->fixedUnit.empty() && !known(stated->fixedUnit))
            return QString("标准器的不确定度“%1”无法识别：单位“%2”未知。").arg(q(s.uncertainty), q(stated->fixedUnit)).toStdString();
    }
    // NaN and infinity fail the first test, so k must be a finite number above zero.
    if (!std::isfinite(s.k) || !(s.k > 0)) return QString("标准器的包含因子 k（%1）须大于 0。").arg(s.k).toStdString();
    // A resolution of zero is accepted; the register shows it as not stated.
    if (!std::isfinite(s.resolution) || s.resolution < 0)
        return QString("标准器的分辨力（%1）不能为负数。").arg(s.resolution).toStdString();
    return {};
}

namespace {
// The register is not queued: a register that cannot be reached is said so.
qm7rt::Failure registerDown(const QString& why) {
    return qm7rt::Failure{FailureKind::Storage, ("标准器登记册无法使用：" + why).toStdString()};
}
}  // namespace

Result<void> Store::addStandard(const Standard& s, UtcMs nowMs, const std::string& station, Entry entry) {
    d_->beginCall();
    if (const std::string why = standardProblem(s, entry); !why.empty()) return qm7rt::Failure{FailureKind::Invalid, why};
    // Register changes are never spooled or queued: a store that cannot be reached fails the call.
    if (Failure e = d_->openPrimary()) return registerDown(d_->message(e));
    Connection& c = d_->primary();
    bool there = false;
    // Reading the newest row and inserting the next one happen in one immediate transaction, so on
    // SQLite a second writer waits for the lock before reading.
    Failure f = c.transaction(
        [&](bool* commit) -> Failure {
            std::optional<RegisterEntry> newest;
            int seq = -1;
            if (Failure e = newestRow(c, s.serial, newest, &seq)) return e;
            // A serial whose newest row is active is refused. One whose newest row is retired may
            // be added again, as the next seq.
            if (newest && !newest->retired) {
                there = true;
                *commit = false;
                return {};
            }
            // For example, a serial with rows seq 0 (added) and seq 1 (retired) gets its new row
            // as seq 2, and its earlier rows stay.
            return c.insertRows("standards", kStandardColumns.split(", "), {rowOf(s, seq + 1, nowMs, false, station)});
        },
        true);
    if (f) {
        // Closed so the next call opens the connection again.
        c.close();
        return registerDown(d_->message(f));
    }
    if (there)
        return qm7rt::Failure{FailureKind::Invalid,
                              QString("标准器 %1 已在登记册中；若要换新证书，请先停用它再添加。").arg(q(s.serial)).toStdString()};
    return {};
}

Result<void> Store::retireStandard(const std::string& serial, UtcMs nowMs, const std::string& station) {
    d_->beginCall();
    if (Failure e = d_->openPrimary()) return registerDown(d_->message(e));
    Connection& c = d_->primary();
    std::optional<RegisterEntry> newest;
    Failure f = c.transaction(
        [&](bool* commit) -> Failure {
            int seq = -1;
            if (Failure e = newestRow(c, serial, newest, &seq)) return e;
            if (!newest || newest->retired) {
                *commit = false;
                return {};
            }
            // The retiring row copies the newest row's fields, so the history shows what was taken
            // out of use.
            return c.insertRows("standards", kStandardColumns.split(", "), {rowOf(newest->standard, seq + 1, nowMs, true, station)});
        },
        true);
    if (f) {
        c.close();
        return registerDown(d_->message(f));
    }
    // newest was filled inside the transaction and is read here to choose the answer.
    if (!newest) return qm7rt::Failure{FailureKind::NotFound, QString("登记册中没有编号为 %1 的标准器。").arg(q(serial)).toStdString()};
    if (newest->retired)
        return qm7rt::Failure{FailureKind::Invalid, QString("标准器 %1 已停用。").arg(q(serial)).toStdString()};
    return {};
}

Result<std::vector<RegisterEntry>> Store::standards(bool withRetired) {
    d_->beginCall();
    if (Failure e = d_->openPrimary()) return registerDown(d_->message(e));
    std::vector<RegisterEntry> out;
    // For each serial only its highest seq row is kept. That row's retired flag alone decides
    // whether the serial shows without withRetired.
    const QString sql = "SELECT " + kStandardColumns +
                        " FROM standards s WHERE seq = (SELECT max(seq) FROM standards n WHERE n.serial = s.serial)" +
                        (withRetired ? "" : " AND retired = 0") + " ORDER BY serial";
    if (Failure e = registerRows(d_->primary(), sql, {}, out)) {
        d_->primary().close();
        return registerDown(d_->message(e));
    }
    return out;
}

Result<std::vector<RegisterEntry>> Store::standardHistory(const std::string& serial) {
    d_->beginCall();
    if (Failure e = d_->openPrimary()) return registerDown(d_->message(e));
    std::vector<RegisterEntry> out;
    // Rows in seq order, oldest first, so callers take back() as the current state.
    if (Failure e = registerRows(d_->primary(), "SELECT " + kStandardColumns + " FROM standards WHERE serial = ? ORDER BY seq",
                                 {q(serial)}, out)) {
        d_->primary().close();
        return registerDown(d_->message(e));
    }
    if (out.empty())
        return qm7rt::Failure{FailureKind::NotFound, QString("登记册中没有编号为 %1 的标准器。").arg(q(serial)).toStdString()};
    return out;
}

Result<RegisterEntry> Store::standard(const std::string& serial) {
    auto all = standardHistory(serial);
    if (!all) return all.failure();
    // The newest row, retired or not.
    return all->back();
}

ServerSetup setUpServer(const ServerSettings& owner, const std::string& stationsRole, int connectTimeoutS) {
    ServerSetup out;
    Connection c(Dialect::Postgres, serverLabel(owner));
    c.configurePostgres(owner, connectTimeoutS);
    auto failed = [&](const QString& why) {
        out.message = QString("记录服务器 %1 没有建立好：%2").arg(c.label(), why).toStdString();
        return out;
    };
    // Checked before connecting. The revoke below would otherwise act on the owner itself.
    if (stationsRole.empty() || stationsRole == owner.user)
        return failed("工位的角色须是所有者以外的另一个角色。");
    // Opening as the owner creates or upgrades the schema before any rights are set.
    if (Failure f = c.open()) {
        if (f.problem == Problem::ServerSchemaNewer)
            return failed(QString("格式版本为 %1，比本程序支持的版本 %2 新。").arg(f.foundVersion).arg(kSchemaVersion));
        return failed(f.detail);
    }
    // Whatever the role could do before, it now reads and adds records, nothing more.
    const QString role = quotedName(stationsRole);
    const QString tables = [] {
        QStringList t;
        for (const char* name : schema::recordTables()) t << name;
        return t.join(", ");
    }();
    const Failure f = c.transaction([&](bool*) -> Failure {
        QSqlQuery schemaName;
        if (Failure e = c.exec("SELECT current_schema()", {}, &schemaName)) return e;
        // Falls back to public when current_schema() returns no row.
        const QString schema = schemaName.next() ? schemaName.value(0).toString() : QString("public");
        // Revoke first, then grant, all in one transaction. Afterwards the role can use the
        // schema, read the version table, and read and insert into the record tables, whatever it
        // held before; outbox gets no grant back.
        for (const QString& sql : {QString("REVOKE ALL ON %1, schema_version, outbox FROM %2").arg(tables, role),
                                   QString("GRANT USAGE ON SCHEMA %1 TO %2").arg(quotedName(schema.toStdString()), role),
                                   QString("GRANT SELECT ON schema_version TO %1").arg(role),
                                   QString("GRANT SELECT, INSERT ON %1 TO %2").arg(tables, role)})
            if (Failure e = c.exec(sql)) return e;
        return {};
    });
    if (f) return failed(f.detail);
    // Reached only when the schema is current and every grant committed.
    out.ok = true;
    out.message = QString("记录服务器 %1 的记录库为第 %2 版，所有者 %3；角色 %4 可以读取和添加记录，不能改动或删除。")
                      .arg(c.label())
                      .arg(kSchemaVersion)
                      .arg(q(owner.user), q(stationsRole))
                      .toStdString();
    return out;
}

}  // namespace qm7rt::records
