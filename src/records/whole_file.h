// A file that holds a record is on disk whole, or not there at all.
#pragma once

#include <QByteArray>
#include <QString>

namespace qm7rt::records {

// Writes bytes to path as os::replaceFile does (a temporary file beside it,
// synced, renamed over path), then reads path back: QSaveFile alone was not
// enough, as on a full disk its commit() renamed the temporary file cut short
// or empty and reported success. False
// with the reason in *error when the whole file is not there; a file that
// reads back otherwise is removed, never left half-written.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace qm7rt::records
