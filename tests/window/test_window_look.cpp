// How the real window looks at the test screen's size: every caption, label
// and list text whole inside the room its style leaves, under no skin and
// under each of the five; skins that keep the window's fonts; message boxes
// and tooltips as large as the labels; port names that fit.
#include <QAbstractItemView>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTimer>
#include <QToolTip>
#include <map>
#include <sstream>
#include <string>

#include "ui/look.h"
#include "ui/qt_message_box.h"
#include "ui/skin_applier.h"
#include "window_fixture.h"

namespace qm7rt::windowtest {
namespace {

class WindowLook : public WindowOnBench {
protected:
    WindowLook() : WindowOnBench({bench::InProcessBench::kPortName}, true) {}
    ~WindowLook() override {
        // The next test starts without a skin.
        qApp->setStyleSheet(QString());
        ui::applyStationLook(*qApp);
    }

    QComboBox* skinList() { return static_cast<QComboBox*>(widget(f.ComboBox_pifu)); }

    // A skin chosen as a user chooses it: the tool-meter page, the list's
    // drop-down, a click on the item.
    void chooseSkin(int index) {
        clickTab(0);
        QComboBox* box = skinList();
        box->showPopup();
        QApplication::processEvents();
        QAbstractItemView* view = box->view();
        const QRect item = view->visualRect(box->model()->index(index, 0));
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item.center());
        QApplication::processEvents();
        clickTab(1);
        QApplication::processEvents();
    }
};

QString fontText(const QFont& f) {
    return QStringLiteral("%1 %2pt weight %3%4")
        .arg(f.family())
        .arg(f.pointSizeF())
        .arg(f.weight())
        .arg(f.italic() ? " italic" : "");
}

// Where the ink of a text drawn as widgets draw it (its lines centred in the
// room, on the font's baselines) lies, top and bottom.
struct Ink {
    int top, bottom;
};
Ink inkOf(const QFontMetrics& fm, const QString& text, const QRect& room, int lines = 1) {
    const QRect glyphs = fm.tightBoundingRect(text);  // about the baseline
    const int height = fm.height() + (lines - 1) * fm.lineSpacing();
    const int firstBaseline = room.top() + (room.height() - height + 1) / 2 + fm.ascent();
    return {firstBaseline + glyphs.top(), firstBaseline + (lines - 1) * fm.lineSpacing() + glyphs.bottom()};
}

// Every caption, label and list text that does not fit the room its widget's
// style leaves for it, one line each: "control: text needs N, has M". Across,
// a text needs its advance; up and down, its ink.
std::vector<std::string> clippedTexts(ui::StationWindow& window, const form::Form& f) {
    std::vector<std::string> clipped;
    auto report = [&](const form::Control& c, const QString& text, int need, int room, const char* what) {
        std::ostringstream line;
        line << c.name() << ": \"" << text.toStdString() << "\" needs " << need << " px " << what << ", has " << room;
        clipped.push_back(line.str());
    };
    auto across = [&](const form::Control& c, const QFontMetrics& fm, const QString& text, int room) {
        if (fm.horizontalAdvance(text) > room) report(c, text, fm.horizontalAdvance(text), room, "across");
    };
    auto upDown = [&](const form::Control& c, const QFontMetrics& fm, const QString& text, const QRect& room,
                      int lines = 1) {
        if (text.trimmed().isEmpty()) return;
        const Ink ink = inkOf(fm, text, room, lines);
        if (ink.top < room.top() || ink.bottom > room.bottom())
            report(c, text, ink.bottom - ink.top + 1, room.height(), "up and down");
    };
    const bool skinned = !qApp->styleSheet().isEmpty();
    for (const form::Control* c : f.controls()) {
        QWidget* w = window.widgetFor(*c);
        if (!w || !c->visible()) continue;
        const QFontMetrics fm(w->font());
        if (auto* l = qobject_cast<QLabel*>(w)) {
            const QRect room = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
            const QRect wrapped = fm.boundingRect(room, Qt::TextWordWrap | l->alignment(), l->text());
            const int lines = std::max(1, (wrapped.height() - fm.height()) / fm.lineSpacing() + 1);
            if (room.height() < 2 * fm.lineSpacing()) {
                // A one-line label shows its text on one line: it wraps nowhere.
                across(*c, fm, l->text(), room.width());
                upDown(*c, fm, l->text(), room);
            } else {
                upDown(*c, fm, l->text(), room, lines);
            }
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            const QRect room = b->style()->subElementRect(QStyle::SE_PushButtonContents, &opt, b);
            across(*c, fm, b->text(), room.width());
            upDown(*c, fm, b->text(), room);
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            int left = 8;  // the window draws its own captions from there
            if (skinned) {
                QStyleOptionGroupBox opt;
                opt.initFrom(g);
                opt.text = g->title();
                opt.lineWidth = 1;
                opt.textAlignment = g->alignment();
                opt.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
                left = g->style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, g).left();
            }
            // Up to the frame's right edge.
            across(*c, fm, g->title(), g->width() - 1 - left);
        } else if (auto* box = qobject_cast<QComboBox*>(w)) {
            // The edit field as the style placed it, less the edit's own
            // margins and the cursor after the last character.
            QLineEdit* edit = box->lineEdit();
            QStyleOptionFrame opt;
            opt.initFrom(edit);
            opt.lineWidth = 0;
            const QRect contents = edit->style()->subElementRect(QStyle::SE_LineEditContents, &opt, edit);
            const QFontMetrics efm(edit->font());
            QStringList texts{box->currentText()};
            for (int i = 0; i < box->count(); ++i) texts << box->itemText(i);
            for (const QString& t : texts) {
                across(*c, efm, t, contents.width() - 2 * 2 - 1);
                upDown(*c, efm, t, contents);
            }
        } else if (c->kind() == form::Kind::Tabs) {
            auto* bar = w->findChild<QTabBar*>();
            const QFontMetrics tfm(bar->font());
            // What the style keeps free beside a tab's caption.
            const int beside = std::max(8, bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar));
            for (int i = 0; i < bar->count(); ++i) {
                across(*c, tfm, bar->tabText(i), bar->tabRect(i).width() - beside);
                upDown(*c, tfm, bar->tabText(i), bar->tabRect(i));
            }
        }
    }
    return clipped;
}

