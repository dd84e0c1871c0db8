// A started station on the in-process bench for the calibration operations:
// every transaction recorded with its answer and time, the message panel's
// texts in order, and the board writes taken apart.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bench/in_process_bench.h"
#include "form/message_box.h"
#include "station/station.h"

namespace qm7rt::testing {

inline const std::string kPowerOff = "POWER_OFF!";
inline const std::string kUnlockWire = "OWIWA=240N=3D=90E=165F=1G=254";
inline const std::string kLockWire = "OWIWA=240N=3D=90E=165F=2G=253";
inline const std::string kDacModeWire = "OWIWA=240N=3D=90E=165F=3G=252";
inline const std::string kRecomputeWire = "OWIWA=240N=3D=90E=165F=4G=251";
inline const std::string kSaveWire = "OWIWA=240N=3D=90E=165F=5G=250";
inline const std::string kCheckRead = "OWIRA=0N=3";

// A board write as sent: start address and the bytes.
struct WireWrite {
    int address = -1;
    std::vector<int> bytes;
};
inline WireWrite parseWrite(const std::string& wire) {
    WireWrite w;
    int n = -1;
    if (std::sscanf(wire.c_str(), "OWIWA=%dN=%d", &w.address, &n) != 2) return WireWrite{};
    const char fields[] = {'D', 'E', 'F', 'G'};
    for (int i = 0; i <= n && i < 4; ++i) {
        const auto at = wire.find(std::string(1, fields[i]) + "=");
        if (at == std::string::npos) break;
        w.bytes.push_back(std::stoi(wire.substr(at + 2)));
    }
    return w;
}
inline float floatOf(const WireWrite& w) {
    uint32_t u = 0;
    for (int b : w.bytes) u = (u << 8) | static_cast<uint32_t>(b);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
inline std::string floatWrite(int address, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    return "OWIWA=" + std::to_string(address) + "N=3D=" + std::to_string(u >> 24) + "E=" +
           std::to_string((u >> 16) & 0xFF) + "F=" + std::to_string((u >> 8) & 0xFF) + "G=" + std::to_string(u & 0xFF);
}

struct Sent {
    std::string command;
    std::string answer;
    int timeoutMs = 0;
    uint64_t startMs = 0, endMs = 0;
    double progress = 0;  // the main progress bar when the transaction ended
};

class CalibStation : public ::testing::Test {
public:
    CalibStation() {
        station.link.setKeyIndexSource([] { return 1; });
        station.link.addObserver([this](const Transaction& t) {
            sent.push_back({t.command, t.answer, t.timeoutMs, t.startMs, t.endMs, station.form.progressBar.value()});
            if (afterEach) afterEach(t);
        });
        station.form.StatusBar1.onView([this] {
            const std::string& m = station.form.status();
            if (messages.empty() || messages.back() != m) messages.push_back(m);
        });
        station.startUp();
        bench.clock.advance(500);  // the board has booted
    }

    form::Form& f() { return station.form; }
    bench::BoardModel& model() { return bench.tool.board(); }

    // A user's actions, each its own event; a control the user cannot reach
    // takes no click.
    bool click(form::Button& b) {
        bool done = false;
        station.userEvent([&] { done = b.click(); });
        return done;
    }
    void run(form::Button& b) { station.userEvent([&b] { b.runHandler(); }); }
    void type(form::TextBox& box, const std::string& text) { station.userEvent([&] { box.setText(text); }); }
    void pick(form::ComboBox& list, int index) { station.userEvent([&] { list.setSelectedIndex(index); }); }
    void hover(form::TextBox& box) { station.userEvent([&] { box.mouseMove(); }); }
    void wait(int ms) { station.waitMs(ms); }

    void readAll() {
        ASSERT_TRUE(click(f().Command_read_all));
        ASSERT_EQ(f().status(), "数据读取更新完毕。");
    }
    void calibrationModeOn() {
        ASSERT_TRUE(click(f().Command_jz_en));
        ASSERT_TRUE(f().Timer_adc.running());
    }
    void forget() {
        sent.clear();
        messages.clear();
        msgbox.shown.clear();
    }
    std::vector<std::string> commands() const {
        std::vector<std::string> c;
        for (const auto& s : sent) c.push_back(s.command);
        return c;
    }
    // Board values that survive the power cycle of the next operation.
    void storeFloat(int address, float v) {
        bench::BoardModel::putF32(model().saved(), static_cast<uint8_t>(address), v);
        bench::BoardModel::putF32(model().memory(), static_cast<uint8_t>(address), v);
        model().recompute();
    }

    bench::InProcessBench bench;
    RecordingMessageBox msgbox;
    Station station{bench.port, bench.clock, msgbox};
    std::vector<Sent> sent;
    std::vector<std::string> messages;
    // Runs after every transaction: tests switch faults on at a given step.
    std::function<void(const Transaction&)> afterEach;
};

}  // namespace qm7rt::testing
