// The session runner drives the headless form as a user drives the window.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "bench/in_process_bench.h"
#include "session/session.h"
#include "station/station.h"

namespace qm7rt {
namespace {

// A fixture that builds the station the way a user meets it. Members are initialised in
// declaration order, so bench comes first because clock, station and the port name depend on it.
// out and err come before msgbox and runner because both write to them. station comes before
// runner and before f, which refers to station.form.
class SessionTest : public ::testing::Test {
protected:
    // startUp runs only after every member exists, so the form is already in its started state
    // when each test begins; the tests rely on that state, for example SSTab1 at 1 and the step-2
    // frame disabled.
    SessionTest() { station.startUp(); }

    // Runs a whole script; returns what it printed on out.
    std::string run(const std::string& script) {
        std::istringstream in(script);
        // failed keeps the runner's result, and the tests compare it with the number of failing
        // lines. In TheSessionGoesOnAfterAnError it is 3: two usage errors plus one refused
        // action. It stays -1 until a script is run.
        failed = runner.run(in);
        // This returns everything out holds, not only this script's output, so a test that printed
        // before calling run must clear out first, as
        // AnOperationsMessageBoxIsPrintedAndTheSessionGoesOn does.
        return out.str();
    }
    // no is the line number the runner puts in "line N:" error prefixes. The result is false for
    // both usage errors and refused actions.
    bool line(const std::string& text, int no = 1) { return runner.runLine(text, no); }
    // Emptying out after reading lets each case in a loop see only what its own line printed.
    std::string takeOut() { std::string s = out.str(); out.str(""); return s; }

