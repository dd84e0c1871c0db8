// qm7rt-bench: the simulated KW21 tool with a QM-7RT board on a pseudo-terminal.
//
//   qm7rt-bench [--board factory|blank|temperature] [--input VALUE] [--link PATH] [--stay]
//
// Prints "PORT <path>" first; then takes commands on standard input, one a line.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/kw21_tool.h"

namespace {

using qm7rt::bench::BoardModel;
using qm7rt::bench::Chunk;
using qm7rt::bench::FaultKind;
using qm7rt::bench::Kw21Tool;

volatile sig_atomic_t gStop = 0;
void onSignal(int) { gStop = 1; }

const char* const kUsage =
    "usage: qm7rt-bench [--board factory|blank|temperature] [--input VALUE] [--link PATH] [--stay]\n"
    "\n"
    "Simulates the KW21 tool and a QM-7RT board on a pseudo-terminal and prints\n"
    "\"PORT <path>\" as its first line. Commands on standard input, one a line (help lists them).\n"
    "  --board   the board on the tool (default factory: pressure 0 to 1.6 MPa)\n"
    "  --input   the sensor input (pressure in the calibration unit, or °C)\n"
    "  --link    also make PATH a symbolic link to the port (removed on exit)\n"
    "  --stay    keep running when standard input ends (stop with SIGTERM or Ctrl+C)\n";

const char* const kHelp =
    "commands:\n"
    "  input VALUE                 sensor input (pressure in the calibration unit, or °C)\n"
    "  board factory|blank|temperature\n"
    "                              put a fresh board on the tool\n"
    "  supply VALUE                supply voltage the voltmeter reads\n"
    "  fault NAME [N]              the next N transactions it applies to (default 1)\n"
    "  fault NAME rate R [SEED]    each transaction with probability R\n"
    "  fault delay MS              delay of a late answer\n"
    "  fault clear                 no more faults\n"
    "    NAME: noanswer badchecksum malformed chunked chunkedreset trailing late silent locked\n"
    "  status                      board and output state\n"
    "  log [N]                     the last N requests (default 20)\n"
    "  log clear                   forget the requests\n"
    "  help, quit\n";

std::optional<BoardModel::Preset> presetFromName(const std::string& s) {
    if (s == "factory") return BoardModel::Preset::Factory;
    if (s == "blank") return BoardModel::Preset::Blank;
    if (s == "temperature") return BoardModel::Preset::Temperature;
    return std::nullopt;
}

const char* presetName(BoardModel::Preset p) {
    switch (p) {
    case BoardModel::Preset::Factory: return "factory";
    case BoardModel::Preset::Blank: return "blank";
    case BoardModel::Preset::Temperature: return "temperature";
    }
    return "?";
}

bool parseDouble(const std::string& s, double& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtod(s.c_str(), &end);
    return errno == 0 && end == s.c_str() + s.size() && std::isfinite(v);
}

bool parseCount(const std::string& s, long& v) {
    if (s.empty()) return false;
    char* end = nullptr;
    errno = 0;
    v = std::strtol(s.c_str(), &end, 10);
    return errno == 0 && end == s.c_str() + s.size() && v >= 0;
}

std::string number(double v) {
    std::ostringstream os;
    os.precision(7);
    os << v;
    return os.str();
}

uint64_t steadyMs() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now() - start).count());
}

class Bench {
public:
    Bench() : tool_(steadyMs) {}

    Kw21Tool& tool() { return tool_; }

    void fromPort(const qm7rt::bench::Bytes& in) {
        for (auto& c : tool_.receive(in, steadyMs())) {
            auto pos = pending_.begin();
            while (pos != pending_.end() && pos->atMs <= c.atMs) ++pos;
            pending_.insert(pos, std::move(c));
        }
    }

    // Milliseconds until the next reply chunk is due (-1: none waiting).
    int msToNext() const {
        if (pending_.empty()) return -1;
        const uint64_t now = steadyMs();
        return pending_.front().atMs <= now ? 0 : static_cast<int>(pending_.front().atMs - now);
    }

    void deliverDue(int fd) {
        const uint64_t now = steadyMs();
        while (!pending_.empty() && pending_.front().atMs <= now) {
            const auto& b = pending_.front().bytes;
            size_t done = 0;
            while (done < b.size()) {
                const ssize_t n = ::write(fd, b.data() + done, b.size() - done);
                if (n > 0) {
                    done += static_cast<size_t>(n);
                } else if (n < 0 && errno == EINTR) {
                    continue;
                } else {
                    break;  // nobody reads the port and its buffer is full: the bytes are lost
                }
            }
            pending_.pop_front();
        }
    }

