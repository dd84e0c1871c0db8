// The page "校验记录" in the real window, through its widgets: its tab, the
// run's buttons and the points table, the history list and its filter, the
// drift chart, the certificates; every text whole as it changes.
#include <QChart>
#include <QChartView>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTemporaryDir>
#include <memory>

#include "board/numbers.h"
#include "records/keepers.h"
#include "ui/records_view.h"
#include "window_fixture.h"

namespace qm7rt::windowtest {
namespace {

class RecordsWindow : public WindowOnBench {
protected:
    RecordsWindow() {
        records::StoreOptions o;
        o.dataDir = dir.path().toStdString();
        keeper = std::make_unique<records::StoreKeeper>(o);
        s.station.records.setKeeper(keeper.get());
        s.station.records.chooseFile = [this](const std::string& name, records::CertificateKind) {
            suggested = name;
            return std::optional<std::string>(dir.filePath(QString::fromStdString(name)).toStdString());
        };
        s.bench.clock.advance(500);
        s.station.records.collector.utcNow = [this] {
            return records::UtcMs(1717200000000) + static_cast<records::UtcMs>(s.bench.clock.nowMs());
        };
    }
    ~RecordsWindow() override {
        // The keeper goes first: the station's last record goes nowhere.
        s.station.records.setKeeper(nullptr);
    }
    verify::PageControls& pc() { return s.station.records.c; }
    ui::RecordsView* view() {
        auto* v = static_cast<ui::RecordsView*>(window->findChild<QObject*>(ui::RecordsView::kObjectName));
        EXPECT_NE(v, nullptr);
        return v;
    }
    QTableWidget* table(const char* name) { return window->findChild<QTableWidget*>(QString::fromLatin1(name)); }
    void typeInto(const form::Control& c, const QString& text) {
        auto* e = static_cast<QLineEdit*>(widget(c));
        e->selectAll();
        QTest::keyClicks(e, text);
    }
    // Every label of the page shows its whole text on its line.
    void everyLabelFits() {
        for (form::Control* c : pc().all()) {
            if (c->kind() != form::Kind::Label) continue;
            auto* l = static_cast<QLabel*>(widget(*c));
            const QFontMetrics fm(l->font());
            EXPECT_LE(fm.horizontalAdvance(l->text()), l->contentsRect().width()) << c->name() << ": " << l->text().toStdString();
        }
    }

    QTemporaryDir dir;
    std::unique_ptr<records::StoreKeeper> keeper;
    std::string suggested;
};

TEST_F(RecordsWindow, ARunAndItsRecordThroughThePagesWidgets) {
    QTabBar* bar = tabBar();
    const int records = tabOf(QStringLiteral("校验记录"));
    ASSERT_GT(records, 1);
    // One row of tabs.
    EXPECT_EQ(bar->tabRect(0).top(), bar->tabRect(bar->count() - 1).top());
    clickTab(records);
    ASSERT_EQ(f.SSTab1.current(), records);
    EXPECT_EQ(widget(pc().Picture2)->x(), 0);
    EXPECT_LT(widget(f.Picture1)->x(), 0);
    EXPECT_TRUE(widget(pc().Command_jy)->isVisible());

    // Nothing read yet: the run says why it does not start.
    click(pc().Command_jy);
    ASSERT_EQ(s.msgbox.shown.size(), 1u);
    EXPECT_EQ(s.msgbox.shown[0], verify::kMsgNoBoard);

    clickTab(1);
    connect();
    click(f.Command_read_all);
    clickTab(records);
    typeInto(pc().Text_xlh, QStringLiteral("SN-7"));
    EXPECT_EQ(s.station.records.collector.open()->serial, "SN-7");
    click(pc().Command_jy);
    ASSERT_TRUE(s.station.records.live());
    QTableWidget* points = table("points");
    ASSERT_NE(points, nullptr);
    ASSERT_EQ(points->rowCount(), 5);
    EXPECT_EQ(points->item(0, 8)->text(), QStringLiteral("当前"));
    EXPECT_EQ(points->item(4, 8)->text(), QStringLiteral("待测"));
    for (int k = 0; k < 5; ++k) {
        s.model().setSensorInput(num::val(pc().Text_sj.text()));
        s.wait(3600);
        click(pc().Command_jl);
        ASSERT_EQ(points->item(k, 8)->text(), QStringLiteral("合格")) << k;
        everyLabelFits();
    }
    EXPECT_FALSE(s.station.records.live());
    EXPECT_EQ(points->rowCount(), 5);
    EXPECT_EQ(points->item(0, 0)->text(), QStringLiteral("校前"));
    EXPECT_NE(static_cast<QLabel*>(widget(pc().Label_jg))->text().indexOf(QStringLiteral("校前：合格（5/5点合格）")), -1);
    EXPECT_EQ(static_cast<QPushButton*>(widget(pc().Command_jy))->text(), QStringLiteral("开始校验"));
    const std::string uuid = s.station.records.collector.open()->uuid;

    // Another board read: the record is kept; the page lists the new board's (none).
    s.bench.tool.swapBoard(bench::BoardModel::Preset::Factory, 4242);
    clickTab(1);
    click(f.Command_read_all);
    clickTab(records);
    QTableWidget* list = table("history");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->rowCount(), 0);
    EXPECT_EQ(static_cast<QLineEdit*>(widget(pc().Text_lsid))->text(), QStringLiteral("4242"));

