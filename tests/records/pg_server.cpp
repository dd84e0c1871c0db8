/*
 * Sets up a throwaway PostgreSQL cluster under /tmp for tests and runs SQL against it. start()
 * picks the newest installed server, makes a private folder recording the owning pid, stops
 * servers whose owning process has exited, runs initdb, writes a pgpass file and exports
 * PGPASSFILE, appends port and socket settings, then starts the server. stop and resume switch
 * running_ through pg_ctl, and the destructor stops the server and deletes the folder.
 * sharedServer starts one instance per process on first call and keeps both the pointer and the
 * reason text.
 */
#include "pg_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QVersionNumber>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace qm7rt::records::testing {

namespace {

// Among version folders holding both initdb and pg_ctl, keeps the highest version: with complete
// folders 14 and 16 it returns the path ending in 16/bin. Returns empty when none qualifies.
std::string installedBin() {
    QDir root("/usr/lib/postgresql");
    QVersionNumber best;
    std::string bin;
    for (const QString& v : root.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString dir = root.filePath(v) + "/bin";
        if (!QFile::exists(dir + "/initdb") || !QFile::exists(dir + "/pg_ctl")) continue;
        const QVersionNumber n = QVersionNumber::fromString(v);
        if (bin.empty() || n > best) best = n, bin = dir.toStdString();
    }
    return bin;
}

// Binds port 0 so the kernel picks a free port, closes the socket and returns the number, or 0 if
// bind or getsockname failed.
int freePort() {
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    int port = 0;
    if (::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) == 0)
        port = ntohs(a.sin_port);
    ::close(s);
    return port;
}

constexpr const char* kPassword = "line-3-secret";
constexpr const char* kFolderPattern = "qm7rt-pg-";

// A test process that died (a sanitizer's abort, a kill) cannot stop its
// server: the next one does, for every folder whose owner is gone.
void stopOrphans(const std::string& bin, const std::string& runAs) {
    QDir tmp("/tmp");
    for (const QString& name : tmp.entryList({QString(kFolderPattern) + "*"}, QDir::Dirs | QDir::NoDotAndDotDot)) {
        const QString folder = tmp.filePath(name);
        QFile owner(folder + "/owner.pid");
        if (!owner.open(QIODevice::ReadOnly)) continue;
        const pid_t pid = owner.readAll().trimmed().toInt();
        // Signal 0 only tests whether the pid exists. A folder is treated as orphaned only for a
        // positive pid with ESRCH, so a live owner or an EPERM answer leaves it alone.
        if (pid <= 0 || ::kill(pid, 0) == 0 || errno != ESRCH) continue;
        QStringList args{"-D", folder + "/data", "-m", "immediate", "-w", "stop"};
        QString exe = QString::fromStdString(bin + "/pg_ctl");
        // As root, runuser becomes the program and pg_ctl its argument after "--".
        if (!runAs.empty()) {
            args = QStringList{"-u", QString::fromStdString(runAs), "--", exe} + args;
            exe = QStandardPaths::findExecutable("runuser", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
        }
        QProcess::execute(exe, args);
        std::error_code ec;
        std::filesystem::remove_all(folder.toStdString(), ec);
    }
}

}  // namespace