// From 1024x768 up nothing is cut, and 800x600 cuts nothing either: under no
// skin and each of the five. The port list holds names of every length a
// port may have.
TEST_F(WindowLook, EveryTextFitsTheRoomItsStyleLeaves) {
    ASSERT_EQ(window->clientArea()->size(), screenSize) << "the window covers the test screen";
    s.station.userEvent([&] {
        for (const char* port : {"/dev/ttyUSB0", "/dev/pts/12", "/tmp/qm7rt-live-Xy12ab/kw21", "COM12"})
            f.Com.addItem(port);
        f.Com.setSelectedIndex(0);
    });
    std::vector<std::string> clipped = clippedTexts(*window, f);
    EXPECT_TRUE(clipped.empty()) << "no skin:\n" << ::testing::PrintToString(clipped);
    for (int i = 0; i < static_cast<int>(ui::skinNames().size()); ++i) {
        chooseSkin(i);
        ASSERT_EQ(s.station.ctx.attachedSkin, ui::skinNames()[static_cast<size_t>(i)]);
        clipped = clippedTexts(*window, f);
        EXPECT_TRUE(clipped.empty()) << ui::skinNames()[static_cast<size_t>(i)] << ":\n"
                                     << ::testing::PrintToString(clipped);
    }
}

// A skin restyles the window; it never changes a font the window chose, the
// frames' captions and the labels in the window's own font included.
TEST_F(WindowLook, AfterEachSkinEveryControlKeepsItsFont) {
    std::map<const form::Control*, QString> unskinned;
    for (const form::Control* c : f.controls())
        if (QWidget* w = window->widgetFor(*c); w && c->hasFont()) unskinned[c] = fontText(w->font());
    for (int i = 0; i < static_cast<int>(ui::skinNames().size()); ++i) {
        chooseSkin(i);
        const std::string& skin = ui::skinNames()[static_cast<size_t>(i)];
        ASSERT_EQ(s.station.ctx.attachedSkin, skin);
        for (const auto& [c, font] : unskinned) {
            QWidget* w = window->widgetFor(*c);
            EXPECT_EQ(fontText(w->font()).toStdString(), font.toStdString()) << skin << ": " << c->name();
            if (auto* box = qobject_cast<QComboBox*>(w)) {
                EXPECT_EQ(fontText(box->lineEdit()->font()).toStdString(), font.toStdString())
                    << skin << ": " << c->name();
            }
        }
        // The skin itself carries no font: a caption may not turn bold or small in it.
        EXPECT_FALSE(qApp->styleSheet().contains(QStringLiteral("font"))) << skin;
    }
}