    // Runs one command line; false for quit.
    bool command(const std::string& line, std::ostream& out) {
        std::istringstream in(line);
        std::vector<std::string> w;
        for (std::string s; in >> s;) w.push_back(s);
        if (w.empty()) return true;
        const std::string& cmd = w[0];
        double v = 0;
        if (cmd == "quit" || cmd == "exit") {
            out << "OK bye\n";
            return false;
        }
        if (cmd == "help") {
            out << kHelp;
        } else if (cmd == "input" && w.size() == 2 && parseDouble(w[1], v)) {
            tool_.setSensorInput(v);
            out << "OK input " << number(v) << "\n";
        } else if (cmd == "supply" && w.size() == 2 && parseDouble(w[1], v)) {
            tool_.setSupplyVolts(v);
            out << "OK supply " << number(v) << " V\n";
        } else if (cmd == "board" && w.size() == 2 && presetFromName(w[1])) {
            tool_.board().load(*presetFromName(w[1]));
            out << "OK board " << w[1] << "\n";
        } else if (cmd == "fault") {
            fault(w, out);
        } else if (cmd == "status") {
            status(out);
        } else if (cmd == "log") {
            log(w, out);
        } else {
            out << "ERR not understood: " << line << " (try help)\n";
        }
        return true;
    }

private:
    void fault(const std::vector<std::string>& w, std::ostream& out) {
        auto& f = tool_.faults();
        long n = 1;
        double rate = 0;
        if (w.size() == 2 && w[1] == "clear") {
            f.clear();
            out << "OK faults cleared\n";
            return;
        }
        if (w.size() == 3 && w[1] == "delay" && parseCount(w[2], n)) {
            f.setLateDelayMs(static_cast<uint64_t>(n));
            out << "OK late answers " << n << " ms late\n";
            return;
        }
        const auto kind = w.size() >= 2 ? qm7rt::bench::faultKindFromName(w[1]) : std::nullopt;
        if (!kind) {
            out << "ERR fault NAME [N] | fault NAME rate R [SEED] | fault delay MS | fault clear\n";
            return;
        }
        const std::string name(qm7rt::bench::faultKindName(*kind));
        if (w.size() >= 4 && w.size() <= 5 && w[2] == "rate" && parseDouble(w[3], rate) && rate >= 0 && rate <= 1) {
            long seed = 1;
            if (w.size() == 5 && !parseCount(w[4], seed)) {
                out << "ERR bad seed\n";
                return;
            }
            f.setRate(*kind, rate, static_cast<uint32_t>(seed));
            out << "OK fault " << name << " rate " << number(rate) << "\n";
        } else if (w.size() <= 3 && (w.size() == 2 || parseCount(w[2], n))) {
            f.arm(*kind, static_cast<int>(n));
            out << "OK fault " << name << " for " << n << " transaction(s)\n";
        } else {
            out << "ERR fault NAME [N] | fault NAME rate R [SEED]\n";
        }
    }

    void status(std::ostream& out) {
        auto& b = tool_.board();
        const auto m = b.measure();
        const bool on = tool_.boardAnswering();
        out << "board " << presetName(b.preset()) << (b.locked() ? ", locked" : ", unlocked")
            << (b.dacMode() ? ", DAC mode" : "") << (on ? "" : ", booting") << "; input " << number(b.sensorInput())
            << "; raw " << number(m.raw) << ", normalized " << number(m.normalized) << ", calibrated "
            << number(m.calibrated) << "; output " << std::fixed;
        out.precision(4);
        out << tool_.ammeterMa() << " mA (code " << b.outputCode() << ")" << std::defaultfloat << "\n";
        out.precision(6);
    }

    void log(const std::vector<std::string>& w, std::ostream& out) {
        if (w.size() == 2 && w[1] == "clear") {
            tool_.clearCommandLog();
            out << "OK log cleared\n";
            return;
        }
        long n = 20;
        if (w.size() == 2 && !parseCount(w[1], n)) {
            out << "ERR log [N] | log clear\n";
            return;
        }
        const auto& all = tool_.commandLog();
        const size_t first = all.size() > static_cast<size_t>(n) ? all.size() - static_cast<size_t>(n) : 0;
        out << "LOG " << (all.size() - first) << " of " << all.size() << " requests\n";
        for (size_t i = first; i < all.size(); ++i) out << "  " << all[i] << "\n";
    }

    Kw21Tool tool_;
    std::deque<Chunk> pending_;
};

