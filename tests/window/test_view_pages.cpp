// The trend, the trace and the stability hint in the real window, driven
// through its widgets against the in-process bench on the test clock.
#include <QChart>
#include <QChartView>
#include <QClipboard>
#include <QComboBox>
#include <QDateTimeAxis>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QPushButton>
#include <QTableView>
#include <QValueAxis>
#include <cmath>
#include <filesystem>

#include "bench/board_model.h"
#include "bench/kw21_tool.h"
#include "trace/trace.h"
#include "ui/records_view.h"
#include "ui/trace_page.h"
#include "ui/trend_page.h"
#include "ui/view_pages.h"
#include "window_fixture.h"

namespace qm7rt::windowtest {
namespace {

using trend::Quantity;

class ViewPagesTest : public WindowOnBench {
protected:
    ui::TrendPage* trendPage() const {
        return static_cast<ui::TrendPage*>(window->findChild<QWidget*>(QStringLiteral("TrendPage")));
    }
    ui::TracePage* tracePage() const {
        return static_cast<ui::TracePage*>(window->findChild<QWidget*>(QStringLiteral("TracePage")));
    }
    QPushButton* button(QWidget* page, const char* name) const {
        auto* b = page->findChild<QPushButton*>(QString::fromLatin1(name));
        EXPECT_NE(b, nullptr) << name;
        return b;
    }
    // The next tick of a timer, as the window's timer runs it, and what the
    // window does after it.
    void tick(const form::Timer& t) {
        untilDue(&t);
        tickDue();
        QApplication::processEvents();
    }
    void readouts(int n) {
        for (int i = 0; i < n; ++i) tick(f.Timer_adc);
    }
    void calibrating() {
        connect();
        click(f.Command_read_all);
        ASSERT_EQ(f.status(), "数据读取更新完毕。");
        click(f.Command_jz_en);
        ASSERT_TRUE(f.Timer_adc.running());
    }
    int trendTab() { return tabOf(QStringLiteral("趋势")); }
    // A chart's lines as drawn, oldest first.
    static std::vector<QLineSeries*> lines(ui::TrendPage* page, Quantity q) {
        std::vector<QLineSeries*> out;
        for (QAbstractSeries* a : page->chartView(q)->chart()->series())
            if (auto* l = qobject_cast<QLineSeries*>(a)) out.push_back(l);
        return out;
    }
    int traceTab() { return tabOf(QStringLiteral("通信记录")); }
    std::string tempPath(const std::string& name) const {
        return (std::filesystem::temp_directory_path() /
                ("qm7rt-view-" + std::to_string(::getpid()) + "-" + name))
            .string();
    }
};

TEST_F(ViewPagesTest, TheTabsAreOneRowAndEachPageShowsAloneWithoutCoveringTheDesignedOnes) {
    QTabBar* bar = tabBar();
    ASSERT_EQ(bar->count(), static_cast<int>(f.SSTab1.captions.size()));
    const int trendAt = trendTab(), traceAt = traceTab();
    EXPECT_GT(trendAt, 1);
    EXPECT_EQ(traceAt, trendAt + 1);
    for (int i = 1; i < bar->count(); ++i) EXPECT_EQ(bar->tabRect(i).top(), bar->tabRect(0).top()) << i;
    // Every tab whole inside the window, though the designed control reaches past its edge.
    for (int i = 0; i < bar->count(); ++i)
        EXPECT_LE(bar->mapTo(window->clientArea(), bar->tabRect(i).topRight()).x(), window->clientArea()->width() - 1) << i;

    // Each page is made when its tab is first chosen.
    clickTab(trendAt);
    clickTab(traceAt);
    ui::TrendPage* trend = trendPage();
    ui::TracePage* trace = tracePage();
    ASSERT_TRUE(trend && trace);
    QWidget* client = window->clientArea();
    // A designed control is seen when its widget lies in the client area.
    auto designedInView = [&] {
        int seen = 0;
        for (const form::Control* c : f.controls()) {
            bool onPage = false;
            for (const form::Control* p = c; p; p = p->parent())
                onPage = onPage || p == &f.Picture0 || p == &f.Picture1;
            QWidget* w = window->widgetFor(*c);
            if (!onPage || !w || !w->isVisible() || c == &f.Picture0 || c == &f.Picture1) continue;
            const QRect r(w->mapTo(client, QPoint(0, 0)), w->size());
            if (r.intersects(client->rect())) ++seen;
        }
        return seen;
    };
    for (int tab : {0, 1}) {
        clickTab(tab);
        EXPECT_EQ(f.SSTab1.current(), tab);
        EXPECT_FALSE(trend->isVisible());
        EXPECT_FALSE(trace->isVisible());
        EXPECT_GT(designedInView(), 20);
    }
    clickTab(trendAt);
    EXPECT_EQ(f.SSTab1.current(), trendAt);
    EXPECT_TRUE(trend->isVisible());
    EXPECT_FALSE(trace->isVisible());
    EXPECT_EQ(designedInView(), 0);
    // The page lies under the tab strip, inside the window.
    const QRect page(trend->mapTo(client, QPoint(0, 0)), trend->size());
    EXPECT_GE(page.top(), bar->mapTo(client, QPoint(0, bar->height())).y() - 2);
    EXPECT_TRUE(client->rect().contains(page));
    clickTab(traceTab());
    EXPECT_FALSE(trend->isVisible());
    EXPECT_TRUE(trace->isVisible());
    EXPECT_EQ(designedInView(), 0);
    clickTab(1);
    EXPECT_FALSE(trace->isVisible());
}

// The pages beside the designed two cost nothing until they are looked at:
// no chart, no table (whose headers would load the bold face) exists before
// its tab is first chosen, and a page made late shows what came before it.
TEST_F(ViewPagesTest, APageIsMadeWhenItsTabIsFirstChosen) {
    auto charts = [this] { return window->findChildren<QChartView*>().size(); };
    auto headers = [this] { return window->findChildren<QHeaderView*>().size(); };
    auto made = [this](const char* name) {
        return window->findChildren<QObject*>(QString::fromLatin1(name)).size();
    };
    EXPECT_EQ(charts(), 0);
    EXPECT_EQ(headers(), 0);
    for (const char* page : {"TrendPage", "TracePage", "setsPage", ui::RecordsView::kObjectName})
        EXPECT_EQ(made(page), 0) << page;

    calibrating();
    readouts(3);
    clickTab(0);
    EXPECT_EQ(charts(), 0);
    EXPECT_EQ(headers(), 0);

    clickTab(traceTab());
    ASSERT_EQ(made("TracePage"), 1);
    EXPECT_EQ(made("TrendPage") + made("setsPage"), 0);
    EXPECT_EQ(charts(), 0);
    EXPECT_EQ(static_cast<size_t>(tracePage()->model()->rowCount()), s.station.trace.entries().size());
    EXPECT_GT(tracePage()->model()->rowCount(), 10);

    clickTab(trendTab());
    ASSERT_EQ(made("TrendPage"), 1);
    EXPECT_EQ(made("setsPage"), 0);
    EXPECT_GT(charts(), 0);
    EXPECT_EQ(trendPage()->series(Quantity::Calibrated)->count(), 3);

    // Made once: back and forth keeps the one page.
    ui::TrendPage* first = trendPage();
    clickTab(1);
    clickTab(trendTab());
    EXPECT_EQ(trendPage(), first);
    EXPECT_EQ(made("TrendPage"), 1);
    EXPECT_TRUE(first->isVisible());
}

TEST_F(ViewPagesTest, TheTrendDrawsTheReadoutWithItsUnitsAndPausesZoomsAndExports) {
    calibrating();
    s.bench.tool.setSensorInput(0.4);
    readouts(4);
    s.bench.tool.setSensorInput(1.2);
    readouts(4);
    clickTab(trendTab());
    QApplication::processEvents();
    ui::TrendPage* page = trendPage();

    // In calibration mode: the readout's three values.
    EXPECT_EQ(page->shownQuantities(), (std::vector<Quantity>{Quantity::Calibrated, Quantity::Normalized, Quantity::SignalMv}));
    EXPECT_FALSE(page->chartView(Quantity::CurrentMa)->isVisible());
    EXPECT_EQ(page->valueAxis(Quantity::Calibrated)->titleText(), QStringLiteral("校准值 (MPa)"));
    EXPECT_EQ(page->valueAxis(Quantity::Normalized)->titleText(), QStringLiteral("归一化值"));
    EXPECT_EQ(page->valueAxis(Quantity::SignalMv)->titleText(), QStringLiteral("信号 (mV)"));
    EXPECT_EQ(page->timeAxis(Quantity::Calibrated)->titleText(), QStringLiteral("时间 (时:分:秒)"));
    const auto& ring = s.station.live.trend.series(Quantity::Calibrated).ring;
    QLineSeries* line = page->series(Quantity::Calibrated);
    ASSERT_EQ(ring.size(), 8u);
    ASSERT_EQ(line->count(), 8);
    for (int i = 0; i < 8; ++i) EXPECT_DOUBLE_EQ(line->at(i).y(), ring[static_cast<size_t>(i)].value);
    EXPECT_DOUBLE_EQ(line->at(0).y(), 0.4);
    EXPECT_DOUBLE_EQ(line->at(7).y(), 1.2);
    // The value axis holds what is drawn.
    EXPECT_LE(page->valueAxis(Quantity::Calibrated)->min(), 0.4);
    EXPECT_GE(page->valueAxis(Quantity::Calibrated)->max(), 1.2);
    // Following the clock: the whole span back from now, up to a twentieth of it ahead.
    auto following = [&] {
        const uint64_t now = s.bench.clock.nowMs();
        return page->shownToMs() >= now && page->shownToMs() <= now + page->spanMs() / 20 &&
               (page->shownFromMs() == 0 || page->shownFromMs() + page->spanMs() <= now);
    };
    EXPECT_TRUE(following());
    EXPECT_EQ(page->spanMs(), 5u * 60 * 1000);
    // The time axis stands while the readings come, and moves on a step once now passes its end.
    const uint64_t end = page->shownToMs();
    const qint64 axisEnd = page->timeAxis(Quantity::Calibrated)->max().toMSecsSinceEpoch();
    while (s.bench.clock.nowMs() < end) {
        EXPECT_EQ(page->shownToMs(), end);
        EXPECT_EQ(page->timeAxis(Quantity::Calibrated)->max().toMSecsSinceEpoch(), axisEnd);
        readouts(1);
    }
    EXPECT_EQ(page->shownToMs(), end + page->spanMs() / 20);
    EXPECT_EQ(page->timeAxis(Quantity::Calibrated)->max().toMSecsSinceEpoch(),
              axisEnd + static_cast<qint64>(page->spanMs() / 20));
    EXPECT_TRUE(following());
    const size_t drawn = ring.size();
    ASSERT_EQ(line->count(), static_cast<int>(drawn));

    // Paused, the charts stand still while the readout goes on.
    clickAt(button(page, "pause"));
    EXPECT_TRUE(page->paused());
    EXPECT_EQ(button(page, "pause")->text(), QStringLiteral("继续"));
    readouts(3);
    EXPECT_EQ(line->count(), static_cast<int>(drawn));
    EXPECT_EQ(ring.size(), drawn + 3);
    clickAt(button(page, "pause"));
    EXPECT_FALSE(page->paused());
    EXPECT_EQ(line->count(), static_cast<int>(drawn + 3));

    // Zoomed in, the time shown is half and stays where it is.
    const uint64_t width = page->shownToMs() - page->shownFromMs();
    clickAt(button(page, "zoomIn"));
    EXPECT_TRUE(page->zoomed());
    EXPECT_NEAR(static_cast<double>(page->shownToMs() - page->shownFromMs()), width / 2.0, 1);
    const uint64_t to = page->shownToMs();
    readouts(2);
    EXPECT_EQ(page->shownToMs(), to);
    EXPECT_EQ(page->timeAxis(Quantity::Normalized)->max().toMSecsSinceEpoch(),
              page->timeAxis(Quantity::Calibrated)->max().toMSecsSinceEpoch());
    clickAt(button(page, "reset"));
    EXPECT_FALSE(page->zoomed());
    EXPECT_TRUE(following());
    EXPECT_EQ(line->count(), static_cast<int>(drawn + 5));

    // Exports: the picture of the charts, and the samples shown as CSV.
    const std::string png = tempPath("trend.png"), csv = tempPath("trend.csv");
    std::vector<QString> asked;
    page->chooseFile = [&](const QString& caption, const QString&, const QString&) {
        asked.push_back(caption);
        return QString::fromStdString(asked.size() == 1 ? png : csv);
    };
    clickAt(button(page, "exportPng"));
    clickAt(button(page, "exportCsv"));
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("导出PNG"), QStringLiteral("导出CSV")}));
    const QImage image(QString::fromStdString(png));
    EXPECT_FALSE(image.isNull());
    EXPECT_GT(image.width(), 300);
    QFile file(QString::fromStdString(csv));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QStringList readout = QString::fromUtf8(file.readAll()).split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    ASSERT_FALSE(readout.isEmpty());
    EXPECT_EQ(readout.takeFirst(), QStringLiteral("t_ms,time,校准值 (MPa),归一化值,信号 (mV)"));
    // The readout's rows, with the moment each was read.
    ASSERT_EQ(readout.size(), static_cast<qsizetype>(drawn + 5));
    EXPECT_EQ(readout[0].section(QLatin1Char(','), 0, 0).toULongLong(), ring[0].ms);
    EXPECT_EQ(readout[0].section(QLatin1Char(','), 1, 1).size(), 23);  // 2026-12-13 06:09:17.366
    EXPECT_EQ(readout[0].section(QLatin1Char(','), 2, 2), QStringLiteral("0.4"));
    EXPECT_EQ(readout.back().section(QLatin1Char(','), 2, 2), QStringLiteral("1.2"));
    std::filesystem::remove(png);
    std::filesystem::remove(csv);

    // Out of calibration mode, the ammeter's current.
    clickTab(1);
    click(f.Command_jz_en);
    ASSERT_TRUE(f.Timer_amp.running());
    clickTab(trendTab());
    tick(f.Timer_amp);
    tick(f.Timer_amp);
    EXPECT_EQ(page->shownQuantities(), std::vector<Quantity>{Quantity::CurrentMa});
    EXPECT_TRUE(page->chartView(Quantity::CurrentMa)->isVisible());
    EXPECT_FALSE(page->chartView(Quantity::Calibrated)->isVisible());
    EXPECT_EQ(page->valueAxis(Quantity::CurrentMa)->titleText(), QStringLiteral("输出电流 (mA)"));
    const auto& current = s.station.live.trend.series(Quantity::CurrentMa).ring;
    EXPECT_GE(current.size(), 2u);
    // Every reading drawn, in as many runs as the poll made (calibration mode stops it).
    size_t drawnCurrent = 0;
    for (const QLineSeries* piece : lines(page, Quantity::CurrentMa)) drawnCurrent += static_cast<size_t>(piece->count());
    EXPECT_EQ(drawnCurrent, current.size());
    QLineSeries* last = lines(page, Quantity::CurrentMa).back();
    ASSERT_GE(last->count(), 2);
    EXPECT_NEAR(last->at(last->count() - 1).y(), s.bench.tool.ammeterMa(), 0.001);
}

