// What the real window says, through its widgets: the port 连接KW21 will use
// shown at start-up without opening it, a pulled cable named as such, the
// message panel's history and tooltip and the words of 应用参数 and 全读, a
// swapped board's leftovers gone, the service code not left standing in the
// skin list, the trace's total under a filter, the batch's next ID as typed.
#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpression>
#include <QSpinBox>

#include "bench/board_model.h"
#include "board/board_access.h"
#include "ui/sets_page.h"
#include "ui/trace_page.h"
#include "window_fixture.h"

namespace qm7rt::windowtest {
namespace {

using bench::BoardModel;
using bench::FaultKind;

const std::string kBench = bench::InProcessBench::kPortName;

class WindowTruth : public WindowOnBench {
protected:
    QComboBox* com() { return static_cast<QComboBox*>(widget(f.Com)); }
    QLabel* panel() { return window->clientArea()->findChild<QLabel*>(QStringLiteral("messagePanel")); }
    // The message history a click on the panel opens; its rows, newest first.
    QStringList history() {
        EXPECT_NE(panel(), nullptr);
        if (!panel()) return {};
        clickAt(panel());
        QWidget* popup = QApplication::activePopupWidget();
        EXPECT_NE(popup, nullptr) << "no history opened";
        auto* list = popup ? popup->findChild<QListWidget*>() : nullptr;
        if (!list) return {};
        EXPECT_GE(list->font().pointSizeF(), window->labelFont().pointSizeF());
        QStringList rows;
        for (int i = 0; i < list->count(); ++i) rows << list->item(i)->text();
        popup->close();
        return rows;
    }
    // A history row is "HH:mm:ss  " and the message.
    static QString messageOf(const QString& row) {
        static const QRegularExpression time(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d  "));
        const QRegularExpressionMatch m = time.match(row);
        return m.hasMatch() ? row.mid(m.capturedLength()) : QStringLiteral("<no time> ") + row;
    }
    // What 应用参数 says it wrote.
    std::string applied(bool saved) const {
        return std::string(saved ? "硬件参数已写入板卡并保存：" : "硬件参数已写入板卡（校准模式中，未保存）：") + "放大倍数" +
               f.ComboBox_pga.text() + "，采集速率" + f.ComboBox_odr.text() + "，恒流源" + f.ComboBox_si.text() +
               "，基准电压" + f.ComboBox_vref.text() + "。";
    }
    QColor buttonColour(const form::Button& b) { return widget(b)->palette().color(QPalette::Button); }
    void readAll() {
        click(f.Command_read_all);
        ASSERT_EQ(f.status(), "数据读取更新完毕。");
    }
    void readouts(int n) {
        for (int i = 0; i < n; ++i) {
            untilDue(&f.Timer_adc);
            tickDue();
            QApplication::processEvents();
        }
    }
};

// Pixels of the box's edit part that are not its black background.
int inkPixels(QWidget* w) {
    const QImage image = w->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGreen(image.pixel(x, y)) > 128) ++n;
    return n;
}

// ---- 1: the port list at start-up ----

TEST_F(WindowTruth, AtStartUpThePortListShowsThePortConnectWillUseWithoutOpeningIt) {
    ASSERT_EQ(f.Com.items(), std::vector<std::string>{kBench});
    EXPECT_EQ(f.Com.selectedIndex(), -1);
    EXPECT_EQ(com()->currentIndex(), -1);
    EXPECT_EQ(com()->lineEdit()->text(), QString());
    // Shown in the box, in the box's own colour, and named whole in its tooltip.
    EXPECT_EQ(com()->lineEdit()->placeholderText(), QString::fromStdString(kBench));
    EXPECT_EQ(com()->lineEdit()->palette().color(QPalette::PlaceholderText), QColor(0x00, 0xFF, 0x00));
    EXPECT_GT(inkPixels(com()->lineEdit()), 20) << "the box shows nothing on its black";
    EXPECT_EQ(com()->toolTip(), QString::fromStdString(kBench));
    EXPECT_EQ(s.bench.port.opens(), 0) << "start-up opened the port";

    click(f.Command_LJ_EVM);
    EXPECT_EQ(f.status(), "当前端口" + kBench + "与调试器连接成功！");
    EXPECT_EQ(com()->lineEdit()->text(), QString::fromStdString(kBench));
    EXPECT_EQ(com()->lineEdit()->placeholderText(), QString());
}

// ---- 2: a pulled cable ----

TEST_F(WindowTruth, APulledCableIsNamedAsSuchAndTheWindowNoLongerSaysConnected) {
    connect();
    readAll();
    const QString connected = window->windowTitle();
    ASSERT_TRUE(connected.endsWith(QStringLiteral("/已建立连接!")));

    s.bench.port.vanish(kBench);
    click(f.Command_read_all);
    const std::string gone = "调试器的端口" + kBench + "已断开（数据线拔出或调试器断电）。请插好调试器，然后点击 找端口 。";
    EXPECT_EQ(f.status(), gone);
    EXPECT_EQ(f.status().find("不能连接变送器"), std::string::npos);
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(form::kWindowCaption));
    EXPECT_NE(buttonColour(f.Command_LJ_EVM), QColor(0x00, 0xFF, 0x00));
    // The ammeter poll on the missing port does not bring "connected" back.
    untilDue(&f.Timer_amp);
    tickDue();
    EXPECT_EQ(window->windowTitle(), QString::fromUtf8(form::kWindowCaption));
    // Read again, it still says so.
    click(f.Command_read_all);
    EXPECT_EQ(f.status(), gone);

