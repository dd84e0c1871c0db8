// A record as a certificate: a PDF (Qt's own PDF writer, the Chinese font
// embedded) and a CSV file with the same content, and the plain text that
// `qm7rt-cli records show` prints. The PDF needs a QGuiApplication.
#pragma once

#include <string>

#include "outcome/result.h"
#include "records/content.h"
#include "records/record.h"

namespace qm7rt::records {

// Each gives the record's content hash (content.h), and says so when the
// record was stored without one (seal None) or no longer fits it (Altered).

// A Storage failure with the reason when the file could not be written. The
// PDF's text is the text it shows (pdf_text.h); its footers give the page count.
Result<void> writePdf(const Record& r, const std::string& path, Seal seal = Seal::Fits);
Result<void> writeCsv(const Record& r, const std::string& path, Seal seal = Seal::Fits);

// UTF-8 CSV text (with a byte-order mark, which spreadsheet programs need to
// read the Chinese texts).
std::string csvText(const Record& r, Seal seal = Seal::Fits);
// The record for a terminal.
std::string plainText(const Record& r, Seal seal = Seal::Fits);

// The time as the certificate shows it: "2023-11-14 22:13:20 UTC".
std::string utcText(UtcMs ms);

}  // namespace qm7rt::records