struct Pty {
    int master = -1;
    int slave = -1;  // kept open so the master never sees a hang-up
    std::string path;
};

bool openPty(Pty& p) {
    p.master = posix_openpt(O_RDWR | O_NOCTTY);
    if (p.master < 0) return false;
    if (grantpt(p.master) != 0 || unlockpt(p.master) != 0) return false;
    const char* name = ptsname(p.master);
    if (!name) return false;
    p.path = name;
    p.slave = ::open(p.path.c_str(), O_RDWR | O_NOCTTY);
    if (p.slave < 0) return false;
    termios t{};
    if (tcgetattr(p.slave, &t) == 0) {
        cfmakeraw(&t);
        cfsetispeed(&t, B38400);
        cfsetospeed(&t, B38400);
        tcsetattr(p.slave, TCSANOW, &t);
    }
    const int flags = fcntl(p.master, F_GETFL);
    fcntl(p.master, F_SETFL, flags | O_NONBLOCK);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    BoardModel::Preset preset = BoardModel::Preset::Factory;
    std::optional<double> input;
    std::string link;
    bool stay = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= argc) return std::nullopt;
            return std::string(argv[++i]);
        };
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        } else if (a == "--stay") {
            stay = true;
        } else if (a == "--board") {
            auto v = value();
            auto p = v ? presetFromName(*v) : std::nullopt;
            if (!p) {
                std::cerr << "qm7rt-bench: --board takes factory, blank or temperature\n" << kUsage;
                return 2;
            }
            preset = *p;
        } else if (a == "--input") {
            auto v = value();
            double d = 0;
            if (!v || !parseDouble(*v, d)) {
                std::cerr << "qm7rt-bench: --input takes a number\n" << kUsage;
                return 2;
            }
            input = d;
        } else if (a == "--link") {
            auto v = value();
            if (!v || v->empty()) {
                std::cerr << "qm7rt-bench: --link takes a path\n" << kUsage;
                return 2;
            }
            link = *v;
        } else {
            std::cerr << "qm7rt-bench: unknown argument " << a << "\n" << kUsage;
            return 2;
        }
    }

    struct sigaction sa{};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    signal(SIGPIPE, SIG_IGN);

    Pty pty;
    if (!openPty(pty)) {
        std::cerr << "qm7rt-bench: cannot open a pseudo-terminal: " << std::strerror(errno) << "\n";
        return 1;
    }
    if (!link.empty()) {
        struct stat st{};
        if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
        if (symlink(pty.path.c_str(), link.c_str()) != 0) {
            std::cerr << "qm7rt-bench: cannot link " << link << ": " << std::strerror(errno) << "\n";
            return 1;
        }
    }

    Bench bench;
    bench.tool().board().load(preset);
    if (input) bench.tool().setSensorInput(*input);

    std::cout << "PORT " << pty.path << std::endl;
    std::cerr << "qm7rt-bench: KW21 tool with a " << presetName(preset) << " board on " << pty.path
              << (link.empty() ? "" : " (" + link + ")") << "; type help for commands\n";

    bool stdinOpen = true;
    std::string lineBuf;
    bool running = true;
    while (running && !gStop) {
        int timeout = bench.msToNext();
        if (timeout < 0 || timeout > 100) timeout = 100;
        pollfd fds[2] = {{pty.master, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
        const int nfds = stdinOpen ? 2 : 1;
        const int r = poll(fds, nfds, timeout);
        if (r < 0 && errno != EINTR) break;

        if (r > 0 && (fds[0].revents & POLLIN)) {
            uint8_t buf[512];
            for (;;) {
                const ssize_t n = ::read(pty.master, buf, sizeof buf);
                if (n <= 0) break;
                bench.fromPort(qm7rt::bench::Bytes(buf, buf + n));
            }
        }
        if (r > 0 && stdinOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
            char buf[1024];
            const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
            if (n > 0) {
                lineBuf.append(buf, static_cast<size_t>(n));
                size_t nl;
                while (running && (nl = lineBuf.find('\n')) != std::string::npos) {
                    std::string line = lineBuf.substr(0, nl);
                    lineBuf.erase(0, nl + 1);
                    if (!line.empty() && line.back() == '\r') line.pop_back();
                    running = bench.command(line, std::cout);
                    std::cout.flush();
                }
            } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
                stdinOpen = false;
                if (!stay) running = false;
            }
        }
        bench.deliverDue(pty.master);
    }

    if (!link.empty()) ::unlink(link.c_str());
    ::close(pty.slave);
    ::close(pty.master);
    return 0;
}
