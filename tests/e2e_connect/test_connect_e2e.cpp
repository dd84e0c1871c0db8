// 找端口 and 连接KW21 as a user meets them: qm7rt-cli drives the station over
// real pseudo-terminals, one led by qm7rt-bench, one that stays silent.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

const char* const kNothingFound = "没有找见可用端口和KW21调试工具，本次操作退出。";
const char* const kReadAllNext = "请继续点击 全部读取更新 ";
const char* const kConnectFailed = "连接失败，请检查端口是否正确，调试器是否正常！";

std::string program(const std::string& relative) {
    const char* dir = std::getenv("QM7RT_BUILD_DIR");
    return std::string(dir ? dir : ".") + "/" + relative;
}

// A program with its standard input and output on pipes; standard error is kept apart.
class Child {
public:
    explicit Child(const std::vector<std::string>& args) {
        int in[2], out[2], err[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return;
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) ::close(fd);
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
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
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
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            if (const size_t nl = buffer_.find('\n'); nl != std::string::npos) {
                std::string l = buffer_.substr(0, nl);
                buffer_.erase(0, nl + 1);
                return l;
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now()).count();
            if (left <= 0) return std::nullopt;
            pollfd p{out_, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left)) <= 0) continue;
            char buf[4096];
            const ssize_t n = ::read(out_, buf, sizeof buf);
            if (n <= 0) return std::nullopt;
            buffer_.append(buf, static_cast<size_t>(n));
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

    // Waits for the end; the exit code, or 128 + signal.
    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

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

// qm7rt-bench on its pseudo-terminal; runs while its standard input stays open.
struct Bench {
    Child process{{program("app/bench/qm7rt-bench")}};
    std::string port;
    Bench() {
        if (auto l = process.line(); l && l->rfind("PORT ", 0) == 0) port = l->substr(5);
    }
};

// A pseudo-terminal that opens like a port and never says a word.
struct SilentPort {
    int master = -1;
    std::string path;
    SilentPort() {
        master = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return;
        if (const char* name = ::ptsname(master)) path = name;
    }
    ~SilentPort() {
        if (master >= 0) ::close(master);
    }
};

std::vector<std::string> cli(std::vector<std::string> ports) {
    std::vector<std::string> args{program("app/cli/qm7rt-cli")};
    for (const auto& p : ports) {
        args.push_back("--port");
        args.push_back(p);
    }
    args.push_back("session");
    return args;
}

// Com's value as "get" prints it: "index|text".
struct ListValue {
    int index = -2;
    std::string text;
};
ListValue listValue(const std::string& line, const std::string& name) {
    ListValue v;
    const std::string head = name + "=";
    if (line.rfind(head, 0) != 0) return v;
    const size_t bar = line.find('|');
    if (bar == std::string::npos) return v;
    v.index = std::atoi(line.substr(head.size(), bar - head.size()).c_str());
    v.text = line.substr(bar + 1);
    return v;
}

TEST(ConnectEndToEnd, ScanFindsTheBenchAndReadsTheMeterPoints) {
    Bench bench;
    ASSERT_FALSE(bench.port.empty()) << "qm7rt-bench printed no PORT line";
    Child station(cli({bench.port}));
    ASSERT_TRUE(station.started());

    station.send("click Command1_find_com\n");
    EXPECT_EQ(station.ask("status"), "当前端口" + bench.port + "与调试器连接成功！" + kReadAllNext);
    const ListValue com = listValue(station.ask("get Com"), "Com");
    EXPECT_EQ(com.text, bench.port);
    EXPECT_GE(com.index, 0);
    const std::pair<const char*, const char*> points[] = {
        {"Text_A_ADL", "6553"}, {"Text_A_ADH", "58982"}, {"Text_A_DSL", "2.000"}, {"Text_A_DSH", "18.000"},
        {"Text_V_ADL", "4096"}, {"Text_V_ADH", "61440"}, {"Text_V_DSL", "1.000"}, {"Text_V_DSH", "30.000"},
    };
    for (const auto& [name, value] : points) EXPECT_EQ(station.ask(std::string("get ") + name), std::string(name) + "=" + value);
    EXPECT_EQ(station.ask("state Command_LJ_EVM"), "Command_LJ_EVM enabled=1 visible=1 back=#00FF00");
    EXPECT_EQ(station.ask("state Command1_find_com"), "Command1_find_com enabled=1 visible=1 back=#00FF00");
    const std::string caption = station.ask("caption");
    EXPECT_EQ(caption.substr(caption.size() - std::string("/已建立连接!").size()), "/已建立连接!");

    // The ammeter poll keeps the large display up to date: three decimals.
    station.send("wait 400\n");
    const std::string amp = station.ask("get Text_AMP");
    EXPECT_EQ(amp.rfind("Text_AMP=", 0), 0u);
    const std::string reading = amp.substr(9);
    EXPECT_EQ(reading.size() - reading.find('.'), 4u) << amp;
    EXPECT_EQ(station.ask("get Timer_amp"), "Timer_amp=1|300");
    EXPECT_EQ(station.ask("get Timer_VOT"), "Timer_VOT=1|200");

    // Connect finds it again in the list.
    station.send("click Command_LJ_EVM\n");
    EXPECT_EQ(station.ask("caption"), "QM-7RT校准软件//已建立连接!");
    EXPECT_EQ(station.ask("status"), "当前端口" + bench.port + "与调试器连接成功！");

    station.closeInput();
    EXPECT_EQ(station.wait(), 0) << station.errors();
}

