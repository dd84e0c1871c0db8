// A station on the in-process bench with its records page keeping records
// in a store of the test's own (an SQLite file in a fresh folder, or a fresh
// database of the test server), wall-clock times taken from the test clock,
// and the technician's routine: a run at the inputs the page asks for.
#pragma once

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <optional>
#include <string>

#include "bench/board_model.h"
#include "board/numbers.h"
#include "common/station_on_bench.h"
#include "pg_server.h"
#include "records/keepers.h"

namespace qm7rt::testing {

enum class Backend { SQLite, PostgreSQL };

// Made before the station and gone after it: the station's last record goes to the keeper.
struct Keeping {
    QTemporaryDir dir;
    std::unique_ptr<records::StoreKeeper> keeper;
};

class RecordsStation : public Keeping, public StationOnBench {
public:
    static constexpr records::UtcMs kT0 = 1717200000000;  // 2024-06-01 00:00 UTC

    RecordsStation() : StationOnBench(1, {bench::InProcessBench::kPortName}) {
        bench.clock.advance(500);  // the board has booted
        page().collector.utcNow = [this] { return kT0 + static_cast<records::UtcMs>(bench.clock.nowMs()); };
        page().setSetup({"王工", {"压力校验仪 CPC-1", "R-7781", "2026-03-31"}, "bench-station"}, 0.1);
    }

    // The store: false (and why) when it cannot be had here.
    bool keepIn(Backend b, std::string* why) {
        records::StoreOptions o;
        o.dataDir = dir.path().toStdString();
        o.busyTimeoutMs = 100;
        if (b == Backend::PostgreSQL) {
            records::testing::PgServer* server = records::testing::sharedServer(why);
            if (!server) return false;
            o.server = records::ServerSettings{"127.0.0.1", server->port(), server->newDatabase(), server->user()};
        }
        keeper = std::make_unique<records::StoreKeeper>(o);
        page().setKeeper(keeper.get());
        return true;
    }

    verify::RecordsPage& page() { return station.records; }
    verify::PageControls& pc() { return station.records.c; }

    void connectAndRead() {
        ASSERT_TRUE(click(f().Command1_find_com));
        ASSERT_TRUE(click(f().Command_read_all));
        ASSERT_EQ(f().status(), "数据读取更新完毕。");
    }
    // The input the page asks for now, as the reference applies it.
    double applied() const { return num::val(station.records.c.Text_sj.text()); }
    // Every point of a run: the input applied, time to settle, 记录.
    void wholeRun() {
        ASSERT_TRUE(click(pc().Command_jy));
        ASSERT_TRUE(page().live()) << (msgbox.shown.empty() ? "" : msgbox.shown.back());
        for (int guard = 0; page().live() && guard < 20; ++guard) {
            model().setSensorInput(applied());
            wait(3600);
            ASSERT_TRUE(click(pc().Command_jl));
        }
        ASSERT_FALSE(page().live());
    }
    // A board whose DAC has drifted off the codes it keeps: its output reads high.
    void driftedBoard(int32_t id) {
        const auto factory = bench::BoardModel::presetImage(bench::BoardModel::Preset::Factory);
        model().load(bench::BoardModel::Preset::Factory, id, bench::kDacSlopeMaPerCode * 1.004,
                     bench::kDacZeroMa + 0.011);
        for (auto* m : {&model().memory(), &model().saved()})
            for (int a = 12; a < 16; ++a) (*m)[static_cast<size_t>(a)] = factory[static_cast<size_t>(a)];
        model().recompute();
    }
    std::vector<records::Summary> storedList() {
        std::string error;
        auto list = keeper->theStore().list({}, &error);
        EXPECT_EQ(error, "");
        return list;
    }
    records::Record stored(const std::string& uuid) {
        auto r = keeper->theStore().load(uuid);
        EXPECT_TRUE(r) << r.message();
        return r.valueOr(records::Record{});
    }
};

}  // namespace qm7rt::testing
