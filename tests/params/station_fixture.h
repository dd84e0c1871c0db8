// A started station on the in-process bench, with every transaction logged.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/in_process_bench.h"
#include "form/message_box.h"
#include "station/station.h"

namespace qm7rt::testing {

inline const std::string kUnlockWire = "OWIWA=240N=3D=90E=165F=1G=254";
inline const std::string kLockWire = "OWIWA=240N=3D=90E=165F=2G=253";
inline const std::string kSaveWire = "OWIWA=240N=3D=90E=165F=5G=250";
inline const std::string kRecomputeWire = "OWIWA=240N=3D=90E=165F=4G=251";

// A board write as the tool sees it: address and byte count.
struct WireWrite {
    int address = -1;
    int count = 0;
};
inline WireWrite parseWrite(const std::string& wire) {
    WireWrite w;
    int n = -1;
    if (std::sscanf(wire.c_str(), "OWIWA=%dN=%d", &w.address, &n) == 2) w.count = n + 1;
    return w;
}

class StationTest : public ::testing::Test {
public:
    StationTest() {
        station.link.setKeyIndexSource([] { return 2; });
        station.link.addObserver([this](const Transaction& t) {
            log.push_back(t);
            progressAt.push_back(station.form.progressBar.value());
        });
        station.startUp();
        bench.clock.advance(500);  // the board has booted
    }

    form::Form& f() { return station.form; }
    bench::BoardModel& model() { return bench.tool.board(); }

    // A user's actions, each its own event.
    void click(form::Button& b) { station.userEvent([&b] { b.click(); }); }
    void type(form::TextBox& box, const std::string& text) { station.userEvent([&] { box.setText(text); }); }
    void pick(form::ComboBox& list, int index) { station.userEvent([&] { list.setSelectedIndex(index); }); }

    // Bytes the board keeps across its power cycle (saved copy and working memory).
    void store(int address, const std::vector<uint8_t>& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            model().saved()[static_cast<uint8_t>(address + static_cast<int>(i))] = bytes[i];
            model().memory()[static_cast<uint8_t>(address + static_cast<int>(i))] = bytes[i];
        }
    }
    void storeFloat(int address, float v) {
        bench::BoardModel::putF32(model().saved(), static_cast<uint8_t>(address), v);
        bench::BoardModel::putF32(model().memory(), static_cast<uint8_t>(address), v);
    }

    void readAll() {
        click(f().Command_read_all);
    }
    void clearLog() {
        log.clear();
        progressAt.clear();
    }
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& t : log) out.push_back(t.command);
        return out;
    }

    bench::InProcessBench bench;
    RecordingMessageBox msgbox;
    Station station{bench.port, bench.clock, msgbox};
    std::vector<Transaction> log;
    std::vector<double> progressAt;  // progress bar value when each transaction ended
};

}  // namespace qm7rt::testing
