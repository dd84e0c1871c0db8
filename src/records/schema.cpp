/*
 * Lays out the records schema as an ordered list of migrations, each with statements that both
 * SQLite and PostgreSQL run and statements per dialect. Version 1 creates the record tables and
 * the outbox. Version 2 adds a content hash and refuses child rows once their record row exists.
 * Version 3 adds the register of standards and each record's standards, samples and budgets. The
 * dialect statements are triggers, trigger functions and constraints that refuse updates, deletes
 * and late inserts. Their texts are built once into function-local static strings, and the
 * pointers handed out point into those strings.
 */
#include "records/schema.h"

#include <iterator>
#include <string>

namespace qm7rt::records::schema {

namespace {

// Types both databases know; booleans are 0/1 integers, board bytes hex text,
// times milliseconds since 1970 UTC. Graded figures are stored as they were
// graded, for queries; a figure that is no number (a span of 0) is NULL.
const std::vector<const char*> kVersion1Tables{
    R"(CREATE TABLE records (
        uuid TEXT PRIMARY KEY,
        refers_to TEXT NOT NULL,
        note TEXT NOT NULL,
        board_id BIGINT NOT NULL,
        serial TEXT NOT NULL,
        unit TEXT NOT NULL,
        started_ms BIGINT NOT NULL,
        ended_ms BIGINT NOT NULL,
        result TEXT NOT NULL,
        found_result TEXT NOT NULL,
        left_result TEXT NOT NULL,
        operator TEXT NOT NULL,
        station TEXT NOT NULL,
        software_version TEXT NOT NULL,
        board_map_version TEXT NOT NULL,
        tool_version TEXT NOT NULL,
        reference_name TEXT NOT NULL,
        reference_serial TEXT NOT NULL,
        reference_due TEXT NOT NULL,
        ambient_c DOUBLE PRECISION,
        bytes_before TEXT NOT NULL,
        bytes_after TEXT NOT NULL))",
    "CREATE INDEX records_board ON records (board_id, started_ms)",
    "CREATE INDEX records_started ON records (started_ms)",
    R"(CREATE TABLE runs (
        record_uuid TEXT NOT NULL REFERENCES records (uuid),
        kind TEXT NOT NULL,
        tolerance_percent DOUBLE PRECISION NOT NULL,
        cal_zero DOUBLE PRECISION NOT NULL,
        cal_full DOUBLE PRECISION NOT NULL,
        out_zero DOUBLE PRECISION NOT NULL,
        out_full DOUBLE PRECISION NOT NULL,
        target_low_ma DOUBLE PRECISION NOT NULL,
        target_high_ma DOUBLE PRECISION NOT NULL,
        limit_on INTEGER NOT NULL,
        limit_low_ma DOUBLE PRECISION NOT NULL,
        limit_high_ma DOUBLE PRECISION NOT NULL,
        started_ms BIGINT NOT NULL,
        ended_ms BIGINT NOT NULL,
        result TEXT NOT NULL,
        PRIMARY KEY (record_uuid, kind)))",
    R"(CREATE TABLE points (
        record_uuid TEXT NOT NULL REFERENCES records (uuid),
        kind TEXT NOT NULL,
        seq INTEGER NOT NULL,
        nominal_percent DOUBLE PRECISION NOT NULL,
        down INTEGER NOT NULL,
        applied DOUBLE PRECISION NOT NULL,
        reading DOUBLE PRECISION NOT NULL,
        current_ma DOUBLE PRECISION NOT NULL,
        expected_ma DOUBLE PRECISION,
        output_error DOUBLE PRECISION,
        reading_error DOUBLE PRECISION,
        pass INTEGER NOT NULL,
        forced INTEGER NOT NULL,
        spread_percent DOUBLE PRECISION,
        taken_ms BIGINT NOT NULL,
        PRIMARY KEY (record_uuid, kind, seq)))",
    R"(CREATE TABLE dac_fits (
        record_uuid TEXT NOT NULL REFERENCES records (uuid),
        seq INTEGER NOT NULL,
        target_low_ma DOUBLE PRECISION NOT NULL,
        target_high_ma DOUBLE PRECISION NOT NULL,
        bsl INTEGER,
        bsh INTEGER,
        saved INTEGER NOT NULL,
        outcome TEXT NOT NULL,
        at_ms BIGINT NOT NULL,
        PRIMARY KEY (record_uuid, seq)))",
    R"(CREATE TABLE dac_probes (
        record_uuid TEXT NOT NULL REFERENCES records (uuid),
        fit_seq INTEGER NOT NULL,
        seq INTEGER NOT NULL,
        code INTEGER NOT NULL,
        current_ma DOUBLE PRECISION NOT NULL,
        PRIMARY KEY (record_uuid, fit_seq, seq)))",
    R"(CREATE TABLE collects (
        record_uuid TEXT NOT NULL REFERENCES records (uuid),
        seq INTEGER NOT NULL,
        kind TEXT NOT NULL,
        point_index INTEGER NOT NULL,
        standard DOUBLE PRECISION NOT NULL,
        collected DOUBLE PRECISION NOT NULL,
        at_ms BIGINT NOT NULL,
        PRIMARY KEY (record_uuid, seq)))",
    // Records that wait for the server (used in the local file only).
    R"(CREATE TABLE outbox (
        uuid TEXT PRIMARY KEY,
        body TEXT NOT NULL,
        queued_ms BIGINT NOT NULL))",
};

