// The live calibration record: a whole session on the bench makes one
// complete record in SQLite and in PostgreSQL; it closes on another board, on
// a board the identity check finds swapped, and at the program's end; a board
// only read leaves none.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include <bit>

#include "boardmap/board_map.h"
#include "records/grading.h"
#include "records/record_json.h"
#include "records_station.h"
#include "sets/set_ops.h"

namespace qm7rt::testing {
namespace {

using records::Verdict;

// What the board keeps: its bytes but the measurement it computes as it runs
// (normalized, raw and calibrated value, 97 to 108), which its saved copy holds
// only as of its last save.
std::vector<uint8_t> kept(std::vector<uint8_t> bytes) {
    const size_t first = boardmap::address(boardmap::Id::Normalized), end = boardmap::address(boardmap::Id::Calibrated) + 4;
    for (size_t a = first; a < end && a < bytes.size(); ++a) bytes[a] = 0;
    return bytes;
}

class StoredSession : public ::testing::TestWithParam<Backend>, public RecordsStation {
protected:
    void SetUp() override {
        std::string why;
        if (!keepIn(GetParam(), &why)) {
            if (why.empty()) GTEST_SKIP() << "no PostgreSQL server installed";
            FAIL() << "the test server did not start: " << why;
        }
    }
};

TEST_P(StoredSession, AsFoundDacPointsWriteAllAsLeftMakeOneCompleteRecord) {
    driftedBoard(4711);
    const std::vector<uint8_t> before(model().saved().begin(), model().saved().begin() + records::kBoardBytes);
    connectAndRead();
    showPage(verify::kPageCaption);
    type(pc().Text_xlh, "SN-0042");
    type(pc().Text_hj, "23.5");

    // As found: the drifted output reads high.
    wholeRun();
    const records::Record* open = page().collector.open();
    ASSERT_NE(open, nullptr);
    ASSERT_TRUE(open->asFound);
    EXPECT_EQ(records::runVerdict(*open->asFound), Verdict::Fail);
    EXPECT_FALSE(open->asLeft);

    // Adjusted: the DAC, the normalization pair, the five points, all written and saved.
    ASSERT_TRUE(click(f().Command_dac_jz));
    ASSERT_TRUE(msgbox.shown.empty()) << msgbox.shown.front();
    ASSERT_TRUE(click(f().Command_jz_en));
    const double zero = num::val(f().Text_dsl.text()), full = num::val(f().Text_dsh.text());
    for (auto [input, button] : {std::pair{zero, &f().Command_gyh_cjl}, std::pair{full, &f().Command_gyh_cjh}}) {
        model().setSensorInput(input);
        wait(1200);
        ASSERT_TRUE(click(*button));
    }
    for (int i = 0; i < 5; ++i) {
        model().setSensorInput(num::val(f().Text_ds[i].text()));
        wait(1200);
        ASSERT_TRUE(click(f().Command_cj[i]));
    }
    ASSERT_TRUE(click(f().Command_write_all));
    ASSERT_TRUE(msgbox.shown.empty()) << msgbox.shown.front();
    const std::vector<uint8_t> after(model().saved().begin(), model().saved().begin() + records::kBoardBytes);

    // As left: within tolerance.
    wholeRun();
    ASSERT_TRUE(page().collector.open()->asLeft);
    EXPECT_EQ(records::runVerdict(*page().collector.open()->asLeft), Verdict::Pass);
    const std::string uuid = page().collector.open()->uuid;
    EXPECT_TRUE(storedList().empty()) << "stored while still open";

    station.end();
    EXPECT_EQ(page().collector.open(), nullptr);
    const auto list = storedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].uuid, uuid);
    EXPECT_FALSE(list[0].waiting);
    const records::Record r = stored(uuid);

    EXPECT_EQ(r.boardId, 4711);
    EXPECT_EQ(r.serial, "SN-0042");
    EXPECT_EQ(r.ambientC, 23.5);
    EXPECT_EQ(r.unit, "Mpa");
    EXPECT_EQ(r.toolVersion, "KW21V1.04");
    EXPECT_EQ(r.operatorName, "王工");
    EXPECT_EQ(r.reference, (records::Reference{"压力校验仪 CPC-1", "R-7781", "2026-03-31"}));
    EXPECT_EQ(r.station, "bench-station");
    EXPECT_FALSE(r.softwareVersion.empty());
    EXPECT_FALSE(r.boardMapVersion.empty());
    EXPECT_EQ(kept(r.bytesBefore), kept(before));
    EXPECT_EQ(kept(r.bytesAfter), kept(after));
    EXPECT_NE(r.bytesBefore, r.bytesAfter);
    EXPECT_GT(r.startedMs, kT0);
    EXPECT_GE(r.endedMs, r.asLeft->endedMs);
    EXPECT_LT(r.asFound->endedMs, r.dacFits.at(0).atMs);
    EXPECT_LT(r.dacFits.at(0).atMs, r.asLeft->startedMs);
    EXPECT_EQ(records::recordVerdict(r), Verdict::Pass);