bool wholeNumber(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

TEST(ConnectEndToEnd, TheToolMeterPageThroughTheSession) {
    Bench bench;
    ASSERT_FALSE(bench.port.empty());
    Child station(cli({bench.port}));
    station.send("click Command1_find_com\n");
    ASSERT_EQ(station.ask("status"), "当前端口" + bench.port + "与调试器连接成功！" + kReadAllNext);

    // The meter frames open with the service code.
    station.send("set ComboBox_pifu KPTRW\ntab 0\nclick Command_A_READ\n");
    EXPECT_EQ(station.ask("get Text_A_ADL"), "Text_A_ADL=6553");
    station.send("set Text_A_DSL 2.5\nclick Command_WR_A_DSL\n");
    EXPECT_EQ(station.ask("get Text_A_DSL"), "Text_A_DSL=OK");
    station.send("click Command_CJ_V_ADH\n");
    const std::string collected = station.ask("get Text_V_ADH");
    EXPECT_TRUE(wholeNumber(collected.substr(collected.find('=') + 1))) << collected;
    station.send("click Command_V_WRITE\n");
    EXPECT_EQ(station.ask("status"), "SAVE OK");
    EXPECT_EQ(station.ask("get Text_V_ADH"), "Text_V_ADH=OK");

    // On this page both polls fetch the raw values as well.
    station.send("set Text_A_ADC x\nset Text_V_ADC x\nwait 400\n");
    const std::string rawA = station.ask("get Text_A_ADC");
    const std::string rawV = station.ask("get Text_V_ADC");
    EXPECT_TRUE(wholeNumber(rawA.substr(rawA.find('=') + 1))) << rawA;
    EXPECT_TRUE(wholeNumber(rawV.substr(rawV.find('=') + 1))) << rawV;
    const std::string amp = station.ask("get Text_AMP");
    EXPECT_EQ(amp.size() - amp.find('.'), 4u) << amp;

    station.closeInput();
    EXPECT_EQ(station.wait(), 0) << station.errors();
}

TEST(ConnectEndToEnd, ScanOverASilentPortFindsNothingAndConnectFails) {
    SilentPort silent;
    ASSERT_FALSE(silent.path.empty());
    Child station(cli({silent.path}));
    ASSERT_TRUE(station.started());

    station.send("click Command1_find_com\n");
    // Ports of this machine that refuse to open may add a sentence about why.
    const std::string status = station.ask("status");
    EXPECT_EQ(status.rfind(kNothingFound, 0), 0u) << status;
    const ListValue com = listValue(station.ask("get Com"), "Com");
    EXPECT_EQ(com.text, silent.path);  // the last port that opened stays selected
    EXPECT_GE(com.index, 0);
    EXPECT_EQ(station.ask("progress").substr(0, 2), "0/");
    EXPECT_EQ(station.ask("state Command1_find_com"), "Command1_find_com enabled=1 visible=1 back=#00FF00");
    EXPECT_EQ(station.ask("get Timer_amp").substr(0, 11), "Timer_amp=0");

    station.send("click Command_LJ_EVM\n");
    const std::string failed = station.ask("status");
    EXPECT_EQ(failed.rfind(kConnectFailed, 0), 0u) << failed;
    EXPECT_EQ(station.ask("caption"), "QM-7RT校准软件/");
    EXPECT_NE(station.ask("state Command_LJ_EVM"), "Command_LJ_EVM enabled=1 visible=1 back=#00FF00");

    station.closeInput();
    EXPECT_EQ(station.wait(), 0) << station.errors();
}

TEST(ConnectEndToEnd, TheToolGoneMidSessionGivesErrAndTheStationCarriesOn) {
    auto bench = std::make_unique<Bench>();
    ASSERT_FALSE(bench->port.empty());
    const std::string port = bench->port;
    Child station(cli({port}));
    station.send("click Command1_find_com\n");
    ASSERT_EQ(station.ask("status"), "当前端口" + port + "与调试器连接成功！" + kReadAllNext);

    // The pseudo-terminal goes with its bench, as a pulled adapter goes.
    bench->process.kill();
    bench.reset();

    station.send("wait 400\n");
    EXPECT_EQ(station.ask("get Text_AMP"), "Text_AMP=Err");
    EXPECT_EQ(station.ask("get Text_A_ADP"), "Text_A_ADP=Err");
    station.send("click Command_LJ_EVM\n");
    EXPECT_EQ(station.ask("status").rfind(kConnectFailed, 0), 0u);

    station.closeInput();
    EXPECT_EQ(station.wait(), 0) << station.errors();
}

}  // namespace
