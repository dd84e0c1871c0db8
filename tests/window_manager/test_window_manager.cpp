// The station's window under a real window manager (openbox on a virtual
// screen, both started here): it opens maximized, the window manager restores
// it to a smaller size as its title bar's button does, the user gives it
// another size, and it maximizes again; the layout follows each time. The
// requests go to the window manager as a desktop's pager sends them (wmctrl).
// Waits are for the window manager's answer, bounded only against a hang.
#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QScreen>
#include <QTest>
#include <QWidget>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sstream>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <vector>
#include <unistd.h>

#include "common/station_on_bench.h"
#include "ui/look.h"
#include "ui/station_window.h"

namespace {

// Why the desktop could not be had; empty when it runs.
std::string skipReason;
std::string display;
pid_t xvfb = -1, openbox = -1;

constexpr int kHangMs = 30000;
constexpr int kScreenW = 1600, kScreenH = 900;

bool onPath(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

pid_t spawn(const std::vector<std::string>& argv, int keepFd = -1) {
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
}

// Xvfb on a free display (it names the display once it takes connections), then openbox.
bool startDesktop() {
    for (const char* p : {"Xvfb", "openbox", "wmctrl"})
        if (!onPath(p)) {
            skipReason = std::string(p) + " is not installed (scripts/setup.sh installs it)";
            return false;
        }
    int fds[2];
    if (pipe(fds) != 0) {
        skipReason = std::string("no pipe: ") + std::strerror(errno);
        return false;
    }
    xvfb = spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                  std::to_string(kScreenW) + "x" + std::to_string(kScreenH) + "x24", "-nolisten", "tcp"},
                 fds[1]);
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    for (char c = 0; poll(&p, 1, kHangMs) > 0 && read(fds[0], &c, 1) == 1 && c != '\n';) number += c;
    close(fds[0]);
    if (number.empty()) {
        skipReason = "Xvfb did not start";
        return false;
    }
    display = ":" + number;
    setenv("DISPLAY", display.c_str(), 1);
    openbox = spawn({"openbox", "--sm-disable"});
    // Ready once it names itself on the root window.
    for (int waited = 0; waited < kHangMs; waited += 100) {
        if (std::system("wmctrl -m >/dev/null 2>&1") == 0) return true;
        usleep(100 * 1000);
    }
    skipReason = "openbox did not start on " + display;
    return false;
}

