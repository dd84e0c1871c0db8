// The page 自动校准 through the real window's widgets, on the in-process bench
// with its simulated pressure controller wired to the board, on the test
// clock: Start runs a whole calibration with no further input, Stop in the
// middle leaves the reference safe and says what the board holds, Pause holds
// the reference at its point, and Start refuses what it cannot run.
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QTemporaryDir>
#include <map>

#include "bench/bench_reference_port.h"
#include "bench/reference_model.h"
#include "records/keepers.h"
#include "window_fixture.h"

namespace qm7rt::windowtest {
namespace {

using procedure::Outcome;
using procedure::ProcedurePage;
using procedure::StepState;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The page's side of the port: the bench's port, which outlives the page's runs.
class ForwardPort : public reference::Port {
public:
    explicit ForwardPort(reference::Port& to) : to_(to) {}
    std::string name() const override { return to_.name(); }
    bool open() override { return to_.open(); }
    void close() override { to_.close(); }
    bool isOpen() override { return to_.isOpen(); }
    size_t bytesAvailable() override { return to_.bytesAvailable(); }
    std::string readAll() override { return to_.readAll(); }
    bool write(const std::string& data) override { return to_.write(data); }
    std::string errorText() const override { return to_.errorText(); }

private:
    reference::Port& to_;
};

class ProcedureWindow : public WindowOnBench {
protected:
    ProcedureWindow() : keeper(records::StoreOptions{dir.path().toStdString(), std::nullopt, 100, 5}) {
        s.bench.tool.setInputSource(
            [this](double atMs) { return bench::boardInputFrom(reference, s.bench.tool.board(), atMs); });
        s.station.ctx.configDir = dir.path().toStdString();
        s.station.records.setKeeper(&keeper);
        s.station.records.stored = [this](const records::Record& r, const records::WriteResult&) { stored.push_back(r); };
        page().readSetting = [this](const std::string&, const std::string& key) {
            shell::SettingLookup found;
            const auto it = ini.find(key);
            found.outcome = it == ini.end() ? shell::SettingLookup::Outcome::NoKey : shell::SettingLookup::Outcome::Found;
            if (it != ini.end()) found.value = it->second;
            return found;
        };
        page().openPort = [this](const reference::Endpoint& e) -> std::unique_ptr<reference::Port> {
            opened.push_back(e.text());
            return std::make_unique<ForwardPort>(referencePort);
        };
        s.bench.clock.advance(500);  // the board has booted
    }
    ~ProcedureWindow() override {
        // The keeper goes before the station, which closes its open record as it ends.
        s.station.records.setKeeper(nullptr);
    }

    ProcedurePage& page() { return procedurePage(); }
    procedure::PageControls& c() { return page().c; }
    QString shown(const form::Label& l) { return static_cast<QLabel*>(widget(l))->text(); }
    QPushButton* button(const form::Button& b) { return static_cast<QPushButton*>(widget(b)); }

    void readBoard() {
        clickTab(1);
        connect();
        click(f.Command_read_all);
        ASSERT_EQ(f.status(), "数据读取更新完毕。");
    }
    // Connected, the board read, the page in view, 开始 clicked.
    void startOnPage() {
        readBoard();
        clickTab(QString::fromUtf8(procedure::kPageCaption));
        ASSERT_EQ(f.SSTab1.current(), tabIndex(QString::fromUtf8(procedure::kPageCaption)));
        click(c().Command_zdks);
        ASSERT_NE(page().procedure(), nullptr) << ::testing::PrintToString(s.msgbox.shown);
        ASSERT_TRUE(page().procedure()->running());
    }
    // The clock runs (timers ticking) until pred holds or the run has ended.
    template <class Pred>
    void runUntil(Pred pred, int limitS = 1800) {
        for (int i = 0; i < limitS && page().procedure()->running() && !pred(); ++i) s.station.waitMs(1000);
    }
    void runToEnd(int limitS = 1800) {
        runUntil([] { return false; }, limitS);
    }
    const procedure::View& view() { return page().procedure()->view(); }

