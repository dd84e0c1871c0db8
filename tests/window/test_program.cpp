// The program as main() puts it together (the station, its window, the Qt
// event pump, the session script) on the in-process bench, driven through the
// event loop it ends with.
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>
#include <memory>
#include <sstream>
#include <string>

#include "common/no_port_station.h"
#include "params/params.h"
#include "ui/look.h"
#include "ui/station_program.h"
#include "window_fixture.h"

namespace qm7rt::windowtest {
namespace {

class Program : public ::testing::Test {
protected:
    ~Program() override {
        program.reset();
        qApp->setStyleSheet(QString());
        ui::applyStationLook(*qApp);
    }
    void build() {
        program = std::make_unique<ui::StationProgram>(
            bench.port, bench.clock,
            StationOptions{{bench::InProcessBench::kPortName}, {}, programDir.str(), configDir.str()});
    }
    QWidget* widget(const form::Control& c) { return program->window().widgetFor(c); }
    form::Form& form() { return program->station().form; }
    // The event loop until the program ends it. A program that never does is
    // stopped after a long while: that is a hang, not a time limit.
    static int exec() {
        QTimer hang;
        hang.setSingleShot(true);
        QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(99); });
        hang.start(60000);
        return QCoreApplication::exec();
    }

    bench::InProcessBench bench;
    testing::TempDir programDir, configDir;
    std::ostringstream out, err;
    std::unique_ptr<ui::StationProgram> program;
};

// 关闭软件 ends the program's event loop, also when a script was given (the
// session runner must not take the button over).
TEST_F(Program, TheCloseButtonEndsTheEventLoop) {
    for (const char* script : {"", "status\n"}) {
        SCOPED_TRACE(*script ? "with a script" : "without a script");
        build();
        std::istringstream lines(script);
        program->start(*script ? &lines : nullptr, out, err);
        QTimer::singleShot(0, [this] { clickAt(widget(form().Command_end)); });
        EXPECT_EQ(exec(), 0);
        EXPECT_TRUE(program->station().ending());
    }
}

// --script alone: the lines run once the window shows, what they print goes
// out, and 关闭软件 in them ends the program. The --port is listed from the
// start, so 连接KW21 finds the tool without a scan.
TEST_F(Program, AScriptRunsWithoutAScreenshot) {
    build();
    bool shownWhenRun = false;
    form().Command_LJ_EVM.onView([&] { shownWhenRun = shownWhenRun || program->window().isVisible(); });
    std::istringstream lines(
        "click Command_LJ_EVM\n"
        "caption\n"
        "get Com\n"
        "click Command_read_all\n"
        "status\n"
        "click Command_end\n"
        "status\n");
    program->start(&lines, out, err);
    EXPECT_EQ(exec(), 0);
    EXPECT_EQ(out.str(), "QM-7RT校准软件V1.1/已建立连接!\nCom=0|bench0\n数据读取更新完毕。\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_TRUE(shownWhenRun);
}

// With the real pump, input that arrives while an operation waits is taken
// from the queue at once: a click on 关闭软件 during read-all lets read-all
// finish, then ends the program.
TEST_F(Program, TheCloseButtonDuringAnOperationEndsTheProgramAfterIt) {
    build();
    size_t commandsAtQuit = 0;
    program->station().quit = [&] {
        commandsAtQuit = bench.tool.commandLog().size();
        QCoreApplication::quit();
    };
    program->start(nullptr, out, err);
    QTimer::singleShot(0, [this] {
        QWidget* close = widget(form().Command_end);
        const QPointF at = close->rect().center();
        // Queued as the platform queues a click the user makes now.
        QCoreApplication::postEvent(close, new QMouseEvent(QEvent::MouseButtonPress, at, close->mapToGlobal(at),
                                                           Qt::LeftButton, Qt::LeftButton, Qt::NoModifier));
        QCoreApplication::postEvent(close, new QMouseEvent(QEvent::MouseButtonRelease, at, close->mapToGlobal(at),
                                                           Qt::LeftButton, Qt::NoButton, Qt::NoModifier));
        clickAt(widget(form().Command_read_all));
    });
    EXPECT_EQ(exec(), 0);
    EXPECT_EQ(form().status(), params::kStatusReadAllDone);
    EXPECT_TRUE(form().Frame6.usable());
    // The end came after read-all's last transaction, not between two.
    EXPECT_EQ(commandsAtQuit, bench.tool.commandLog().size());
    EXPECT_GT(commandsAtQuit, 10u);
}

TEST(ProgramArgs, ScriptAndScreenshotAreOptionsOfTheirOwn) {
    ui::ProgramArgs a;
    QString error;
    ASSERT_TRUE(ui::parseProgramArgs({"qm7rt-station", "--port", "/dev/pts/3", "--script", "s.session"}, a, error));
    EXPECT_EQ(a.script, QStringLiteral("s.session"));
    EXPECT_TRUE(a.screenshot.isEmpty());
    EXPECT_EQ(a.ports, std::vector<std::string>{"/dev/pts/3"});
    const std::string usage = ui::kProgramUsage;
    for (const char* option : {"--port", "--script", "--screenshot", "--screenshot-tab", "--trace"})
        EXPECT_NE(usage.find(option), std::string::npos) << option;
}

TEST(ProgramArgs, TraceFileAndTheNewPagesInAScreenshot) {
    ui::ProgramArgs a;
    QString error;
    ASSERT_TRUE(ui::parseProgramArgs({"qm7rt-station", "--trace=t.jsonl", "--screenshot-tab", "5"}, a, error));
    EXPECT_EQ(a.trace, QStringLiteral("t.jsonl"));
    EXPECT_EQ(a.screenshotTab, 5);
    for (const QStringList& bad : {QStringList{"qm7rt-station", "--trace"}, QStringList{"qm7rt-station", "--trace="},
                                   QStringList{"qm7rt-station", "--screenshot-tab", "6"}}) {
        ui::ProgramArgs b;
        EXPECT_FALSE(ui::parseProgramArgs(bad, b, error)) << bad.join(' ').toStdString();
    }
}

// Read before the toolkit starts: its own options (and their values) are left to it.
TEST(ProgramArgs, TheToolkitsOwnOptionsArePassedOver) {
    ui::ProgramArgs a;
    QString error;
    ASSERT_TRUE(ui::parseProgramArgs({"qm7rt-station", "-platform", "offscreen", "--port", "/dev/pts/3", "-style=fusion",
                                      "--reverse", "-qwindowtitle", "QM", "--screenshot-tab", "2"},
                                     a, error))
        << error.toStdString();
    EXPECT_EQ(a.ports, std::vector<std::string>{"/dev/pts/3"});
    EXPECT_EQ(a.screenshotTab, 2);
    EXPECT_FALSE(ui::parseProgramArgs({"qm7rt-station", "-platformx", "offscreen"}, a, error));
    EXPECT_EQ(error, QStringLiteral("unknown option -platformx"));
}

}  // namespace
}  // namespace qm7rt::windowtest
