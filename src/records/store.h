// Where records are kept. By default an SQLite file in the user's data
// folder; for a line of stations one PostgreSQL server (same schema). Nothing
// is opened until a record is written or asked for.
//
// A record is written in one transaction under its uuid, which the schema
// keeps unique; writing it again is a no-op. So a record that could not reach
// the server waits in the local file (the outbox) and is sent again later, and
// one whose commit went through while the answer was lost is not stored twice.
// When the local file itself is locked, corrupt or of a newer schema, the
// record waits as a JSON file in the spool folder (written whole or not at
// all) and is taken in when the store works again. A local file deleted or
// moved away while open is noticed before the next write, which makes a new
// one rather than writing into the file that is gone. A record once stored is
// never changed: the schema refuses updates and deletes, and rows that would
// join it; a correction is a new record referring to the old. It is stored
// with the hash of its content (content.h), which load() checks.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "records/content.h"
#include "records/grading.h"
#include "outcome/result.h"
#include "records/record.h"

namespace qm7rt::records {

// The schema this program writes and reads; a newer one is refused, never
// overwritten.
inline constexpr int kSchemaVersion = 3;

struct ServerSettings {
    std::string host;  // a host name, or the folder of the server's socket
    int port = 5432;
    std::string database;
    std::string user;  // the password comes from the user's own ~/.pgpass (or PGPASSFILE)
};

struct StoreOptions {
    std::string dataDir;  // the local file and the spool folder; empty: defaultDataDir()
    std::optional<ServerSettings> server;
    int busyTimeoutMs = 2000;  // how long a write waits for a local file another program holds
    int connectTimeoutS = 5;   // how long the server is tried
};

// The user's data folder for records (…/qm7rt/records).
std::string defaultDataDir();

// What went wrong, for code; the message says it for the technician.
enum class Problem {
    None,
    ServerUnreachable,  // the server did not take the record (down, refused, no such database)
    ServerSchemaNewer,
    LocalLocked,        // another program holds the local file
    LocalCorrupt,       // the local file is not a database
    LocalSchemaNewer,
    LocalFailed,        // the local file could not be opened or written otherwise
    SpoolFailed,        // not even the spool folder took it: the record is not stored
};

enum class Delivery {
    Stored,     // in the store (the server, or the local file when there is no server)
    Queued,     // in the local outbox, for the server
    Spooled,    // a file in the spool folder
    NotStored,  // nowhere: the caller still holds the only copy
};

struct WriteResult {
    Delivery delivery = Delivery::NotStored;
    Problem problem = Problem::None;
    std::string message;  // for the technician; empty when all went well
    // Why the record is not in the store, on one line: what the store (and,
    // when not even a spool file took it, the spool folder) said; empty when stored.
    std::string reason;
};

struct CatchUp {
    int delivered = 0;  // records taken from the spool and the outbox into the store
    int waiting = 0;    // records still waiting
    Problem problem = Problem::None;
    std::string message;
};

// One line of a list or a history.
struct Summary {
    std::string uuid;
    std::string refersTo;
    int64_t boardId = 0;
    std::string serial;
    UtcMs startedMs = 0;
    UtcMs endedMs = 0;
    Verdict verdict = Verdict::None;
    Verdict asFound = Verdict::None;
    Verdict asLeft = Verdict::None;
    std::string operatorName;
    std::string station;
    bool waiting = false;  // in the outbox or the spool, not yet in the store
};

// A record as the store holds it, with what it is against its hash.
struct Loaded {
    Record record;
    Seal seal = Seal::None;
    std::string storedHash;   // the hash it was stored with; "" when none
    std::string contentHash;  // contentSha256 of the record as read now
};
// "记录已被改动：…", naming the record and both hashes.
std::string alteredMessage(const std::string& uuid, const std::string& storedHash, const std::string& contentHash);

struct Filter {
    std::optional<int64_t> boardId;
    std::optional<std::string> serial;
    std::optional<UtcMs> since;  // started at or after
    std::optional<UtcMs> until;  // started before
    std::optional<Verdict> verdict;
    int limit = 0;  // 0: all
};

// A reference standard in the register. The register only grows: adding or
// retiring a standard is a new row, the newest row of a serial says what it is.
struct RegisterEntry {
    Standard standard;
    bool retired = false;
    UtcMs atMs = 0;       // when this row was written
    std::string station;  // by which station
};

// How an entry comes into the register: stated from its certificate, or
// imported from the settings of before the register, which never held the
// uncertainty nor the calibration date (and may lack the due date): an
// imported entry may leave those empty, for the user to add later.
enum class Entry { Stated, Imported };

// A standard's fields as the register takes them: name and serial given, the
// dates yyyy-mm-dd with the due date after the calibration date, the
// uncertainty one parseUncertainty reads, k above zero, the resolution not
// below zero. The first field that is not, named; empty when all are.
std::string standardProblem(const Standard& s, Entry entry = Entry::Stated);

class Store {
public:
    explicit Store(StoreOptions options = {});
    ~Store();
    Store(const Store&) = delete;
    Store& operator=(const Store&) = delete;