    QTemporaryDir dir;
    bench::ReferenceModel reference{bench::ReferenceKind::Pressure};
    bench::BenchReferencePort referencePort{s.bench.clock, reference, bench::ReferenceLine::Serial,
                                            "serial:bench-reference"};
    records::StoreKeeper keeper;
    std::vector<records::Record> stored;
    std::vector<std::string> opened;  // the endpoints Start asked a port for
    std::map<std::string, std::string> ini = {
        {"reference_kind", "pressure"},  {"reference_port", "serial:bench-reference"},
        {"reference_unit", "kPa"},       {"reference_band", "0.2"},
        {"reference_dwell_s", "1"},      {"reference_identity", "QM7RT-BENCH"},
        {"reference_serial", "BP-0001"},
    };
};

// One click on 开始: read, calibrated, written, verified and recorded with no
// further input, the page following the run; at the end the box says the
// reference is safe and the board may come off.
TEST_F(ProcedureWindow, StartRunsToTheEndWithNoFurtherInput) {
    readBoard();
    clickTab(QString::fromUtf8(procedure::kPageCaption));
    QLineEdit* serial = static_cast<QLineEdit*>(widget(c().Text_zdxlh));
    serial->setFocus();
    QTest::keyClicks(serial, QStringLiteral("SN-4711"));
    ASSERT_EQ(c().Text_zdxlh.text(), "SN-4711");
    EXPECT_FALSE(button(c().Command_zdtz)->isEnabled());
    click(c().Command_zdks);
    ASSERT_NE(page().procedure(), nullptr) << ::testing::PrintToString(s.msgbox.shown);
    EXPECT_EQ(opened, std::vector<std::string>{"serial:bench-reference"});

    // What the page showed while the points were taken.
    bool sawInLimits = false, sawTimeLeft = false, sawPoint = false, startLocked = true;
    int lastPercent = 0;
    std::string drop;  // where the bar first went back
    page().procedure()->onChange([&] {
        QApplication::processEvents();
        const QString values = shown(c().Label_zdsd);
        const QString unit = QString::fromStdString(view().unit);
        sawInLimits = sawInLimits || (!unit.isEmpty() && values.contains(QStringLiteral("在限内")) &&
                                      values.count(unit) == 2 && !values.contains(QStringLiteral("不在限内")));
        sawTimeLeft = sawTimeLeft || shown(c().Label_zdsy).contains(QRegularExpression(QStringLiteral("\\d+ s")));
        sawPoint = sawPoint || shown(c().Label_zddqd).contains(QStringLiteral("线性化"));
        if (page().procedure()->running()) startLocked = startLocked && !button(c().Command_zdks)->isEnabled();
        const int percent = static_cast<QProgressBar*>(widget(c().ProgressBar_zd))->value();
        if (percent < lastPercent && drop.empty())
            drop = std::to_string(lastPercent) + " -> " + std::to_string(percent) + " at " + view().status;
        lastPercent = percent;
    });
    runToEnd();
    QApplication::processEvents();

    ASSERT_FALSE(page().procedure()->running());
    EXPECT_EQ(page().procedure()->outcome(), Outcome::Passed) << view().status;
    EXPECT_TRUE(sawInLimits);
    EXPECT_TRUE(sawTimeLeft);
    EXPECT_TRUE(sawPoint);
    EXPECT_TRUE(startLocked);
    EXPECT_EQ(drop, "") << "the bar never goes back";
    EXPECT_EQ(static_cast<QProgressBar*>(widget(c().ProgressBar_zd))->value(), 100);
    EXPECT_TRUE(shown(c().Label_zdbzq).contains(QStringLiteral("QM7RT-BENCH"))) << shown(c().Label_zdbzq).toStdString();
    EXPECT_TRUE(shown(c().Label_zdzt).startsWith(QStringLiteral("合格"))) << shown(c().Label_zdzt).toStdString();
    // Every step the page lists is done or skipped, none left to do.
    for (size_t i = 0; i < view().steps.size(); ++i) {
        const QString line = shown(c().Label_zdbz[i]);
        EXPECT_TRUE(line.endsWith(QStringLiteral("完成")) || line.endsWith(QStringLiteral("跳过"))) << line.toStdString();
    }
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].uuid, page().procedure()->recordUuid());
    EXPECT_EQ(stored[0].serial, "SN-4711");
    EXPECT_EQ(records::recordVerdict(stored[0]), records::Verdict::Pass);
    EXPECT_TRUE(reference.ventOpen());
    EXPECT_FALSE(reference.outputOn());
    ASSERT_FALSE(s.msgbox.shown.empty());
    EXPECT_TRUE(s.msgbox.shown.back().starts_with(procedure::kMsgSafe)) << s.msgbox.shown.back();
    EXPECT_TRUE(button(c().Command_zdks)->isEnabled());
    EXPECT_FALSE(button(c().Command_zdtz)->isEnabled());
}

