// A record as a certificate: a PDF (Qt's own PDF writer, the Chinese font
// embedded) and a CSV file with the same content, and the plain text that
// `qm7rt-cli records show` prints. The PDF needs a QGuiApplication.
#pragma once

#include <string>

#include "records/record.h"

namespace qm7rt::records {

// False with the reason in *error when the file could not be written.
bool writePdf(const Record& r, const std::string& path, std::string* error = nullptr);
bool writeCsv(const Record& r, const std::string& path, std::string* error = nullptr);

// UTF-8 CSV text (with a byte-order mark, which spreadsheet programs need to
// read the Chinese texts).
std::string csvText(const Record& r);
// The record for a terminal.
std::string plainText(const Record& r);

// The time as the certificate shows it: "2023-11-14 22:13:20 UTC".
std::string utcText(UtcMs ms);

}  // namespace qm7rt::records
