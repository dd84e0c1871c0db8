// qm7rt-bench: the simulated KW21 tool with a QM-7RT board on a pseudo-terminal.
//
//   qm7rt-bench [--board factory|blank|temperature] [--input VALUE] [--latency MS[,JITTER]]
//               [--link PATH] [--stay]
//
// Prints "PORT <path>" first; then takes commands on standard input, one a line.
// Answers go out one byte per write, at the pace of a 38400-baud line.
#include <fcntl.h>
#include <poll.h>
#include <time.h>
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
    "usage: qm7rt-bench [--board factory|blank|temperature] [--input VALUE] [--latency MS[,JITTER]]\n"
    "                   [--link PATH] [--stay]\n"
    "\n"
    "Simulates the KW21 tool and a QM-7RT board on a pseudo-terminal and prints\n"
    "\"PORT <path>\" as its first line. Commands on standard input, one a line (help lists them).\n"
    "  --board    the board on the tool (default factory: pressure 0 to 1.6 MPa)\n"
    "  --input    the sensor input (pressure in the calibration unit, or °C)\n"
    "  --latency  every answer starts MS ms after its request, up to JITTER ms later still\n"
    "             (default: 3 ms for the tool's own commands, 8 ms for board reads,\n"
    "             20 ms for board writes, jitter 4 ms)\n"
    "  --link     also make PATH a symbolic link to the port (removed on exit and on unplug)\n"
    "  --stay     keep running when standard input ends (stop with SIGTERM or Ctrl+C)\n";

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
    "  latency [MS [JITTER]]       every answer MS ms after its request, up to JITTER ms later\n"
    "  latency default             back to the tool's own times (3/8/20 ms, jitter 4 ms)\n"
    "  late MS [N]                 the next N answers (default 1) come MS ms late\n"
    "  swap [factory|blank|temperature] [ID]\n"
    "                              another board on the tool: its own ID and DAC codes\n"
    "  unplug                      pull the cable: the port (and its link) disappears\n"
    "  plug [PATH]                 plug in again: a new port, linked from PATH if given\n"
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

// Milliseconds since the start, with their fraction: bytes go out 0.26 ms apart.
double steadyMs() {
    using namespace std::chrono;
    static const auto start = steady_clock::now();
    return duration<double, std::milli>(steady_clock::now() - start).count();
}

// "MS" or "MS,JITTER".
bool parseLatency(const std::string& s, double& ms, double& jitter) {
    const size_t comma = s.find(',');
    jitter = 0;
    if (!parseDouble(s.substr(0, comma), ms) || ms < 0 || ms > 60000) return false;
    if (comma == std::string::npos) return true;
    return parseDouble(s.substr(comma + 1), jitter) && jitter >= 0 && jitter <= 60000;
}

