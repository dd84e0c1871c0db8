// The station's traffic with the tool, request by request, for whole working
// sessions: connect, read-all, write-all, apply, the DAC calibration,
// calibration mode with its collects, the tool-meter page, and that page with
// a tool slower than a time-out. Each session is
// kept in tests/fixtures/traffic/<name>.txt and must come out the same, line
// for line, whatever the code beneath is rearranged into.
//
// Everything that could vary is fixed: the test clock, the key of every frame,
// the bench's processing times (its jitter generator has a fixed seed), the
// board and the sensor input.
//
// A line of a fixture is one of
//   # <action>          what the user did (or the time that passed)
//   > <request> /<ms>   a request as sent, unscrambled, with its time-out
//   < <answer>          the answer the station took from it ("<" alone: none)
//   ! <text>            a message box (further lines of its text indented)
//
// To rewrite the fixtures from the code as it is (after a deliberate change of
// behaviour, never to make this test pass): QM7RT_REGENERATE_TRAFFIC=1 ctest -R
// test_traffic, then read the diff before committing it. A regenerating run
// fails on purpose, so that it is never mistaken for a green one; CI never sets
// the variable.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "bench/in_process_bench.h"
#include "form/message_box.h"
#include "station/station.h"

namespace qm7rt::testing {
namespace {

namespace fs = std::filesystem;

// Bytes a fixture line could not show as they are.
std::string printable(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The message box of the recorded station: writes into the same trace.
class TracedBox : public MessageBox {
public:
    explicit TracedBox(std::vector<std::string>& trace) : trace_(trace) {}
    void show(const std::string& text) override {
        std::string line = "! ";
        for (char c : text) line += c == '\n' ? std::string("\n  ") : std::string(1, c);
        std::istringstream lines(line);
        for (std::string l; std::getline(lines, l);) trace_.push_back(printable(l));
    }

private:
    std::vector<std::string>& trace_;
};

// A started station on the in-process bench whose every transaction, message
// box and user action goes into one trace.
class TracedStation {
public:
    TracedStation()
        : box(trace),
          station(bench.port, bench.clock, box,
                  StationOptions{{}, [this] { return systemPorts; }, {}, {}}) {
        station.link.setKeyIndexSource([] { return 1; });
        station.link.addObserver([this](const Transaction& t) {
            trace.push_back("> " + printable(t.command) + " /" + std::to_string(t.timeoutMs));
            trace.push_back(t.answer.empty() ? "<" : "< " + printable(t.answer));
        });
        bench.clock.advance(500);  // the board has booted
        station.startUp();
    }
    TracedStation(const TracedStation&) = delete;
    TracedStation& operator=(const TracedStation&) = delete;

    form::Form& f() { return station.form; }

    void note(const std::string& what) { trace.push_back("# " + what); }
    // A click as the user makes it: a control out of reach takes none, and says so.
    void click(form::Button& b) {
        note("click " + b.name());
        bool done = false;
        station.userEvent([&] { done = b.click(); });
        if (!done) note("  (not taken)");
    }
    void type(form::TextBox& box, const std::string& text) {
        note("type " + box.name() + " " + text);
        station.userEvent([&] { box.setText(text); });
    }
    void typeList(form::ComboBox& list, const std::string& text) {
        note("type " + list.name() + " " + text);
        station.userEvent([&] { list.setText(text); });
    }
    void pick(form::ComboBox& list, int index) {
        note("pick " + list.name() + " " + std::to_string(index));
        station.userEvent([&] { list.setSelectedIndex(index); });
    }
    void page(int tab) {
        note("page " + std::to_string(tab));
        station.userEvent([&] { station.form.SSTab1.setCurrent(tab); });
    }
    void wait(int ms) {
        note("wait " + std::to_string(ms));
        station.waitMs(ms);
    }
    void input(double value) {
        note("sensor input " + num(value));
        bench.tool.setSensorInput(value);
    }

    static std::string num(double v) {
        std::ostringstream s;
        s << v;
        return s.str();
    }

    std::vector<std::string> trace;
    bench::InProcessBench bench;
    std::vector<std::string> systemPorts;
    TracedBox box;
    Station station;
};

void readAll(TracedStation& s) { s.click(s.f().Command_read_all); }

// ---- the sessions ----

void connectSession(TracedStation& s) {
    // A silent port, a port the account may not open, then the tool.
    s.bench.port.addSilent("ttyS0");
    s.bench.port.addUnopenable("ttyS1", PortError::PermissionDenied);
    s.systemPorts = {"ttyS0", "ttyS1", bench::InProcessBench::kPortName};
    s.click(s.f().Command1_find_com);
    s.wait(1000);
    s.pick(s.f().Com, 0);
    s.click(s.f().Command_LJ_EVM);
    s.wait(500);
    s.pick(s.f().Com, 1);
    s.click(s.f().Command_LJ_EVM);
    s.wait(1000);
}

void readAllSession(TracedStation& s) {
    readAll(s);
    s.wait(1000);
    // A board that was never programmed.
    s.note("blank board");
    s.bench.tool.board().load(bench::BoardModel::Preset::Blank);
    readAll(s);
}

void writeAllSession(TracedStation& s) {
    form::Form& f = s.f();
    readAll(s);
    // Refused before anything is sent: a box that is no number, a span of zero.
    s.type(f.Text_gain, "1,25");
    s.type(f.Text_iuh, f.Text_iul.text());
    s.click(f.Command_write_all);
    s.type(f.Text_gain, "1.25");
    s.type(f.Text_iuh, "20");
    s.type(f.Text_pianyi, "-0.5");
    s.type(f.Text_dsh, "2.5");
    s.pick(f.ComboBox_pga, 3);
    s.pick(f.ComboBox_fut, 1);
    s.pick(f.ComboBox_xfe, 1);
    s.type(f.Text_xfl, "3.8");
    s.type(f.Text_xfh, "20.5");
    s.type(f.Text_ds[2], "0.75");
    s.click(f.Command_write_all);
    s.wait(500);
}

void applySession(TracedStation& s) {
    form::Form& f = s.f();
    readAll(s);
    s.pick(f.ComboBox_pga, 4);
    s.pick(f.ComboBox_odr, 2);
    s.click(f.Command_yjcs_en);
    // In calibration mode the board recomputes instead of saving.
    s.click(f.Command_jz_en);
    s.pick(f.ComboBox_si, 1);
    s.pick(f.ComboBox_vref, 3);
    s.click(f.Command_yjcs_en);
    s.wait(600);
    s.click(f.Command_jz_en);
}

void dacSession(TracedStation& s) {
    form::Form& f = s.f();
    readAll(s);
    s.type(f.Text_dbsl, "4");
    s.type(f.Text_dbsh, "20");
    s.click(f.Command_dac_jz);
    s.wait(500);
    s.click(f.Command_adacl);
    s.wait(300);
    s.click(f.Command_adach);
    s.wait(300);
    // Refused: a code that does not fit.
    s.type(f.Text_ADACH, "40000");
    s.click(f.Command_adach);
}

void calibrationSession(TracedStation& s) {
    form::Form& f = s.f();
    readAll(s);
    s.pick(f.ComboBox_num, 4);
    s.click(f.Command_jfd);
    s.click(f.Command_jz_en);
    s.wait(1200);
    const double points[] = {0.0, 0.4, 0.8, 1.2, 1.6};
    for (int i = 0; i < 5; ++i) {
        s.input(points[i]);
        s.wait(600);
        s.click(f.Command_cj[static_cast<size_t>(i)]);
    }
    s.input(0.0);
    s.wait(600);
    s.click(f.Command_gyh_cjl);
    s.input(1.6);
    s.wait(600);
    s.click(f.Command_gyh_cjh);
    s.wait(600);
    s.click(f.Command_jz_en);
    s.wait(1000);
}

void toolMeterSession(TracedStation& s) {
    form::Form& f = s.f();
    s.page(0);
    // The service code opens the two meter frames.
    s.typeList(f.ComboBox_pifu, "KPTRW");
    s.click(f.Command_A_READ);
    s.wait(700);
    s.click(f.Command_V_READ);
    s.wait(500);
    s.click(f.Command_CJ_A_ADL);
    s.type(f.Text_A_DSL, "2.001");
    s.click(f.Command_WR_A_DSL);
    // Refused: no number, nothing sent.
    s.type(f.Text_A_DSH, "18,5");
    s.click(f.Command_WR_A_DSH);
    s.type(f.Text_A_DSH, "18.002");
    s.click(f.Command_A_WRITE);
    s.bench.tool.setSupplyVolts(23.5);
    s.click(f.Command_CJ_V_ADH);
    s.click(f.Command_V_WRITE);
    s.wait(500);
    s.page(1);
    s.wait(700);
}

// A tool that takes 345 ms to answer, longer than A_ADL's 300 ms: after each
// time-out the version probe goes ahead of the next command, and a point read
// in a read with a time-out is not written back until it is typed.
void slowToolSession(TracedStation& s) {
    form::Form& f = s.f();
    s.page(0);
    s.typeList(f.ComboBox_pifu, "KPTRW");
    s.note("tool latency 345 ms");
    s.bench.tool.setLatency(345);
    s.click(f.Command_A_READ);
    s.click(f.Command_WR_A_ADH);
    s.click(f.Command_A_WRITE);
    s.type(f.Text_A_ADH, "58983");
    s.click(f.Command_WR_A_ADH);
    s.wait(700);
}

struct Session {
    const char* name;
    std::function<void(TracedStation&)> run;
};

void PrintTo(const Session& s, std::ostream* os) { *os << s.name; }

const Session kSessions[] = {
    {"connect", connectSession},         {"read_all", readAllSession}, {"write_all", writeAllSession},
    {"apply", applySession},             {"dac", dacSession},          {"calibration_mode", calibrationSession},
    {"tool_meter", toolMeterSession},    {"slow_tool", slowToolSession},
};

fs::path fixtureFile(const std::string& name) { return fs::path(QM7RT_TRAFFIC_FIXTURES) / (name + ".txt"); }

std::vector<std::string> readLines(const fs::path& p) {
    std::vector<std::string> lines;
    std::ifstream in(p, std::ios::binary);
    for (std::string l; std::getline(in, l);) lines.push_back(l);
    return lines;
}

void writeLines(const fs::path& p, const std::vector<std::string>& lines) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    for (const std::string& l : lines) out << l << '\n';
}

bool regenerating() {
    const char* v = std::getenv("QM7RT_REGENERATE_TRAFFIC");
    return v && *v && std::string(v) != "0";
}

class Traffic : public ::testing::TestWithParam<Session> {};

TEST_P(Traffic, IsAsRecorded) {
    TracedStation s;
    GetParam().run(s);
    const fs::path file = fixtureFile(GetParam().name);
    if (regenerating()) {
        writeLines(file, s.trace);
        FAIL() << "regenerated " << file << ": review the diff, then run without QM7RT_REGENERATE_TRAFFIC";
    }
    ASSERT_TRUE(fs::exists(file)) << file << " is missing";
    const std::vector<std::string> expected = readLines(file);
    // What came out, beside the build, for a diff with the fixture.
    writeLines(fs::path(QM7RT_TRAFFIC_ACTUAL) / (std::string(GetParam().name) + ".txt"), s.trace);
    // Sessions that send little would prove little.
    EXPECT_GT(expected.size(), 20u);
    const size_t n = std::min(expected.size(), s.trace.size());
    for (size_t i = 0; i < n; ++i) {
        if (expected[i] == s.trace[i]) continue;
        std::string context;
        for (size_t k = i >= 4 ? i - 4 : 0; k < i; ++k) context += "\n  " + expected[k];
        FAIL() << file << " line " << (i + 1) << ": expected\n  " << expected[i] << "\nbut got\n  " << s.trace[i]
               << "\nafter" << context << "\n(everything that came: " << QM7RT_TRAFFIC_ACTUAL << ")";
    }
    EXPECT_EQ(s.trace.size(), expected.size()) << file << ": the session " << (s.trace.size() > n ? "went on" : "ended")
                                               << " after line " << n;
}

INSTANTIATE_TEST_SUITE_P(Sessions, Traffic, ::testing::ValuesIn(kSessions),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm7rt::testing