    // Each run: the planned points, taken where the page asked, graded on the board's mapping.
    for (const auto* run : {&*r.asFound, &*r.asLeft}) {
        ASSERT_EQ(run->points.size(), 5u);
        EXPECT_EQ(run->tolerancePercent, 0.1);
        EXPECT_EQ(run->mapping.calZero, num::valSingle(f().Text_dsl.text()));
        EXPECT_EQ(run->mapping.calFull, num::valSingle(f().Text_dsh.text()));
        EXPECT_EQ(run->mapping.targetLowMa, 4);
        EXPECT_EQ(run->mapping.targetHighMa, 20);
        for (size_t k = 0; k < 5; ++k) {
            const records::Point& p = run->points[k];
            EXPECT_EQ(p.nominalPercent, 25.0 * k);
            EXPECT_NEAR(p.applied, zero + (full - zero) * k / 4, 1e-9);
            EXPECT_FALSE(p.forced);
            ASSERT_TRUE(p.spreadPercent);
            EXPECT_LE(*p.spreadPercent, 0.05);
        }
    }
    // The drift shows at full scale before, and is gone after.
    const auto top = [](const records::VerificationRun& run) {
        return records::grade(run.mapping, run.tolerancePercent, run.points.back()).outputErrorPercent;
    };
    EXPECT_GT(top(*r.asFound), 0.3);
    EXPECT_LT(std::abs(top(*r.asLeft)), 0.01);

    // The DAC fit: the two probes with the currents read, the codes the board now keeps.
    ASSERT_EQ(r.dacFits.size(), 1u);
    const records::DacFit& fit = r.dacFits[0];
    ASSERT_EQ(fit.probes.size(), 2u);
    EXPECT_EQ(fit.probes[0].code, 5000);
    EXPECT_EQ(fit.probes[1].code, 19000);
    EXPECT_NEAR(fit.probes[0].currentMa, 5000 * bench::kDacSlopeMaPerCode * 1.004 + bench::kDacZeroMa + 0.011, 0.001);
    EXPECT_NEAR(fit.probes[1].currentMa, 19000 * bench::kDacSlopeMaPerCode * 1.004 + bench::kDacZeroMa + 0.011, 0.001);
    EXPECT_EQ(fit.targetLowMa, 4);
    EXPECT_EQ(fit.targetHighMa, 20);
    EXPECT_EQ(fit.bsl, static_cast<int16_t>(after[12] << 8 | after[13]));
    EXPECT_EQ(fit.bsh, static_cast<int16_t>(after[14] << 8 | after[15]));
    EXPECT_TRUE(fit.saved);
    EXPECT_EQ(fit.outcome, "当前板卡DAC基准电流校准成功。");

    // The collects, in order, with the standards they were taken for.
    ASSERT_EQ(r.collects.size(), 7u);
    EXPECT_EQ(r.collects[0].kind, records::Collect::Kind::NormLow);
    EXPECT_EQ(r.collects[1].kind, records::Collect::Kind::NormHigh);
    for (int i = 0; i < 5; ++i) {
        const records::Collect& c = r.collects[static_cast<size_t>(2 + i)];
        EXPECT_EQ(c.kind, records::Collect::Kind::Point);
        EXPECT_EQ(c.index, i);
        EXPECT_EQ(c.standard, num::val(f().Text_ds[i].text()));
        EXPECT_EQ(static_cast<float>(c.collected), num::valSingle(f().Text_cj[i].text()));
    }
    // The page says so, and lists it.
    EXPECT_EQ(pc().Label_lszt.caption(), "记录 " + uuid.substr(0, 8) + "（ID 4711）已保存。共 1 条记录");
    EXPECT_EQ(f().status().find("记录"), std::string::npos) << "all went well: the panel is not needed";
}

INSTANTIATE_TEST_SUITE_P(Stores, StoredSession, ::testing::Values(Backend::SQLite, Backend::PostgreSQL),
                         [](const auto& info) { return info.param == Backend::SQLite ? "SQLite" : "PostgreSQL"; });

class LiveRecord : public ::testing::Test, public RecordsStation {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(keepIn(Backend::SQLite, &why)) << why;
    }
};

