// Every page at every size and in every skin, through the real window: the
// pages beside the designed ones follow the designed pages' font rule both
// ways after skin changes and a resize round, the records tables' titles
// show whole, a long port name shows its end at a readable size, and the
// file dialogs come in the window's font and language.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QChartView>
#include <QDateTimeAxis>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QValueAxis>
#include <sstream>

#include "ui/look.h"
#include "ui/records_view.h"
#include "ui/skin_applier.h"
#include "ui/trend_page.h"
#include "window_fixture.h"

namespace qm7rt::windowtest {
namespace {

class PageFonts : public WindowOnBench {
protected:
    PageFonts() : WindowOnBench({bench::InProcessBench::kPortName}, true) {}
    ~PageFonts() override {
        qApp->setStyleSheet(QString());
        ui::applyStationLook(*qApp);
    }

    // A skin chosen as a user chooses it, from the list's drop-down.
    void chooseSkin(int index) {
        clickTab(0);
        auto* box = static_cast<QComboBox*>(widget(f.ComboBox_pifu));
        box->showPopup();
        QApplication::processEvents();
        QAbstractItemView* view = box->view();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(box->model()->index(index, 0)).center());
        QApplication::processEvents();
        ASSERT_EQ(s.station.ctx.attachedSkin, ui::skinNames()[static_cast<size_t>(index)]);
    }
    void resizeTo(const QSize& size) {
        window->showNormal();
        QApplication::processEvents();
        window->resize(size);
        QApplication::processEvents();
        ASSERT_EQ(window->clientArea()->size(), size);
    }
    void maximize() {
        window->showMaximized();
        QApplication::processEvents();
        ASSERT_EQ(window->clientArea()->size(), screenSize);
    }
    // Every tab shown once (the records page makes its tables when first shown).
    void visitEveryPage() {
        for (int i = 0; i < tabBar()->count(); ++i) {
            clickTab(i);
            QApplication::processEvents();
        }
        clickTab(1);
    }

    QWidget* page(const char* name) const { return window->findChild<QWidget*>(QString::fromLatin1(name)); }
    double tabPt() const { return ui::toQFont(f.SSTab1.font()).pointSizeF(); }
    double recordsPt() const { return ui::toQFont(s.station.records.c.Picture2.font()).pointSizeF(); }

    // What does not follow the rule: "page/widget: got N pt, should be M".
    std::vector<std::string> offRule() const {
        std::vector<std::string> off;
        auto check = [&](const QString& where, const QFont& font, double want) {
            if (std::abs(font.pointSizeF() - want) > 0.01) {
                std::ostringstream line;
                line << where.toStdString() << ": " << font.pointSizeF() << " pt, should be " << want;
                off.push_back(line.str());
            }
        };
        for (const char* name : {"TrendPage", "TracePage", "setsPage"}) {
            QWidget* p = page(name);
            if (!p) {
                off.push_back(std::string("no page ") + name);
                continue;
            }
            check(QString::fromLatin1(name), p->font(), tabPt());
            for (QWidget* w : p->findChildren<QWidget*>())
                check(QString::fromLatin1(name) + "/" + w->metaObject()->className() + " " + w->objectName(), w->font(),
                      tabPt());
        }
        if (auto* trend = static_cast<ui::TrendPage*>(page("TrendPage"))) {
            for (trend::Quantity q : trend::kAllQuantities) {
                check(QStringLiteral("trend value axis"), trend->valueAxis(q)->labelsFont(), tabPt());
                check(QStringLiteral("trend time axis"), trend->timeAxis(q)->titleFont(), tabPt());
            }
        }
        for (const char* name : {"points", "history"}) {
            auto* t = window->findChild<QTableView*>(QString::fromLatin1(name));
            if (!t) {
                off.push_back(std::string("no records table ") + name);
                continue;
            }
            check(QString::fromLatin1(name), t->font(), recordsPt());
            check(QString::fromLatin1(name) + " titles", t->horizontalHeader()->font(), recordsPt());
        }
        return off;
    }

