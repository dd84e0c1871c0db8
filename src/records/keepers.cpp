/*
 * Gives the station two ways to reach its record store through the same calls. StoreKeeper makes
 * its Store on first use and answers each call on the caller's thread, calling done before it
 * returns. ThreadKeeper posts each call as a queued job to worker_ on a QThread of its own, where
 * a StoreKeeper of its own does the work, and queues each answer back through inbox_ to the thread
 * it was made on. Both certify paths end in writeCertificate, and ThreadKeeper's drain, settle and
 * destructor each queue one more job behind the earlier ones and wait for it to run.
 */
#include "records/keepers.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QGuiApplication>
#include <QMetaObject>
#include <QSemaphore>
#include <QThread>
#include <QTimeZone>
#include <utility>

#include "records/certificate.h"
#include "records/record_json.h"
#include "records/whole_file.h"

namespace qm7rt::records {

// The day comes from startedMs read in UTC, so it does not follow the local clock; the first 8
// characters of the uuid (fewer if it is shorter) tell apart records of one board made on one day.
std::string certificateName(const Record& r, CertificateKind kind) {
    const QString day =
        QDateTime::fromMSecsSinceEpoch(r.startedMs, QTimeZone::utc()).toString(QStringLiteral("yyyy-MM-dd"));
    // The last two values go through one arg call, which fills %3 and %4 in a single pass, so a %
    // sign in the uuid text is never taken as a placeholder.
    return QString("%1_ID%2_%3.%4")
        .arg(day)
        .arg(qint64(r.boardId))
        .arg(QString::fromStdString(r.uuid.substr(0, 8)), kind == CertificateKind::Pdf ? "pdf" : "csv")
        .toStdString();
}

std::string writeRecordJson(const Record& r, const std::string& path) {
    QString why;
    // An empty path gets a fixed message instead of a write attempt; on success the empty string
    // comes back, otherwise the reason writeWholeFile gave.
    if (path.empty()) return "没有给出文件。";
    return writeWholeFile(QString::fromStdString(path), toJson(r), &why) ? std::string() : why.toStdString();
}

Result<std::string> writeCertificate(const Record& r, CertificateKind kind, const std::string& path,
                                     const std::string& folder, Seal seal) {
    std::string file = path;
    // Only when no path was given: the folder is made (mkpath also succeeds when it already
    // exists) and the generated name is joined onto it, in the platform's separators.
    if (file.empty()) {
        if (!QDir().mkpath(QString::fromStdString(folder))) return Failure{FailureKind::Storage, "无法建立文件夹 " + folder};
        file = QDir(QString::fromStdString(folder)).filePath(QString::fromStdString(certificateName(r, kind))).toStdString();
        file = QDir::toNativeSeparators(QString::fromStdString(file)).toStdString();
    }
    // Checked after the folder is made: a process running only a QCoreApplication, such as a
    // command-line tool, gets Invalid rather than an attempt to draw.
    if (kind == CertificateKind::Pdf && !qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return Failure{FailureKind::Invalid, "PDF证书需要图形环境，请用 qm7rt-cli records export 导出。"};
    const Result<void> written = kind == CertificateKind::Pdf ? writePdf(r, file, seal) : writeCsv(r, file, seal);
    if (!written) return written.failure();
    return file;
}

// ---- on the caller's thread -------------------------------------------------------------

StoreKeeper::StoreKeeper(StoreOptions options) : options_(std::move(options)) {}
StoreKeeper::~StoreKeeper() = default;

Store& StoreKeeper::theStore() {
    // Made on the first call, with no lock; under ThreadKeeper only the store's thread calls it.
    if (!store_) store_ = std::make_unique<Store>(options_);
    return *store_;
}

std::string StoreKeeper::certificatesDir() const {
    const std::string data = options_.dataDir.empty() ? defaultDataDir() : options_.dataDir;
    return QDir::toNativeSeparators(QString::fromStdString(data) + "/certificates").toStdString();
}

// Lists every summary the filter names, then loads whole records in list order until whole of them
// are in; altered ones go to altered by uuid and do not count, and loads that fail are skipped.
// E.g. whole = 2 over A (altered), B, C, D gives altered [A] and records [B, C], and D is never
// loaded; whole <= 0 loads none.
Found StoreKeeper::findNow(const Filter& f, int whole) {
    Found found;
    found.list = theStore().list(f, &found.error);
    for (const Summary& s : found.list) {
        if (static_cast<int>(found.records.size()) >= whole) break;
        auto l = theStore().loadSealed(s.uuid);
        if (l && l->seal == Seal::Altered)
            found.altered.push_back(s.uuid);
        else if (l)
            found.records.push_back(std::move(l->record));
    }
    return found;
}

Result<Loaded> StoreKeeper::loadToCertify(const std::string& uuid) {
    auto l = theStore().loadSealed(uuid);
    if (!l) return l.failure();
    // A record whose content no longer fits its stored hash is refused, with both hashes in the
    // message.
    if (l->seal == Seal::Altered)
        return Failure{FailureKind::Refused, alteredMessage(l->record.uuid, l->storedHash, l->contentHash)};
    return std::move(*l);
}

Result<std::string> StoreKeeper::certify(const std::string& uuid, CertificateKind kind, const std::string& path) {
    const Result<Loaded> l = loadToCertify(uuid);
    if (!l) return l.failure();
    return writeCertificate(l->record, kind, path, certificatesDir(), l->seal);
}

// Runs at once: done has been called by the time store returns.
void StoreKeeper::store(const Record& r, std::function<void(const WriteResult&)> done) {
    const WriteResult w = theStore().write(r);
    if (done) done(w);
}

void StoreKeeper::find(const Filter& f, int whole, std::function<void(const Found&)> done) {
    const Found found = findNow(f, whole);
    if (done) done(found);
}

Result<std::vector<RegisterEntry>> StoreKeeper::standardsNow() {
    // The hook is moved out and cleared before it runs, since a moved-from std::function is left
    // in an unspecified state; clearing it makes it run at most once.
    if (beforeRegister) {
        const auto once = std::move(beforeRegister);
        beforeRegister = nullptr;
        once(theStore());
    }
    return theStore().standards();
}

void StoreKeeper::standards(std::function<void(const Result<std::vector<RegisterEntry>>&)> done) {
    const auto found = standardsNow();
    if (done) done(found);
}

void StoreKeeper::exportRecord(const std::string& uuid, CertificateKind kind, const std::string& path,
                               std::function<void(const Result<std::string>&)> done) {
    const Result<std::string> written = certify(uuid, kind, path);
    if (done) done(written);
}

// ---- on a thread of its own -------------------------------------------------------------

namespace {
// How long the end waits for the store's thread between two paintings of the window.
constexpr int kSettleSliceMs = 20;
}  // namespace

ThreadKeeper::ThreadKeeper(StoreOptions options) : options_(std::move(options)) {}

// Does nothing once started; worker_ has no parent and is moved to the thread before it starts, so
// every queued call to it runs there.
void ThreadKeeper::startThread() {
    if (thread_) return;
    thread_ = new QThread;
    thread_->setObjectName(QStringLiteral("qm7rt-records"));
    worker_ = new QObject;
    worker_->moveToThread(thread_);
    thread_->start();
}

ThreadKeeper::~ThreadKeeper() {
    if (!thread_) return;
    // The records given are written before the program goes; the store is
    // closed on its own thread, where its connections were made.
    QMetaObject::invokeMethod(
        worker_,
        [this] {
            keeper_.reset();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    // Blocks until the queued shutdown job has run, which comes after every job posted before it
    // because queued calls to one object run in order; only then are worker_ and the thread
    // deleted.
    thread_->wait();
    delete worker_;
    delete thread_;
}

void ThreadKeeper::post(std::function<void(StoreKeeper&)> job) {
    // The StoreKeeper is made inside the first job, so its Store is opened on the store's thread.
    // Jobs capture this, which stays valid because the destructor waits for the thread.
    startThread();
    QMetaObject::invokeMethod(
        worker_,
        [this, job = std::move(job)] {
            if (!keeper_) keeper_ = std::make_unique<StoreKeeper>(options_);
            job(*keeper_);
        },
        Qt::QueuedConnection);
}

void ThreadKeeper::answer(std::function<void()> f) {
    // inbox_ belongs to the thread the keeper was made on, so f runs there when its event loop, or
    // settle, delivers it; the call is queued even when made from that thread.
    QMetaObject::invokeMethod(&inbox_, std::move(f), Qt::QueuedConnection);
}

// Blocks the caller until worker_ reaches a marker queued behind every earlier job; no answers are
// delivered. Must not be called from a job on the store's thread, where the marker could never
// run.
void ThreadKeeper::drain() {
    if (!thread_) return;
    QSemaphore done;
    QMetaObject::invokeMethod(worker_, [&done] { done.release(); }, Qt::QueuedConnection);
    done.acquire();
}

void ThreadKeeper::settle(const std::function<void()>& longWait) {
    if (!thread_) return;
    QSemaphore done;
    QMetaObject::invokeMethod(worker_, [&done] { done.release(); }, Qt::QueuedConnection);
    // The window is painted meanwhile, and answers come in their order; input
    // waits (the program is ending: a click must not start anything).
    bool told = false;
    // Polls in 20 ms slices; longWait runs once, and only when the first slice passes without the
    // store's thread finishing, so a short wait shows nothing.
    while (!done.tryAcquire(1, kSettleSliceMs)) {
        if (!told && longWait) longWait();
        told = true;
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // Answers still queued for inbox_ are delivered now, in order, before settle returns.
    QCoreApplication::sendPostedEvents(&inbox_, QEvent::MetaCall);
}

void ThreadKeeper::store(const Record& r, std::function<void(const WriteResult&)> done) {
    // The record is copied into the job, since the caller's may be gone before the job runs; the
    // result is copied into the answer likewise.
    post([this, r, done = std::move(done)](StoreKeeper& k) {
        const WriteResult w = k.theStore().write(r);
        if (done) answer([done, w] { done(w); });
    });
}

void ThreadKeeper::find(const Filter& f, int whole, std::function<void(const Found&)> done) {
    post([this, f, whole, done = std::move(done)](StoreKeeper& k) {
        Found found = k.findNow(f, whole);
        if (done) answer([done, found = std::move(found)] { done(found); });
    });
}

void ThreadKeeper::standards(std::function<void(const Result<std::vector<RegisterEntry>>&)> done) {
    // Handed over here, on the caller's thread, so that only the store's thread runs it.
    post([this, first = std::exchange(beforeRegister, nullptr), done = std::move(done)](StoreKeeper& k) {
        if (first) k.beforeRegister = first;
        auto found = k.standardsNow();
        if (done) answer([done, found = std::move(found)] { done(found); });
    });
}

void ThreadKeeper::exportRecord(const std::string& uuid, CertificateKind kind, const std::string& path,
                                std::function<void(const Result<std::string>&)> done) {
    // Loaded and drawn there: a certificate of many pages never holds the window.
    post([this, uuid, kind, path, done = std::move(done)](StoreKeeper& k) {
        // The hook runs before the record is loaded, on the store's thread.
        if (drawing) drawing();
        Result<std::string> written = k.certify(uuid, kind, path);
        if (done) answer([done, written = std::move(written)] { done(written); });
    });
}

}  // namespace qm7rt::records
