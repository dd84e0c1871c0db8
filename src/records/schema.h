// The records schema and its migrations, the same tables for SQLite and
// PostgreSQL; only what the two write differently (the guard that keeps stored
// records unchanged) is given per dialect.
#pragma once

#include <vector>

namespace qm7rt::records::schema {

inline constexpr const char* kAsFound = "found";
inline constexpr const char* kAsLeft = "left";

// The advisory lock stations of a line take while one of them migrates.
inline constexpr long long kMigrationLock = 0x716d3772742d7265LL;  // "qm7rt-re"

struct Migration {
    int version;  // the schema version after it
    std::vector<const char*> common;
    std::vector<const char*> sqlite;
    std::vector<const char*> postgres;
};

// In order; the last one's version is kSchemaVersion.
const std::vector<Migration>& migrations();

// The tables that hold stored records, and the register of standards: what
// the stations' role may read and add to, nothing more.
const std::vector<const char*>& recordTables();

}  // namespace qm7rt::records::schema