// A run of readings is one line, a failed read in it included; after minutes
// without readings (calibration mode off, another board on the tool) the
// line starts again instead of drawing across the gap.
TEST_F(ViewPagesTest, TheTrendBreaksItsLineAtAGapAndNotAtAFailedRead) {
    calibrating();
    readouts(3);
    s.bench.tool.faults().arm(bench::FaultKind::BoardSilent, 3);
    readouts(1);
    readouts(3);
    clickTab(trendTab());
    QApplication::processEvents();
    ui::TrendPage* page = trendPage();
    const auto& ring = s.station.live.trend.series(Quantity::Calibrated).ring;
    ASSERT_EQ(ring.size(), 7u);
    ASSERT_TRUE(std::isnan(ring[3].value));
    ASSERT_EQ(lines(page, Quantity::Calibrated).size(), 1u);
    EXPECT_EQ(lines(page, Quantity::Calibrated)[0]->count(), 6);

    clickTab(1);
    click(f.Command_jz_en);
    ASSERT_FALSE(f.Timer_adc.running());
    s.bench.clock.advance(4 * 60 * 1000);
    tick(f.Timer_amp);
    s.bench.tool.swapBoard(bench::BoardModel::Preset::Factory);
    s.bench.clock.advance(500);
    click(f.Command_read_all);
    click(f.Command_jz_en);
    readouts(4);
    clickTab(trendTab());
    QApplication::processEvents();
    const std::vector<QLineSeries*> pieces = lines(page, Quantity::Calibrated);
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0]->count(), 6);
    EXPECT_EQ(pieces[1]->count(), 4);
    EXPECT_LT(pieces[0]->at(5).x() + 60000, pieces[1]->at(0).x());
    // The value axis holds both pieces.
    EXPECT_LE(page->valueAxis(Quantity::Calibrated)->min(), std::min(pieces[0]->at(0).y(), pieces[1]->at(0).y()));

    // Once the first run has left the time shown, its piece goes.
    readouts(200);
    QApplication::processEvents();
    ASSERT_EQ(lines(page, Quantity::Calibrated).size(), 1u);
    EXPECT_EQ(lines(page, Quantity::Calibrated)[0]->count(), 204);
}