    // The first board's history by its ID: one record, and its drift.
    typeInto(pc().Text_lsid, QStringLiteral("12345"));
    click(pc().Command_cx);
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(list->item(0, 1)->text(), QStringLiteral("12345"));
    EXPECT_EQ(list->item(0, 2)->text(), QStringLiteral("SN-7"));
    EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("合格"));
    EXPECT_EQ(view()->seriesCount(), 5 + 2) << "a line a test point, and the tolerance band";
    EXPECT_EQ(view()->chart()->chart()->title(), QStringLiteral("校前输出误差(%)随时间"));
    // By result: it passed, so nothing failed.
    auto* result = static_cast<QComboBox*>(widget(pc().ComboBox_lsjg));
    s.station.userEvent([&] { pc().ComboBox_lsjg.setSelectedIndex(2); });
    EXPECT_EQ(result->currentText(), QStringLiteral("不合格"));
    click(pc().Command_cx);
    EXPECT_EQ(list->rowCount(), 0);
    s.station.userEvent([&] { pc().ComboBox_lsjg.setSelectedIndex(0); });
    click(pc().Command_cx);
    ASSERT_EQ(list->rowCount(), 1);

    // A row chosen names the record; the buttons write its certificates.
    const QRect row = list->visualItemRect(list->item(0, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    EXPECT_EQ(pc().Text_jlbh.text(), uuid);
    click(pc().Command_csv);
    EXPECT_EQ(suggested, "2024-06-01_ID12345_" + uuid.substr(0, 8) + ".csv");
    const QString csv = dir.filePath(QString::fromStdString(suggested));
    ASSERT_TRUE(QFile::exists(csv)) << s.msgbox.shown.back();
    click(pc().Command_pdf);
    EXPECT_EQ(suggested, "2024-06-01_ID12345_" + uuid.substr(0, 8) + ".pdf");
    QFile pdf(dir.filePath(QString::fromStdString(suggested)));
    ASSERT_TRUE(pdf.open(QIODevice::ReadOnly)) << suggested;
    EXPECT_TRUE(pdf.read(4) == "%PDF");
    EXPECT_NE(f.status().find("证书已导出"), std::string::npos);
    everyLabelFits();
}

// The run's standard is chosen in the page's list, the register's entries in
// it and the settings' default chosen; one past its due date is refused and
// named, through the real widgets.
TEST_F(RecordsWindow, TheStandardIsChosenInItsListAndOnePastItsDueDateIsRefused) {
    for (const records::Standard& st :
         {records::Standard{"压力控制器", "reference", "BP-1", "C-1", "2024-01-02", "2025-01-02", "0.02%span", 2, 0},
          records::Standard{"活塞压力计（已过期）", "reference", "DW-7", "C-7", "2023-01-02", "2024-01-02", "0.005%reading", 2, 0}})
        ASSERT_TRUE(keeper->theStore().addStandard(st, 1717200000000, "bench-station"));
    verify::Setup setup{"王工", {}, "bench-station", "BP-1"};
    s.station.userEvent([&] { s.station.records.setSetup(setup, 0.1); });
    clickTab(1);
    connect();
    click(f.Command_read_all);
    clickTab(tabOf(QStringLiteral("校验记录")));
    auto* list = static_cast<QComboBox*>(widget(pc().ComboBox_bzq));
    ASSERT_EQ(list->count(), 2);
    EXPECT_EQ(list->currentText(), QStringLiteral("BP-1  压力控制器"));
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(list->currentText(), QStringLiteral("DW-7  活塞压力计（已过期）"));
    EXPECT_EQ(pc().ComboBox_bzq.selectedIndex(), 1);
    s.msgbox.shown.clear();
    click(pc().Command_jy);
    EXPECT_FALSE(s.station.records.live());
    ASSERT_EQ(s.msgbox.shown.size(), 1u);
    EXPECT_NE(s.msgbox.shown[0].find("活塞压力计（已过期）（编号 DW-7）的校准有效期至 2024-01-02，已过期"), std::string::npos)
        << s.msgbox.shown[0];
    QTest::keyClick(list, Qt::Key_Up);
    click(pc().Command_jy);
    EXPECT_TRUE(s.station.records.live());
    EXPECT_FALSE(list->isEnabled()) << "the standard stays while the run goes on";
    everyLabelFits();
}

// A record changed behind the program (its guards set aside, as whoever has
// the file can): the history leaves it out of the chart and says so, and no
// certificate is made of it.
TEST_F(RecordsWindow, ARecordChangedBehindTheProgramIsSaidSo) {
    records::Record r = records::openRecord(1717200000000);
    r.boardId = 12345;
    r.endedMs = r.startedMs + 60000;
    records::VerificationRun run;
    run.mapping = {0, 1.6, 0, 1.6, 4, 20, false, 0, 0};
    for (const double pct : {0.0, 50.0, 100.0}) {
        records::Point p;
        p.nominalPercent = pct;
        p.applied = p.reading = 1.6 * pct / 100;
        p.currentMa = 4 + 16 * pct / 100;
        run.points.push_back(p);
    }
    r.asFound = run;
    ASSERT_EQ(keeper->theStore().write(r).delivery, records::Delivery::Stored);
    {
        QSqlDatabase d = QSqlDatabase::addDatabase("QSQLITE", "behind");
        d.setDatabaseName(dir.filePath("records.sqlite"));
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec("DROP TRIGGER points_never_change"));
        ASSERT_TRUE(q.exec("UPDATE points SET current_ma = 4.02 WHERE seq = 0"));
        d.close();
    }
    QSqlDatabase::removeDatabase("behind");

    clickTab(tabOf(QStringLiteral("校验记录")));
    typeInto(pc().Text_lsid, QStringLiteral("12345"));
    click(pc().Command_cx);
    QTableWidget* list = table("history");
    ASSERT_EQ(list->rowCount(), 1);
    const QString said = static_cast<QLabel*>(widget(pc().Label_lszt))->text();
    EXPECT_NE(said.indexOf(QStringLiteral("1 条记录已被改动")), -1) << said.toStdString();
    EXPECT_EQ(view()->seriesCount(), 0) << "its points are not what was measured";

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0, 0)).center());
    click(pc().Command_pdf);
    ASSERT_FALSE(s.msgbox.shown.empty());
    EXPECT_EQ(s.msgbox.shown.back().rfind("证书没有导出：记录已被改动：记录 " + r.uuid, 0), 0u) << s.msgbox.shown.back();
    EXPECT_FALSE(QFile::exists(dir.filePath(QString::fromStdString(suggested))));
    everyLabelFits();
}

