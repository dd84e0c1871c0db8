// The verification run: when it refuses to start and what it says, how a
// point waits for the readings to settle or is taken at once, and what stops
// a run without a trace in the record.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "calib/dac.h"
#include "records_station.h"

namespace qm7rt::testing {
namespace {

// Each test keeps its records in SQLite; if keepIn fails, the test stops with the reason it gives.
class Run : public ::testing::Test, public RecordsStation {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(keepIn(Backend::SQLite, &why)) << why;
    }
    // Starts a run; the message it refused with, or "" when it runs.
    std::string start() {
        // Clearing first makes any message left afterwards the refusal of this click alone.
        msgbox.shown.clear();
        EXPECT_TRUE(click(pc().Command_jy));
        // Started means live; a refused start should have shown exactly one message, and "(no
        // message)" keeps the comparison failing readably when none was shown.
        if (page().live()) return "";
        EXPECT_EQ(msgbox.shown.size(), 1u);
        return msgbox.shown.empty() ? "(no message)" : msgbox.shown.back();
    }
    // Points taken in the live run so far, 0 while no run is live.
    size_t taken() const { return station.records.live() ? station.records.live()->run.points.size() : 0; }
};

TEST_F(Run, RefusesToStartWhereReadingsWouldMeanNothingAndSaysWhy) {
    struct Case {
        const char* what;
        std::function<void(Run&)> before;
        std::string message;  // "" : the run starts
    };
    // An unsaved refusal reads as the head, the labels of what differs joined by 、, then the tail.
    const std::string unsaved = verify::kMsgUnsavedHead;
    const Case cases[] = {
        {"no board read", [](Run&) {}, verify::kMsgNoBoard},
        {"board read", [](Run& t) { t.connectAndRead(); }, ""},
        {"an output view drives the DAC",
         [](Run& t) {
             t.connectAndRead();
             t.click(t.f().Command_adacl);
         },
         verify::kMsgDacMode},
        {"the DAC calibration leaves DAC mode on",
         [](Run& t) {
             t.connectAndRead();
             t.click(t.f().Command_dac_jz);
         },
         verify::kMsgDacMode},
        {"a read-all switches the board off and on",
         [](Run& t) {
             t.connectAndRead();
             t.click(t.f().Command_adach);
             t.click(t.f().Command_read_all);
         },
         ""},
        {"calibration mode switches it off and on too",
         [](Run& t) {
             t.connectAndRead();
             t.click(t.f().Command_adach);
             t.click(t.f().Command_jz_en);
         },
         ""},
        {"a value typed and not written",
         [](Run& t) {
             t.connectAndRead();
             t.type(t.f().Text_dsh, "2.0");
         },
         // With it the rules moved the standard values and the output range's end.
         unsaved + "校准满度、标准值2、标准值3、标准值4、标准值5、变送满度" + verify::kMsgUnsavedTail},
        {"a list chosen and not written",
         [](Run& t) {
             t.connectAndRead();
             t.pick(t.f().ComboBox_pga, 3);
         },
         unsaved + "放大倍数" + verify::kMsgUnsavedTail},
        {"a point collected into working memory only",
         [](Run& t) {
             t.connectAndRead();
             t.click(t.f().Command_jz_en);
             t.wait(1200);
             t.click(t.f().Command_cj[1]);
         },
         unsaved + "采集值2" + verify::kMsgUnsavedTail},
        {"written and saved",
         [](Run& t) {
             t.connectAndRead();
             t.type(t.f().Text_dsh, "2.0");
             t.click(t.f().Command_write_all);
         },
         ""},
        {"应用参数 saved",
         [](Run& t) {
             t.connectAndRead();
             t.pick(t.f().ComboBox_pga, 3);
             t.click(t.f().Command_yjcs_en);
         },
         ""},
        {"the same value typed back",
         [](Run& t) {
             t.connectAndRead();
             // A field typed and then set back to its old text is not listed as unsaved, so the
             // check goes by value, not by edits.
             const std::string was = t.f().Text_gain.text();
             t.type(t.f().Text_gain, "7");
             t.type(t.f().Text_gain, was);
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Run& t = *this;
        // Each case starts from nothing: the records end, the tool gets a factory board with ID
        // 12345 and the window forgets the board it read, so "no board read" really has none.
        t.station.records.programEnds();  // a fresh start for each case
        bench.tool.swapBoard(bench::BoardModel::Preset::Factory, 12345);
        t.station.ctx.board.clear();
        c.before(t);
        showPage(verify::kPageCaption);
        EXPECT_EQ(start(), c.message);
        // A case that started a run stops it with the same button, so the next case does not find
        // a run live.
        if (page().live()) {
            ASSERT_TRUE(click(pc().Command_jy));  // stopped again
        }
    }
}

// Points beyond the range's end and a tolerance of 0 are each refused with their own message, and
// the field at fault gets the focus; both valid, the run keeps 0.25 and the three typed points.
TEST_F(Run, BadTestPointsOrToleranceAreNamedAndGetTheFocus) {
    connectAndRead();
    showPage(verify::kPageCaption);
    type(pc().Text_jyd, "0 50 120");
    EXPECT_EQ(start(), verify::kMsgBadPlan);
    EXPECT_EQ(f().focusRequested(), "Text_jyd");
    type(pc().Text_jyd, "0 50 100");
    type(pc().Text_yc, "0");
    EXPECT_EQ(start(), verify::kMsgBadTolerance);
    EXPECT_EQ(f().focusRequested(), "Text_yc");
    type(pc().Text_yc, "0.25");
    EXPECT_EQ(start(), "");
    EXPECT_EQ(page().live()->run.tolerancePercent, 0.25);
    EXPECT_EQ(page().live()->plan.size(), 3u);
    // The run's settings stay as they were started.
    EXPECT_FALSE(pc().Text_yc.usable());
    EXPECT_FALSE(pc().Text_jyd.usable());
}

// Timeline: 1000 ms of steady input, then the point is asked for, too soon, so it is only armed.
// At 2000 ms the input moves by 0.05; 2900 ms after the move it is still not taken, and by 4100 ms
// after it the point is taken on its own, with no second click.
TEST_F(Run, APointWaitsForSettledReadingsAndIsTakenOnceTheyAre) {
    connectAndRead();
    showPage(verify::kPageCaption);
    ASSERT_EQ(start(), "");
    model().setSensorInput(applied());
    wait(1000);
    // Pressed too early: armed, nothing taken yet.
    ASSERT_TRUE(click(pc().Command_jl));
    EXPECT_EQ(taken(), 0u);
    EXPECT_TRUE(page().live()->armed);
    EXPECT_NE(pc().Label_jyzt.caption().find("等待读数稳定"), std::string::npos);
    EXPECT_NE(pc().Label_wd.caption().find("读数不足3秒"), std::string::npos);
    // The input moves while it waits: the wait starts again from there.
    wait(1000);
    model().setSensorInput(applied() + 0.05);
    wait(2900);
    EXPECT_EQ(taken(), 0u);
    EXPECT_NE(pc().Label_wd.caption().find("未稳定"), std::string::npos) << pc().Label_wd.caption();
    wait(1200);
    ASSERT_EQ(taken(), 1u);
    const records::Point& p = page().live()->run.points[0];
    EXPECT_FALSE(p.forced);
    ASSERT_TRUE(p.spreadPercent);
    EXPECT_LE(*p.spreadPercent, 0.05);
    // The reading kept is that of the moved input, not of the one first applied.
    EXPECT_NEAR(p.reading, 0.05, 1e-4);
    // The next point asks for its own input, and its readings start afresh.
    EXPECT_EQ(pc().Text_sj.text(), "0.400");
    EXPECT_FALSE(page().live()->armed);
}

// The insist button takes the point at once, marked forced and with no spread; after 3600 ms of
// steady input the same button takes an ordinary point.
TEST_F(Run, InsistingTakesThePointAtOnceAndSaysSo) {
    connectAndRead();
    showPage(verify::kPageCaption);
    ASSERT_EQ(start(), "");
    model().setSensorInput(applied());
    ASSERT_TRUE(click(pc().Command_qz));
    ASSERT_EQ(taken(), 1u);
    EXPECT_TRUE(page().live()->run.points[0].forced);
    EXPECT_FALSE(page().live()->run.points[0].spreadPercent);
    // Settled by then, insisting is no longer forcing.
    model().setSensorInput(applied());
    wait(3600);
    ASSERT_TRUE(click(pc().Command_qz));
    ASSERT_EQ(taken(), 2u);
    EXPECT_FALSE(page().live()->run.points[1].forced);
}

// The applied value graded is the one typed, not the one planned; text that is no number is
// refused with kMsgBadApplied and nothing is taken.
TEST_F(Run, TheAppliedValueTypedIsTheOneGraded) {
    connectAndRead();
    showPage(verify::kPageCaption);
    ASSERT_EQ(start(), "");
    // The reference could not hit 0.000: it shows 0.002, and so does the board.
    type(pc().Text_sj, "0.002");
    model().setSensorInput(0.002);
    wait(3600);
    ASSERT_TRUE(click(pc().Command_jl));
    ASSERT_EQ(taken(), 1u);
    EXPECT_EQ(page().live()->run.points[0].applied, 0.002);
    const auto g = records::grade(page().live()->run.mapping, 0.1, page().live()->run.points[0]);
    EXPECT_TRUE(g.pass) << g.outputErrorPercent << " " << g.readingErrorPercent;
    type(pc().Text_sj, "abc");
    ASSERT_TRUE(click(pc().Command_qz));
    EXPECT_EQ(msgbox.shown.back(), verify::kMsgBadApplied);
    EXPECT_EQ(taken(), 1u);
}

TEST_F(Run, AReadingTheToolDoesNotGiveTakesNothing) {
    connectAndRead();
    showPage(verify::kPageCaption);
    ASSERT_EQ(start(), "");
    model().setSensorInput(applied());
    wait(3600);
    // The next request gets no answer, once only: the point is refused with kMsgReadingFailed,
    // nothing is taken, and the arming is dropped, so a later click must arm again.
    bench.tool.faults().arm(bench::FaultKind::NoAnswer, 1);
    ASSERT_TRUE(click(pc().Command_jl));
    EXPECT_EQ(msgbox.shown.back(), verify::kMsgReadingFailed);
    EXPECT_EQ(taken(), 0u);
    EXPECT_FALSE(page().live()->armed);
}

// Each case reads the board again, starts a run, forces one point, then interrupts it. Whatever
// ends the run, no page stays live, the last timer stops, the start caption comes back, and the
// open record gets no as-found run despite the point taken. Only the stop button says "stopped";
// the others say "aborted".
TEST_F(Run, StoppedOrInterruptedRunsLeaveNoTraceInTheRecord) {
    struct Case {
        const char* what;
        std::function<void(Run&)> interrupt;
        const char* says;
    };
    const Case cases[] = {
        {"stopped", [](Run& t) { t.click(t.pc().Command_jy); }, "校验已停止"},
        {"the DAC driven", [](Run& t) { t.click(t.f().Command_adacl); }, "校验已中止"},
        {"a board read", [](Run& t) { t.click(t.f().Command_read_all); }, "校验已中止"},
        {"a point collected",
         [](Run& t) {
             t.click(t.f().Command_jz_en);
             t.wait(1200);
             t.click(t.f().Command_cj[0]);
         },
         "校验已中止"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        connectAndRead();
        showPage(verify::kPageCaption);
        ASSERT_EQ(start(), "");
        model().setSensorInput(applied());
        ASSERT_TRUE(click(pc().Command_qz));
        c.interrupt(*this);
        EXPECT_FALSE(page().live());
        EXPECT_FALSE(f().timers().back()->running());
        EXPECT_NE(pc().Label_jyzt.caption().find(c.says), std::string::npos) << pc().Label_jyzt.caption();
        EXPECT_FALSE(page().collector.open()->asFound);
        EXPECT_EQ(pc().Command_jy.caption(), "开始校验");
    }
}

TEST_F(Run, BeforeAnyAdjustmentARunIsAsFoundAfterItAsLeftAndDownAgainOnRequest) {
    connectAndRead();
    showPage(verify::kPageCaption);
    EXPECT_NE(pc().Label_jyzt.caption().find("校前"), std::string::npos);
    type(pc().Text_jyd, "0 50 100");
    // Choice 1 adds the way down: 0, 50, 100, then 50 and 0 marked down, five points in all.
    pick(pc().ComboBox_hc, 1);
    wholeRun();
    ASSERT_TRUE(page().collector.open()->asFound);
    std::vector<std::pair<double, bool>> points;
    for (const records::Point& p : page().collector.open()->asFound->points) points.emplace_back(p.nominalPercent, p.down);
    EXPECT_EQ(points, (std::vector<std::pair<double, bool>>{{0, false}, {50, false}, {100, false}, {50, true}, {0, true}}));
    EXPECT_NE(pc().Label_jg.caption().find("校前：合格（5/5点合格）"), std::string::npos) << pc().Label_jg.caption();

    // Found again before any adjustment: it replaces the first.
    pick(pc().ComboBox_hc, 0);
    wholeRun();
    EXPECT_EQ(page().collector.open()->asFound->points.size(), 3u);
    EXPECT_FALSE(page().collector.open()->asLeft);

    // A saved DAC calibration counts as the adjustment: the page now says as left, and the next
    // run fills asLeft while asFound keeps its three points.
    ASSERT_TRUE(click(f().Command_dac_jz));
    ASSERT_TRUE(click(f().Command_read_all));  // back to measuring
    EXPECT_NE(pc().Label_jyzt.caption().find("校后"), std::string::npos);
    wholeRun();
    EXPECT_EQ(page().collector.open()->asFound->points.size(), 3u);
    ASSERT_TRUE(page().collector.open()->asLeft);
    EXPECT_EQ(page().collector.open()->asLeft->points.size(), 3u);
}

// A DAC calibration that saved nothing has not adjusted the board: a run
// after it is still the board as found.
TEST_F(Run, AFailedDacCalibrationLeavesTheBoardAsFound) {
    connectAndRead();
    // Shared so that the observer, copied into the link, and this test see one flag, and the fault
    // is armed only on the first matching transaction.
    auto struck = std::make_shared<bool>(false);
    station.link.addObserver([this, struck](const Transaction& t) {
        // The ammeter gives no reading at the first probe code, in the first run only.
        if (!*struck && t.command == "OWIWA=254N=1D=19E=136") {
            *struck = true;
            bench.tool.faults().arm(bench::FaultKind::NoAnswer, 1);
        }
    });
    ASSERT_TRUE(click(f().Command_dac_jz));
    ASSERT_FALSE(msgbox.shown.empty());
    EXPECT_EQ(msgbox.shown.back(), calib::kMsgAmmeterFailed);
    // The failed calibration is still kept as a DAC fit, marked unsaved, and the collector does
    // not count it as an adjustment.
    ASSERT_EQ(page().collector.open()->dacFits.size(), 1u);
    EXPECT_FALSE(page().collector.open()->dacFits[0].saved);
    EXPECT_FALSE(page().collector.adjusted());

    ASSERT_TRUE(click(f().Command_read_all));  // back to measuring
    showPage(verify::kPageCaption);
    EXPECT_NE(pc().Label_jyzt.caption().find("校前"), std::string::npos) << pc().Label_jyzt.caption();
    type(pc().Text_jyd, "0 100");
    wholeRun();
    EXPECT_TRUE(page().collector.open()->asFound);
    EXPECT_FALSE(page().collector.open()->asLeft);

    // A calibration the board saved is an adjustment.
    ASSERT_TRUE(click(f().Command_dac_jz));
    EXPECT_TRUE(page().collector.open()->dacFits.back().saved);
    EXPECT_TRUE(page().collector.adjusted());
}

}  // namespace
}  // namespace qm7rt::testing