// 停止 in the middle of the linearization: after the transaction under way,
// the reference vented, nothing saved on the board, and the box says both.
TEST_F(ProcedureWindow, StopInTheMiddleLeavesTheReferenceSafeAndSaysWhatTheBoardHolds) {
    const auto savedBefore = s.bench.tool.board().saved();
    startOnPage();
    runUntil([&] { return view().point == "线性化 第3点"; });
    ASSERT_EQ(view().point, "线性化 第3点");
    QApplication::processEvents();
    ASSERT_TRUE(button(c().Command_zdtz)->isEnabled());
    click(c().Command_zdtz);
    runToEnd(300);

    ASSERT_FALSE(page().procedure()->running());
    EXPECT_EQ(page().procedure()->outcome(), Outcome::Stopped);
    EXPECT_TRUE(reference.ventOpen());
    EXPECT_FALSE(reference.outputOn());
    EXPECT_EQ(s.bench.tool.board().saved(), savedBefore);
    ASSERT_FALSE(s.msgbox.shown.empty());
    const std::string& said = s.msgbox.shown.back();
    EXPECT_TRUE(said.starts_with(procedure::kMsgSafe)) << said;
    EXPECT_TRUE(contains(said, "已停止")) << said;
    EXPECT_TRUE(contains(said, "尚未保存")) << said;
    EXPECT_TRUE(stored.empty() || records::recordVerdict(stored.back()) != records::Verdict::Pass);
}

// 暂停 at a point: the reference stays at it, driven, and no point is taken
// until 继续; then the run ends as it would have.
TEST_F(ProcedureWindow, PauseHoldsTheReferenceAtItsPoint) {
    startOnPage();
    runUntil([&] { return view().point == "线性化 第2点" && view().inLimits; });
    ASSERT_EQ(view().point, "线性化 第2点");
    click(c().Command_zdzt);
    QApplication::processEvents();
    ASSERT_TRUE(view().paused);
    EXPECT_EQ(button(c().Command_zdzt)->text(), QStringLiteral("继续"));
    const double held = reference.setPoint();
    const size_t collects = s.station.records.collector.open()->collects.size();
    s.station.waitMs(60000);
    EXPECT_TRUE(page().procedure()->running());
    EXPECT_EQ(reference.setPoint(), held);
    EXPECT_TRUE(reference.outputOn());
    EXPECT_FALSE(reference.ventOpen());
    EXPECT_EQ(s.station.records.collector.open()->collects.size(), collects);

    click(c().Command_zdzt);
    QApplication::processEvents();
    EXPECT_FALSE(view().paused);
    EXPECT_EQ(button(c().Command_zdzt)->text(), QStringLiteral("暂停"));
    runToEnd();
    EXPECT_EQ(page().procedure()->outcome(), Outcome::Passed) << view().status;
}

// What Start refuses, each with a message and without opening a port.
TEST_F(ProcedureWindow, StartRefusesWhatItCannotRunAndOpensNothing) {
    struct Case {
        const char* name;
        bool readFirst;
        std::map<std::string, std::string> change;  // "" removes the key
        std::string said;
    };
    const Case cases[] = {
        {"no board read", false, {}, procedure::kMsgNoBoard},
        {"no reference set up", true, {{"reference_kind", ""}, {"reference_port", ""}}, procedure::kMsgNoReference},
        {"a wrong dwell", true, {{"reference_dwell_s", "soon"}}, procedure::kMsgSettingsHead},
        {"a wrong port", true, {{"reference_port", "tcp:"}}, procedure::kMsgSettingsHead},
        {"a wrong retry setting", true, {{"procedure_retry_point", "maybe"}}, procedure::kMsgSettingsHead},
        {"a source of ohms for a pressure board", true, {{"reference_kind", "resistance"}, {"reference_unit", "ohm"}},
         procedure::kMsgNoUnitHead},
    };
    bool read = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        if (k.readFirst && !read) {
            readBoard();
            read = true;
        }
        auto saved = ini;
        for (const auto& [key, value] : k.change) {
            if (value.empty())
                ini.erase(key);
            else
                ini[key] = value;
        }
        clickTab(QString::fromUtf8(procedure::kPageCaption));
        s.msgbox.shown.clear();
        click(c().Command_zdks);
        ini = saved;
        EXPECT_EQ(page().procedure(), nullptr);
        EXPECT_TRUE(opened.empty());
        ASSERT_EQ(s.msgbox.shown.size(), 1u);
        EXPECT_TRUE(s.msgbox.shown[0].starts_with(k.said)) << s.msgbox.shown[0];
    }

    // While a run goes on the button is locked; its handler run by code refuses.
    click(c().Command_zdks);
    ASSERT_NE(page().procedure(), nullptr);
    procedure::Procedure* running = page().procedure();
    QApplication::processEvents();
    EXPECT_FALSE(button(c().Command_zdks)->isEnabled());
    s.msgbox.shown.clear();
    s.run(c().Command_zdks);
    EXPECT_EQ(page().procedure(), running);
    ASSERT_EQ(s.msgbox.shown.size(), 1u);
    EXPECT_EQ(s.msgbox.shown[0], procedure::kMsgRunning);
    click(c().Command_zdtz);
    runToEnd(300);
}

}  // namespace
}  // namespace qm7rt::windowtest
