// The user's input while the station works, in the real window: clicks and
// keys go in as the platform delivers them, at exact moments of a tick or an
// operation (the test's event pump runs while the station waits).
#include <QCursor>
#include <QLineEdit>
#include <algorithm>
#include <cstddef>
#include <string>

#include "bench/kw21_tool.h"
#include "calib/dac.h"
#include "params/params.h"
#include "window_fixture.h"

namespace qm7rt::windowtest {
namespace {

constexpr size_t kNone = static_cast<size_t>(-1);

size_t count(const std::vector<std::string>& texts, const std::string& text) {
    return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

bool busyCursor() {
    const QCursor* c = QApplication::overrideCursor();
    return c && c->shape() == Qt::WaitCursor;
}

using WindowInput = WindowOnBench;

// ---- timer ticks: input waits, then runs right after the tick ----

// A tool that never answers keeps the meter poll timing out back to back; a
// tab clicked during a tick changes the page as soon as that tick has ended,
// before any other tick, every time.
TEST_F(WindowInput, ATabClickWithASilentToolTakesEffectRightAfterTheRunningTick) {
    connect();
    s.bench.tool.faults().setRate(bench::FaultKind::NoAnswer, 1.0, 7);
    struct Switch {
        uint64_t atMs;
        size_t transactions;
        int tab;
    };
    std::vector<Switch> switches;
    f.SSTab1.onChange([&] { switches.push_back({s.bench.clock.nowMs(), s.sent.size(), f.SSTab1.current()}); });

    for (int round = 0; round < 4; ++round) {
        const int target = round % 2 == 0 ? 0 : 1;
        tickEnds.clear();
        switches.clear();
        size_t clickedIn = kNone;
        bool busyInTick = true;
        pump.once(Work::Tick, [&, target] {
            clickedIn = tickEnds.size();
            busyInTick = busyCursor();
            clickTab(target);
        });
        untilDue(&f.Timer_amp);
        tickDue();

        ASSERT_NE(clickedIn, kNone) << "round " << round << ": no tick waited";
        ASSERT_LT(clickedIn, tickEnds.size());
        ASSERT_EQ(switches.size(), 1u) << "round " << round;
        EXPECT_EQ(switches[0].tab, target);
        EXPECT_EQ(tabBar()->currentIndex(), target);
        // At the end of the tick it was clicked in, before any transaction of another.
        EXPECT_EQ(switches[0].atMs, tickEnds[clickedIn].atMs) << "round " << round;
        EXPECT_EQ(switches[0].transactions, tickEnds[clickedIn].transactions) << "round " << round;
        // The tick did wait for a tool that said nothing.
        ASSERT_GT(tickEnds[clickedIn].transactions, 0u);
        EXPECT_EQ(s.sent[tickEnds[clickedIn].transactions - 1].answer, "Err");
        // Background work shows no busy cursor.
        EXPECT_FALSE(busyInTick);
    }
}

// 全部读取更新 clicked while the ammeter poll waits for its answer: the tick
// ends undisturbed, then read-all runs, once, with nothing else delivered.
TEST_F(WindowInput, AClickDuringATickRunsOnceRightAfterItWithoutAnotherEvent) {
    connect();
    s.forget();
    size_t clickedIn = kNone;
    size_t sentAtClick = 0;
    pump.once(Work::Tick, [&] {
        clickedIn = tickEnds.size();
        sentAtClick = s.sent.size();
        click(f.Command_read_all);
        // Held: nothing of read-all has happened inside the tick.
        EXPECT_EQ(count(s.messages, params::kStatusReadingAll), 0u);
    });
    untilDue(&f.Timer_amp);
    tickDue();

    ASSERT_NE(clickedIn, kNone);
    const size_t tickEnd = tickEnds[clickedIn].transactions;
    // The tick's own transaction was not cut: it finished with its answer.
    ASSERT_GT(tickEnd, sentAtClick);
    EXPECT_NE(s.sent[tickEnd - 1].answer, "Err");
    // Read-all's first transaction follows the tick's last one at once.
    ASSERT_GT(s.sent.size(), tickEnd);
    EXPECT_EQ(s.sent[tickEnd].command, "POWER_OFF!");
    EXPECT_EQ(s.sent[tickEnd].startMs, s.sent[tickEnd - 1].endMs);
    EXPECT_EQ(count(s.messages, params::kStatusReadingAll), 1u);
    EXPECT_EQ(f.status(), params::kStatusReadAllDone);
    EXPECT_TRUE(f.Frame6.usable());
}

// Keys typed during a tick reach their box after it, in order.
TEST_F(WindowInput, KeysTypedDuringATickReachTheBoxAfterItInOrder) {
    connect();
    click(f.Command_read_all);
    ASSERT_TRUE(f.Frame11.usable());
    auto* edit = static_cast<QLineEdit*>(widget(f.Text_dsl));
    edit->setFocus();
    edit->selectAll();
    std::string duringTick;
    pump.once(Work::Tick, [&] {
        QTest::keyClicks(edit, "2.75");
        duringTick = f.Text_dsl.text();
    });
    const std::string before = f.Text_dsl.text();
    untilDue(&f.Timer_amp);
    tickDue();
    EXPECT_EQ(duringTick, before);
    EXPECT_EQ(f.Text_dsl.text(), "2.75");
    EXPECT_EQ(edit->text(), QStringLiteral("2.75"));
}

// ---- operations: input is dropped, a busy cursor shows ----

// A double click is one click: calibration mode goes on and stays on, the DAC
// calibration runs once.
TEST_F(WindowInput, ADoubleClickRunsAnOperationOnce) {
    connect();
    click(f.Command_read_all);
    ASSERT_TRUE(f.Frame6.usable());

    doubleClick(f.Command_jz_en);
    EXPECT_EQ(f.Command_jz_en.backColor(), form::kGreen);
    EXPECT_TRUE(f.Timer_adc.running());

    click(f.Command_jz_en);  // off again, with one click
    ASSERT_FALSE(f.Timer_adc.running());
    s.forget();
    doubleClick(f.Command_dac_jz);
    EXPECT_EQ(count(s.messages, calib::kStatusDacReading), 1u);
    EXPECT_EQ(count(s.messages, calib::kStatusDacDone), 1u);
    EXPECT_EQ(count(commandsFrom(0), "POWER_OFF!"), 1u);
}

// Clicks and keys made while the DAC calibration runs are dropped, not run
// after it; the busy cursor shows while it runs and goes with it.
TEST_F(WindowInput, InputDuringAnOperationIsDroppedAndTheCursorIsBusy) {
    connect();
    click(f.Command_read_all);
    auto* edit = static_cast<QLineEdit*>(widget(f.Text_dsl));
    edit->setFocus();
    const std::string dsl = f.Text_dsl.text();
    s.forget();
    bool busyDuring = false;
    pump.once(Work::Operation, [&] {
        busyDuring = busyCursor();
        click(f.Command_read_all);
        clickTab(0);
        QTest::keyClicks(edit, "99");
    });
    click(f.Command_dac_jz);

    EXPECT_TRUE(busyDuring);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Nothing of it runs later either: events delivered, ticks run.
    QApplication::processEvents();
    untilDue();
    tickDue();
    EXPECT_EQ(count(s.messages, calib::kStatusDacDone), 1u);
    EXPECT_EQ(count(s.messages, params::kStatusReadingAll), 0u);
    EXPECT_EQ(count(commandsFrom(0), "POWER_OFF!"), 1u);
    EXPECT_EQ(f.SSTab1.current(), 1);
    EXPECT_EQ(f.Text_dsl.text(), dsl);
    // The window takes input again.
    clickTab(0);
    EXPECT_EQ(f.SSTab1.current(), 0);
}

// ---- ending the program ----

struct CloseCase {
    const char* name;
    bool closeButton;  // 关闭软件, else the title bar's close
};

class CloseDuringAnOperation : public WindowOnBench, public ::testing::WithParamInterface<CloseCase> {};

// 关闭软件 and the title bar's close during the DAC calibration: it runs to
// its end (its last transaction, its status), then the program ends and no
// tick runs any more.
TEST_P(CloseDuringAnOperation, EndsTheProgramWhenTheOperationHasEnded) {
    connect();
    click(f.Command_read_all);
    s.forget();
    int quitsDuring = -1;
    pump.once(Work::Operation, [&] {
        if (GetParam().closeButton)
            click(f.Command_end);
        else
            window->close();
        quitsDuring = quits;
    });
    size_t sentAtQuit = kNone;
    s.station.quit = [&] {
        ++quits;
        sentAtQuit = s.sent.size();
    };
    click(f.Command_dac_jz);

    EXPECT_EQ(quitsDuring, 0);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(sentAtQuit, s.sent.size());
    EXPECT_EQ(count(s.messages, calib::kStatusDacDone), 1u);
    EXPECT_TRUE(s.station.ending());
    const size_t sent = s.sent.size();
    untilDue();
    tickDue();
    EXPECT_EQ(s.sent.size(), sent);
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseDuringAnOperation,
                         ::testing::Values(CloseCase{"CloseButton", true}, CloseCase{"TitleBar", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// 关闭软件 clicked while a poll waits for a silent tool: the program ends as
// soon as that tick has ended; no other tick runs.
TEST_F(WindowInput, CloseDuringATickEndsWhenTheTickEnds) {
    connect();
    s.bench.tool.faults().setRate(bench::FaultKind::NoAnswer, 1.0, 7);
    size_t clickedIn = kNone;
    pump.once(Work::Tick, [&] {
        clickedIn = tickEnds.size();
        click(f.Command_end);
        EXPECT_EQ(quits, 0);
    });
    untilDue(&f.Timer_amp);
    tickDue();
    ASSERT_NE(clickedIn, kNone);
    EXPECT_EQ(quits, 1);
    EXPECT_EQ(tickEnds.size(), clickedIn + 1);
    EXPECT_EQ(s.sent.size(), tickEnds.back().transactions);
}

}  // namespace
}  // namespace qm7rt::windowtest