// The tables of a version 1 record; the outbox is not among them, so none of the guards below is
// put on it.
const char* const kRecordTables[] = {"records", "runs", "points", "dac_fits", "dac_probes", "collects"};

// A stored record never changes: updates and deletes are refused by the
// database itself, whoever asks.
std::vector<const char*> sqliteGuards() {
    // Filled on the first call only; a later call finds it non-empty and leaves it alone, so
    // pointers handed out before stay valid. The two push_backs are joined by a comma into one
    // loop body: each of the six tables gets an update trigger and a delete trigger, twelve in
    // all.
    static std::vector<std::string> texts;
    if (texts.empty())
        for (const char* t : kRecordTables)
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_never_change BEFORE UPDATE ON " + t +
                            " BEGIN SELECT RAISE(ABORT, 'a stored calibration record never changes'); END"),
                texts.push_back(std::string("CREATE TRIGGER ") + t + "_never_go BEFORE DELETE ON " + t +
                                " BEGIN SELECT RAISE(ABORT, 'a stored calibration record never changes'); END");
    // The pointers are taken only after texts is complete: a push_back that grows the vector may
    // move the strings and leave pointers taken earlier dangling.
    std::vector<const char*> out;
    for (const auto& t : texts) out.push_back(t.c_str());
    return out;
}

// PostgreSQL puts the refusal in one plpgsql function that every table's row trigger calls for
// both UPDATE and DELETE; the version 2 and 3 statements reuse this function by name.
std::vector<const char*> postgresGuards() {
    static std::vector<std::string> texts;
    if (texts.empty()) {
        texts.push_back(
            "CREATE FUNCTION qm7rt_record_never_changes() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN RAISE EXCEPTION 'a stored calibration record never changes'; END $$");
        // Created after the function, because each trigger names it.
        for (const char* t : kRecordTables)
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_never_change BEFORE UPDATE OR DELETE ON " + t +
                            " FOR EACH ROW EXECUTE FUNCTION qm7rt_record_never_changes()");
    }
    std::vector<const char*> out;
    for (const auto& t : texts) out.push_back(t.c_str());
    return out;
}

// A record is stored with the hash of its content. Records stored before
// have none: a hash taken now would vouch for whatever the rows hold now.
const std::vector<const char*> kVersion2Common{"ALTER TABLE records ADD COLUMN content_sha256 TEXT"};

// Every version 1 table that points to records through record_uuid; records itself is left out,
// since the insert guard below looks a child's record up in it.
const char* const kChildTables[] = {"runs", "points", "dac_fits", "dac_probes", "collects"};

// A record's row is written after its children, in the same transaction, so
// a record whose row is there is stored: nothing joins it any more. A new
// record comes with its hash.
std::vector<const char*> sqliteVersion2() {
    static std::vector<std::string> texts;
    if (texts.empty()) {
        // An insert into a child table aborts when records already has the row for
        // NEW.record_uuid, so a writer has to store all children first and the record row last;
        // adding a point to a stored record is refused the same way.
        for (const char* t : kChildTables)
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_only_before_the_record BEFORE INSERT ON " + t +
                            " WHEN EXISTS (SELECT 1 FROM records WHERE uuid = NEW.record_uuid) BEGIN SELECT "
                            "RAISE(ABORT, 'a stored calibration record never changes'); END");
        // The hash must be 64 characters, all of 0-9 and lowercase a-f: the GLOB matches any text
        // holding one other character, so an uppercase hash is refused. It runs only on INSERT, so
        // rows stored before version 2 keep their NULL.
        texts.push_back(
            "CREATE TRIGGER records_with_hash BEFORE INSERT ON records WHEN NEW.content_sha256 IS NULL "
            "OR length(NEW.content_sha256) <> 64 OR NEW.content_sha256 GLOB '*[^0-9a-f]*' BEGIN SELECT "
            "RAISE(ABORT, 'a calibration record is stored with the hash of its content'); END");
    }
    std::vector<const char*> out;
    for (const auto& t : texts) out.push_back(t.c_str());
    return out;
}