TEST_F(LiveRecord, ABoardOnlyReadLeavesNoRecordAndTheNextBoardReadClosesOne) {
    connectAndRead();
    const std::string first = page().collector.open()->uuid;
    bench.tool.swapBoard(bench::BoardModel::Preset::Factory, 777);
    ASSERT_TRUE(click(f().Command_read_all));
    ASSERT_NE(page().collector.open(), nullptr);
    EXPECT_NE(page().collector.open()->uuid, first);
    EXPECT_EQ(page().collector.open()->boardId, 777);
    EXPECT_TRUE(storedList().empty()) << "a board only read is no calibration";

    // Board 777 is found; then another board is read: 777's record is closed and kept.
    showPage(verify::kPageCaption);
    EXPECT_EQ(pc().Text_lsid.text(), "777");
    type(pc().Text_xlh, "A-1");
    wholeRun();
    const std::string second = page().collector.open()->uuid;
    bench.tool.swapBoard(bench::BoardModel::Preset::Factory, 778);
    ASSERT_TRUE(click(f().Command_read_all));
    const auto list = storedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].uuid, second);
    EXPECT_EQ(list[0].boardId, 777);
    EXPECT_EQ(list[0].serial, "A-1");
    EXPECT_EQ(list[0].asFound, Verdict::Pass);
    // The new board's record starts with its own serial number, empty.
    EXPECT_EQ(page().collector.open()->boardId, 778);
    EXPECT_EQ(pc().Text_xlh.text(), "");
    EXPECT_EQ(page().collector.open()->serial, "");
    // The page shows the new board's history, none yet, and what became of the last record.
    EXPECT_EQ(pc().Text_lsid.text(), "778");
    EXPECT_EQ(pc().Label_lszt.caption(), "记录 " + second.substr(0, 8) + "（ID 777）已保存。共 0 条记录");
}

TEST_F(LiveRecord, AnOperationThatFindsAnotherBoardClosesTheRecord) {
    connectAndRead();
    ASSERT_TRUE(click(f().Command_dac_jz));
    const std::string uuid = page().collector.open()->uuid;
    bench.tool.swapBoard(bench::BoardModel::Preset::Factory, 999);
    ASSERT_TRUE(click(f().Command_write_all));
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_EQ(page().collector.open(), nullptr);
    const auto list = storedList();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0].uuid, uuid);
    const records::Record r = stored(uuid);
    EXPECT_EQ(r.boardId, 12345);
    EXPECT_EQ(r.dacFits.size(), 1u);
    EXPECT_FALSE(r.asFound);
    // The window's values no longer belong to the board on the tool: no run.
    showPage(verify::kPageCaption);
    ASSERT_TRUE(click(pc().Command_jy));
    EXPECT_EQ(msgbox.shown.back(), verify::kMsgNoBoard);
    EXPECT_FALSE(page().live());
}

TEST_F(LiveRecord, TheSameBoardReadAgainKeepsItsRecordAndWhatItNowHolds) {
    connectAndRead();
    const std::string uuid = page().collector.open()->uuid;
    ASSERT_TRUE(click(f().Command_dac_jz));
    ASSERT_TRUE(click(f().Command_read_all));
    ASSERT_EQ(page().collector.open()->uuid, uuid);
    const std::vector<uint8_t> now(model().saved().begin(), model().saved().begin() + records::kBoardBytes);
    EXPECT_EQ(page().collector.open()->bytesAfter, now);
    EXPECT_EQ(page().collector.open()->dacFits.size(), 1u);
    EXPECT_TRUE(storedList().empty());
}

TEST_F(LiveRecord, ALocalFileThatIsNoDatabaseSpoolsTheRecordAndTheTechnicianIsTold) {
    QFile file(dir.path() + "/records.sqlite");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(4096, 'x'));
    file.close();
    connectAndRead();
    ASSERT_TRUE(click(f().Command_dac_jz));
    const std::string uuid = page().collector.open()->uuid;
    bench.tool.swapBoard(bench::BoardModel::Preset::Factory, 31);
    ASSERT_TRUE(click(f().Command_read_all));
    // Told once the read has ended: its own message stays until then.
    EXPECT_NE(f().status().find("已损坏"), std::string::npos) << f().status();
    EXPECT_NE(f().status().find("暂存为文件"), std::string::npos) << f().status();
    EXPECT_EQ(pc().Label_lszt.caption().rfind("记录 " + uuid.substr(0, 8) + "（ID 12345）暂存为文件", 0), 0u)
        << pc().Label_lszt.caption();
    EXPECT_TRUE(QFile::exists(dir.path() + "/spool/" + QString::fromStdString(uuid) + ".json"));
    // The calibration goes on: the new board's record is open.
    EXPECT_EQ(page().collector.open()->boardId, 31);
}

