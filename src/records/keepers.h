// The two keepers of the station's records (see keeper.h). Both make their
// Store when it is first asked for, so nothing is opened at start-up.
#pragma once

#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "records/keeper.h"
#include "records/store.h"

class QThread;

namespace qm7rt::records {

// The file name a certificate gets when nobody chose one:
// "2024-03-01_ID12345_1a2b3c4d.pdf".
std::string certificateName(const Record& r, CertificateKind kind);
// A record as a file: its JSON, whole or not at all. "" when written, else why not.
std::string writeRecordJson(const Record& r, const std::string& path);
// Writes a loaded record's certificate; the PDF needs a QGuiApplication, and
// may be drawn on any thread. The file written, or why not.
Result<std::string> writeCertificate(const Record& r, CertificateKind kind, const std::string& path,
                                     const std::string& folder, Seal seal = Seal::Fits);

// The store on the caller's thread: every answer comes at once.
class StoreKeeper : public Keeper {
public:
    explicit StoreKeeper(StoreOptions options);
    ~StoreKeeper() override;

    void store(const Record& r, std::function<void(const WriteResult&)> done) override;
    void find(const Filter& f, int whole, std::function<void(const Found&)> done) override;
    void exportRecord(const std::string& uuid, CertificateKind kind, const std::string& path,
                      std::function<void(const Result<std::string>&)> done) override;
    void standards(std::function<void(const Result<std::vector<RegisterEntry>>&)> done) override;
    std::string writeRecordFile(const Record& r, const std::string& path) override { return writeRecordJson(r, path); }

    // Runs once on the store before the register is first read (the station's
    // old reference keys taken into it).
    std::function<void(Store&)> beforeRegister;
    Result<std::vector<RegisterEntry>> standardsNow();

    // The store, made on first use.
    Store& theStore();
    bool made() const { return store_ != nullptr; }
    // Where certificates go when nobody chose a file.
    std::string certificatesDir() const;

    Found findNow(const Filter& f, int whole);
    // A record to give a certificate of: a failure ("记录已被改动…") for one
    // whose content no longer fits the hash it was stored with.
    Result<Loaded> loadToCertify(const std::string& uuid);
    // The certificate of a stored record, drawn here.
    Result<std::string> certify(const std::string& uuid, CertificateKind kind, const std::string& path);

private:
    StoreOptions options_;
    std::unique_ptr<Store> store_;
};

// The store on a thread of its own: a write that waits for an unreachable
// server (up to its connect time-out) or a locked file holds only that thread,
// and so does the drawing of a certificate.
// Answers go to the thread the keeper was made on, through its event loop, in
// the order asked. Its end waits until every record given has been written.
// Its thread starts when it is first asked for something.
class ThreadKeeper : public Keeper {
public:
    explicit ThreadKeeper(StoreOptions options);
    ~ThreadKeeper() override;

    void store(const Record& r, std::function<void(const WriteResult&)> done) override;
    void find(const Filter& f, int whole, std::function<void(const Found&)> done) override;
    void exportRecord(const std::string& uuid, CertificateKind kind, const std::string& path,
                      std::function<void(const Result<std::string>&)> done) override;
    void standards(std::function<void(const Result<std::vector<RegisterEntry>>&)> done) override;
    std::string writeRecordFile(const Record& r, const std::string& path) override { return writeRecordJson(r, path); }
    // Runs once on the store's thread before the register is first read.
    std::function<void(Store&)> beforeRegister;
    // Waits for the store's thread (the window is still painted meanwhile)
    // and hands over every answer that came.
    void settle(const std::function<void()>& longWait = {}) override;

    // Waits until everything asked so far has been done (the answers may
    // still be on their way through the event loop).
    void drain();

    // Runs on the store's thread before a certificate is made (tests hold
    // the drawing there).
    std::function<void()> drawing;

    // Whether anything was asked yet: the thread runs only from then on.
    bool started() const { return thread_ != nullptr; }

private:
    // The thread starts with the first thing asked, not with the program.
    void startThread();
    // Runs job on the store's thread; its answer back here.
    void post(std::function<void(StoreKeeper&)> job);
    void answer(std::function<void()> f);

    StoreOptions options_;
    QThread* thread_ = nullptr;
    QObject* worker_ = nullptr;    // lives on thread_
    QObject inbox_;                // lives here: answers are delivered through it
    std::unique_ptr<StoreKeeper> keeper_;  // used on thread_ only
};

}  // namespace qm7rt::records