std::vector<const char*> postgresVersion2() {
    static std::vector<std::string> texts;
    if (texts.empty()) {
        // Returns NEW so the insert goes on when no record row is there yet; otherwise it raises
        // the same message an update would.
        texts.push_back(
            "CREATE FUNCTION qm7rt_record_is_stored() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN IF EXISTS (SELECT 1 FROM records WHERE uuid = NEW.record_uuid) THEN "
            "RAISE EXCEPTION 'a stored calibration record never changes'; END IF; RETURN NEW; END $$");
        // The version 1 foreign keys were declared inline without names, so PostgreSQL gave them
        // its default table_column_fkey names, which this ALTER relies on.
        for (const char* t : kChildTables) {
            // The children first, the record last: the reference is checked at the commit.
            texts.push_back(std::string("ALTER TABLE ") + t + " ALTER CONSTRAINT " + t +
                            "_record_uuid_fkey DEFERRABLE INITIALLY DEFERRED");
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_only_before_the_record BEFORE INSERT ON " + t +
                            " FOR EACH ROW EXECUTE FUNCTION qm7rt_record_is_stored()");
        }
        // Row triggers do not see a TRUNCATE.
        for (const char* t : kRecordTables)
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_never_emptied BEFORE TRUNCATE ON " + t +
                            " FOR EACH STATEMENT EXECUTE FUNCTION qm7rt_record_never_changes()");
        // NOT VALID skips the check on rows already stored, which have no hash; new rows must hold
        // 64 lowercase hex characters, the same rule as the SQLite trigger.
        texts.push_back(
            "ALTER TABLE records ADD CONSTRAINT records_with_hash "
            "CHECK (content_sha256 IS NOT NULL AND content_sha256 ~ '^[0-9a-f]{64}$') NOT VALID");
    }
    std::vector<const char*> out;
    for (const auto& t : texts) out.push_back(t.c_str());
    return out;
}

// The register of reference standards grows by rows like the records: a
// standard added, then retired, is two rows of its serial (seq 0, 1, ...), the
// newest saying what it is. A record keeps a copy of the standards it used,
// each point the readings it was taken from and, for queries, its budgets.
const std::vector<const char*> kVersion3Common{
    R"(CREATE TABLE standards (
        serial TEXT NOT NULL,
        seq INTEGER NOT NULL,
        at_ms BIGINT NOT NULL,
        name TEXT NOT NULL,
        kind TEXT NOT NULL,
        certificate TEXT NOT NULL,
        calibrated TEXT NOT NULL,
        due TEXT NOT NULL,
        uncertainty TEXT NOT NULL,
        k DOUBLE PRECISION NOT NULL,
        resolution DOUBLE PRECISION NOT NULL,
        retired INTEGER NOT NULL,
        station TEXT NOT NULL,
        PRIMARY KEY (serial, seq)))",
    R"(CREATE TABLE record_standards (
        record_uuid TEXT NOT NULL REFERENCES records (uuid) DEFERRABLE INITIALLY DEFERRED,
        seq INTEGER NOT NULL,
        role TEXT NOT NULL,
        name TEXT NOT NULL,
        kind TEXT NOT NULL,
        serial TEXT NOT NULL,
        certificate TEXT NOT NULL,
        calibrated TEXT NOT NULL,
        due TEXT NOT NULL,
        uncertainty TEXT NOT NULL,
        k DOUBLE PRECISION NOT NULL,
        resolution DOUBLE PRECISION NOT NULL,
        overdue_reason TEXT NOT NULL,
        PRIMARY KEY (record_uuid, seq)))",
    // A point's two lists side by side; NULL where one is shorter.
    R"(CREATE TABLE point_samples (
        record_uuid TEXT NOT NULL REFERENCES records (uuid) DEFERRABLE INITIALLY DEFERRED,
        kind TEXT NOT NULL,
        point_seq INTEGER NOT NULL,
        seq INTEGER NOT NULL,
        current_ma DOUBLE PRECISION,
        value DOUBLE PRECISION,
        PRIMARY KEY (record_uuid, kind, point_seq, seq)))",
    R"(CREATE TABLE point_budgets (
        record_uuid TEXT NOT NULL REFERENCES records (uuid) DEFERRABLE INITIALLY DEFERRED,
        kind TEXT NOT NULL,
        point_seq INTEGER NOT NULL,
        quantity TEXT NOT NULL,
        reference DOUBLE PRECISION,
        meter DOUBLE PRECISION,
        resolution DOUBLE PRECISION,
        repeatability DOUBLE PRECISION,
        stability DOUBLE PRECISION,
        combined DOUBLE PRECISION,
        k DOUBLE PRECISION,
        expanded DOUBLE PRECISION,
        expanded_percent DOUBLE PRECISION,
        ratio DOUBLE PRECISION,
        PRIMARY KEY (record_uuid, kind, point_seq, quantity)))",
    // Older records keep NULL here: simple acceptance, resolution not known, graded as before.
    "ALTER TABLE runs ADD COLUMN decision_rule TEXT",
    "ALTER TABLE runs ADD COLUMN reading_resolution DOUBLE PRECISION",
    "ALTER TABLE points ADD COLUMN result TEXT",
};

