// The Qt window over a started station (offscreen): form changes reach their
// widgets at once, the user's edits, choices, clicks, tab changes and mouse
// moves reach the form, and nothing echoes back.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "common/no_port_station.h"
#include "ui/look.h"
#include "ui/station_window.h"

namespace qm7rt::testing {
namespace {

QApplication& application() {
    static int argc = 1;
    static char name[] = "test_window";
    static char* argv[] = {name, nullptr};
    // Left alive to the end of the process: widgets of other tests may outlive a test.
    static QApplication* app = [] {
        auto* a = new QApplication(argc, argv);
        ui::applyStationLook(*a);
        return a;
    }();
    return *app;
}

class WindowTest : public ::testing::Test {
protected:

    template <class W>
    W* widget(const form::Control& c) {
        W* w = qobject_cast<W*>(window->widgetFor(c));
        EXPECT_NE(w, nullptr) << c.name();
        return w;
    }
    QTabBar* tabBar() { return window->widgetFor(f.SSTab1)->findChild<QTabBar*>(); }

    QApplication& app = application();  // before any widget
    StartedStation s;
    form::Form& f = s.form;
    std::unique_ptr<ui::StationWindow> window = std::make_unique<ui::StationWindow>(s.station);
};

TEST_F(WindowTest, EveryControlButTheTimersHasAWidgetOnItsContainer) {
    for (form::Control* c : f.controls()) {
        QWidget* w = window->widgetFor(*c);
        if (c->kind() == form::Kind::Timer) {
            EXPECT_EQ(w, nullptr) << c->name();
            continue;
        }
        ASSERT_NE(w, nullptr) << c->name();
        if (c->kind() != form::Kind::StatusBar) {
            EXPECT_EQ(w->parentWidget(), window->widgetFor(*c->parent())) << c->name();
            EXPECT_EQ(w->geometry(), ui::toPixels(c->geometry())) << c->name();
        }
        EXPECT_EQ(w->isHidden(), !c->visible()) << c->name();
    }
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QM-7RT校准软件V1.1"));
    // The page out of view lies far to the left.
    EXPECT_EQ(window->widgetFor(f.Picture0)->x(), -5000);
    EXPECT_EQ(window->widgetFor(f.Picture1)->x(), 0);
}

TEST_F(WindowTest, FormChangesReachTheirWidgetsAtOnce) {
    f.Text_dsl.setText("12.5");
    EXPECT_EQ(widget<QLineEdit>(f.Text_dsl)->text(), QStringLiteral("12.5"));

    EXPECT_FALSE(widget<QComboBox>(f.ComboBox_pga)->isEnabled());
    f.Frame4.setEnabled(true);
    EXPECT_TRUE(widget<QGroupBox>(f.Frame4)->isEnabled());
    EXPECT_TRUE(widget<QComboBox>(f.ComboBox_pga)->isEnabled());

    f.setCaption("QM-7RT校准软件V1.1/已建立连接!");
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QM-7RT校准软件V1.1/已建立连接!"));

    f.status("读取正常。");
    bool shown = false;
    for (QLabel* l : window->widgetFor(f.StatusBar1)->findChildren<QLabel*>())
        shown = shown || l->text() == QStringLiteral("读取正常。");
    EXPECT_TRUE(shown);

    f.progressBar.setMaximum(256);
    f.progressBar.setValue(17);
    EXPECT_EQ(widget<QProgressBar>(f.progressBar)->maximum(), 256);
    EXPECT_EQ(widget<QProgressBar>(f.progressBar)->value(), 17);

    f.Command_LJ_EVM.setBackColor(form::kGreen);
    EXPECT_EQ(widget<QPushButton>(f.Command_LJ_EVM)->palette().color(QPalette::Button), QColor(0, 255, 0));

    f.Text_ds[0].setToolTip("138.5055");
    EXPECT_EQ(widget<QLineEdit>(f.Text_ds[0])->toolTip(), QStringLiteral("138.5055"));

    f.Text_dsl.setGeometry({1500, 600, 3000, 750});
    f.Text_dsl.setFontSize(18);
    EXPECT_EQ(widget<QLineEdit>(f.Text_dsl)->geometry(), QRect(100, 40, 200, 50));
    EXPECT_EQ(widget<QLineEdit>(f.Text_dsl)->font().pointSizeF(), 18);

    f.Label5.setVisible(false);
    EXPECT_TRUE(widget<QLabel>(f.Label5)->isHidden());
    f.Lable_bfb.setCaption("37%");
    EXPECT_EQ(widget<QLabel>(f.Lable_bfb)->text(), QStringLiteral("37%"));

    f.ComboBox_pga.setSelectedIndex(6);
    EXPECT_EQ(widget<QComboBox>(f.ComboBox_pga)->currentIndex(), 6);
    EXPECT_EQ(widget<QComboBox>(f.ComboBox_pga)->currentText(), QStringLiteral("64"));
    f.ComboBox_pga.setText("1000");  // no such item: the text shows, nothing is chosen
    EXPECT_EQ(widget<QComboBox>(f.ComboBox_pga)->currentText(), QStringLiteral("1000"));

    s.station.userEvent([&] { f.SSTab1.setCurrent(0); });
    EXPECT_EQ(tabBar()->currentIndex(), 0);
    EXPECT_EQ(window->widgetFor(f.Picture0)->x(), 0);
    EXPECT_EQ(window->widgetFor(f.Picture1)->x(), -5000);
}

TEST_F(WindowTest, TypingIntoABoxReachesTheFormKeyByKey) {
    std::vector<std::string> seen;
    f.Text_iul.onChange([&] { seen.push_back(f.Text_iul.text()); });
    QLineEdit* edit = widget<QLineEdit>(f.Text_iul);
    QTest::keyClicks(edit, "3.5");
    EXPECT_TRUE(seen.empty()) << "typed into a box of a closed frame";

    f.Frame5.setEnabled(true);
    QTest::keyClicks(edit, "3.5");
    EXPECT_EQ(seen, (std::vector<std::string>{"3", "3.", "3.5"}));
    EXPECT_EQ(f.Text_iul.text(), "3.5");
}

TEST_F(WindowTest, ARuleThatRewritesTheTextShowsInTheBoxBeingTyped) {
    f.Frame14.setEnabled(true);
    f.Text_lvbo.onChange([&] {
        if (f.Text_lvbo.text() == "999") f.Text_lvbo.setText("255");
    });
    QLineEdit* edit = widget<QLineEdit>(f.Text_lvbo);
    QTest::keyClicks(edit, "999");
    EXPECT_EQ(f.Text_lvbo.text(), "255");
    EXPECT_EQ(edit->text(), QStringLiteral("255"));
}

TEST_F(WindowTest, AFormChangeIsNotFedBackAsAUserEdit) {
    int textChanges = 0, listTexts = 0, selections = 0;
    f.Text_lvbo.onChange([&] { ++textChanges; });
    f.ComboBox_si.onTextChange([&] { ++listTexts; });
    f.ComboBox_si.onSelect([&] { ++selections; });

    f.Text_lvbo.setText("7");
    f.ComboBox_si.setSelectedIndex(1);
    EXPECT_EQ(textChanges, 1);
    EXPECT_EQ(listTexts, 1);
    EXPECT_EQ(selections, 1);
    EXPECT_EQ(f.Text_lvbo.text(), "7");
    EXPECT_EQ(f.ComboBox_si.text(), "0.3mA");
}

TEST_F(WindowTest, TypingIntoAListCompletesAndChoosesTheItem) {
    f.Frame4.setEnabled(true);
    QComboBox* box = widget<QComboBox>(f.ComboBox_odr);
    // Completion works in the box that has the keyboard.
    window->show();
    QApplication::setActiveWindow(window.get());
    box->setFocus();
    QApplication::processEvents();
    QTest::keyClicks(box->lineEdit(), "2");
    EXPECT_EQ(f.ComboBox_odr.text(), "2.5Hz");
    EXPECT_EQ(f.ComboBox_odr.selectedIndex(), 0);
    // The completed part is still selected, so the next key replaces it.
    QTest::keyClicks(box->lineEdit(), "0");
    EXPECT_EQ(f.ComboBox_odr.text(), "20Hz");
    EXPECT_EQ(f.ComboBox_odr.selectedIndex(), 3);
    EXPECT_EQ(box->currentText(), QStringLiteral("20Hz"));

    // A text that no item starts with stays as typed and chooses nothing.
    box->lineEdit()->selectAll();
    QTest::keyClicks(box->lineEdit(), "x");
    EXPECT_EQ(f.ComboBox_odr.text(), "x");
    EXPECT_EQ(f.ComboBox_odr.selectedIndex(), -1);
}

TEST_F(WindowTest, ChoosingAnItemReachesTheForm) {
    f.Frame4.setEnabled(true);
    QComboBox* box = widget<QComboBox>(f.ComboBox_odr);
    // What the list does when the user picks an item from the drop-down.
    box->setCurrentIndex(5);
    emit box->activated(5);
    EXPECT_EQ(f.ComboBox_odr.selectedIndex(), 5);
    EXPECT_EQ(f.ComboBox_odr.text(), "80Hz");
}

TEST_F(WindowTest, ClicksRunTheHandlerOnlyWhereTheUserCanReach) {
    int reads = 0, writes = 0;
    f.Command_read_all.onClick([&] { ++reads; });
    f.Command_write_all.onClick([&] { ++writes; });
    QTest::mouseClick(widget<QPushButton>(f.Command_read_all), Qt::LeftButton);
    QTest::mouseClick(widget<QPushButton>(f.Command_write_all), Qt::LeftButton);
    EXPECT_EQ(reads, 1);
    EXPECT_EQ(writes, 0);
}

// A value write-all refuses: after its message, the keyboard is on the first
// refused box, ready for the correction.
TEST_F(WindowTest, TheFirstRefusedBoxGetsTheFocus) {
    window->resize(1009, 606);
    window->show();
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    // As after a read-all: the button and the frames are open; the boxes as typed.
    f.Command_write_all.setEnabled(true);
    for (form::Frame* fr : {&f.Frame6, &f.Frame5, &f.Frame4, &f.Frame7, &f.Frame11, &f.Frame14, &f.Frame10, &f.Frame15})
        fr->setEnabled(true);
    QLineEdit* code = widget<QLineEdit>(f.Text_ADACL);
    QTest::mouseClick(widget<QLineEdit>(f.Text_id), Qt::LeftButton);
    ASSERT_FALSE(code->hasFocus());
    QTest::mouseClick(widget<QPushButton>(f.Command_write_all), Qt::LeftButton);
    ASSERT_EQ(s.msgbox.shown.size(), 1u);
    EXPECT_NE(s.msgbox.shown[0].find("BSL：没有数值"), std::string::npos);
    EXPECT_TRUE(code->hasFocus());
    EXPECT_EQ(QApplication::focusWidget(), code);
}

TEST_F(WindowTest, ATabClickSwitchesThePage) {
    window->resize(1009, 606);
    window->show();
    QApplication::processEvents();
    QTabBar* bar = tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(0).center());
    EXPECT_EQ(f.SSTab1.current(), 0);
    EXPECT_EQ(f.Picture0.geometry().x, 0);
    EXPECT_EQ(window->widgetFor(f.Picture0)->x(), 0);
    EXPECT_LT(window->widgetFor(f.Picture1)->x(), -1000);
}

TEST_F(WindowTest, MouseMovesOverABoxReachTheForm) {
    int moves = 0;
    f.Text_id.onMouseMove([&] { ++moves; });
    QLineEdit* edit = widget<QLineEdit>(f.Text_id);
    QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), edit->mapToGlobal(QPointF(5, 5)), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(edit, &move);
    EXPECT_EQ(moves, 1);
    EXPECT_TRUE(edit->hasMouseTracking());
}

