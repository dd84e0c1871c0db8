// A record as a JSON document: how it waits in the outbox and in the spool
// folder until the store takes it.
#pragma once

#include <QByteArray>
#include <optional>
#include <string>

#include "records/record.h"

namespace qm7rt::records {

inline constexpr int kJsonFormat = 1;

QByteArray toJson(const Record& r);
// None for text that is not a record of a format this program reads; why in *error.
std::optional<Record> fromJson(const QByteArray& json, std::string* error = nullptr);

}  // namespace qm7rt::records