// The version 3 tables keyed by record_uuid; their references are declared deferrable in CREATE
// TABLE, so unlike version 2 no ALTER is needed for them.
const char* const kVersion3ChildTables[] = {"record_standards", "point_samples", "point_budgets"};

// Each new child table gets the update, delete and late-insert guards in SQLite's form. standards
// gets update and delete guards but no insert guard, so the register grows by new (serial, seq)
// rows and never loses one.
std::vector<const char*> sqliteVersion3() {
    static std::vector<std::string> texts;
    if (texts.empty()) {
        for (const char* t : kVersion3ChildTables) {
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_never_change BEFORE UPDATE ON " + t +
                            " BEGIN SELECT RAISE(ABORT, 'a stored calibration record never changes'); END");
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_never_go BEFORE DELETE ON " + t +
                            " BEGIN SELECT RAISE(ABORT, 'a stored calibration record never changes'); END");
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_only_before_the_record BEFORE INSERT ON " + t +
                            " WHEN EXISTS (SELECT 1 FROM records WHERE uuid = NEW.record_uuid) BEGIN SELECT "
                            "RAISE(ABORT, 'a stored calibration record never changes'); END");
        }
        texts.push_back("CREATE TRIGGER standards_never_change BEFORE UPDATE ON standards BEGIN SELECT "
                        "RAISE(ABORT, 'the register of standards only grows'); END");
        texts.push_back("CREATE TRIGGER standards_never_go BEFORE DELETE ON standards BEGIN SELECT "
                        "RAISE(ABORT, 'the register of standards only grows'); END");
    }
    std::vector<const char*> out;
    for (const auto& t : texts) out.push_back(t.c_str());
    return out;
}

// Relies on qm7rt_record_never_changes from version 1 and qm7rt_record_is_stored from version 2,
// so it can only run after them. standards gets its own function, created before the triggers that
// name it, with a message of its own.
std::vector<const char*> postgresVersion3() {
    static std::vector<std::string> texts;
    if (texts.empty()) {
        for (const char* t : kVersion3ChildTables) {
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_never_change BEFORE UPDATE OR DELETE ON " + t +
                            " FOR EACH ROW EXECUTE FUNCTION qm7rt_record_never_changes()");
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_only_before_the_record BEFORE INSERT ON " + t +
                            " FOR EACH ROW EXECUTE FUNCTION qm7rt_record_is_stored()");
            texts.push_back(std::string("CREATE TRIGGER ") + t + "_never_emptied BEFORE TRUNCATE ON " + t +
                            " FOR EACH STATEMENT EXECUTE FUNCTION qm7rt_record_never_changes()");
        }
        texts.push_back(
            "CREATE FUNCTION qm7rt_register_only_grows() RETURNS trigger LANGUAGE plpgsql AS "
            "$$ BEGIN RAISE EXCEPTION 'the register of standards only grows'; END $$");
        texts.push_back("CREATE TRIGGER standards_never_change BEFORE UPDATE OR DELETE ON standards "
                        "FOR EACH ROW EXECUTE FUNCTION qm7rt_register_only_grows()");
        texts.push_back("CREATE TRIGGER standards_never_emptied BEFORE TRUNCATE ON standards "
                        "FOR EACH STATEMENT EXECUTE FUNCTION qm7rt_register_only_grows()");
    }
    std::vector<const char*> out;
    for (const auto& t : texts) out.push_back(t.c_str());
    return out;
}

}  // namespace

// Built once, so each dialect builder runs a single time. A version's dialect statements depend on
// its common ones (records_with_hash reads content_sha256, the version 3 triggers name the new
// tables), so within an entry the common list has to run first.
const std::vector<Migration>& migrations() {
    static const std::vector<Migration> all{{1, kVersion1Tables, sqliteGuards(), postgresGuards()},
                                            {2, kVersion2Common, sqliteVersion2(), postgresVersion2()},
                                            {3, kVersion3Common, sqliteVersion3(), postgresVersion3()}};
    return all;
}

// Ten names: the six version 1 record tables, the three version 3 child tables, then standards;
// outbox is not among them.
const std::vector<const char*>& recordTables() {
    static const std::vector<const char*> all = [] {
        std::vector<const char*> t(std::begin(kRecordTables), std::end(kRecordTables));
        t.insert(t.end(), std::begin(kVersion3ChildTables), std::end(kVersion3ChildTables));
        t.push_back("standards");
        return t;
    }();
    return all;
}

}  // namespace qm7rt::records::schema