// A board verified as left, then given a new ID and a new range by a batch:
// the record says the verification no longer holds, names the board by its
// new ID (which finds it) and lists what changed by the labels.
TEST_F(LiveRecord, AWriteAfterTheAsLeftRunMarksTheRecordAndItsNewIdFindsIt) {
    connectAndRead();
    showPage(verify::kPageCaption);
    ASSERT_TRUE(click(f().Command_dac_jz));
    ASSERT_TRUE(click(f().Command_read_all));  // out of DAC mode
    wholeRun();
    const records::Record* open = page().collector.open();
    ASSERT_TRUE(open && open->asLeft);
    EXPECT_FALSE(open->changedAfterVerification);
    EXPECT_EQ(records::recordVerdict(*open), Verdict::Pass);
    const std::string uuid = open->uuid;

    sets::ParameterSet set = *sets::boardSet(station.ctx);
    const auto full = std::bit_cast<uint32_t>(2.5f);
    for (int i = 0; i < 4; ++i)
        set.bytes[static_cast<size_t>(boardmap::address(boardmap::Id::CalibrationFull) + i)] =
            static_cast<uint8_t>(full >> (24 - 8 * i));
    bool written = false;
    station.userEvent([&] { written = sets::writeBatchBoard(station.ctx, station.sets, set, 20001); });
    ASSERT_TRUE(written) << (msgbox.shown.empty() ? f().status() : msgbox.shown.back());

    open = page().collector.open();
    ASSERT_NE(open, nullptr);
    EXPECT_EQ(open->uuid, uuid) << "the same board, renamed";
    EXPECT_TRUE(open->changedAfterVerification);
    EXPECT_EQ(open->boardId, 20001);
    EXPECT_EQ(records::recordVerdict(*open), Verdict::Changed);
    EXPECT_EQ(pc().Text_lsid.text(), "20001") << "the history follows the board";
    EXPECT_EQ(pc().Label_jyzt.caption(), "结论：检验后已改动，请重新做校后校验。");

    station.end();
    const auto history = keeper->theStore().history(20001);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history[0].uuid, uuid);
    EXPECT_EQ(history[0].verdict, Verdict::Changed);
    EXPECT_EQ(history[0].asLeft, Verdict::Pass) << "the run itself is as it was graded";
    records::Filter changed;
    changed.verdict = Verdict::Changed;
    EXPECT_EQ(keeper->theStore().list(changed).size(), 1u);
    const records::Record r = stored(uuid);
    EXPECT_TRUE(r.changedAfterVerification);
    const auto changes = records::parameterChanges(r.bytesBefore, r.bytesAfter);
    auto has = [&](const records::ParameterChange& c) { return std::find(changes.begin(), changes.end(), c) != changes.end(); };
    EXPECT_TRUE(has({"ID", "12345", "20001"}));
    EXPECT_TRUE(has({"校准满度", "1.6 Mpa", "2.5 Mpa"}));
}

// A new as-left run after the write vouches for the board as it now is.
TEST_F(LiveRecord, AnAsLeftRunAfterTheWriteVerifiesTheBoardAgain) {
    connectAndRead();
    ASSERT_TRUE(click(f().Command_dac_jz));
    ASSERT_TRUE(click(f().Command_read_all));
    wholeRun();
    type(f().Text_id, "20002");
    ASSERT_TRUE(click(f().Command_write_all));
    ASSERT_TRUE(msgbox.shown.empty()) << msgbox.shown.front();
    ASSERT_TRUE(page().collector.open()->changedAfterVerification);
    wholeRun();
    const records::Record* open = page().collector.open();
    EXPECT_FALSE(open->changedAfterVerification);
    EXPECT_EQ(records::recordVerdict(*open), records::runVerdict(*open->asLeft));
    EXPECT_EQ(open->boardId, 20002);
}