TEST_F(WindowTest, AResizeKeepsTheChosenPageInViewAndTheWidgetsOnTheForm) {
    window->resize(1009, 606);
    window->show();
    QApplication::processEvents();
    s.station.userEvent([&] { f.SSTab1.setCurrent(0); });
    window->resize(1400, 800);
    QApplication::processEvents();
    EXPECT_EQ(f.Picture0.geometry().x, 0);
    EXPECT_LT(f.Picture1.geometry().x, 0);
    for (form::Control* c : f.controls()) {
        QWidget* w = window->widgetFor(*c);
        if (w && c->kind() != form::Kind::StatusBar) {
            EXPECT_EQ(w->geometry(), ui::toPixels(c->geometry())) << c->name();
        }
    }
    // The status bar stays docked to the bottom edge at full width.
    QWidget* client = window->clientArea();
    QWidget* status = window->widgetFor(f.StatusBar1);
    EXPECT_EQ(status->geometry().bottom(), client->height() - 1);
    EXPECT_EQ(status->width(), client->width());
}

// The colours reach the screen, also inside frames that are closed.
TEST_F(WindowTest, FieldsAreDrawnInTheirColours) {
    window->resize(1009, 606);
    window->show();
    QApplication::processEvents();
    struct Case {
        const form::Control* box;
        QColor back;
    };
    const Case cases[] = {{&f.Text_AMP, QColor(0, 0, 0)}, {&f.Text_dsl, QColor(0, 0, 0)},
                          {&f.Text_dsp, QColor(0xFF, 0x80, 0x80)}, {&f.Text_A_ADC, QColor(0, 0, 0)},
                          {&f.ComboBox_pga, QColor(0, 0, 0)}};
    // Plain, and under a skin's style sheet.
    for (const char* sheet : {"", "QGroupBox { background-color: #FBF4E6; } QLineEdit { color: blue; }"}) {
        qApp->setStyleSheet(QString::fromLatin1(sheet));
        QApplication::processEvents();
        for (const Case& c : cases) {
            QWidget* w = window->widgetFor(*c.box);
            ASSERT_NE(w, nullptr);
            const QImage image = w->grab().toImage();
            EXPECT_EQ(image.pixelColor(4, image.height() / 2), c.back) << c.box->name() << " with \"" << sheet << '"';
        }
    }
    qApp->setStyleSheet(QString());
}

