// The station's real window over the in-process bench, shown maximized on the
// test screen, with an event pump the test drives: whatever a test does "while
// the station waits" happens at an exact moment of the station's work, so the
// input rules are tested without wall-clock bounds. Input goes in as the
// platform delivers it, through the window at a widget's place.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPoint>
#include <QSize>
#include <QTabBar>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/station_on_bench.h"
#include "procedure/procedure_page.h"
#include "station/event_pump.h"
#include "ui/skin_applier.h"
#include "ui/station_window.h"

namespace qm7rt::windowtest {

// The test screen's size (window_main.cpp).
inline QSize screenSize;

// Runs the test's actions while the station waits; each wait is seen with
// what the station waits in.
class TestPump : public EventPump {
public:
    void pump(Work during) override {
        ++waits;
        if (onWait) onWait(during);
    }
    // Runs action once, at the first wait inside `during`.
    void once(Work during, std::function<void()> action) {
        onWait = [this, during, action = std::move(action), done = false](Work w) mutable {
            if (done || w != during) return;
            done = true;
            action();
        };
    }
    std::function<void(Work)> onWait;
    int waits = 0;
};

// Where a widget's centre lies in its top-level window.
inline QPoint centreIn(QWindow* top, QWidget* w) { return top->mapFromGlobal(w->mapToGlobal(w->rect().center())); }

// A left click as the platform delivers it: through the top-level window.
inline void clickAt(QWidget* w) {
    QWindow* top = w->window()->windowHandle();
    ASSERT_NE(top, nullptr);
    QTest::mouseClick(top, Qt::LeftButton, {}, centreIn(top, w));
}

inline void doubleClickAt(QWidget* w) {
    QWindow* top = w->window()->windowHandle();
    ASSERT_NE(top, nullptr);
    QTest::mouseDClick(top, Qt::LeftButton, {}, centreIn(top, w));
}

class WindowOnBench : public ::testing::Test {
protected:
    // skins: choices in the skin list draw the window in our skins.
    explicit WindowOnBench(std::vector<std::string> extraPorts = {bench::InProcessBench::kPortName},
                           bool skins = false)
        : s(1, std::move(extraPorts), os::portRules(),
            [](Station& station) { return std::make_shared<procedure::ProcedurePage>(station); }) {
        if (skins) ui::useSkins(s.station.ctx);
        s.station.setEventPump(&pump);
        // Before the window's own hooks: the end of a tick is recorded before
        // the input it held runs.
        s.station.addWorkHooks({{}, [this](Work w) {
                                    if (w == Work::Tick) tickEnds.push_back({s.bench.clock.nowMs(), s.sent.size()});
                                }});
        s.station.quit = [this] { ++quits; };
        window = std::make_unique<ui::StationWindow>(s.station);
        window->showStation();
        QApplication::processEvents();
    }
    ~WindowOnBench() override {
        window.reset();
        QApplication::processEvents();
    }

    QWidget* widget(const form::Control& c) const {
        QWidget* w = window->widgetFor(c);
        EXPECT_NE(w, nullptr) << c.name();
        return w;
    }
    void click(const form::Control& c) { clickAt(widget(c)); }
    void doubleClick(const form::Control& c) { doubleClickAt(widget(c)); }
    // The page 自动校准, as the program puts it on the form.
    procedure::ProcedurePage& procedurePage() const { return *static_cast<procedure::ProcedurePage*>(s.pages.get()); }
    QTabBar* tabBar() const { return window->widgetFor(f.SSTab1)->findChild<QTabBar*>(); }
    // A tab by its caption: the pages beside the designed two come in any order.
    int tabOf(const QString& caption) const {
        QTabBar* bar = tabBar();
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i) == caption) return i;
        return -1;
    }
    void clickTab(int i) {
        QTabBar* bar = tabBar();
        QWindow* top = window->windowHandle();
        QTest::mouseClick(top, Qt::LeftButton, {}, top->mapFromGlobal(bar->mapToGlobal(bar->tabRect(i).center())));
    }
    // The tab of that title; -1 when there is none.
    int tabIndex(const QString& title) const {
        QTabBar* bar = tabBar();
        for (int i = 0; i < bar->count(); ++i)
            if (bar->tabText(i) == title) return i;
        return -1;
    }
    void clickTab(const QString& title) {
        const int i = tabIndex(title);
        ASSERT_GE(i, 0) << "no tab " << title.toStdString();
        clickTab(i);
    }
    // The tick due now runs as the window's timer would run it.
    void tickDue() { s.station.runDueTimers(); }
    // Time passes until the next timer falls due, or the one given.
    void untilDue(const form::Timer* timer = nullptr) {
        uint64_t due = UINT64_MAX;
        for (form::Timer* t : f.timers())
            if (t->running() && (!timer || t == timer)) due = std::min(due, t->dueMs);
        ASSERT_NE(due, UINT64_MAX) << "no timer runs";
        if (due > s.bench.clock.nowMs()) s.bench.clock.advance(due - s.bench.clock.nowMs());
    }
    // Connected through 连接KW21, the meter polls running.
    void connect() {
        click(f.Command_LJ_EVM);
        ASSERT_EQ(f.caption(), "QM-7RT校准软件V1.1/已建立连接!") << f.status();
        ASSERT_TRUE(f.Timer_amp.running());
    }
    // The transactions recorded since `from`, as commands.
    std::vector<std::string> commandsFrom(size_t from) const {
        std::vector<std::string> c;
        for (size_t i = from; i < s.sent.size(); ++i) c.push_back(s.sent[i].command);
        return c;
    }

    struct TickEnd {
        uint64_t atMs;
        size_t transactions;  // recorded by then
    };

    testing::StationOnBench s;
    form::Form& f = s.f();
    TestPump pump;
    std::vector<TickEnd> tickEnds;
    int quits = 0;
    std::unique_ptr<ui::StationWindow> window;
};

}  // namespace qm7rt::windowtest