    // Stores a closed record (catching up on waiting ones first).
    WriteResult write(const Record& r);
    // Takes the spool folder in and sends the outbox.
    CatchUp catchUp();

    // Newest first; records still waiting are included, marked.
    std::vector<Summary> list(const Filter& f, std::string* error = nullptr);
    // The same, handed over one by one as the database gives them; false when the
    // store could not be read (the records waiting are handed over all the same).
    bool each(const Filter& f, const std::function<void(const Summary&)>& take, std::string* error = nullptr);
    // How many records the filter names, its limit aside; a Storage failure when the store could not be read.
    Result<int64_t> count(const Filter& f);
    // All records of a board, newest first (of one serial number when given).
    std::vector<Summary> history(int64_t boardId, const std::optional<std::string>& serial = std::nullopt,
                                 std::string* error = nullptr);
    // A record by its uuid or a prefix of it that names one record only; a
    // failure says why not: Invalid (no uuid, or a prefix naming more than
    // one), NotFound, Storage (the store could not be read), Refused
    // ("记录已被改动…") for a record whose content no longer fits the hash it
    // was stored with.
    Result<Record> load(const std::string& uuidOrPrefix);
    // The same, with an altered record too, and what it is against its hash.
    Result<Loaded> loadSealed(const std::string& uuidOrPrefix);

    // The register of reference standards, kept where the records are (the
    // line's server when there is one; it is not queued: a register that
    // cannot be reached is a Storage failure). Adding a serial that is there
    // and not retired is Invalid, as is a standard standardProblem finds fault with.
    Result<void> addStandard(const Standard& s, UtcMs nowMs, const std::string& station, Entry entry = Entry::Stated);
    // NotFound for a serial not in the register; retiring one twice is Invalid.
    Result<void> retireStandard(const std::string& serial, UtcMs nowMs, const std::string& station);
    // Each serial's newest row, by serial; the retired ones only when asked.
    Result<std::vector<RegisterEntry>> standards(bool withRetired = false);
    Result<RegisterEntry> standard(const std::string& serial);
    // Every row of a serial, oldest first; NotFound when there is none.
    Result<std::vector<RegisterEntry>> standardHistory(const std::string& serial);

    std::string localPath() const;
    std::string spoolDir() const;
    // Whether a database has been opened yet.
    bool opened() const;

    struct Impl;

private:
    std::unique_ptr<Impl> d_;
};

// A line's server as its owner sets it up: the schema brought up to date
// under the owner's login, and the stations' role given what a station needs,
// reading and adding records, and nothing more (no update, delete or
// truncate, no change to tables or triggers). Run again after an update of
// the program that brings a newer schema.
struct ServerSetup {
    bool ok = false;
    std::string message;
};
ServerSetup setUpServer(const ServerSettings& owner, const std::string& stationsRole, int connectTimeoutS = 5);

}  // namespace qm7rt::records