struct Pty {
    int master = -1;
    int slave = -1;  // kept open so the master never sees a hang-up
    std::string path;
    std::string link;  // a symbolic link to path, or empty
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

// Makes link lead to the port; an old link of ours there is replaced.
bool linkPty(Pty& p, const std::string& link, std::string& error) {
    struct stat st{};
    if (lstat(link.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) ::unlink(link.c_str());
    if (symlink(p.path.c_str(), link.c_str()) != 0) {
        error = std::strerror(errno);
        return false;
    }
    p.link = link;
    return true;
}

// The cable pulled: the device and its link are gone; the path may be handed
// to anybody afterwards, so nothing may lead there any more.
void closePty(Pty& p) {
    if (!p.link.empty()) ::unlink(p.link.c_str());
    if (p.slave >= 0) ::close(p.slave);
    if (p.master >= 0) ::close(p.master);
    p = Pty{};
}

class Bench {
public:
    Bench() : tool_([] { return static_cast<uint64_t>(steadyMs()); }) {}

    Kw21Tool& tool() { return tool_; }
    Pty& pty() { return pty_; }
    bool plugged() const { return pty_.master >= 0; }

    // The port at start-up, linked from link when it is not empty.
    bool plugIn(const std::string& link, std::string& error) {
        if (!openPty(pty_)) {
            error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
            closePty(pty_);
            return false;
        }
        if (!link.empty() && !linkPty(pty_, link, error)) {
            error = "cannot link " + link + ": " + error;
            closePty(pty_);
            return false;
        }
        return true;
    }
    void unplug() {
        closePty(pty_);
        pending_.clear();
    }

    // Reads what the station wrote and schedules the answers.
    void fromPort() {
        uint8_t buf[512];
        for (;;) {
            const ssize_t n = ::read(pty_.master, buf, sizeof buf);
            if (n <= 0) break;
            for (auto& c : tool_.receive(qm7rt::bench::Bytes(buf, buf + n), steadyMs())) {
                auto pos = pending_.begin();
                while (pos != pending_.end() && pos->atMs <= c.atMs) ++pos;
                pending_.insert(pos, std::move(c));
            }
        }
    }

    // Time until the next byte is due (nothing waiting: none).
    std::optional<double> msToNext() const {
        if (pending_.empty()) return std::nullopt;
        return std::max(0.0, pending_.front().atMs - steadyMs());
    }

    // Every byte that is due, one write each, as a serial line hands them over.
    void deliverDue() {
        const double now = steadyMs();
        while (!pending_.empty() && pending_.front().atMs <= now) {
            for (uint8_t byte : pending_.front().bytes) {
                ssize_t n;
                do n = ::write(pty_.master, &byte, 1);
                while (n < 0 && errno == EINTR);
                // n <= 0: nobody reads the port and its buffer is full: the byte is lost.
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
        } else if (cmd == "latency") {
            latency(w, out);
        } else if (cmd == "late") {
            late(w, out);
        } else if (cmd == "swap" && w.size() <= 3) {
            swap(w, out);
        } else if (cmd == "unplug" && w.size() == 1) {
            if (!plugged()) {
                out << "ERR not plugged in\n";
            } else {
                unplug();
                out << "OK unplugged\n";
            }
        } else if (cmd == "plug" && w.size() <= 2) {
            plug(w, out);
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
    void latency(const std::vector<std::string>& w, std::ostream& out) {
        double ms = 0, jitter = 0;
        if (w.size() == 2 && w[1] == "default") {
            tool_.setDefaultLatency();
        } else if (w.size() >= 2 && w.size() <= 3 && parseLatency(w[1] + (w.size() == 3 ? "," + w[2] : ""), ms, jitter)) {
            tool_.setLatency(ms, jitter);
        } else if (w.size() != 1) {
            out << "ERR latency [MS [JITTER]] | latency default\n";
            return;
        }
        out << "OK latency " << tool_.latencyText() << "\n";
    }

    void late(const std::vector<std::string>& w, std::ostream& out) {
        long ms = 0, n = 1;
        if (w.size() < 2 || w.size() > 3 || !parseCount(w[1], ms) || (w.size() == 3 && !parseCount(w[2], n))) {
            out << "ERR late MS [N]\n";
            return;
        }
        tool_.faults().setLateDelayMs(static_cast<uint64_t>(ms));
        tool_.faults().arm(FaultKind::LateAnswer, static_cast<int>(n));
        out << "OK the next " << n << " answer(s) come " << ms << " ms late\n";
    }

    void swap(const std::vector<std::string>& w, std::ostream& out) {
        BoardModel::Preset preset = tool_.board().preset();
        std::optional<int32_t> id;
        for (size_t i = 1; i < w.size(); ++i) {
            long v = 0;
            if (auto p = presetFromName(w[i])) {
                preset = *p;
            } else if (parseCount(w[i], v) && v <= 2147483647L) {
                id = static_cast<int32_t>(v);
            } else {
                out << "ERR swap [factory|blank|temperature] [ID]\n";
                return;
            }
        }
        const int32_t newId = tool_.swapBoard(preset, id);
        out << "OK board swapped: " << presetName(preset);
        if (preset != BoardModel::Preset::Blank) out << ", ID " << newId;
        out << "\n";
    }

    void plug(const std::vector<std::string>& w, std::ostream& out) {
        if (plugged()) {
            out << "ERR already plugged in (" << pty_.path << ")\n";
            return;
        }
        std::string error;
        if (!plugIn(w.size() == 2 ? w[1] : std::string(), error)) {
            out << "ERR " << error << "\n";
            return;
        }
        out << "OK plugged " << pty_.path << (pty_.link.empty() ? "" : " as " + pty_.link) << "\n";
    }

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
    Pty pty_;
    std::deque<Chunk> pending_;
};

}  // namespace

int main(int argc, char** argv) {
    BoardModel::Preset preset = BoardModel::Preset::Factory;
    std::optional<double> input;
    std::optional<std::pair<double, double>> latency;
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
        } else if (a == "--latency") {
            auto v = value();
            double ms = 0, jitter = 0;
            if (!v || !parseLatency(*v, ms, jitter)) {
                std::cerr << "qm7rt-bench: --latency takes MS or MS,JITTER\n" << kUsage;
                return 2;
            }
            latency = std::make_pair(ms, jitter);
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

    Bench bench;
    std::string error;
    if (!bench.plugIn(link, error)) {
        std::cerr << "qm7rt-bench: " << error << "\n";
        return 1;
    }
    bench.tool().board().load(preset);
    if (input) bench.tool().setSensorInput(*input);
    if (latency) bench.tool().setLatency(latency->first, latency->second);

    std::cout << "PORT " << bench.pty().path << std::endl;
    std::cerr << "qm7rt-bench: KW21 tool with a " << presetName(preset) << " board on " << bench.pty().path
              << (link.empty() ? "" : " (" + link + ")") << "; latency " << bench.tool().latencyText()
              << "; type help for commands\n";

    bool stdinOpen = true;
    std::string lineBuf;
    bool running = true;
    while (running && !gStop) {
        // Wake for the next byte that is due, to the microsecond.
        double waitMs = 100;
        if (auto next = bench.msToNext()) waitMs = std::min(waitMs, *next);
        timespec timeout{};
        timeout.tv_sec = static_cast<time_t>(waitMs / 1000);
        timeout.tv_nsec = static_cast<long>((waitMs - 1000.0 * static_cast<double>(timeout.tv_sec)) * 1e6);
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {bench.pty().master, POLLIN, 0}};
        const nfds_t first = stdinOpen ? 0 : 1;
        const nfds_t count = (stdinOpen ? 1 : 0) + (bench.plugged() ? 1 : 0);
        const int r = ppoll(fds + first, count, &timeout, nullptr);
        if (r < 0 && errno != EINTR) break;

        if (r > 0 && bench.plugged() && (fds[1].revents & POLLIN)) bench.fromPort();
        if (r > 0 && stdinOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR))) {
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
        if (bench.plugged()) bench.deliverDue();
    }

    bench.unplug();
    return 0;
}
