// What a record's hash is taken over, and the hash. A record is stored with
// the SHA-256 of its content; whoever shows or exports it takes the hash again
// and compares, and the certificate prints it, so the customer holds what the
// stored record must match.
//
// The content is the record itself, not any one form of it: after the line
// "qm7rt-record-content 1", one line a field, "name=value\n", in a fixed
// order, named as its JSON form names it ("as_found.points[2].current_ma=12"),
// a list's length before its items ("as_found.points=5"), in UTF-8. Strings
// are quoted and escaped as JSON strings are (no "\/"; other characters as
// they are); whole numbers up to 2^53 in decimal; other numbers in the
// shortest form that reads back to the same double ("0.1", "1e+21"), a zero
// without its sign; true and false; board bytes in lower-case hex without
// spaces. An optional value that is not there, or holds no finite number, has
// no line, as the databases keep no number there. So the same record gives
// the same content in SQLite, in PostgreSQL and through its JSON form.
//
// The derived figures the tables keep for queries (the verdicts, each point's
// expected current, errors and pass) are the station's grading of this
// content, not content: they are not hashed.
//
// A field added to the record later is written only when it holds something,
// so that records stored before it keep their hash.
#pragma once

#include <string>

#include "records/record.h"

namespace qm7rt::records {

std::string contentText(const Record& r);
// The SHA-256 of contentText(r), 64 lower-case hex digits.
std::string contentSha256(const Record& r);

// What a record shown or exported is, against the hash it was stored with.
enum class Seal {
    Fits,     // stored with its hash, and its content still gives it
    Altered,  // its content no longer gives the hash it was stored with
    None,     // stored before records were stored with a hash
    Waiting,  // not in the store yet (outbox or spool): its hash is taken when it is stored
};

}  // namespace qm7rt::records
