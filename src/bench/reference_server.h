// The simulated reference as qm7rt-bench serves it: on a pseudo-terminal of
// its own (a serial line at 9600 baud) and on a TCP port at 127.0.0.1, on the
// real clock the tool goes by.
#pragma once

#include <poll.h>

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "bench/console.h"
#include "bench/reference_model.h"

namespace qm7rt::bench {

class ReferenceServer : public ReferenceDesk {
public:
    explicit ReferenceServer(ReferenceKind kind);
    ~ReferenceServer() override;
    ReferenceServer(const ReferenceServer&) = delete;
    ReferenceServer& operator=(const ReferenceServer&) = delete;

    // The pseudo-terminal and the listening socket (tcpPort 0: a free port);
    // false with the reason in error.
    bool start(int tcpPort, std::string& error);
    std::string path() const { return path_; }
    int tcpPort() const { return port_; }

    ReferenceModel& model() override { return model_; }
    double nowMs() const override;
    std::string setFault(ReferenceFault fault) override;
    std::string where() const override;

    // The serve loop's side: what to wake for, taking in what came, and the
    // answers' pieces that are due.
    void pollFds(std::vector<pollfd>& fds) const;
    void service();
    std::optional<double> msToNext() const;
    void deliverDue();

private:
    struct Connection {
        int fd = -1;
        ReferenceModel::Link link;
        std::deque<Chunk> pending;
    };
    bool openTerminal(std::string& error);
    void closeTerminal();
    void take(Connection& c, const Bytes& in);
    void dropClients();

    ReferenceModel model_;
    int master_ = -1;
    int slave_ = -1;  // kept open so the master never sees a hang-up
    std::string path_;
    Connection serial_;
    int listen_ = -1;
    int port_ = 0;
    std::vector<Connection> clients_;
};

}  // namespace qm7rt::bench
