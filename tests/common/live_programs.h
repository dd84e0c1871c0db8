// The real programs as a technician runs them: qm7rt-bench on its
// pseudo-terminal (optionally behind a stable link) and qm7rt-cli's session,
// both driven through pipes one line at a time, on the real clock.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace live {

inline std::string program(const std::string& relative) {
    const char* dir = std::getenv("QM7RT_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/" + relative;
}

using Clock = std::chrono::steady_clock;

inline long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

inline void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A program with its standard input and output on pipes; standard error is kept apart.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        // Close-on-exec: a program started later must not hold these pipes
        // open, or this one would never see the end of its input.
        int in[2], out[2], err[2];
        if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            std::vector<char*> argv;
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        ::close(err[1]);
        in_ = in[1];
        out_ = out[0];
        err_ = err[0];
        ::fcntl(err_, F_SETFL, O_NONBLOCK);
    }
    ~Child() {
        closeInput();
        if (pid_ > 0 && !exited_) {
            // The end of its input ends it cleanly (a port it holds is unlocked);
            // one that does not end soon is stopped.
            const auto until = Clock::now() + std::chrono::seconds(3);
            while (::waitpid(pid_, nullptr, WNOHANG) == 0) {
                if (Clock::now() > until) {
                    ::kill(pid_, SIGTERM);
                    ::waitpid(pid_, nullptr, 0);
                    break;
                }
                sleepMs(10);
            }
        }
        for (int fd : {out_, err_})
            if (fd >= 0) ::close(fd);
    }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    bool started() const { return pid_ > 0; }

    void send(const std::string& lines) {
        for (size_t done = 0; done < lines.size();) {
            const ssize_t n = ::write(in_, lines.data() + done, lines.size() - done);
            if (n <= 0) return;
            done += static_cast<size_t>(n);
        }
    }
    void closeInput() {
        if (in_ >= 0) ::close(in_);
        in_ = -1;
    }

    // The next line of standard output, or nothing at the end or after timeoutMs.
    std::optional<std::string> line(int timeoutMs = 20000) {
        const auto until = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<size_t>(n));
        }
    }

    // The next line that is neither write-all's question ("CONFIRM: …") nor
    // what it lists under it (indented); questions counts the questions passed.
    std::optional<std::string> lineAfterQuestion(int* questions = nullptr, int timeoutMs = 20000) {
        for (;;) {
            auto l = line(timeoutMs);
            if (!l) return l;
            if (l->rfind("CONFIRM: ", 0) == 0) {
                if (questions) ++*questions;
                continue;
            }
            if (l->rfind("        ", 0) != 0) return l;
        }
    }

    // Sends one line and returns the one line of output it gives.
    std::string ask(const std::string& command, int timeoutMs = 20000) {
        send(command + "\n");
        return line(timeoutMs).value_or("<no answer to " + command + ">");
    }

    std::string errors() {
        char buf[4096];
        std::string s;
        for (ssize_t n; (n = ::read(err_, buf, sizeof buf)) > 0;) s.append(buf, static_cast<size_t>(n));
        return s;
    }
    // Standard error but the lines that say a calibration record was stored
    // ("RECORD <uuid> stored"): a session that calibrates ends with one.
    std::string errorsBesideStoredRecords() {
        std::string rest;
        const std::string all = errors();
        for (size_t at = 0; at < all.size();) {
            const size_t nl = all.find('\n', at);
            const size_t end = nl == std::string::npos ? all.size() : nl + 1;
            const std::string line = all.substr(at, end - at);
            const bool stored = line.rfind("RECORD ", 0) == 0 && line.size() >= 8 &&
                                line.compare(line.size() - 8, 8, " stored\n") == 0;
            if (!stored) rest += line;
            at = end;
        }
        return rest;
    }

    // Waits for the end; the exit code, or 128 + signal.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    // Gone at once, as a pulled plug: no clean-up of its own runs.
    void kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        exited_ = true;
    }

private:
    pid_t pid_ = -1;
    int in_ = -1, out_ = -1, err_ = -1;
    bool exited_ = false;
    std::string buffer_;
};

// The processing time every end-to-end bench runs with: a slow tool, whose
// answers come after the station's 16 ms settle, one byte at a time.
inline const std::string kLatency = "20";

// qm7rt-bench; with a link path, that path leads to its pseudo-terminal as a
// device name leads to a USB adapter. Pulling the cable removes the path.
class Bench {
public:
    explicit Bench(const std::string& link = {}, std::vector<std::string> extra = {})
        : process_(args(link, std::move(extra))) {
        if (auto l = process_.line(); l && l->rfind("PORT ", 0) == 0) pty_ = l->substr(5);
    }
    const std::string& pty() const { return pty_; }
    // One bench command and its one-line answer.
    std::string ask(const std::string& command) { return process_.ask(command, 5000); }
    void kill() { process_.kill(); }
    // The cable pulled: the port and its link are gone at once.
    std::string unplug() { return ask("unplug"); }
    // Plugged in again, as a new device behind a new path.
    std::string plug(const std::string& link) { return ask("plug " + link); }

private:
    static std::vector<std::string> args(const std::string& link, std::vector<std::string> extra) {
        std::vector<std::string> a{program("app/bench/qm7rt-bench"), "--latency", kLatency};
        if (!link.empty()) {
            a.push_back("--link");
            a.push_back(link);
        }
        a.insert(a.end(), extra.begin(), extra.end());
        return a;
    }
    Child process_;
    std::string pty_;
};

inline std::vector<std::string> cliSession(const std::string& port) {
    return {program("app/cli/qm7rt-cli"), "--port", port, "session"};
}

// A folder of our own for the link; removed with everything in it.
class TempDir {
public:
    TempDir() {
        char name[] = "/tmp/qm7rt-live-XXXXXX";
        if (::mkdtemp(name)) path_ = name;
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace live
