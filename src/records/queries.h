// The store's look-ups among many records, as SQL with its values: the store
// runs them, and the tests hold them to the indexes (the query plans of both
// databases) without a copy of their text.
#pragma once

#include <QString>
#include <QVariantList>
#include <optional>
#include <string>

#include "records/store.h"

namespace qm7rt::records::queries {

struct Query {
    QString sql;
    QVariantList binds;
};

// The uuids that start with prefix (two at most: enough to tell it is not
// one), as a range on the key; none when no uuid of ours can start so.
std::optional<Query> uuidsStartingWith(const std::string& prefix);

inline constexpr const char* kSummaryColumns =
    "uuid, refers_to, board_id, serial, started_ms, ended_ms, result, found_result, left_result, operator, station";

// The summaries a filter names, newest first (up to its limit), and how many there are.
Query summaries(const Filter& f);
Query count(const Filter& f);

}  // namespace qm7rt::records::queries