// Message boxes and tooltips read as large as the labels, at this scale,
// with and without a skin.
TEST_F(WindowLook, MessageBoxesAndTooltipsUseTheLabelsFontSize) {
    for (int skin : {-1, 1}) {
        if (skin >= 0) chooseSkin(skin);
        const double labelPt = widget(f.Label14)->font().pointSizeF();
        ASSERT_GT(labelPt, 10.5) << "the labels grow with the window";

        ui::QtMessageBox box(window.get());
        double textPt = 0, buttonPt = 0;
        QTimer::singleShot(0, [&] {
            auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            ASSERT_NE(shown, nullptr);
            if (auto* text = shown->findChild<QLabel*>(QStringLiteral("qt_msgbox_label")))
                textPt = text->font().pointSizeF();
            if (QAbstractButton* ok = shown->button(QMessageBox::Ok)) buttonPt = ok->font().pointSizeF();
            shown->accept();
        });
        box.show("写入数据出错了");
        EXPECT_DOUBLE_EQ(textPt, labelPt) << "skin " << skin;
        EXPECT_DOUBLE_EQ(buttonPt, labelPt) << "skin " << skin;

        // The tooltip of a button, as the mouse resting on it shows it.
        QWidget* connect = widget(f.Command_LJ_EVM);
        QHelpEvent help(QEvent::ToolTip, connect->rect().center(), connect->mapToGlobal(connect->rect().center()));
        QApplication::sendEvent(connect, &help);
        QWidget* tip = nullptr;
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->inherits("QTipLabel") && top->isVisible()) tip = top;
        ASSERT_NE(tip, nullptr) << "skin " << skin;
        EXPECT_EQ(static_cast<QLabel*>(tip)->text(), QStringLiteral("搜索端口，自动连接调试工具。"));
        EXPECT_DOUBLE_EQ(tip->font().pointSizeF(), labelPt) << "skin " << skin;
        QToolTip::hideText();
    }
}

// ---- the port list ----

class PortNames : public WindowOnBench {
protected:
    static constexpr const char* kToolPath = "/tmp/qm7rt-live-Xy12ab/kw21";
    PortNames() : WindowOnBench({"/dev/ttyUSB0", kToolPath}) { s.bench.port.addTool(kToolPath, s.bench.tool); }
    QComboBox* com() { return static_cast<QComboBox*>(widget(f.Com)); }
};

// Each port shows by its device's name, with the whole path in its tooltip
// and in the messages; the --port candidates are there from the start, so
// 连接KW21 needs no scan.
TEST_F(PortNames, TheListShowsDeviceNamesAndThePathsInTooltipsAndMessages) {
    ASSERT_EQ(com()->count(), 2);
    EXPECT_EQ(com()->itemText(0), QStringLiteral("ttyUSB0"));
    EXPECT_EQ(com()->itemText(1), QStringLiteral("kw21"));
    EXPECT_EQ(com()->itemData(0, Qt::ToolTipRole).toString(), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(com()->itemData(1, Qt::ToolTipRole).toString(), QString::fromUtf8(kToolPath));

    click(f.Command_LJ_EVM);
    EXPECT_EQ(f.status(), std::string("当前端口") + kToolPath + "与调试器连接成功！");
    EXPECT_EQ(f.Com.text(), kToolPath);
    EXPECT_EQ(com()->currentText(), QStringLiteral("kw21"));
    EXPECT_EQ(com()->toolTip(), QString::fromUtf8(kToolPath));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("QM-7RT校准软件V1.1/已建立连接!"));

    // A port's short name typed into the list means that port.
    QLineEdit* edit = com()->lineEdit();
    edit->selectAll();
    QTest::keyClicks(edit, "ttyUSB0");
    EXPECT_EQ(f.Com.text(), "/dev/ttyUSB0");
    EXPECT_EQ(f.Com.selectedIndex(), 0);
    EXPECT_NE(f.status().find("/dev/ttyUSB0"), std::string::npos) << f.status();
}

}  // namespace
}  // namespace qm7rt::windowtest
