// The keeper the window uses: the store on a thread of its own. A server that
// takes the connection and never answers holds that thread, not the caller;
// answers come back through the caller's event loop, in order; its end waits
// for every record given.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QThread>
#include <vector>

#include "records/keepers.h"

namespace qm7rt::records {
namespace {

// A TCP port on 127.0.0.1 that takes connections (the kernel completes them)
// and never says a word.
class SilentServer {
public:
    SilentServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = 0;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 8);
        socklen_t len = sizeof a;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~SilentServer() { ::close(fd_); }
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

Record aRecord(int64_t id) {
    Record r = openRecord(1717200000000);
    r.boardId = id;
    r.endedMs = r.startedMs + 1000;
    DacFit fit;
    fit.saved = true;
    r.dacFits.push_back(fit);
    return r;
}

TEST(ThreadKeeper, AServerThatNeverAnswersHoldsItsThreadNotTheCaller) {
    QTemporaryDir dir;
    SilentServer silent;
    StoreOptions o;
    o.dataDir = dir.path().toStdString();
    o.server = ServerSettings{"127.0.0.1", silent.port(), "qm7rt", "station"};
    o.connectTimeoutS = 2;
    ThreadKeeper keeper(o);
    EXPECT_FALSE(keeper.started()) << "nothing asked, no thread";

    std::vector<std::string> answers;
    QThread* answeredOn = nullptr;
    keeper.store(aRecord(1), [&](const WriteResult& w) {
        answers.push_back("stored " + std::to_string(int(w.delivery)));
        answeredOn = QThread::currentThread();
    });
    keeper.find({}, 0, [&](const Found& f) { answers.push_back("found " + std::to_string(f.list.size())); });
    // Back at once: the store's thread is still waiting for the server.
    EXPECT_TRUE(keeper.started());
    EXPECT_TRUE(answers.empty());
    keeper.drain();
    // Done there; told here only through this thread's event loop, in order.
    EXPECT_TRUE(answers.empty());
    QCoreApplication::processEvents();
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0], "stored " + std::to_string(int(Delivery::Queued)));
    EXPECT_EQ(answers[1], "found 1") << "the record waits in the outbox and is listed";
    EXPECT_EQ(answeredOn, QThread::currentThread());
}

TEST(ThreadKeeper, ItsEndWaitsForEveryRecordGiven) {
    QTemporaryDir dir;
    StoreOptions o;
    o.dataDir = dir.path().toStdString();
    {
        ThreadKeeper keeper(o);
        for (int id = 1; id <= 3; ++id) keeper.store(aRecord(id), {});
    }
    StoreKeeper check(o);
    std::string error;
    const auto list = check.theStore().list({}, &error);
    EXPECT_EQ(list.size(), 3u) << error;
}

// Before the program ends, what became of every record must be known: settle
// returns once each answer has been given, in the order asked, without the
// caller running its event loop.
TEST(ThreadKeeper, SettleHandsOverEveryAnswer) {
    QTemporaryDir dir;
    StoreOptions o;
    o.dataDir = dir.path().toStdString();
    ThreadKeeper keeper(o);
    std::vector<int64_t> answered;
    for (int id = 1; id <= 3; ++id)
        keeper.store(aRecord(id), [&answered, id](const WriteResult& w) {
            EXPECT_EQ(w.delivery, Delivery::Stored);
            answered.push_back(id);
        });
    keeper.settle();
    EXPECT_EQ(answered, (std::vector<int64_t>{1, 2, 3}));
}

}  // namespace
}  // namespace qm7rt::records