    // Plugged in again: 找端口 finds the tool, and the window works.
    s.bench.port.addTool(kBench, s.bench.tool);
    click(f.Command1_find_com);
    EXPECT_EQ(window->windowTitle(), connected);
    readAll();
}

TEST_F(WindowTruth, ABoardThatDoesNotAnswerIsStillTheBoardsFault) {
    connect();
    s.bench.tool.faults().arm(FaultKind::BoardSilent, 1000);
    click(f.Command_read_all);
    EXPECT_EQ(f.status(), kStatusReadFailed);
    EXPECT_TRUE(window->windowTitle().endsWith(QStringLiteral("/已建立连接!")));
}

// ---- 3: the message panel ----

TEST_F(WindowTruth, ThePanelKeepsItsMessagesWithTheirTimesAndApplyAndReadSayWhatTheyDid) {
    ASSERT_NE(panel(), nullptr);
    connect();
    readAll();

    // 应用参数 outside calibration mode: written and saved, in its own words.
    click(f.Command_yjcs_en);
    const std::string saved = applied(true);
    EXPECT_EQ(f.status(), saved);
    EXPECT_NE(saved.find("放大倍数" + f.ComboBox_pga.text()), std::string::npos) << saved;

    // In calibration mode the readout's next tick takes the panel over...
    click(f.Command_jz_en);
    ASSERT_TRUE(f.Timer_adc.running());
    click(f.Command_yjcs_en);
    const std::string unsaved = applied(false);
    EXPECT_EQ(f.status(), unsaved);
    readouts(2);
    ASSERT_NE(f.status(), unsaved);
    // ... and a click on the panel opens what it said, the newest first, with times.
    EXPECT_EQ(panel()->toolTip(), QString::fromStdString(f.status()));
    QStringList rows = history();
    ASSERT_GE(rows.size(), 3);
    EXPECT_EQ(messageOf(rows[0]), QString::fromStdString(f.status()));
    const qsizetype unsavedAt = rows.indexOf(rows.filter(QString::fromStdString(unsaved)).value(0));
    const qsizetype savedAt = rows.indexOf(rows.filter(QString::fromStdString(saved)).value(0));
    ASSERT_GT(unsavedAt, 0) << rows.join(QLatin1Char('\n')).toStdString();
    EXPECT_GT(savedAt, unsavedAt);
    EXPECT_EQ(messageOf(rows[unsavedAt]), QString::fromStdString(unsaved));

    // 全读 on the tool-meter page (its frames opened by the service code) says what it read.
    click(f.Command_jz_en);
    ASSERT_FALSE(f.Timer_adc.running());
    clickTab(0);
    s.station.userEvent([&] { f.ComboBox_pifu.setText("KPTRW"); });
    ASSERT_TRUE(f.Command_A_READ.usable());
    click(f.Command_A_READ);
    EXPECT_EQ(f.status(), "电流表全读完成：ADL=" + f.Text_A_ADL.text() + " ADH=" + f.Text_A_ADH.text() +
                              " DSL=" + f.Text_A_DSL.text() + " DSH=" + f.Text_A_DSH.text() + "。");
    // A tool that does not answer: the polls' time-outs follow it in the panel, the history keeps it.
    s.bench.tool.faults().arm(FaultKind::NoAnswer, 1000);
    click(f.Command_V_READ);
    rows = history();
    const QString failed = QStringLiteral("电压表全读未完成：ADL、ADH、DSL、DSH没有读到，请检查调试器的连接。");
    bool kept = false;
    for (const QString& row : rows) kept = kept || messageOf(row) == failed;
    EXPECT_TRUE(kept) << rows.join(QLatin1Char('\n')).toStdString();
}

TEST_F(WindowTruth, ThePanelKeepsTheLastFiftyAndShowsALongMessageWholeInItsTooltip) {
    ASSERT_NE(panel(), nullptr);
    for (int i = 0; i < 60; ++i) s.station.userEvent([&] { f.status("消息" + std::to_string(i)); });
    const std::string longWarning = "警告：" + std::string(300, 'x');
    s.station.userEvent([&] { f.status(longWarning); });
    // An empty panel is no message.
    s.station.userEvent([&] { f.status(""); });
    EXPECT_EQ(panel()->toolTip(), QString());
    s.station.userEvent([&] { f.status(longWarning); });
    EXPECT_EQ(panel()->toolTip(), QString::fromStdString(longWarning));
    const QStringList rows = history();
    ASSERT_EQ(rows.size(), 50);
    EXPECT_EQ(messageOf(rows.front()), QString::fromStdString(longWarning));
    EXPECT_EQ(messageOf(rows[1]), QString::fromStdString(longWarning));
    EXPECT_EQ(messageOf(rows.back()), QStringLiteral("消息12"));
}

// ---- 4: another board read ----

TEST_F(WindowTruth, AnotherBoardReadLeavesNothingOfTheLastOne) {
    connect();
    readAll();
    click(f.Command_dac_jz);
    ASSERT_EQ(buttonColour(f.Command_dac_jz), QColor(0x00, 0xFF, 0x00)) << f.status();
    click(f.Command_jz_en);
    readouts(2);
    ASSERT_FALSE(f.Text_dsp.text().empty());
    click(f.Command_jz_en);

    // The same board read again: its calibration stays marked.
    readAll();
    EXPECT_EQ(buttonColour(f.Command_dac_jz), QColor(0x00, 0xFF, 0x00));

    s.bench.tool.swapBoard(BoardModel::Preset::Factory);
    s.bench.clock.advance(500);
    readAll();
    EXPECT_NE(buttonColour(f.Command_dac_jz), QColor(0x00, 0xFF, 0x00));
    for (const form::TextBox* box : {&f.Text_dsp, &f.Text_gyh, &f.Text_mv, &f.Text_adc}) {
        EXPECT_EQ(box->text(), "") << box->name();
        EXPECT_EQ(static_cast<QLineEdit*>(widget(*box))->text(), QString()) << box->name();
    }
    EXPECT_EQ(f.ProgressBar_MV.value(), 0);
    EXPECT_EQ(f.Lable_bfb.caption(), "0%");
}

// ---- 6: smaller things ----

TEST_F(WindowTruth, TheServiceCodeOpensTheMeterFramesAndDoesNotStayInTheSkinList) {
    clickTab(0);
    auto* skins = static_cast<QComboBox*>(widget(f.ComboBox_pifu));
    QLineEdit* edit = skins->lineEdit();
    edit->setFocus();
    QTest::keyClicks(edit, "KPTRW");
    QApplication::processEvents();
    EXPECT_TRUE(f.Frame0[0].enabled());
    EXPECT_TRUE(f.Frame0[1].enabled());
    EXPECT_TRUE(widget(f.Frame0[0])->isEnabled());
    EXPECT_EQ(f.ComboBox_pifu.text(), "");
    EXPECT_FALSE(edit->text().contains(QStringLiteral("KPTRW"))) << edit->text().toStdString();
    EXPECT_EQ(s.station.ctx.attachedSkin, "");
}

TEST_F(WindowTruth, TheTraceCountsEveryRowUnderAFilter) {
    connect();
    clickTab(tabOf(QStringLiteral("通信记录")));
    auto* page = static_cast<ui::TracePage*>(window->findChild<QWidget*>(QStringLiteral("TracePage")));
    ASSERT_NE(page, nullptr);
    auto* count = page->findChild<QLabel*>(QStringLiteral("count"));
    page->commandList()->setCurrentIndex(page->commandList()->findText(QStringLiteral("VER")));
    const int versions = page->filter()->rowCount();
    ASSERT_GT(versions, 0);
    for (int i = 0; i < 3; ++i) {
        untilDue(&f.Timer_amp);
        tickDue();
    }
    QApplication::processEvents();
    EXPECT_EQ(page->filter()->rowCount(), versions);
    EXPECT_EQ(count->text(),
              QStringLiteral("%1 / %2 条").arg(versions).arg(static_cast<int>(s.station.trace.entries().size())));
}

TEST_F(WindowTruth, TheBatchsNextIdFollowsTheBoxAsItIsTyped) {
    clickTab(tabOf(QString::fromUtf8(sets::kSetsPage)));
    auto* page = static_cast<ui::SetsPage*>(window->findChild<QWidget*>(QStringLiteral("setsPage")));
    ASSERT_NE(page, nullptr);
    QSpinBox* start = page->startId();
    start->setFocus();
    start->selectAll();
    QTest::keyClicks(start, "4711");
    EXPECT_EQ(start->value(), 4711);
    EXPECT_EQ(page->batchState()->text(), QStringLiteral("下一块板卡的ID：4711    已写入：0 块"));
}

}  // namespace
}  // namespace qm7rt::windowtest