void stopDesktop() {
    for (pid_t pid : {openbox, xvfb}) {
        if (pid <= 0) continue;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

// A request to the window manager about our window, as a pager sends it.
bool wm(const QWidget& w, const std::string& what) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", static_cast<unsigned long>(w.winId()));
    return std::system(("wmctrl -i -r " + std::string(id) + " " + what).c_str()) == 0;
}

class UnderWindowManager : public ::testing::Test {
protected:
    void SetUp() override {
        if (!skipReason.empty()) GTEST_SKIP() << skipReason;
        s = std::make_unique<qm7rt::testing::StationOnBench>(1, std::vector<std::string>{qm7rt::bench::InProcessBench::kPortName});
        window = std::make_unique<qm7rt::ui::StationWindow>(s->station);
    }
    void TearDown() override {
        window.reset();
        s.reset();
        QApplication::processEvents();
    }
    QRect area() const { return window->screen()->availableGeometry(); }
    std::string where() const {
        const QRect f = window->frameGeometry(), g = window->geometry();
        std::ostringstream s;
        s << "frame " << f.x() << "," << f.y() << " " << f.width() << "x" << f.height() << ", client " << g.x() << ","
          << g.y() << " " << g.width() << "x" << g.height() << (window->isMaximized() ? ", maximized" : "");
        return s.str();
    }
    // Framed by the window manager (its title bar above the client area).
    bool framed() const { return window->frameGeometry().top() < window->geometry().top(); }
    // The client area from the screen's left to its right edge and down to
    // its bottom, under the title bar. (Qt's idea of the frame lags behind:
    // a maximized window loses its border.)
    bool maximizedOverTheScreen() const {
        const QRect client = window->geometry();
        return window->isMaximized() && framed() && client.left() == area().left() &&
               client.right() == area().right() && client.bottom() == area().bottom() &&
               client.top() > area().top() && client.top() < area().top() + 60;
    }
    // The layout fills the client area, whatever its size: the bottom right
    // button lies inside it, near its right edge.
    bool layoutFits() const {
        const QWidget* client = window->clientArea();
        const QWidget* end = window->widgetFor(s->f().Command_end);
        const QRect r(end->mapTo(client, QPoint(0, 0)), end->size());
        return client->size() == window->centralWidget()->size() && client->rect().contains(r) &&
               r.right() > client->width() * 8 / 10;
    }

    std::unique_ptr<qm7rt::testing::StationOnBench> s;
    std::unique_ptr<qm7rt::ui::StationWindow> window;
};

TEST_F(UnderWindowManager, TheMaximizedWindowRestoresToASmallerSizeTakesAnyAndMaximizesAgain) {
    window->showStation();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->isVisible() && maximizedOverTheScreen(); }, kHangMs))
        << "not maximized: " << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutFits(); }, kHangMs));
    // The client area is the screen less the title bar once the window manager has framed it.
    const QSize client = window->clientArea()->size();
    EXPECT_EQ(client.width(), area().width());
    const double fullPt = window->labelFont().pointSizeF();

    // Restored: smaller than the screen, and it stays so.
    ASSERT_TRUE(wm(*window, "-b remove,maximized_vert,maximized_horz"));
    const bool restored = QTest::qWaitFor(
        [&] {
            const QRect frame = window->frameGeometry();
            return !window->isMaximized() && frame.width() < area().width() * 9 / 10 &&
                   frame.height() < area().height() * 9 / 10;
        },
        kHangMs);
    ASSERT_TRUE(restored) << "restored to " << window->frameGeometry().width() << "x"
                          << window->frameGeometry().height() << " on " << area().width() << "x" << area().height()
                          << (window->isMaximized() ? ", maximized" : "");
    EXPECT_TRUE(area().contains(window->geometry())) << where();
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutFits(); }, kHangMs));
    EXPECT_LT(window->labelFont().pointSizeF(), fullPt);

    // A size of the user's own, as dragging the border gives it.
    ASSERT_TRUE(wm(*window, "-e 0,40,40,1100,700"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->width() == 1100 && window->height() == 700; }, kHangMs))
        << window->width() << "x" << window->height();
    EXPECT_FALSE(window->isMaximized());
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutFits(); }, kHangMs));

    // Maximized again from the title bar: the whole screen, the first layout.
    ASSERT_TRUE(wm(*window, "-b add,maximized_vert,maximized_horz"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return maximizedOverTheScreen(); }, kHangMs)) << where();
    ASSERT_TRUE(QTest::qWaitFor([&] { return layoutFits() && window->labelFont().pointSizeF() == fullPt; }, kHangMs))
        << window->labelFont().pointSizeF() << " pt, first " << fullPt;

    // Restored once more: back to the size the user gave it.
    ASSERT_TRUE(wm(*window, "-b remove,maximized_vert,maximized_horz"));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !window->isMaximized() && window->width() == 1100; }, kHangMs))
        << window->width() << "x" << window->height();
}

}  // namespace

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (!startDesktop()) std::fprintf(stderr, "test_window_manager: skipped: %s\n", skipReason.c_str());
    int result = 0;
    {
        // Without a screen no QApplication can be made; the tests skip then.
        if (skipReason.empty()) qputenv("QT_QPA_PLATFORM", "xcb");
        else qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        qm7rt::ui::applyStationLook(app);
        result = RUN_ALL_TESTS();
    }
    stopDesktop();
    return result;
}
