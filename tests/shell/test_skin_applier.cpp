// Our skins in the Qt layer: each name draws the application in its own style
// sheet and palette, replacing the one before, and never hides the colours the
// operations give to fields and buttons.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QGroupBox>
#include <QImage>
#include <QLineEdit>
#include <QPushButton>
#include <memory>
#include <set>
#include <string>

#include "shell_fixture.h"
#include "ui/skin_applier.h"

namespace qm7rt {
namespace {

// One QApplication serves the whole suite and is never deleted, so a skin attached in one test is
// still in force in the next; each test attaches what it relies on first.
class SkinApplier : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Unless the run already names a platform, the offscreen one lets the suite run without a
        // display; it must be set before the QApplication is built.
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // Static, because QApplication keeps using argc and argv for as long as it exists.
        static int argc = 1;
        static char name[] = "test_shell_skin_applier";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        // A fixed style, so the drawn pixels checked below do not depend on the platform's default
        // style.
        app->setStyle(QStringLiteral("Fusion"));
        // Taken before any skin is attached, so each skin can be shown to change the window
        // colour.
        unskinnedWindow = QApplication::palette().color(QPalette::Window);
    }
    static QString sheetOf(const std::string& name) {
        // The resource is named by the skin name less its last four characters: "vista.she"
        // becomes ":/skins/vista.qss". A missing resource fails the test but still returns an
        // empty sheet.
        QFile f(QStringLiteral(":/skins/%1.qss").arg(QString::fromStdString(name).chopped(4)));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
        return QString::fromUtf8(f.readAll());
    }
    static QColor window() { return QApplication::palette().color(QPalette::Window); }

    static inline QApplication* app = nullptr;
    static inline QColor unskinnedWindow;
};

// The list's order counts, and five distinct sheets and window colours prove that no two names
// share a skin.
TEST_F(SkinApplier, EachNameHasASkinOfItsOwn) {
    ASSERT_EQ(ui::skinNames(),
              (std::vector<std::string>{"china.she", "vista.she", "qq2009.she", "0020.she", "aero.she"}));
    std::set<QString> sheets;
    std::set<QRgb> windows;
    for (const std::string& name : ui::skinNames()) {
        ASSERT_TRUE(ui::attachSkin(name)) << name;
        EXPECT_EQ(app->styleSheet(), sheetOf(name)) << name;
        EXPECT_FALSE(app->styleSheet().isEmpty()) << name;
        EXPECT_NE(window(), unskinnedWindow) << name;
        sheets.insert(app->styleSheet());
        windows.insert(window().rgb());
    }
    EXPECT_EQ(sheets.size(), 5u);
    EXPECT_EQ(windows.size(), 5u);
}

TEST_F(SkinApplier, AnotherSkinReplacesTheOneBefore) {
    ASSERT_TRUE(ui::attachSkin("china.she"));
    const QColor chinaWindow = window();
    ASSERT_TRUE(ui::attachSkin("aero.she"));
    EXPECT_EQ(app->styleSheet(), sheetOf("aero.she"));
    // The sheet is replaced outright, not appended to the earlier one.
    EXPECT_FALSE(app->styleSheet().contains(QStringLiteral("#9E1B1B")));
    EXPECT_NE(window(), chinaWindow);
    ASSERT_TRUE(ui::attachSkin("china.she"));
    EXPECT_EQ(window(), chinaWindow);
}

TEST_F(SkinApplier, NamesThatAreNotOursAttachNothing) {
    ASSERT_TRUE(ui::attachSkin("vista.she"));
    const QColor vistaWindow = window();
    // Wrong case, a missing or other extension, a path and the service code are all refused, and
    // each leaves vista's sheet and palette in force.
    for (const char* name : {"classic.she", "", "VISTA.SHE", "vista", "vista.qss", "../vista.she", "KPTRW"}) {
        EXPECT_FALSE(ui::attachSkin(name)) << name;
        EXPECT_EQ(app->styleSheet(), sheetOf("vista.she")) << name;
        EXPECT_EQ(window(), vistaWindow) << name;
    }
}

// The green of a running step's button and the black value fields must show in every skin.
TEST_F(SkinApplier, ColoursOfFieldsAndButtonsShowThroughEverySkin) {
    // The samples below fall inside the lit button at (70,50), the empty field at (200,115), the
    // plain button at (150,60), and the frame clear of any child at (300,160).
    QWidget top;
    top.resize(360, 200);
    auto* frame = new QGroupBox(QStringLiteral("frame"), &top);
    frame->setGeometry(0, 0, 360, 200);
    auto* lit = new QPushButton(QStringLiteral("on"), frame);
    lit->setGeometry(20, 30, 100, 40);
    QPalette p = lit->palette();
    p.setColor(QPalette::Button, QColor(0x00FF00));
    lit->setPalette(p);
    auto* plain = new QPushButton(QStringLiteral("plain"), frame);
    plain->setGeometry(140, 30, 100, 40);
    auto* field = new QLineEdit(frame);
    field->setGeometry(20, 100, 200, 30);
    QPalette fp = field->palette();
    fp.setColor(QPalette::Base, Qt::black);
    fp.setColor(QPalette::Text, QColor(0x80FF80));
    field->setPalette(fp);
    top.show();

    std::set<QRgb> plainFaces, frameFaces;
    for (const std::string& name : ui::skinNames()) {
        ASSERT_TRUE(ui::attachSkin(name));
        // Lets the new sheet and palette reach the widgets before the grab.
        QApplication::processEvents();
        const QImage img = top.grab().toImage();
        const QColor button = img.pixelColor(70, 50);
        // Ranges rather than an exact colour, since a skin may shade the button face.
        EXPECT_GT(button.green(), 180) << name;
        EXPECT_LT(button.red(), 120) << name;
        EXPECT_LT(button.blue(), 120) << name;
        EXPECT_EQ(img.pixelColor(200, 115), QColor(Qt::black)) << name;
        plainFaces.insert(img.pixelColor(150, 60).rgb());
        frameFaces.insert(img.pixelColor(300, 160).rgb());
    }
    // And the skin itself shows: ordinary buttons and frames change with it.
    EXPECT_EQ(plainFaces.size(), 5u);
    EXPECT_EQ(frameFaces.size(), 5u);
}

// The station restores the saved skin at start-up through the hook, before
// any window exists.
TEST_F(SkinApplier, StartUpAttachesTheSavedSkinThroughTheHook) {
    // The saved choice sits in the program folder, which start-up reads first.
    shelltest::TempDir program, config;
    shelltest::writeFile(program.path() / "pifu.csv", "\"qq2009.she\"\r\n");
    // Attached first, so the check afterwards shows that start-up replaced it.
    ASSERT_TRUE(ui::attachSkin("china.she"));
    shelltest::StationRun run(program.str(), config.str());
    // Runs after StationRun's constructor, which sets its own recording hook in ctx.attachSkin,
    // and before startUp, which calls the hook.
    ui::useSkins(run.station.ctx);
    run.station.startUp();
    EXPECT_EQ(app->styleSheet(), sheetOf("qq2009.she"));
    EXPECT_EQ(run.station.ctx.attachedSkin, "qq2009.she");
}

}  // namespace
}  // namespace qm7rt
