// The window's controls as start-up leaves them: lists, captions, states,
// the look, the registry and the page switch.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/no_port_station.h"
#include "parammap/form_values.h"

namespace qm7rt::testing {
namespace {

using form::Kind;

// Each test gets a freshly started station, so what one test does to the window does not reach
// another.
class FormAtStart : public ::testing::Test {
protected:
    StartedStation s;
    form::Form& f = s.form;
    // The two designed pages and the window; the records page is tested on its own.
    std::vector<form::Control*> designed = designedControls(s.station);

    // Looks a control up by name and casts it to the kind the test expects. A missing name or
    // another kind records a failure and returns a static object of that kind named dummy, so the
    // test goes on without touching null; that object is shared by every such call for the same
    // kind, and changes to it persist.
    template <class T>
    T& get(const std::string& name) {
        form::Control* c = f.find(name);
        EXPECT_NE(c, nullptr) << name;
        auto* t = dynamic_cast<T*>(c);
        EXPECT_NE(t, nullptr) << name << " has another kind";
        static T dummy{"dummy", nullptr};
        return t ? *t : dummy;
    }
};

// Every list of the window: the parameters' lists hold the board map's items,
// the skin list the skin names, the port list nothing until a scan.
TEST_F(FormAtStart, ListsHoldTheirItemsInOrderWithNothingSelected) {
    // Keyed by the list itself: two board entries on one list would make one key, and a window
    // list with no entry makes none, and either leaves the count below unequal.
    std::map<const form::ComboBox*, std::vector<std::string>> lists = {
        {&f.ComboBox_pifu, {form::Form::kSkinNames.begin(), form::Form::kSkinNames.end()}},
        {&f.Com, {}},
    };
    for (const boardmap::Entry& e : boardmap::kMap)
        if (e.isList()) lists[s.station.values.list(e.id)] = {e.items.begin(), e.items.end()};
    int listsInForm = 0;
    // The comparison adds as 0 or 1, counting the combo boxes among the designed controls.
    for (form::Control* c : designed) listsInForm += c->kind() == Kind::ComboBox;
    EXPECT_EQ(listsInForm, static_cast<int>(lists.size())) << "a list of the window is not covered here";

    for (const auto& [list, items] : lists) {
        SCOPED_TRACE(list->name());
        // Every other list must hold items, so an empty item table in the board map fails here.
        if (list != &f.Com) {
            EXPECT_FALSE(items.empty());
        }
        EXPECT_EQ(list->items(), items);
        // -1 is the no-selection index, checked for every list, the port list included.
        EXPECT_EQ(list->selectedIndex(), -1);
        EXPECT_EQ(list->text(), "");  // no pifu.csv in the program folder
    }
}

TEST_F(FormAtStart, FillingAgainDoesNotDoubleTheLists) {
    // After a second fill each list still has exactly its table's length, so a refill must replace
    // the items rather than append to them.
    s.station.values.fillLists();
    f.fillSkinList();
    EXPECT_EQ(f.ComboBox_pga.count(), static_cast<int>(boardmap::kGainItems.size()));
    EXPECT_EQ(f.ComboBox_outmod.count(), static_cast<int>(boardmap::kOutputModeItems.size()));
    EXPECT_EQ(f.ComboBox_pifu.count(), static_cast<int>(form::Form::kSkinNames.size()));
}

TEST_F(FormAtStart, CaptionsAndPresetTexts) {
    // The window caption, version text included, compared character for character.
    EXPECT_EQ(f.caption(), "QM-7RT校准软件V1.1");
    // Frames: the spaces before the step number are part of the caption.
    const std::map<std::string, std::string> frames = {
        {"Frame_0(0)", "串口选择       第1步"},
        {"Frame_0(1)", "产品类型"},
        {"Frame6", "板卡DAC校准    第2步"},
        {"Frame4", "板卡硬件参数   第3步"},
        {"Frame5", "变送范围设置   第4步"},
        {"Frame11", "校准量程设置     第5步"},
        {"Frame10", "高级用户功能    第6步"},
        {"Frame14", "用户1"},
        {"Frame15", "用户2"},
        {"Frame7", "校准设置   第7步"},
        {"Frame9", "归一化校准  按需使用，一般温度变送器建议使用"},
        {"Frame13", "校准点数"},
        {"Frame8", "线性化校准采集数据  第7.1步"},
        {"Frame12", "输出信息"},
        {"Frame0(0)", "调试器内部电流表校准"},
        {"Frame0(1)", "调试器内部电压表校准"},
        {"Frame0(2)", "注意"},
    };
    // get checks the kind too, so a name that now belongs to a control of another kind fails here
    // as well as a changed caption.
    for (const auto& [name, caption] : frames) EXPECT_EQ(get<form::Frame>(name).caption(), caption) << name;

    const std::map<std::string, std::string> buttons = {
        {"Command1_find_com", "找端口"},  {"Command_LJ_EVM", "连接KW21"},     {"Command_dac_jz", "DAC自动校准"},
        {"Command_adacl", "输出查看"},    {"Command_adach", "输出查看"},      {"Command_yjcs_en", "应用参数"},
        {"Command_iulhb", "变送反向"},    {"Command_gyh_cjl", "采集L"},       {"Command_gyh_cjh", "采集H"},
        {"Command_jz_en", "校准使能"},    {"Command_jfd", "均分点"},          {"Command_cj(0)", "采集1"},
        {"Command_cj(4)", "采集5"},       {"Command_read_all", "全部读取更新"}, {"Command_write_all", "全部写入保存"},
        {"Command_end", "关闭软件"},      {"Command_A_READ", "全读"},         {"Command_A_WRITE", "全写/保存"},
        {"Command_CJ_A_ADL", "采集L"},    {"Command_WR_A_ADH", "写入H"},      {"Command_WR_A_DSL", "写入零位电流值"},
        {"Command_WR_A_DSH", "写入满位电流值"}, {"Command_V_READ", "全读"},   {"Command_V_WRITE", "全写/保存"},
        {"Command_CJ_V_ADH", "采集H"},    {"Command_WR_V_ADL", "写入L"},
    };
    for (const auto& [name, caption] : buttons) EXPECT_EQ(get<form::Button>(name).caption(), caption) << name;

    // Labels whose exact form is easy to get wrong: inner spaces, full-width colons, the note.
    const std::map<std::string, std::string> labels = {
        {"Label10", "恒 流 源:"},
        {"Label18", "标准值："},
        {"Label19", "采集值："},
        {"Label35", "主屏显示"},
        {"Label38", "付屏显示:"},
        {"Label41", "ID:"},
        {"Label42", "COM:"},
        {"Label4(1)", "零位采集ADL:"},
        {"Label4(9)", "满度显示DSH:"},
        {"Label4(10)", "实时电流值:"},
        {"Label4(11)", "实时电压值:"},
        {"Label7", "界面换肤:"},
        {"Lable_bfb", "0%"},
        {"Label0(0)",
         "    调试器内部的电压表和电流表是锁定的，如果确实需要校准时，请联系Varnek电子科技。错误的数据修改会导致调试器无法工作。"},
    };
    for (const auto& [name, caption] : labels) EXPECT_EQ(get<form::Label>(name).caption(), caption) << name;
    // Every label says something.
    for (form::Control* c : f.controls())
        if (c->kind() == Kind::Label) {
            // This loop runs over all of f.controls(), not just the labels listed above, so any
            // label with an empty caption fails.
            EXPECT_FALSE(static_cast<form::Label*>(c)->caption().empty()) << c->name();
        }

    // Preset texts the window shows before any board is read.
    EXPECT_EQ(f.Text_id.text(), "---------");
    EXPECT_EQ(f.Text_AMP.text(), "0.000");
    EXPECT_EQ(f.status(), "");
}

TEST_F(FormAtStart, OnlyStepOneAndTheAlwaysOpenFramesAreEnabled) {
    // Each frame outside this set must be enabled: step 1's Frame_0(0) and Frame_0(1), Frame12,
    // Frame13 and the note Frame0(2).
    const std::set<std::string> disabled = {"Frame6", "Frame4",  "Frame5", "Frame11", "Frame10",   "Frame14",
                                            "Frame15", "Frame7", "Frame9", "Frame8",  "Frame0(0)", "Frame0(1)"};
    for (form::Control* c : f.controls())
        if (c->kind() == Kind::Frame) {
            EXPECT_EQ(c->enabled(), !disabled.count(c->name())) << c->name();
        }
    EXPECT_FALSE(f.Command_write_all.enabled());
    // usable, unlike enabled, also needs every frame around the control enabled, so these controls
    // sit in open frames.
    EXPECT_TRUE(f.Command_read_all.usable());
    EXPECT_TRUE(f.Command_end.usable());
    EXPECT_TRUE(f.Command_LJ_EVM.usable());
    EXPECT_TRUE(f.ComboBox_pifu.usable());
    // Enabled themselves, but inside the closed step 7.
    EXPECT_TRUE(f.Frame13.enabled());
    EXPECT_FALSE(f.Command_jz_en.usable());
    EXPECT_FALSE(f.Text_AMP.usable());
}

TEST_F(FormAtStart, MirrorBoxesAreHiddenAndEverythingElseShows) {
    // The output mode's box mirrors nothing the station stores, but hides all the same.
    std::set<const form::Control*> hidden = {&f.Text_outmod};
    // Every list's mirror box joins the hidden set; a list without a box adds nothing, and every
    // other control but the timers must be visible.
    for (const boardmap::Entry& e : boardmap::kMap)
        if (e.isList() && s.station.values.box(e.id)) hidden.insert(s.station.values.box(e.id));
    for (form::Control* c : f.controls())
        if (c->kind() != Kind::Timer) {
            EXPECT_EQ(c->visible(), !hidden.count(c)) << c->name();
        }
}

TEST_F(FormAtStart, TimersAreStopped) {
    // Four timers, the last being the records page's Timer_jy, so f.timers() also lists a timer
    // held outside the form's own members.
    EXPECT_EQ(f.timers().size(), 4u);
    EXPECT_EQ(f.timers().back(), &s.station.records.c.Timer_jy);
    for (form::Timer* t : f.timers()) EXPECT_FALSE(t->running()) << t->name();
    // Only the ADC timer has an interval at start; the other two checked here read 0.
    EXPECT_EQ(f.Timer_adc.interval(), 500);
    EXPECT_EQ(f.Timer_amp.interval(), 0);
    EXPECT_EQ(f.Timer_VOT.interval(), 0);
    EXPECT_EQ(f.progressBar.minimum(), 0);
    EXPECT_EQ(f.progressBar.maximum(), 100);
    EXPECT_EQ(f.ProgressBar_MV.minimum(), 0);
    EXPECT_EQ(f.ProgressBar_MV.maximum(), 100);
}

TEST_F(FormAtStart, LookOfBoxesListsLabelsAndButtons) {
    // black, value, green and output name the colours each kind of control below is expected to
    // carry.
    constexpr form::Rgb black = 0x000000, value = 0x80FF80, green = 0x00FF00, output = 0xFF8080;
    const form::Font song12{"宋体", 12, false};
    for (form::Control* c : designed) {
        SCOPED_TRACE(c->name());
        const form::Control* frame = c->parent();
        const std::string where = frame ? frame->name() : "";
        // Lists: black with green text, and the port list Com alone in a 14.25-point font, the
        // others 12.
        if (c->kind() == Kind::ComboBox) {
            EXPECT_EQ(c->backColor(), black);
            EXPECT_EQ(c->foreColor(), green);
            EXPECT_EQ(c->font(), (form::Font{"宋体", c->name() == "Com" ? 14.25 : 12, false}));
        } else if (c->kind() == Kind::TextBox && c->visible() && c->name() != "Text_AMP") {
            // The meter frames Frame0(0) and Frame0(1) give green text; readouts in Frame12 take
            // the output background and their text colour is not checked.
            const bool meter = where == "Frame0(0)" || where == "Frame0(1)";
            const bool readout = where == "Frame12";
            EXPECT_EQ(c->backColor(), readout ? output : black);
            if (!readout) {
                EXPECT_EQ(c->foreColor(), meter ? green : value);
            }
            EXPECT_EQ(c->font(), song12);
        } else if (c->kind() == Kind::Label) {
            // These labels keep the window's font, an empty face at size 9; the others use 宋体, 12
            // inside Frame6 and the two meter frames, else 10.5.
            static const std::set<std::string> windowFont = {"Label17", "Label18", "Label19", "Label31", "Label37",
                                                             "Label41", "Label42", "Label7",  "Lable_bfb"};
            const bool big = where == "Frame6" || where == "Frame0(0)" || where == "Frame0(1)";
            const form::Font expected = windowFont.count(c->name()) ? form::Font{"", 9, false}
                                                                    : form::Font{"宋体", big ? 12.0 : 10.5, false};
            EXPECT_EQ(c->font(), expected);
        }
    }
    EXPECT_EQ(f.Text_AMP.backColor(), black);
    EXPECT_EQ(f.Text_AMP.foreColor(), green);
    EXPECT_EQ(f.Text_AMP.font(), (form::Font{"黑体", 42, true}));
    // The large readout is drawn without a border.
    EXPECT_FALSE(f.Text_AMP.border);
    EXPECT_EQ(f.Text_pga.backColor(), form::kWindow);  // mirrors keep the default look
    EXPECT_EQ(f.Command_jz_en.font(), song12);
    EXPECT_EQ(f.Command_yjcs_en.font(), (form::Font{"宋体", 10.5, false}));

    // Exactly these buttons have graphicalStyle set; yet every designed button, these included,
    // still reads the plain button face as its back colour.
    const std::set<std::string> colourable = {"Command_read_all", "Command_write_all", "Command_LJ_EVM",
                                              "Command1_find_com", "Command_dac_jz",    "Command_yjcs_en",
                                              "Command_jz_en",     "Command_jfd"};
    for (form::Control* c : designed)
        if (c->kind() == Kind::Button) {
            EXPECT_EQ(static_cast<form::Button*>(c)->graphicalStyle, colourable.count(c->name()) == 1) << c->name();
            EXPECT_EQ(c->backColor(), form::kButtonFace) << c->name();
        }
}

TEST_F(FormAtStart, ToolTips) {
    const std::map<std::string, std::string> tips = {
        {"Command_LJ_EVM", "搜索端口，自动连接调试工具。"},
        {"Command_dac_jz", "每一个板卡只需要做一次校准即可，这是板卡的基础电流校准。校准完立即保存。"},
        {"ComboBox_udp", "用户可设置需要的显示位数。不知带怎么设置可以设置为自动小数点，这样将会以最大分辨率显示。"},
        {"ComboBox_num", "压力类型至少2点，温度至少3点"},
        {"Text_xfl", "单位mA"},
        {"Text_xfh", "单位mA"},
        {"Text_gain", "测参数的意义=工厂校准值*增效益系数"},
        {"Text_pianyi", "测量值=工厂假期准直+偏移值"},
        {"Text_clear", "测量值=工厂假期准直+清零值"},
        {"Text_pingbi", "切除范围=小信号*测量值"},
        {"Text_gyhdsh", "一般就填个0-10万即可。不能太大。也不能太小。"},
    };
    // Every control is compared, so a tooltip on any control missing from the map must be empty.
    for (form::Control* c : f.controls()) {
        auto it = tips.find(c->name());
        EXPECT_EQ(c->toolTip(), it == tips.end() ? "" : it->second) << c->name();
    }
}

TEST_F(FormAtStart, RegistryFindsEveryNameAndListsContainersFirst) {
    const std::map<std::string, const form::Control*> names = {
        {"frmTest", &f.frmTest},        {"SSTab1", &f.SSTab1},           {"ProgressBar", &f.progressBar},
        {"StatusBar1", &f.StatusBar1},  {"Picture0", &f.Picture0},       {"Frame_0(0)", &f.Frame_0[0]},
        {"Frame_0(1)", &f.Frame_0[1]},  {"Frame0(0)", &f.Frame0[0]},     {"Frame0(2)", &f.Frame0[2]},
        {"Text_ds(0)", &f.Text_ds[0]},  {"Text_ds(2)", &f.Text_ds[2]},   {"Text_cj(4)", &f.Text_cj[4]},
        {"Command_cj(3)", &f.Command_cj[3]}, {"Label4(0)", &f.Label4[0]}, {"Label4(11)", &f.Label4[11]},
        {"Label0(0)", &f.Label0[0]},    {"Timer_adc", &f.Timer_adc},     {"Text_AMP", &f.Text_AMP},
    };
    for (const auto& [name, member] : names) EXPECT_EQ(f.find(name), member) << name;
    // Not found: the empty name, an array's bare name, an index the array does not have, a name
    // differing in case or spelling, and a name close to a real one.
    for (const char* unknown : {"", "Text_ds", "Text_ds(5)", "text_dsl", "Frame0", "ProgressBar1"})
        EXPECT_EQ(f.find(unknown), nullptr) << unknown;

    std::set<const form::Control*> seen;
    std::set<std::string> namesSeen;
    // Each name appears once and finds its own control, and a control is listed only after its
    // parent, children of frmTest excepted, so containers come first.
    for (form::Control* c : f.controls()) {
        EXPECT_TRUE(namesSeen.insert(c->name()).second) << "listed twice: " << c->name();
        EXPECT_EQ(f.find(c->name()), c);
        if (c->parent() && c->parent() != &f.frmTest) {
            EXPECT_TRUE(seen.count(c->parent())) << c->name() << " comes before " << c->parent()->name();
        }
        seen.insert(c);
    }
}

// Every control but the timers is placed; inside its frame, and clear of its neighbours.
TEST_F(FormAtStart, DesignLayoutKeepsControlsInsideTheirFramesAndApart) {
    for (form::Control* c : f.controls()) {
        SCOPED_TRACE(c->name());
        // Timers alone have no geometry.
        EXPECT_EQ(c->hasGeometry(), c->kind() != Kind::Timer);
        const form::Control* box = c->parent();
        // Bounds are checked only against a Frame parent, in the frame's own coordinates: Frame13
        // at x 6480, width 2295, ends at 8775, within Frame7's width 8895.
        if (!c->hasGeometry() || !box || box->kind() != Kind::Frame) continue;
        const form::Geometry& g = c->geometry();
        EXPECT_GT(g.w, 0);
        EXPECT_GT(g.h, 0);
        EXPECT_GE(g.x, 0);
        EXPECT_GE(g.y, 0);
        EXPECT_LE(g.x + g.w, box->geometry().w);
        EXPECT_LE(g.y + g.h, box->geometry().h);
    }
    // The design itself lets these touch: the tab container runs under the progress
    // bar, and the second frame of step 1 begins over the bottom of the first.
    const std::set<std::pair<std::string, std::string>> designed = {{"SSTab1", "ProgressBar"},
                                                                    {"Frame_0(0)", "Frame_0(1)"}};
    const auto& all = f.controls();
    // Pairs with the same parent, both visible and placed, must not overlap; a Panel as the first
    // of a pair is skipped.
    for (size_t i = 0; i < all.size(); ++i)
        for (size_t j = i + 1; j < all.size(); ++j) {
            const form::Control *a = all[i], *b = all[j];
            if (a->parent() != b->parent() || !a->visible() || !b->visible() || !a->hasGeometry() ||
                !b->hasGeometry() || a->kind() == Kind::Panel || designed.count({a->name(), b->name()}))
                continue;
            const form::Geometry &p = a->geometry(), &q = b->geometry();
            // Touching edges count as apart. SSTab1 ends at y 8645 while ProgressBar starts at
            // 8307, and Frame_0(0) ends at 1095 below Frame_0(1)'s 960, hence the two exempt
            // pairs, which match only in listing order.
            const bool apart = p.x + p.w <= q.x || q.x + q.w <= p.x || p.y + p.h <= q.y || q.y + q.h <= p.y;
            EXPECT_TRUE(apart) << a->name() << " overlaps " << b->name();
        }
}

TEST_F(FormAtStart, DesignGeometryOfFramesPagesAndBottomButtons) {
    const std::map<std::string, form::Geometry> geometry = {
        {"SSTab1", {0, 0, 15808, 8645}},         {"ProgressBar", {0, 8307, 15808, 377}},
        {"Picture1", {0, 480, 15135, 7815}},     {"Frame_0(0)", {120, 120, 3375, 975}},
        {"Frame_0(1)", {120, 960, 3375, 735}},   {"Frame6", {120, 1800, 3375, 1935}},
        {"Frame4", {120, 3840, 3375, 2295}},     {"Frame5", {120, 6240, 3375, 1335}},
        {"Frame11", {3600, 120, 2295, 2175}},    {"Frame10", {3600, 2400, 2295, 3495}},
        {"Frame14", {3600, 6000, 2295, 1575}},   {"Frame15", {6000, 6000, 2655, 1575}},
        {"Frame7", {6000, 120, 8895, 5175}},     {"Frame9", {120, 240, 6255, 1335}},
        {"Frame13", {6480, 240, 2295, 1335}},    {"Frame8", {120, 1680, 8655, 1815}},
        {"Frame12", {120, 3600, 8655, 1455}},    {"Command_read_all", {9240, 6960, 1455, 495}},
        {"Command_write_all", {11280, 6960, 1455, 495}}, {"Command_end", {13320, 6960, 1335, 495}},
        {"Frame0(0)", {960, 240, 6375, 4215}},   {"Frame0(1)", {7440, 240, 5895, 4275}},
        {"Frame0(2)", {960, 4560, 12375, 1215}}, {"Label0(0)", {120, 360, 10335, 615}},
        {"ComboBox_pifu", {10800, 600, 1455, 375}},
    };
    for (const auto& [name, g] : geometry) EXPECT_EQ(f.find(name)->geometry(), g) << name;
    // Only Label7's position is pinned, not its size.
    EXPECT_EQ(f.Label7.geometry().x, 10920);
    EXPECT_EQ(f.Label7.geometry().y, 240);
    EXPECT_EQ(f.frmTest.geometry(), (form::Geometry{0, 0, 15135, 9090}));
}

TEST_F(FormAtStart, TheTwoDesignedTabsThenTheRecordsViewAndParameterFilePagesInOneRowAndTheCalibrationPageShown) {
    // Six captions with six tabs per row keep every tab in one row; current 1 is the second tab,
    // so Picture1 sits at x 0 and Picture0 at -75000.
    EXPECT_EQ(f.SSTab1.captions, (std::vector<std::string>{"调试器电流/电压表校准", "变送器校准(用户操作)", "校验记录",
                                                           "趋势", "通信记录", "参数文件"}));
    EXPECT_EQ(f.SSTab1.tabsPerRow, 6);
    EXPECT_EQ(f.SSTab1.current(), 1);
    EXPECT_EQ(f.Picture1.geometry().x, 0);
    EXPECT_EQ(f.Picture0.geometry().x, -75000);
}

TEST_F(FormAtStart, ChoosingATabSwitchesThePages) {
    struct Case {
        int tab;
        double x0, x1;
    };
    // Tab 0, then 1, then 0 again, so switching back is covered; each choice is made inside
    // userEvent.
    for (const Case& c : {Case{0, 0, -75000}, Case{1, -75000, 0}, Case{0, 0, -75000}}) {
        s.station.userEvent([&] { f.SSTab1.setCurrent(c.tab); });
        EXPECT_EQ(f.Picture0.geometry().x, c.x0) << "tab " << c.tab;
        EXPECT_EQ(f.Picture1.geometry().x, c.x1) << "tab " << c.tab;
    }
    // Only x moves; the rest of the panel stays.
    EXPECT_EQ(f.Picture0.geometry(), (form::Geometry{0, 360, 15135, 7935}));
    EXPECT_EQ(f.Picture1.geometry(), (form::Geometry{-75000, 480, 15135, 7815}));
}

TEST_F(FormAtStart, PageSwitchBringsBackAPageThatARescaleMovedAway) {
    // A rescale to twice the width leaves the shown page at twice -75000.
    f.Picture1.setGeometry({-150000, 960, 30270, 15630});
    f.Picture0.setGeometry({0, 720, 30270, 15870});
    f.pageSwitch(1);
    EXPECT_EQ(f.Picture1.geometry(), (form::Geometry{0, 960, 30270, 15630}));
    EXPECT_EQ(f.Picture0.geometry(), (form::Geometry{-75000, 720, 30270, 15870}));
    // A shown page that is not off to the left keeps its place.
    f.Picture1.setGeometry({30, 960, 30270, 15630});
    f.pageSwitch(1);
    EXPECT_EQ(f.Picture1.geometry().x, 30);
    // No such tab: nothing moves.
    f.pageSwitch(static_cast<int>(f.SSTab1.captions.size()));
    f.pageSwitch(-1);
    EXPECT_EQ(f.Picture1.geometry().x, 30);
    EXPECT_EQ(f.Picture0.geometry().x, -75000);
    // The page after the designed two: neither of them is in view, it is.
    form::Frame& records = s.station.records.c.Picture2;
    // pageIndex finds the records tab by its caption; both designed pages go to -75000 and the
    // records panel Picture2 comes to x 0.
    f.pageSwitch(pageIndex(f, verify::kPageCaption));
    EXPECT_EQ(f.Picture1.geometry(), (form::Geometry{-75000, 960, 30270, 15630}));
    EXPECT_EQ(f.Picture0.geometry(), (form::Geometry{-75000, 720, 30270, 15870}));
    EXPECT_EQ(records.geometry(), (form::Geometry{0, 480, 15135, 7815}));
    // Back to tab 1, the records panel leaves again.
    f.pageSwitch(1);
    EXPECT_EQ(f.Picture1.geometry().x, 0);
    EXPECT_EQ(records.geometry().x, -75000);
}

TEST_F(FormAtStart, ADisabledFrameMakesWhatItHoldsUnusable) {
    int clicks = 0;
    // Command_cj[0] is enabled itself, but Frame8 and Frame7 around it start disabled, so click
    // returns false and the handler does not run.
    form::Button& collect = f.Command_cj[0];
    collect.onClick([&] { ++clicks; });
    EXPECT_TRUE(collect.enabled());
    EXPECT_FALSE(collect.click());
    EXPECT_EQ(clicks, 0);

    f.Frame7.setEnabled(true);  // the outer frame alone is not enough
    EXPECT_FALSE(collect.click());
    f.Frame8.setEnabled(true);
    EXPECT_TRUE(collect.click());
    EXPECT_EQ(clicks, 1);

    f.Frame7.setEnabled(false);  // closing the outer frame closes the inner one's contents again
    EXPECT_FALSE(collect.click());
    EXPECT_FALSE(f.Text_ds[0].usable());
    // Frame8 keeps its own enabled flag: usable checks every frame up the chain, not a flag copied
    // down.
    EXPECT_TRUE(f.Frame8.enabled());
    EXPECT_EQ(clicks, 1);
}

TEST_F(FormAtStart, CloseButtonEndsTheProgramThroughTheStation) {
    int quits = 0;
    // The close button reaches the program only through station.quit, once, and shows no message
    // box on the way.
    s.station.quit = [&] { ++quits; };
    EXPECT_TRUE(f.Command_end.click());
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(s.msgbox.shown.empty());
}

}  // namespace
}  // namespace qm7rt::testing
