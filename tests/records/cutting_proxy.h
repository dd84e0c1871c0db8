// A TCP relay between the store and the server that can lose the answer to a
// commit: it passes the client's COMMIT on, waits until the server has
// answered it (so the commit has happened), throws the answer away and drops
// the connection, as a network that fails at the worst moment does. After
// that it takes no connections until told to.
#pragma once

#include <atomic>
#include <thread>

namespace qm7rt::records::testing {

class CuttingProxy {
public:
    explicit CuttingProxy(int serverPort);
    ~CuttingProxy();
    int port() const { return port_; }

    // The next COMMIT's answer is lost, and the line stays down afterwards.
    void cutNextCommit() { armed_ = true; }
    void bringUp() { down_ = false; }
    bool down() const { return down_; }
    int cuts() const { return cuts_; }

private:
    void loop();
    int serverPort_;
    int listener_ = -1;
    int port_ = 0;
    int wake_[2] = {-1, -1};
    std::atomic<bool> armed_{false};
    std::atomic<bool> down_{false};
    std::atomic<int> cuts_{0};
    std::atomic<bool> quit_{false};
    std::thread thread_;
};

}  // namespace qm7rt::records::testing