// Runs a program from bin_ inside folder_, through runuser when runAs_ is set. It succeeds only on
// finishing within 120 s with a normal exit and code 0, and output receives stdout and stderr
// merged.
bool PgServer::run(const std::string& program, const std::vector<std::string>& args, std::string* output) {
    QProcess p;
    QStringList all;
    QString exe = QString::fromStdString(bin_ + "/" + program);
    if (!runAs_.empty()) {
        all << "-u" << QString::fromStdString(runAs_) << "--" << exe;
        exe = QStandardPaths::findExecutable("runuser", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"});
    }
    for (const auto& a : args) all << QString::fromStdString(a);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.setWorkingDirectory(QString::fromStdString(folder_));
    p.start(exe, all);
    const bool ok = p.waitForFinished(120000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (output) *output = p.readAll().toStdString();
    return ok;
}

std::unique_ptr<PgServer> PgServer::start(std::string* why, bool durable) {
    std::unique_ptr<PgServer> s(new PgServer);
    s->bin_ = installedBin();
    if (s->bin_.empty()) {
        *why = "";
        return nullptr;
    }
    char folder[] = "/tmp/qm7rt-pg-XXXXXX";  // kFolderPattern
    if (!::mkdtemp(folder)) {
        *why = "no temporary folder";
        return nullptr;
    }
    s->folder_ = folder;
    uid_t uid = ::geteuid();
    gid_t gid = ::getegid();
    // Uses the postgres account, falling back to nobody; its uid and gid replace this process's
    // ones for the chown below.
    if (uid == 0) {
        // The server will not run as root: an ordinary account owns its folder.
        const passwd* pw = ::getpwnam("postgres");
        if (!pw) pw = ::getpwnam("nobody");
        if (!pw || QStandardPaths::findExecutable("runuser", {"/usr/sbin", "/sbin", "/usr/bin", "/bin"}).isEmpty()) {
            *why = "running as root, with no ordinary account or no runuser to start the server as";
            return nullptr;
        }
        s->runAs_ = pw->pw_name;
        uid = pw->pw_uid;
        gid = pw->pw_gid;
    }
    stopOrphans(s->bin_, s->runAs_);
    {
        // Written before initdb so that if this process dies, a later start's stopOrphans finds
        // the owner gone and cleans up.
        QFile owner(QString::fromStdString(s->folder_ + "/owner.pid"));
        owner.open(QIODevice::WriteOnly);
        owner.write(QByteArray::number(qint64(::getpid())));
    }
    const std::string pwfile = s->folder_ + "/password";
    {
        QFile f(QString::fromStdString(pwfile));
        f.open(QIODevice::WriteOnly);
        f.write(QByteArray(kPassword) + "\n");
    }
    // The folder and password file must belong to the server's account, which runs initdb and
    // reads that file.
    if (::chown(folder, uid, gid) != 0 || ::chown(pwfile.c_str(), uid, gid) != 0 || ::chmod(folder, 0700) != 0) {
        *why = "cannot hand the folder to the server's account";
        return nullptr;
    }
    std::string out;
    // The superuser becomes user(), with the password from the file and SCRAM authentication, so
    // clients must find that password through PGPASSFILE.
    if (!s->run("initdb", {"-D", s->folder_ + "/data", "-U", s->user(), "--pwfile=" + pwfile, "--auth=scram-sha-256",
                           "-E", "UTF8", "--locale=C", "--no-sync"},
                &out)) {
        *why = "initdb failed: " + out;
        return nullptr;
    }
    // The client's password file, as a station keeps it: readable by its owner only.
    const std::string pgpass = s->folder_ + "/pgpass";
    {
        QFile f(QString::fromStdString(pgpass));
        f.open(QIODevice::WriteOnly);
        // Wildcard host, port and database fields let this one line match any connection made as
        // user().
        f.write(QByteArray("*:*:*:") + QByteArray::fromStdString(s->user()) + ":" + kPassword + "\n");
    }
    ::chmod(pgpass.c_str(), 0600);
    ::setenv("PGPASSFILE", pgpass.c_str(), 1);

    s->port_ = freePort();
    {
        QFile conf(QString::fromStdString(s->folder_ + "/data/postgresql.auto.conf"));
        conf.open(QIODevice::Append);
        // pg_ctl passes these at every start (and resume) through the options file.
        conf.write(QByteArray::fromStdString("port = " + std::to_string(s->port_) + "\nunix_socket_directories = '" +
                                             s->folder_ + "'\nlisten_addresses = '127.0.0.1'\n" +
                                             (durable ? "" : "fsync = off\nsynchronous_commit = off\n")));
    }
    // pg_ctl writes the server's output to the log given by -l, so on failure that log becomes the
    // reason.
    if (!s->resume()) {
        QFile log(QString::fromStdString(s->folder_ + "/log"));
        log.open(QIODevice::ReadOnly);
        *why = "pg_ctl start failed: " + log.readAll().toStdString();
        return nullptr;
    }
    return s;
}

bool PgServer::stop() {
    if (!running_) return true;
    // running_ stays true when pg_ctl stop fails, so a later stop or the destructor tries again.
    running_ = !run("pg_ctl", {"-D", folder_ + "/data", "-m", "fast", "-w", "-t", "60", "stop"});
    return !running_;
}

bool PgServer::resume() {
    if (running_) return true;
    running_ = run("pg_ctl", {"-D", folder_ + "/data", "-l", folder_ + "/log", "-w", "-t", "60", "start"});
    return running_;
}

PgServer::~PgServer() {
    stop();
    std::error_code ec;
    // folder_ stays empty when start returned before mkdtemp succeeded, so nothing is removed
    // then.
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ec);
}

bool PgServer::sql(const std::string& db, const std::string& statement, std::string* result) {
    const QString name = QString("pg-test-%1").arg(QString::fromStdString(db));
    bool ok = false;
    {
        QSqlDatabase d = QSqlDatabase::contains(name) ? QSqlDatabase::database(name, false)
                                                      : QSqlDatabase::addDatabase("QPSQL", name);
        d.setHostName("127.0.0.1");
        d.setPort(port_);
        d.setDatabaseName(QString::fromStdString(db));
        d.setUserName(QString::fromStdString(user()));
        if (d.isOpen() || d.open()) {
            QSqlQuery q(d);
            ok = q.exec(QString::fromStdString(statement));
            // On success result gets the first column of the first row, or empty when there is no
            // row; on failure it gets the error text.
            if (result) *result = ok ? (q.next() ? q.value(0).toString().toStdString() : "") : q.lastError().text().toStdString();
        } else if (result) {
            *result = d.lastError().text().toStdString();
        }
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

bool PgServer::addLogin(const std::string& name, const std::string& more) {
    // name and more are pasted into the statement unquoted, so they must be valid SQL as they
    // stand. The pgpass line appended next lets the new role log in.
    if (!sql("postgres", "CREATE ROLE " + name + " LOGIN PASSWORD '" + kPassword + "' " + more)) return false;
    QFile f(QString::fromStdString(folder_ + "/pgpass"));
    if (!f.open(QIODevice::Append)) return false;
    f.write(QByteArray("*:*:*:") + QByteArray::fromStdString(name) + ":" + kPassword + "\n");
    return true;
}

std::string PgServer::newDatabase() {
    // The per-server counter yields records_1, records_2 and so on.
    const std::string name = "records_" + std::to_string(++databases_);
    sql("postgres", "CREATE DATABASE " + name);
    return name;
}

namespace {
// gTried makes start run at most once per process: later callers get the same pointer, or the same
// null and stored reason.
std::unique_ptr<PgServer> gShared;
std::string gWhy;
bool gTried = false;
}  // namespace

PgServer* sharedServer(std::string* why) {
    if (!gTried) {
        gTried = true;
        gShared = PgServer::start(&gWhy);
    }
    *why = gWhy;
    return gShared.get();
}

// Resetting runs the destructor, which stops the server and removes its folder.
void stopSharedServer() { gShared.reset(); }

}  // namespace qm7rt::records::testing
