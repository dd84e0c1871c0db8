// A file that holds a record is on disk whole, or not there at all.
#pragma once

#include <QByteArray>
#include <QString>

namespace qm7rt::records {

// Writes bytes to path through a temporary file beside it, flushed, synced and
// renamed over path, then reads path back. QSaveFile alone is not enough: when
// the disk fills up its commit() still renames the temporary file, cut short
// or empty, and reports success (the flush that failed is not counted). False
// with the reason in *error when the whole file is not there; a file that
// reads back otherwise is removed, never left half-written.
bool writeWholeFile(const QString& path, const QByteArray& bytes, QString* error);

}  // namespace qm7rt::records