TEST_F(ViewPagesTest, TheTraceShowsTheFaultsRowsAndFiltersCopiesAndSaves) {
    connect();
    auto send = [&](const std::string& dashed) {
        s.station.userEvent([&] { s.station.link.PC_COMMAND(dashed, 400); });
    };
    s.bench.tool.setLatency(8);
    s.bench.tool.faults().arm(bench::FaultKind::Chunked, 1);
    send("OWIR-61-03");
    s.bench.tool.faults().arm(bench::FaultKind::Malformed, 1);
    send("OWIR-65-03");
    s.bench.tool.faults().setLateDelayMs(415);
    s.bench.tool.faults().arm(bench::FaultKind::LateAnswer, 1);
    send("OWIR-69-03");
    send("OWIR-69-03");
    clickTab(traceTab());
    ui::TracePage* page = tracePage();
    ui::TraceModel* model = page->model();
    ASSERT_EQ(static_cast<size_t>(model->rowCount()), s.station.trace.entries().size());
    // The ammeter poll may have ticked after them.
    int last = model->rowCount() - 1;
    while (last > 0 && model->text(last, ui::TraceModel::Command) != QStringLiteral("OWIRA=105N=3")) --last;
    using C = ui::TraceModel;
    // The last five rows: pieces, a resend, a time-out, the version probe
    // that read the late answer and threw it away, the read again.
    EXPECT_EQ(model->text(last - 4, C::Status), QStringLiteral("正常"));
    EXPECT_GE(model->text(last - 4, C::Pieces).count(QStringLiteral("[+")), 3);
    EXPECT_EQ(model->text(last - 4, C::Address), QStringLiteral("读 61 (97)"));
    EXPECT_EQ(model->text(last - 4, C::Data).split(QLatin1Char(' ')).size(), 4);
    EXPECT_TRUE(model->text(last - 3, C::Request).startsWith(QStringLiteral("#1 ")));
    EXPECT_TRUE(model->text(last - 3, C::Request).contains(QStringLiteral("  #2 ")));
    EXPECT_TRUE(model->text(last - 3, C::Pieces).contains(QStringLiteral("[#2 +")));
    EXPECT_EQ(model->text(last - 2, C::Status), QStringLiteral("超时"));
    EXPECT_EQ(model->text(last - 2, C::Answer), QStringLiteral("Err"));
    EXPECT_EQ(model->text(last - 2, C::Duration), QStringLiteral("417"));
    EXPECT_TRUE(model->text(last - 2, C::Pieces).isEmpty());
    EXPECT_TRUE(model->text(last - 2, C::Data).isEmpty());
    EXPECT_EQ(model->text(last - 1, C::Command), QStringLiteral("VER"));
    EXPECT_EQ(model->text(last - 1, C::Answer), QStringLiteral("KW21V1.04"));
    EXPECT_FALSE(model->text(last - 1, C::Pieces).isEmpty());
    EXPECT_EQ(model->text(last, C::Status), QStringLiteral("正常"));
    EXPECT_TRUE(model->text(last, C::Drained).isEmpty());
    EXPECT_EQ(model->text(0, C::Command), QStringLiteral("open"));
    EXPECT_EQ(model->text(0, C::Status), QStringLiteral("打开"));

    // Filtered by status, then by command as well.
    QComboBox* status = page->statusList();
    status->setCurrentIndex(status->findText(QStringLiteral("超时")));
    EXPECT_EQ(page->filter()->rowCount(), 1);
    status->setCurrentIndex(0);
    QComboBox* command = page->commandList();
    ASSERT_GE(command->findText(QStringLiteral("OWIR")), 1);
    ASSERT_GE(command->findText(QStringLiteral("端口")), 1);
    command->setCurrentIndex(command->findText(QStringLiteral("OWIR")));
    EXPECT_EQ(page->filter()->rowCount(), 4);
    status->setCurrentIndex(status->findText(QStringLiteral("正常")));
    EXPECT_EQ(page->filter()->rowCount(), 3);

    // Copied: the rows shown, under the column titles.
    QApplication::clipboard()->clear();
    clickAt(button(page, "copy"));
    const QStringList copied = QApplication::clipboard()->text().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    ASSERT_EQ(copied.size(), 4);
    EXPECT_TRUE(copied[0].startsWith(QStringLiteral("序号\t时间\t端口\t命令")));
    EXPECT_TRUE(copied[3].contains(QStringLiteral("OWIRA=105N=3")));
    // One row selected: only it.
    page->table()->selectRow(0);
    clickAt(button(page, "copy"));
    EXPECT_EQ(QApplication::clipboard()->text().count(QLatin1Char('\n')), 2);
    EXPECT_NE(page->findChild<QWidget*>(QStringLiteral("detail")), nullptr);

    // Saved: the rows shown as the JSON lines of --trace.
    const std::string path = tempPath("trace.jsonl");
    page->chooseFile = [&](const QString&, const QString&, const QString&) { return QString::fromStdString(path); };
    clickAt(button(page, "save"));
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_EQ(lines.size(), 4);  // three and the end
    EXPECT_EQ(lines[2].toStdString(), trace::jsonLine(model->entry(last)));
    std::filesystem::remove(path);
}

