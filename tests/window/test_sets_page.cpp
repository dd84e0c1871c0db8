// The 参数文件 page and the question before write-all, through the real
// widgets: the last tab, save and load with the classes
// ticked, files side by side, a batch, and the difference dialog's buttons.
#include <QCheckBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include "bench/board_model.h"
#include "sets/set_file.h"
#include "sets/set_ops.h"
#include "ui/qt_message_box.h"
#include "ui/sets_page.h"
#include "window_fixture.h"

namespace qm7rt::windowtest {
namespace {

using bench::BoardModel;
using boardmap::Class;

const QString kSetsTab = QString::fromUtf8(sets::kSetsPage);

class SetsPageTest : public WindowOnBench {
protected:
    SetsPageTest() {
        s.bench.clock.advance(500);
        s.station.sets.files = {[](const std::string& p) { return sets::readSetFile(p); },
                                [](const std::string& p, const sets::ParameterSet& set) {
                                    return sets::writeSetFile(p, set);
                                }};
        // The page is made when its tab is first chosen.
        clickTab(kSetsTab);
        page = static_cast<ui::SetsPage*>(window->findChild<QWidget*>(QStringLiteral("setsPage")));
        clickTab(1);
        // The file dialog answered: the next paths, in order.
        page->choosePath = [this](bool, const QString&) { return paths.empty() ? QString() : paths.takeFirst(); };
    }
    QString file(const char* name) const { return dir.filePath(QString::fromUtf8(name)); }
    void press(QAbstractButton* b) {
        ASSERT_TRUE(b->isVisible());
        clickAt(b);
    }
    // A click on the box's mark, where a user ticks it.
    void tick(QCheckBox* box) {
        ASSERT_TRUE(box->isVisible());
        QWindow* top = box->window()->windowHandle();
        QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFromGlobal(box->mapToGlobal(QPoint(8, box->height() / 2))));
    }
    void readAll() {
        clickTab(1);
        click(f.Command_read_all);
        ASSERT_EQ(f.status(), "数据读取更新完毕。");
    }