// Four months of one board: each month its DAC has drifted further, the
// as-found run finds it, the DAC calibration puts it right, the as-left run
// shows it. The history lists the months, the chart draws the drift. With
// QM7RT_KEEP_SCREENSHOT=FILE the page is saved as a picture (docs/).
TEST_F(RecordsWindow, DriftOverMonthsShowsInTheChart) {
    constexpr records::UtcMs kDay = 86400000;
    // Shared with the clock: the record still open closes with the station,
    // after this body has returned.
    auto month = std::make_shared<records::UtcMs>(0);
    s.station.records.collector.utcNow = [this, month] {
        return records::UtcMs(1704067200000) + *month + static_cast<records::UtcMs>(s.bench.clock.nowMs());  // 2024-01-01
    };
    auto run = [this] {
        click(pc().Command_jy);
        ASSERT_TRUE(s.station.records.live()) << (s.msgbox.shown.empty() ? "" : s.msgbox.shown.back());
        for (int guard = 0; s.station.records.live() && guard < 10; ++guard) {
            s.model().setSensorInput(num::val(pc().Text_sj.text()));
            s.wait(3600);
            click(pc().Command_jl);
        }
    };
    s.station.records.setSetup({"王工", {"压力校验仪 CPC-1", "R-7781", "2025-06-30"}, "line-3"}, 0.1);
    const int records = tabOf(QStringLiteral("校验记录"));
    clickTab(1);
    connect();
    for (int m = 0; m < 4; ++m) {
        *month = m * 30 * kDay;
        // The DAC's line moves, faster as the board ages; the codes it keeps stay.
        const auto memory = s.model().memory(), saved = s.model().saved();
        s.model().load(bench::BoardModel::Preset::Factory, 12345, bench::kDacSlopeMaPerCode * (1 + 0.0004 * m * m),
                       bench::kDacZeroMa + 0.002 * m * m);
        s.model().memory() = memory;
        s.model().saved() = saved;
        s.model().recompute();
        clickTab(1);
        click(f.Command_read_all);
        clickTab(records);
        typeInto(pc().Text_xlh, QStringLiteral("SN-0042"));
        typeInto(pc().Text_hj, QStringLiteral("22.5"));
        run();
        clickTab(1);
        click(f.Command_dac_jz);
        click(f.Command_read_all);
        clickTab(records);
        run();
        if (m < 3) s.station.records.programEnds();  // the month's record closes
    }
    click(pc().Command_cx);
    QTableWidget* list = table("history");
    ASSERT_EQ(list->rowCount(), 3);
    EXPECT_EQ(list->item(0, 0)->text(), QStringLiteral("2024-03-01 00:01"));
    EXPECT_EQ(list->item(2, 3)->text(), QStringLiteral("合格"));
    EXPECT_EQ(list->item(2, 4)->text(), QStringLiteral("合格"));
    EXPECT_EQ(list->item(0, 4)->text(), QStringLiteral("不合格")) << "the third month's drift fails as found";
    EXPECT_EQ(list->item(0, 3)->text(), QStringLiteral("合格")) << "and passes as left";
    EXPECT_EQ(view()->seriesCount(), 5 + 2);
    EXPECT_EQ(table("points")->rowCount(), 10);
    everyLabelFits();
    if (const QByteArray file = qgetenv("QM7RT_KEEP_SCREENSHOT"); !file.isEmpty()) {
        QApplication::processEvents();
        EXPECT_TRUE(window->grab().save(QString::fromLocal8Bit(file)));
    }
}

