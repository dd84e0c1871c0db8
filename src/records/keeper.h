// Where the station's closed records go and where its history comes from.
// The front end supplies one (keepers.h): the window the store on a thread
// of its own, so that an unreachable server never holds the window up; the
// command line and the tests the store itself. Answers come through the
// callbacks on the caller's thread, at once or later. Plain C++: the station
// holds a Keeper without knowing Qt.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "outcome/result.h"
#include "records/record.h"
#include "records/store.h"

namespace qm7rt::records {

struct Found {
    std::vector<Summary> list;    // newest first
    std::vector<Record> records;  // the first records of the list in full, newest first
    std::string error;            // the store could not be read (what waits is still listed)
    std::vector<std::string> altered;  // of those, the records whose content no longer fits their hash (not in records)
};

enum class CertificateKind { Pdf, Csv };

class Keeper {
public:
    virtual ~Keeper() = default;
    // A closed record into the store; done hears how it went.
    virtual void store(const Record& r, std::function<void(const WriteResult&)> done) = 0;
    // The records a filter names, with the first `whole` of them loaded in full.
    virtual void find(const Filter& f, int whole, std::function<void(const Found&)> done) = 0;
    // The certificate of a record (its uuid, or a prefix naming one) into path,
    // or into the certificates folder when path is empty. done: the file
    // written, or why not.
    virtual void exportRecord(const std::string& uuid, CertificateKind kind, const std::string& path,
                              std::function<void(const Result<std::string>& written)> done) = 0;
    // The register's standards in use (retired ones left out).
    virtual void standards(std::function<void(const Result<std::vector<RegisterEntry>>&)> done) = 0;
    // A record as a file the technician chose (the form of a spool file,
    // taken in when put into the spool folder), written whole or not at all,
    // at once. "" when written, else why not.
    virtual std::string writeRecordFile(const Record& r, const std::string& path) = 0;
    // Returns once every answer asked for so far has been given (each done
    // has run), so that what became of every record is known. longWait runs
    // once when the answers are not there at once (to show that it waits).
    virtual void settle(const std::function<void()>& longWait = {}) { (void)longWait; }
};

}  // namespace qm7rt::records