    ui::SetsPage* page = nullptr;
    QTemporaryDir dir;
    QStringList paths;
};

TEST_F(SetsPageTest, ItsTabIsTheLastInOneRowAndTheDesignedPagesKeepTheirControls) {
    QTabBar* bar = tabBar();
    // The last of the station's own pages; the page 自动校准 the program adds comes after it.
    EXPECT_EQ(tabIndex(kSetsTab), bar->count() - 2);
    EXPECT_EQ(tabIndex(QString::fromUtf8(procedure::kPageCaption)), bar->count() - 1);
    for (int i = 1; i < bar->count(); ++i) EXPECT_EQ(bar->tabRect(0).y(), bar->tabRect(i).y()) << i;
    const QRect before = widget(f.Command_write_all)->geometry();
    clickTab(kSetsTab);
    EXPECT_EQ(f.SSTab1.current(), tabIndex(kSetsTab));
    EXPECT_TRUE(page->isVisible());
    EXPECT_FALSE(widget(f.Picture1)->isVisible() && widget(f.Picture1)->x() >= 0);
    clickTab(1);
    EXPECT_FALSE(page->isVisible());
    EXPECT_EQ(widget(f.Picture1)->x(), 0);
    EXPECT_EQ(widget(f.Command_write_all)->geometry(), before);
}

TEST_F(SetsPageTest, SaveThenLoadTheClassesTickedWithAWarning) {
    readAll();
    const QString saved = file("a.json");
    clickTab(kSetsTab);
    EXPECT_TRUE(page->confirmBox()->isChecked());
    paths = {saved};
    press(page->saveButton());
    ASSERT_TRUE(QFile::exists(saved)) << f.status();

    // Edits in every class, then the file loaded with configuration alone.
    clickTab(1);
    for (auto [box, text] : {std::pair{&f.Text_pianyi, "0.5"}, {&f.Text_ds[1], "0.45"}, {&f.Text_ADACL, "3000"}})
        s.type(*box, text);
    clickTab(kSetsTab);
    EXPECT_FALSE(page->warning()->isVisible());
    paths = {saved};
    press(page->loadButton());
    EXPECT_EQ(f.Text_pianyi.text(), "0");
    EXPECT_EQ(f.Text_ds[1].text(), "0.45");
    EXPECT_EQ(f.Text_ADACL.text(), "3000");
    EXPECT_EQ(f.Text_ds[1].backColor(), sets::kChangedMark);
    EXPECT_NE(f.Text_pianyi.backColor(), sets::kChangedMark);

    // The others only when ticked, and a warning says they belong to one board.
    tick(page->classBox(Class::SensorCalibration));
    tick(page->classBox(Class::BoardCalibration));
    ASSERT_TRUE(page->classBox(Class::SensorCalibration)->isChecked());
    ASSERT_TRUE(page->classBox(Class::BoardCalibration)->isChecked());
    EXPECT_TRUE(page->warning()->isVisible());
    paths = {saved};
    press(page->loadButton());
    EXPECT_EQ(f.Text_ds[1].text(), "0.4");
    EXPECT_NE(f.Text_ADACL.text(), "3000");
    EXPECT_TRUE(sets::markedParameters(s.station.values).empty());
    EXPECT_TRUE(s.msgbox.shown.empty());
}

TEST_F(SetsPageTest, TwoFilesSideBySide) {
    readAll();
    clickTab(kSetsTab);
    paths = {file("a.json")};
    press(page->saveButton());
    clickTab(1);
    s.type(f.Text_pianyi, "0.25");
    click(f.Command_write_all);
    clickTab(kSetsTab);
    paths = {file("b.json")};
    press(page->saveButton());
    paths = {file("a.json"), file("b.json")};
    press(page->compareFilesButton());
    QTableWidget* t = page->table();
    EXPECT_EQ(t->horizontalHeaderItem(2)->text(), "a.json");
    EXPECT_EQ(t->horizontalHeaderItem(3)->text(), "b.json");
    int changed = -1;
    for (int r = 0; r < t->rowCount(); ++r)
        if (t->item(r, 1)->text() == "offset") changed = r;
    ASSERT_GE(changed, 0);
    EXPECT_EQ(t->item(changed, 2)->text(), "0 Mpa");
    EXPECT_EQ(t->item(changed, 3)->text(), "0.25 Mpa");
    EXPECT_EQ(page->compareSummary()->text(), "1 项参数不同（黄色）");

    paths = {file("b.json")};
    press(page->compareBoardButton());
    EXPECT_EQ(page->compareSummary()->text(), "完全相同");
}

TEST_F(SetsPageTest, ABatchGivesEachBoardTheNextId) {
    readAll();
    clickTab(1);
    s.type(f.Text_lvbo, "7");
    click(f.Command_write_all);
    clickTab(kSetsTab);
    paths = {file("line.json")};
    press(page->saveButton());
    paths = {file("line.json")};
    press(page->batchFileButton());
    page->startId()->setValue(7000);
    page->step()->setValue(5);
    for (int32_t id : {7000, 7005}) {
        s.bench.tool.swapBoard(BoardModel::Preset::Factory);
        s.bench.clock.advance(500);
        press(page->batchButton());
        EXPECT_EQ(sets::boardId(sets::readSpanOf(s.model().saved())), id);
        EXPECT_EQ(s.model().saved()[141], 7);
    }
    EXPECT_EQ(page->startId()->value(), 7010);
    EXPECT_EQ(page->batchState()->text(), "下一块板卡的ID：7010    已写入：2 块");
}

// The last ID of the range is given once: the board after it is refused, not
// given the same ID again, until a new start ID is set.
TEST_F(SetsPageTest, ABatchAtTheTopOfTheIdRangeStopsThere) {
    readAll();
    clickTab(kSetsTab);
    paths = {file("line.json")};
    press(page->saveButton());
    paths = {file("line.json")};
    press(page->batchFileButton());
    page->startId()->setValue(2147483646);
    for (int32_t id : {2147483646, 2147483647}) {
        s.bench.tool.swapBoard(BoardModel::Preset::Factory);
        s.bench.clock.advance(500);
        press(page->batchButton());
        EXPECT_EQ(sets::boardId(sets::readSpanOf(s.model().saved())), id);
    }
    EXPECT_EQ(page->batchState()->text(), "ID已用完（上一块：2147483647）    已写入：2 块");
    s.bench.tool.swapBoard(BoardModel::Preset::Factory, 4711);
    s.bench.clock.advance(500);
    const size_t before = s.sent.size();
    s.msgbox.shown.clear();
    press(page->batchButton());
    ASSERT_EQ(s.msgbox.shown.size(), 1u);
    EXPECT_EQ(s.msgbox.shown[0], sets::idsUsedUpMessage(2147483647));
    EXPECT_EQ(s.sent.size(), before);  // the tool not even asked
    EXPECT_EQ(sets::boardId(sets::readSpanOf(s.model().saved())), 4711);

    // A new start ID begins a new range.
    page->startId()->setValue(9000);
    press(page->batchButton());
    EXPECT_EQ(sets::boardId(sets::readSpanOf(s.model().saved())), 9000);
    EXPECT_EQ(page->batchState()->text(), "下一块板卡的ID：9001    已写入：3 块");
}

// The real dialog: the difference as a table, 不写入 the default button.
TEST_F(SetsPageTest, TheQuestionDialogShowsTheDifferenceAndEnterDeclines) {
    ui::QtMessageBox box(window.get());
    Question q = sets::writeQuestion({{&boardmap::entry(boardmap::Id::Offset), "0 Mpa", "0.25 Mpa"}});
    for (bool yes : {false, true}) {
        QTableWidget* table = nullptr;
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(d, nullptr);
            table = d->findChild<QTableWidget*>(QStringLiteral("difference"));
            ASSERT_NE(table, nullptr);
            EXPECT_EQ(table->item(0, 0)->text(), "偏移值");
            EXPECT_EQ(table->item(0, 3)->text(), "0.25 Mpa");
            if (yes) {
                for (QAbstractButton* b : d->findChild<QDialogButtonBox*>()->buttons())
                    if (b->text() == "写入") clickAt(b);
            } else {
                QTest::keyClick(d, Qt::Key_Return);
            }
        });
        EXPECT_EQ(box.ask(q), yes);
        EXPECT_NE(table, nullptr);
    }
    box.answerNext(false);
    EXPECT_FALSE(box.ask(q));  // a script's answer, no dialog
}

}  // namespace
}  // namespace qm7rt::windowtest