// The window's close button ends the program without a question, but while a
// record can be kept nowhere: then the close is asked about, and staying keeps
// the window open.
TEST_F(RecordsWindow, TheCloseButtonAsksOnlyWhileARecordWouldBeLost) {
    const QString blocked = dir.path() + "/blocked";
    {
        QFile file(blocked);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    records::StoreOptions o;
    o.dataDir = blocked.toStdString();
    keeper = std::make_unique<records::StoreKeeper>(o);
    s.station.records.setKeeper(keeper.get());
    s.station.records.chooseRecordFile = [](const std::string&) { return std::optional<std::string>(); };
    s.msgbox.answer = false;

    connect();
    click(f.Command_read_all);
    click(f.Command_dac_jz);
    s.bench.tool.swapBoard(bench::BoardModel::Preset::Factory, 4242);
    click(f.Command_read_all);
    ASSERT_EQ(s.msgbox.asked.size(), 1u) << "offered at once";
    ASSERT_EQ(s.station.records.unkept().size(), 1u);

    EXPECT_FALSE(window->close());
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(quits, 0);
    ASSERT_EQ(s.msgbox.asked.size(), 3u);
    EXPECT_EQ(s.msgbox.asked.back().text, verify::kAskLoseRecords);

    // The store works again: kept on the way out, the window closes without a word.
    ASSERT_TRUE(QFile::remove(blocked));
    EXPECT_TRUE(window->close());
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(s.msgbox.asked.size(), 3u);
}

}  // namespace
}  // namespace qm7rt::windowtest