// The records folder cannot be written and no spool file can be made there:
// the technician hears of the record at once, in a box that offers its export.
class UnkeptRecord : public LiveRecord {
protected:
    void SetUp() override {
        QFile file(blocked());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        records::StoreOptions o;
        o.dataDir = blocked().toStdString();
        o.busyTimeoutMs = 100;
        keeper = std::make_unique<records::StoreKeeper>(o);
        page().setKeeper(keeper.get());
        page().chooseRecordFile = [this](const std::string& name) -> std::optional<std::string> {
            ++chosen;
            return exported.filePath(QString::fromStdString(name)).toStdString();
        };
    }
    // Where the records folder should be, a file.
    QString blocked() const { return dir.path() + "/records"; }
    // A record with work in it, closed by reading another board.
    std::string calibrateAndSwap() {
        connectAndRead();
        EXPECT_TRUE(click(f().Command_dac_jz));
        const std::string uuid = page().collector.open()->uuid;
        bench.tool.swapBoard(bench::BoardModel::Preset::Factory, 31);
        EXPECT_TRUE(click(f().Command_read_all));
        return uuid;
    }
    QTemporaryDir exported;
    int chosen = 0;
};

TEST_F(UnkeptRecord, IsOfferedForExportAtOnceAndTheFileHoldsIt) {
    const std::string uuid = calibrateAndSwap();
    ASSERT_EQ(msgbox.asked.size(), 1u);
    const Question& q = msgbox.asked[0];
    EXPECT_NE(q.text.find(uuid), std::string::npos) << q.text;
    EXPECT_NE(q.text.find(verify::kMsgUnkeptTail), std::string::npos) << q.text;
    ASSERT_EQ(q.lines.size(), 1u);
    EXPECT_NE(q.lines[0].find("暂存文件夹"), std::string::npos) << q.lines[0];
    EXPECT_EQ(q.yes, verify::kAnswerExport);
    EXPECT_EQ(chosen, 1);
    QFile file(exported.filePath(QString::fromStdString(uuid) + ".json"));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const auto back = records::fromJson(file.readAll());
    ASSERT_TRUE(back);
    EXPECT_EQ(back->uuid, uuid);
    EXPECT_EQ(back->dacFits.size(), 1u);
    EXPECT_TRUE(page().unkept().empty());
    EXPECT_NE(f().status().find("已导出"), std::string::npos) << f().status();
    // Kept in a file: closing asks nothing.
    station.end();
    EXPECT_TRUE(station.ending());
    EXPECT_EQ(msgbox.asked.size(), 1u);
}

TEST_F(UnkeptRecord, ClosingAsksOnlyWhileTheRecordCanBeKeptNowhere) {
    msgbox.answer = false;  // not now; not exported; do not close
    const std::string uuid = calibrateAndSwap();
    ASSERT_EQ(msgbox.asked.size(), 1u);
    ASSERT_EQ(page().unkept().size(), 1u);

    station.end();
    EXPECT_FALSE(station.ending()) << "the technician chose to stay";
    ASSERT_EQ(msgbox.asked.size(), 3u);
    EXPECT_EQ(msgbox.asked[1].text, verify::kAskExportBeforeEnd);
    ASSERT_EQ(msgbox.asked[1].lines.size(), 1u);
    EXPECT_EQ(msgbox.asked[1].lines[0].rfind(uuid, 0), 0u) << msgbox.asked[1].lines[0];
    EXPECT_EQ(msgbox.asked[2].text, verify::kAskLoseRecords);
    EXPECT_EQ(chosen, 0);

    // The folder can be written again: the record is kept on the way out, and nothing is asked.
    ASSERT_TRUE(QFile::remove(blocked()));
    station.end();
    EXPECT_TRUE(station.ending());
    EXPECT_EQ(msgbox.asked.size(), 3u);
    EXPECT_TRUE(page().unkept().empty());
    EXPECT_EQ(stored(uuid).uuid, uuid);
}

TEST_F(UnkeptRecord, ClosedAllTheSameItIsLostAsChosen) {
    msgbox.answer = false;
    calibrateAndSwap();
    msgbox.answerNext(false);  // not exported ...
    msgbox.answer = true;      // ... and closed all the same
    station.end();
    EXPECT_TRUE(station.ending());
    ASSERT_EQ(msgbox.asked.size(), 3u);
    EXPECT_EQ(msgbox.asked[2].yes, verify::kAnswerCloseAnyway);
    EXPECT_EQ(msgbox.asked[2].no, verify::kAnswerStay);
    EXPECT_EQ(page().unkept().size(), 1u);
}

TEST_F(LiveRecord, ThePageOpensTheStoreOnlyWhenFirstUsed) {
    connectAndRead();
    ASSERT_TRUE(click(f().Command_dac_jz));
    EXPECT_FALSE(keeper->made()) << "opened before anything was stored or asked";
    showPage(verify::kPageCaption);
    EXPECT_TRUE(keeper->made());
    EXPECT_EQ(pc().Label_lszt.caption(), "共 0 条记录");
}

}  // namespace
}  // namespace qm7rt::testing