    // Records table titles narrower than their text: "table: title".
    std::vector<std::string> clippedTitles() const {
        std::vector<std::string> clipped;
        for (const char* name : {"points", "history"}) {
            auto* t = window->findChild<QTableView*>(QString::fromLatin1(name));
            if (!t) continue;
            QHeaderView* h = t->horizontalHeader();
            // The last one stretches to the table's edge.
            for (int i = 0; i + 1 < h->count(); ++i)
                if (h->sectionSize(i) < h->sectionSizeHint(i))
                    clipped.push_back(std::string(name) + ": " +
                                      t->model()->headerData(i, Qt::Horizontal).toString().toStdString());
        }
        return clipped;
    }
};

// Two skin changes and a resize round: at the smaller size every page's
// texts are smaller by the rule, back at the first size they are as they were.
TEST_F(PageFonts, EveryPageFollowsTheFontRuleAfterSkinChangesAndAResizeRound) {
    visitEveryPage();
    EXPECT_EQ(offRule(), std::vector<std::string>{});
    EXPECT_EQ(clippedTitles(), std::vector<std::string>{});
    const double full = tabPt();

    chooseSkin(0);
    chooseSkin(1);
    visitEveryPage();
    EXPECT_EQ(offRule(), std::vector<std::string>{}) << "after two skins";

    resizeTo(QSize(screenSize.width() * 2 / 3, screenSize.height() * 2 / 3));
    visitEveryPage();
    EXPECT_LT(tabPt(), full * 0.8);
    EXPECT_EQ(offRule(), std::vector<std::string>{}) << "smaller";
    EXPECT_EQ(clippedTitles(), std::vector<std::string>{}) << "smaller";

    maximize();
    visitEveryPage();
    EXPECT_DOUBLE_EQ(tabPt(), full);
    EXPECT_EQ(offRule(), std::vector<std::string>{}) << "back at full size";
    EXPECT_EQ(clippedTitles(), std::vector<std::string>{}) << "back at full size";

    // Once more: the rule holds however often.
    chooseSkin(2);
    resizeTo(QSize(screenSize.width() * 3 / 4, screenSize.height() * 3 / 4));
    maximize();
    visitEveryPage();
    EXPECT_EQ(offRule(), std::vector<std::string>{}) << "second round";
}

// ---- a long port name ----

class LongPortName : public WindowOnBench {
protected:
    static constexpr const char* kPath = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A50285BI-if00-port0";
    LongPortName() : WindowOnBench({kPath}) { s.bench.port.addTool(kPath, s.bench.tool); }
    QComboBox* com() { return static_cast<QComboBox*>(widget(f.Com)); }

    void expectItsEndAtAReadableSize(const QString& shown) {
        const QFontMetrics fm(com()->lineEdit()->font());
        // Readable: nearly as large as the "COM:" beside it (at 1024x768 9 pt).
        const double label = ui::toQFont(f.Label42.font()).pointSizeF();
        EXPECT_GE(label, 9);
        EXPECT_GE(com()->font().pointSizeF(), 0.8 * label - 0.01);
        // An ellipsis, then as much of the name's end as the box holds.
        EXPECT_TRUE(shown.startsWith(QChar(0x2026))) << shown.toStdString();
        EXPECT_GE(shown.size(), 5);
        EXPECT_TRUE(QString::fromUtf8(kPath).endsWith(shown.mid(1))) << shown.toStdString();
        EXPECT_LE(fm.horizontalAdvance(shown), com()->lineEdit()->width());
        EXPECT_EQ(com()->toolTip(), QString::fromUtf8(kPath));
    }
};

TEST_F(LongPortName, ShowsTheNamesEndAtAReadableSizeAndTheWholePathInItsTooltip) {
    expectItsEndAtAReadableSize(com()->lineEdit()->placeholderText());
    click(f.Command_LJ_EVM);
    ASSERT_EQ(f.Com.text(), kPath) << f.status();
    expectItsEndAtAReadableSize(com()->lineEdit()->text());
    // The drop-down names it whole.
    EXPECT_EQ(com()->itemText(0), QString::fromUtf8(kPath).mid(5));
}

// ---- file dialogs ----

TEST_F(PageFonts, FileDialogsComeInTheWindowsFontAndLanguage) {
    clickTab(tabOf(QStringLiteral("趋势")));
    auto* trend = static_cast<ui::TrendPage*>(page("TrendPage"));
    ASSERT_NE(trend, nullptr);
    for (int skin : {-1, 1}) {
        if (skin >= 0) {
            chooseSkin(skin);
            clickTab(tabOf(QStringLiteral("趋势")));
        }
        bool seen = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            seen = true;
            EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
            EXPECT_EQ(dialog->windowTitle(), QStringLiteral("导出CSV"));
            QStringList buttons;
            for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>()) {
                if (!b->isVisible() || b->text().isEmpty()) continue;
                buttons << b->text();
                EXPECT_DOUBLE_EQ(b->font().pointSizeF(), window->labelFont().pointSizeF()) << b->text().toStdString();
            }
            // Qt's own words in Chinese: 保存 and 取消, not Save and Cancel.
            const QString all = buttons.join(QLatin1Char('|'));
            EXPECT_TRUE(all.contains(QStringLiteral("取消"))) << all.toStdString();
            EXPECT_FALSE(all.contains(QStringLiteral("Cancel"))) << all.toStdString();
            for (QLabel* l : dialog->findChildren<QLabel*>())
                if (l->isVisible() && !l->text().isEmpty()) {
                    EXPECT_DOUBLE_EQ(l->font().pointSizeF(), window->labelFont().pointSizeF()) << l->text().toStdString();
                }
            dialog->reject();
        });
        clickAt(trend->findChild<QPushButton*>(QStringLiteral("exportCsv")));
        EXPECT_TRUE(seen) << "skin " << skin;
    }
}

}  // namespace
}  // namespace qm7rt::windowtest
