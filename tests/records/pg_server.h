// A real PostgreSQL server for the tests, in a temporary folder: initdb and
// pg_ctl from the installed server, run as an ordinary user (the server
// refuses root), its socket in that folder, a free TCP port on 127.0.0.1, a
// password that reaches the client only through a password file (PGPASSFILE),
// as on a station. Stopped at the end.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace qm7rt::records::testing {

class PgServer {
public:
    // Starts one with durable commits or without (fsync off: quicker tests);
    // null when it could not, why in *why (empty when no server is installed).
    static std::unique_ptr<PgServer> start(std::string* why, bool durable = false);
    ~PgServer();

    bool stop();
    bool resume();
    int port() const { return port_; }
    const std::string& folder() const { return folder_; }
    std::string user() const { return "qm7rt"; }
    // A fresh, empty database.
    std::string newDatabase();
    // A role that logs in with the test password (in the password file);
    // more: what CREATE ROLE takes after the name ("IN ROLE x").
    bool addLogin(const std::string& name, const std::string& more = {});
    // Runs SQL as the superuser in database db; false on failure.
    bool sql(const std::string& db, const std::string& statement, std::string* result = nullptr);

private:
    PgServer() = default;
    bool run(const std::string& program, const std::vector<std::string>& args, std::string* output = nullptr);
    std::string bin_, folder_, runAs_;
    int port_ = 0;
    int databases_ = 0;
    bool running_ = false;
};

// The server shared by a test binary, started on first use; null when there
// is none (why in *why).
PgServer* sharedServer(std::string* why);
void stopSharedServer();

}  // namespace qm7rt::records::testing