TEST_F(ViewPagesTest, TheStabilityLineAndTheMarksFollowTheReadout) {
    calibrating();
    QLabel* line = window->findChild<QLabel*>(QStringLiteral("stability"));
    ASSERT_NE(line, nullptr);
    auto marked = [&](const form::Button& b) {
        for (QLabel* m : widget(b)->findChildren<QLabel*>(QStringLiteral("settled")))
            if (m->isVisible()) return true;
        return false;
    };
    s.bench.tool.setSensorInput(0.8);
    readouts(3);
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text().toStdString(), s.station.live.stabilityText());
    EXPECT_TRUE(line->text().contains(QStringLiteral("归一化 --")));
    EXPECT_FALSE(marked(f.Command_cj[0]));
    readouts(4);
    EXPECT_EQ(line->text().toStdString(), s.station.live.stabilityText());
    EXPECT_TRUE(line->text().contains(QStringLiteral("归一化 0.000%")));
    for (const form::Button& b : f.Command_cj) EXPECT_TRUE(marked(b)) << b.name();
    EXPECT_TRUE(marked(f.Command_gyh_cjl));
    EXPECT_TRUE(marked(f.Command_gyh_cjh));

    // The line lies over no control of the page.
    QWidget* picture = widget(f.Picture1);
    const QRect r = line->geometry();
    for (const form::Control* c : f.controls()) {
        QWidget* w = window->widgetFor(*c);
        if (!w || !w->isVisible() || w == picture || !picture->isAncestorOf(w)) continue;
        const QRect other(w->mapTo(picture, QPoint(0, 0)), w->size());
        EXPECT_FALSE(r.intersects(other)) << c->name();
    }
    // Its text shows whole.
    EXPECT_LE(line->fontMetrics().horizontalAdvance(line->text()), r.width());

    // A step: not settled, no marks; still a hint only, the collect runs.
    s.bench.tool.setSensorInput(0.9);
    readouts(1);
    EXPECT_FALSE(marked(f.Command_cj[2]));
    EXPECT_FALSE(marked(f.Command_gyh_cjl));
    click(f.Command_cj[2]);
    EXPECT_EQ(f.Text_cj[2].text(), f.Text_gyh.text());

    // Calibration mode off: no line, no marks.
    click(f.Command_jz_en);
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(marked(f.Command_cj[0]));
}

}  // namespace
}  // namespace qm7rt::windowtest