// Worth most under the address sanitizer (the ASan preset): every observer the
// window hung on the form, the station and the skin layer must notice that the
// window is gone instead of touching its freed widgets.
TEST_F(WindowTest, TheFormOutlivesItsWindow) {
    window.reset();
    s.station.userEvent([&] { f.Text_dsl.setText("1"); });
    f.Frame4.setEnabled(true);
    f.setCaption("x");
    f.requestFocus(f.Text_dsl);
    s.station.ctx.attachSkin("china.she");
    // The station's own rules go on: the output range follows the calibration range.
    EXPECT_EQ(f.Text_iul.text(), "1");
    EXPECT_EQ(f.focusRequested(), "Text_dsl");
    EXPECT_EQ(f.caption(), "x");
}

// Every caption is readable at the design size: no label wraps out of its
// height, no button or frame caption is wider than its control.
TEST_F(WindowTest, CaptionsFitTheirControlsAtTheDesignSize) {
    if (!QFontDatabase::families().contains(QStringLiteral("Noto Serif CJK SC")))
        GTEST_SKIP() << "the layout is measured with the Noto CJK fonts";
    for (form::Control* c : f.controls()) {
        if (!c->hasFont() || !c->hasGeometry()) continue;
        const QFontMetrics fm(ui::toQFont(c->font()));
        const QRect r = ui::toPixels(c->geometry());
        if (c->kind() == form::Kind::Label) {
            const auto* l = static_cast<form::Label*>(c);
            const QRect need = fm.boundingRect(QRect(0, 0, r.width(), 10000), Qt::TextWordWrap,
                                               QString::fromStdString(l->caption()));
            EXPECT_LE(need.height(), r.height() + 2) << c->name() << " wraps out of its height";
            EXPECT_LE(need.width(), r.width()) << c->name();
        } else if (c->kind() == form::Kind::Button) {
            const auto* b = static_cast<form::Button*>(c);
            EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(b->caption())) + 4, r.width()) << c->name();
            EXPECT_LE(fm.height(), r.height() + 4) << c->name();
        } else if (c->kind() == form::Kind::Frame) {
            const auto* fr = static_cast<form::Frame*>(c);
            EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(fr->caption())) + 16, r.width()) << c->name();
        } else if (c->kind() == form::Kind::ComboBox && c->name() != "ComboBox_pifu") {
            // Items show whole beside the drop button (the skin list's width is the design's).
            const auto* list = static_cast<form::ComboBox*>(c);
            for (const auto& item : list->items())
                EXPECT_LE(fm.horizontalAdvance(QString::fromStdString(item)) + 27, r.width())
                    << c->name() << " item " << item;
        }
    }
}

}  // namespace
}  // namespace qm7rt::testing