    bench::InProcessBench bench;
    // This reference is only valid because bench is declared above it and so is constructed first.
    TestClock& clock = bench.clock;
    std::ostringstream out, err;
    StreamMessageBox msgbox{out};
    // The bench's port is the only port listed in the options, which is why later tests can
    // connect and read the board without a port scan.
    Station station{bench.port, clock, msgbox, StationOptions{{bench::InProcessBench::kPortName}, {}, {}, {}}};
    SessionRunner runner{station, out, err};
    form::Form& f = station.form;
    int failed = -1;
};

// ---- reading the form ----

TEST_F(SessionTest, GetPrintsEachKindOfControlInItsOwnForm) {
    // These values are set directly on the form, not through the runner, so that get is checked
    // against known contents.
    f.ComboBox_pga.setSelectedIndex(3);
    f.progressBar.setMaximum(256);
    f.progressBar.setValue(12.5);
    f.status("通信超时！");
    struct Case { const char* line; const char* printed; };
    const Case cases[] = {
        {"get Text_id", "Text_id=---------\n"},                        // box
        {"get ComboBox_pga", "ComboBox_pga=3|8\n"},                    // list: index|text
        {"get ComboBox_type", "ComboBox_type=-1|\n"},                  // list with nothing selected
        {"get Command_read_all", "Command_read_all=全部读取更新\n"},  // button
        {"get Frame6", "Frame6=板卡DAC校准    第2步\n"},               // frame, inner spaces kept
        {"get Label42", "Label42=COM:\n"},                             // label
        {"get Frame_0(0)", "Frame_0(0)=串口选择       第1步\n"},       // array element
        {"get Text_ds(2)", "Text_ds(2)=\n"},
        {"get Timer_adc", "Timer_adc=0|500\n"},                        // timer: enabled|interval
        {"get SSTab1", "SSTab1=1\n"},                                  // tabs: current tab
        {"get ProgressBar", "ProgressBar=12.5/256\n"},                 // value/maximum
        {"get StatusBar1", "StatusBar1=通信超时！\n"},                 // the message panel
        {"get frmTest", "frmTest=QM-7RT校准软件V1.1\n"},               // the window
        {"tip Command_LJ_EVM", "Command_LJ_EVM=搜索端口，自动连接调试工具。\n"},
        {"tip Text_id", "Text_id=\n"},
        {"status", "通信超时！\n"},
        {"caption", "QM-7RT校准软件V1.1\n"},
        {"progress", "12.5/256\n"},
    };
    // Each line must succeed and print exactly one line in its control kind's format. takeOut
    // clears out between cases, so the output of one case cannot leak into the next.
    for (const Case& c : cases) {
        EXPECT_TRUE(line(c.line)) << c.line;
        EXPECT_EQ(takeOut(), c.printed) << c.line;
    }
    EXPECT_EQ(err.str(), "");
}

TEST_F(SessionTest, StateShowsEnabledAsTheUserMeetsIt) {
    // The colour is set to green so that the back colour field is shown as #00FF00 rather than the
    // default.
    f.Command_read_all.setBackColor(form::kGreen);
    struct Case { const char* line; const char* printed; };
    const Case cases[] = {
        {"state Command_read_all", "Command_read_all enabled=1 visible=1 back=#00FF00\n"},
        // Own flag on, but its frame (step 2) is disabled until a read-all.
        {"state Text_dbsl", "Text_dbsl enabled=0 visible=1 back=#000000\n"},
        // Enabled frame inside the disabled step-7 frame.
        {"state Frame13", "Frame13 enabled=0 visible=1 back=#F0F0F0\n"},
        {"state Command_write_all", "Command_write_all enabled=0 visible=1 back=#F0F0F0\n"},
    };
    for (const Case& c : cases) {
        EXPECT_TRUE(line(c.line)) << c.line;
        EXPECT_EQ(takeOut(), c.printed) << c.line;
    }

    // Once Frame7 is enabled, Frame13 reports enabled=1, so the enabled state that state prints
    // follows the enclosing frames and not only the control's own flag.
    f.Frame7.setEnabled(true);
    line("state Frame13");
    EXPECT_EQ(takeOut(), "Frame13 enabled=1 visible=1 back=#F0F0F0\n");
    // Mirror boxes are never shown.
    line("state Text_pga");
    // Only the visible field is checked, because the enabled and back values of the mirror box are
    // not what this case is about.
    EXPECT_NE(takeOut().find(" visible=0 "), std::string::npos);
}

TEST_F(SessionTest, DumpListsEveryControlInFormOrder) {
    // Each output line must be name=valueText, in the exact order of f.controls(). The checks
    // below then pin the first two lines and two controls from the middle of the list.
    run("dump\n");
    std::istringstream lines(out.str());
    std::string l;
    size_t k = 0;
    for (; std::getline(lines, l); ++k) {
        // This assertion stops the loop before indexing past the control list when dump prints
        // more lines than there are controls.
        ASSERT_LT(k, f.controls().size());
        const form::Control& c = *f.controls()[k];
        EXPECT_EQ(l, c.name() + "=" + SessionRunner::valueText(c));
    }
    EXPECT_EQ(k, f.controls().size());
    // Calling rfind with position 0 only matches at the very start, so this asserts that dump
    // begins with SSTab1 and then Picture0.
    EXPECT_EQ(out.str().rfind("SSTab1=1\nPicture0=\n", 0), 0u);
    EXPECT_NE(out.str().find("\nText_ds(4)=\n"), std::string::npos);
    EXPECT_NE(out.str().find("\nComboBox_vref=-1|\n"), std::string::npos);
    EXPECT_EQ(failed, 0);
}

// The records page is reached like the designed ones: its tab, its controls by name.
TEST_F(SessionTest, TheRecordsPageIsReachedByItsTabAndItsControlsAnswerByName) {
    clock.advance(500);
    // The tab index is looked up from the page caption, not written as a number, so the script
    // reaches the records page wherever it sits among the tabs.
    const std::string tab = std::to_string(pageIndex(f, verify::kPageCaption));
    const std::string printed = run(
        "tab " + tab + "\n"
        "get SSTab1\n"
        "state Command_jl\n"
        "click Command_jy\n"
        "click Command_read_all\n"
        "get Label_jyzt\n"
        "set Text_jyd 0 50 100\n"
        "click Command_jy\n"
        "get Command_jy\n"
        "get Text_sj\n"
        "state Command_jl\n");
    // The expected output traces a sequence. The first Command_jy click, before a read-all, is
    // refused with the no-board message. After the read-all, the status label and a three-point
    // Text_jyd allow verification to start. Command_jy then shows its stop caption and Command_jl
    // becomes enabled.
    EXPECT_EQ(printed, "SSTab1=" + tab + "\n" +
                           std::string("Command_jl enabled=0 visible=1 back=#F0F0F0\n"
                                   "MSGBOX: ") +
                           verify::kMsgNoBoard +
                           "\n"
                           "Label_jyzt=板卡未调整：开始校验即为校前校验。\n"
                           "Command_jy=停止校验\n"
                           "Text_sj=0.000\n"
                           "Command_jl enabled=1 visible=1 back=#F0F0F0\n");
    EXPECT_EQ(failed, 0) << err.str();
}

// ---- a user's actions ----

TEST_F(SessionTest, SetTakesTheRestOfTheLineAndQuotesKeepOuterSpaces) {
    // Frame10 and Frame11 are enabled so that Text_gain can be reached at all; otherwise set would
    // be refused as disabled.
    f.Frame10.setEnabled(true);  // as after a read-all
    f.Frame11.setEnabled(true);
    int changes = 0;
    bool asOperation = false;
    f.Text_gain.onChange([&] { ++changes; asOperation = station.inOperation(); });

    // set takes the rest of the line with its outer spaces trimmed and its inner spaces kept, and
    // it fires onChange once inside a station operation.
    EXPECT_TRUE(line("set Text_gain   1.5 and  more  "));
    EXPECT_EQ(f.Text_gain.text(), "1.5 and  more");
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(asOperation);

    // Quotes keep the spaces inside them. A bare set, or empty quotes, both leave the box empty.
    EXPECT_TRUE(line("set Text_gain \"  2 \""));
    EXPECT_EQ(f.Text_gain.text(), "  2 ");
    EXPECT_TRUE(line("set Text_gain"));
    EXPECT_EQ(f.Text_gain.text(), "");
    EXPECT_TRUE(line("set Text_gain \"\""));
    EXPECT_EQ(f.Text_gain.text(), "");

    // A list's text part: typing an item's exact text selects it; the last
    // unit is a single space.
    EXPECT_TRUE(line("set ComboBox_fut \" \""));
    // The exact text " " matches item 23. A partial match such as "ba" selects nothing (index -1)
    // but still leaves the typed text in the list's text part.
    EXPECT_EQ(f.ComboBox_fut.selectedIndex(), 23);
    EXPECT_TRUE(line("set ComboBox_fut bar"));
    EXPECT_EQ(f.ComboBox_fut.selectedIndex(), 3);
    EXPECT_TRUE(line("set ComboBox_fut ba"));
    EXPECT_EQ(f.ComboBox_fut.selectedIndex(), -1);
    EXPECT_EQ(f.ComboBox_fut.text(), "ba");
    EXPECT_EQ(err.str(), "");
}

TEST_F(SessionTest, SelectAndTabActAsTheUser) {
    // Frame4 is enabled because ComboBox_pga is otherwise refused as disabled.
    f.Frame4.setEnabled(true);
    bool asOperation = false;
    f.ComboBox_pga.onSelect([&] { asOperation = station.inOperation(); });
    // select takes an item index, not the item's text: index 8 gives the text "256".
    EXPECT_TRUE(line("select ComboBox_pga 8"));
    EXPECT_EQ(f.ComboBox_pga.selectedIndex(), 8);
    EXPECT_EQ(f.ComboBox_pga.text(), "256");
    EXPECT_TRUE(asOperation);

    EXPECT_TRUE(line("tab 0"));
    EXPECT_EQ(f.SSTab1.current(), 0);
    line("get SSTab1");
    EXPECT_EQ(takeOut(), "SSTab1=0\n");
    EXPECT_TRUE(line("tab 1"));
    EXPECT_EQ(f.SSTab1.current(), 1);
}

TEST_F(SessionTest, ClickRunsTheButtonsOperation) {
    int clicks = 0;
    bool asOperation = false;
    f.Command_read_all.onClick([&] { ++clicks; asOperation = station.inOperation(); });
    EXPECT_TRUE(line("click Command_read_all"));
    EXPECT_EQ(clicks, 1);
    EXPECT_TRUE(asOperation);
}

TEST_F(SessionTest, AUserCannotReachADisabledOrHiddenControl) {
    int clicks = 0;
    f.Command_adacl.onClick([&] { ++clicks; });  // inside the disabled step-2 frame
    f.Text_dbsl.setText("4.000");

    struct Case { const char* line; const char* error; };
    const Case cases[] = {
        {"click Command_adacl", "line 3: Command_adacl is disabled\n"},
        {"set Text_dbsl 5", "line 3: Text_dbsl is disabled\n"},
        {"select ComboBox_pga 2", "line 3: ComboBox_pga is disabled\n"},
        {"set ComboBox_pga 2", "line 3: ComboBox_pga is disabled\n"},
        {"click Command_write_all", "line 3: Command_write_all is disabled\n"},
    };
    for (const Case& c : cases) {
        err.str("");
        EXPECT_FALSE(line(c.line, 3)) << c.line;
        EXPECT_EQ(err.str(), c.error) << c.line;
    }
    EXPECT_EQ(clicks, 0);
    // After the refusals the box text, the list selection and the click count are all unchanged.
    EXPECT_EQ(f.Text_dbsl.text(), "4.000");
    EXPECT_EQ(f.ComboBox_pga.selectedIndex(), -1);
    EXPECT_EQ(runner.refusedActions(), 5);
    EXPECT_EQ(runner.usageErrors(), 0);

    f.Frame4.setEnabled(true);
    err.str("");
    // With Frame4 enabled, Text_pga is reached only as far as its visibility check, and it is
    // refused as hidden, not as disabled.
    EXPECT_FALSE(line("set Text_pga 3", 9));
    EXPECT_EQ(err.str(), "line 9: Text_pga is hidden\n");

    // Enabling Frame6, the step-2 frame, makes Command_adacl reachable, so the same click now runs
    // its handler.
    f.Frame6.setEnabled(true);
    EXPECT_TRUE(line("click Command_adacl"));
    EXPECT_EQ(clicks, 1);
}

TEST_F(SessionTest, HoverMovesTheMouseOverAnEnabledBox) {
    int moves = 0;
    f.Text_id.onMouseMove([&] { ++moves; });
    f.Text_dbsl.onMouseMove([&] { ++moves; });
    EXPECT_TRUE(line("hover Text_id"));
    EXPECT_EQ(moves, 1);
    // A disabled box does not react; the mouse still moves, so no error.
    EXPECT_TRUE(line("hover Text_dbsl"));
    // Hovering over a control that is not a box is also accepted without an error, and it fires no
    // box's mouse-move handler.
    EXPECT_TRUE(line("hover Command_dac_jz"));
    EXPECT_EQ(moves, 1);
    EXPECT_EQ(err.str(), "");
}

TEST_F(SessionTest, AMessageOfSeveralLinesStaysOneIndentedBlock) {
    // Both \r\n and \n become a new line indented by eight spaces, the width of "MSGBOX: ", so the
    // message stays one visual block.
    msgbox.show("下列数据无法写入板卡：\r\n滤波系数\n增益系数");
    EXPECT_EQ(out.str(), "MSGBOX: 下列数据无法写入板卡：\n        滤波系数\n        增益系数\n");
}

TEST_F(SessionTest, CloseEndsTheSessionAtOnce) {
    // Only the first caption is printed: the lines after the close button are never run. Ending
    // this way is not counted as a failure.
    EXPECT_EQ(run("caption\nclick Command_end\ncaption\n"), "QM-7RT校准软件V1.1\n");
    EXPECT_TRUE(runner.ended());
    EXPECT_EQ(failed, 0);
}

// ---- time ----

TEST_F(SessionTest, WaitRunsTheTimerTicksThatFallDue) {
    std::vector<uint64_t> ticks;
    f.Timer_amp.onTick([&] { ticks.push_back(clock.nowMs()); });
    f.Timer_amp.setInterval(300);
    f.Timer_amp.start();
    const uint64_t t0 = clock.nowMs();

    EXPECT_TRUE(line("wait 1000"));
    EXPECT_EQ(clock.nowMs(), t0 + 1000);
    // With a 300 ms interval, wait 1000 runs the ticks at 300, 600 and 900 ms. The 1200 ms tick is
    // not yet due, and the clock ends exactly 1000 ms later.
    EXPECT_EQ(ticks, (std::vector<uint64_t>{t0 + 300, t0 + 600, t0 + 900}));
    line("get Timer_amp");
    EXPECT_EQ(takeOut(), "Timer_amp=1|300\n");

    // wait 0 moves no time forward, so no further tick falls due.
    EXPECT_TRUE(line("wait 0"));
    EXPECT_EQ(ticks.size(), 3u);
}

TEST_F(SessionTest, ATickThatFellDueRunsBeforeTheNextLine) {
    int ticks = 0;
    f.Timer_VOT.onTick([&] { ++ticks; f.Text_V_ADP.setText("1.234"); });
    f.Timer_VOT.setInterval(200);
    f.Timer_VOT.start();
    // The clock is moved outside the runner, so nothing ticks until the runner handles its next
    // line.
    clock.advance(250);  // time passed while the user read the screen
    EXPECT_EQ(ticks, 0);
    // The due tick runs before get reads the box, which is why the value the tick wrote is the one
    // printed.
    EXPECT_TRUE(line("get Text_V_ADP"));
    EXPECT_EQ(ticks, 1);
    EXPECT_EQ(takeOut(), "Text_V_ADP=1.234\n");
}

TEST_F(SessionTest, NoTickRunsInsideAUsersOperation) {
    int ticks = 0;
    bool tickedInside = false;
    f.Timer_amp.onTick([&] { ++ticks; });
    f.Timer_amp.setInterval(100);
    f.Timer_amp.start();
    f.Command_read_all.onClick([&] {
        // Five 100 ms ticks fall due during this wait, but none of them runs while the operation
        // is in progress.
        station.ctx.wait(500);  // the operation blocks past several ticks
        tickedInside = ticks > 0;
    });
    EXPECT_TRUE(line("click Command_read_all"));
    EXPECT_FALSE(tickedInside);
    EXPECT_EQ(ticks, 0);
    // The ticks missed during the operation collapse into a single tick, which runs before the
    // status line.
    EXPECT_TRUE(line("status"));  // the missed ticks run as one, before the line
    EXPECT_EQ(ticks, 1);
}

// ---- with the tool ----

TEST_F(SessionTest, ATechnicianFindsTheToolReadsTheBoardAndWatchesTheMeter) {
    const std::string printed = run(
        "click Command1_find_com\n"
        "caption\n"
        "status\n"
        "get Com\n"
        "state Frame6\n"
        "get Text_AMP\n"
        "wait 1000\n"
        "get Text_AMP\n"
        "click Command_read_all\n"
        "status\n"
        "state Frame6\n"
        "get Text_id\n"
        "get ComboBox_type\n");
    EXPECT_EQ(printed,
              "QM-7RT校准软件V1.1/已建立连接!\n"
              "当前端口bench0与调试器连接成功！请继续点击 全部读取更新 \n"
              "Com=0|bench0\n"
              "Frame6 enabled=0 visible=1 back=#F0F0F0\n"
              "Text_AMP=0.000\n"  // the ammeter poll has not ticked yet
              "Text_AMP=4.000\n"  // it has, during the wait
              "数据读取更新完毕。\n"
              "Frame6 enabled=1 visible=1 back=#F0F0F0\n"
              "Text_id=12345\n"
              "ComboBox_type=0|压力类型\n");
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(failed, 0);
}

TEST_F(SessionTest, WaitRunsThePollsTransactions) {
    run("click Command_LJ_EVM\n");  // the --port is listed from the start: no scan needed
    EXPECT_EQ(f.status(), "当前端口bench0与调试器连接成功！");
    // Only commands logged after this point are counted, so the connect's own traffic is excluded.
    const size_t before = bench.tool.commandLog().size();
    run("wait 900\n");
    int ammeterReads = 0;
    for (size_t k = before; k < bench.tool.commandLog().size(); ++k)
        if (bench.tool.commandLog()[k].find("A_ADP") != std::string::npos) ++ammeterReads;
    // At 300 ms per poll, a 900 ms wait produces exactly three A_ADP reads.
    EXPECT_EQ(ammeterReads, 3);  // one every 300 ms
}

TEST_F(SessionTest, WithTheOnePortNamedTheBoardIsReadWithoutAScan) {
    EXPECT_EQ(run("click Command_read_all\nstatus\nget Text_dsh\n"), "数据读取更新完毕。\nText_dsh=1.6\n");
}

TEST_F(SessionTest, AnOperationsMessageBoxIsPrintedAndTheSessionGoesOn) {
    // The board is read first so that write-all is enabled; clearing out then drops the read's
    // output.
    run("click Command_read_all\n");
    out.str("");
    bench.tool.faults().arm(bench::FaultKind::BoardSilent, 1000);
    // Write-all with nothing changed asks for confirmation first. The silent board then produces
    // the stop message, and the button caption is back to its normal text afterwards.
    EXPECT_EQ(run("click Command_write_all\nget Command_write_all\n"),
              "CONFIRM: 没有改动：窗口中的值与板卡上次读取的相同。仍然全部写入保存吗？\n"
              "MSGBOX: 无法读取板卡数据，请检查板卡接线。本次操作将停止执行。\n"
              "Command_write_all=全部写入保存\n");
    // Message boxes printed by an operation are not counted as failures.
    EXPECT_EQ(failed, 0);
}

// ---- lines that are not understood ----

TEST_F(SessionTest, UsageErrorsNameTheLineAndChangeNothing) {
    struct Case { const char* line; const char* error; };
    const Case cases[] = {
        {"frobnicate Text_id", "line 4: unknown command \"frobnicate\"\n"},
        {"get Text_nope", "line 4: unknown control \"Text_nope\"\n"},
        {"get Text_ds(5)", "line 4: unknown control \"Text_ds(5)\"\n"},
        {"GET Text_id", "line 4: unknown command \"GET\"\n"},
        {"get", "line 4: get needs a control name\n"},
        {"get Text_id Text_dsl", "line 4: get: unexpected \"Text_dsl\"\n"},
        {"status now", "line 4: status: unexpected \"now\"\n"},
        {"wait", "line 4: wait needs milliseconds from 0 to 3600000\n"},
        {"wait -5", "line 4: wait needs milliseconds from 0 to 3600000\n"},
        {"wait 1s", "line 4: wait needs milliseconds from 0 to 3600000\n"},
        // An hour at most: 24 days would keep a production line waiting.
        {"wait 3600001", "line 4: wait needs milliseconds from 0 to 3600000\n"},
        {"wait 2073600000", "line 4: wait needs milliseconds from 0 to 3600000\n"},
        {"tab 6", "line 4: tab 6: SSTab1 has 6 tabs\n"},
        {"tab x", "line 4: tab needs a tab index\n"},
        {"select ComboBox_type 2", "line 4: ComboBox_type has no item 2 (2 items)\n"},
        {"select ComboBox_type -1", "line 4: ComboBox_type has no item -1 (2 items)\n"},
        {"select ComboBox_type", "line 4: select needs a list name and an item index\n"},
        {"select Text_id 0", "line 4: Text_id is not a list\n"},
        {"click Text_id", "line 4: Text_id is not a button\n"},
        {"set Command_read_all x", "line 4: Command_read_all cannot be edited\n"},
        {"set Label42 x", "line 4: Label42 cannot be edited\n"},
    };
    for (const Case& c : cases) {
        err.str("");
        EXPECT_FALSE(line(c.line, 4)) << c.line;
        EXPECT_EQ(err.str(), c.error) << c.line;
        EXPECT_EQ(takeOut(), "") << c.line;
    }
    // Every case counts as a usage error; none of them counts as a refused action.
    EXPECT_EQ(runner.usageErrors(), static_cast<int>(std::size(cases)));
    EXPECT_EQ(f.SSTab1.current(), 1);
    EXPECT_EQ(f.ComboBox_type.selectedIndex(), -1);
    EXPECT_EQ(f.Label42.caption(), "COM:");
}

TEST_F(SessionTest, TheSessionGoesOnAfterAnError) {
    const std::string printed = run(
        "# read the caption\r\n"
        "caption\r\n"
        "\n"
        "   \n"
        "get Nope\n"
        "  get Text_id  \n"
        "click Command_write_all\n"
        "flip\n"
        "get Label41\n");
    EXPECT_EQ(printed, "QM-7RT校准软件V1.1\nText_id=---------\nLabel41=ID:\n");
    EXPECT_EQ(err.str(),
              "line 5: unknown control \"Nope\"\n"
              "line 7: Command_write_all is disabled\n"
              "line 8: unknown command \"flip\"\n");
    // failed is 3, the sum of the two usage errors and the one refused action, and the lines after
    // each error still run.
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(runner.usageErrors(), 2);
    EXPECT_EQ(runner.refusedActions(), 1);
}

}  // namespace
}  // namespace qm7rt
