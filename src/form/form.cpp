// frmTest as designed: captions, preset texts, states, fonts, colours and the
// design geometry (twips, in the coordinates of the containing control) of
// every control, written as data, one table a frame.
#include "form/form.h"

#include <algorithm>

namespace qm7rt::form {

namespace {

constexpr Rgb kValueText = 0x80FF80;   // typed values on the calibration page
constexpr Rgb kOutputBack = 0xFF8080;  // live readout boxes
constexpr Rgb kMeterText = 0x00FF00;   // tool meters, lists, the current display

const char* const kSong = "宋体";
const char* const kHei = "黑体";

// The window's own font; controls with an empty family use it.
Font windowFont() { return {"", 9, false}; }
Font song(double pt) { return {kSong, pt, false}; }

constexpr double kRowH = 375;  // one text line of a 12 pt box

// The fonts of labels and buttons.
enum class Face { Song105, Song12, Window };

// The trailing return is reached only for a value outside the three faces, which then falls back
// to the window font.
Font fontOf(Face face) {
    switch (face) {
    case Face::Song105: return song(10.5);
    case Face::Song12: return song(12);
    case Face::Window: return windowFont();
    }
    return windowFont();
}

// How a box or list looks.
enum class Look {
    Value,     // a typed value of the calibration page
    Meter,     // a value of the tool-meter page
    Output,    // a live readout
    List,      // a drop-down list
    PortList,  // the port list, a size larger
    Plain,     // placed only
};

// Value and Meter share a black 12 pt box and differ only in text colour. List and PortList differ
// only in size, 12 against 14.25 pt. Plain leaves colours and font as the control already had
// them, so Text_AMP, laid as Plain, is styled afterwards by currentDisplay.
void paint(Control& c, Look look) {
    switch (look) {
    case Look::Value:
    case Look::Meter:
        c.setBackColor(kBlack);
        c.setForeColor(look == Look::Value ? kValueText : kMeterText);
        c.setFont(song(12));
        break;
    case Look::Output:
        c.setBackColor(kOutputBack);
        c.setForeColor(kWindowText);
        c.setFont(song(12));
        break;
    case Look::List:
    case Look::PortList:
        c.setBackColor(kBlack);
        c.setForeColor(kMeterText);
        c.setFont(song(look == Look::List ? 12 : 14.25));
        break;
    case Look::Plain: break;
    }
}

// Label, then the control to its right, on one row of a frame.
struct Columns {
    // Every row of a grid shares these x positions and widths; only each row's y and height vary.
    double labelX, labelW, fieldX, fieldW;
};
// A Row holds references to the form's controls, so it must not outlive that Form. h defaults to
// one 12 pt line, and tip, when set, goes on the field, not the label.
struct Row {
    Label& label;
    const char* caption;
    Face face;
    Control& field;
    Look look;
    double y;
    double h = kRowH;
    const char* tip = nullptr;
};
struct Grid {
    Columns at;
    std::vector<Row> rows;
};

// Whatever sits off a grid.
struct Caption {
    Label& label;
    const char* caption;
    Face face;
    Geometry at;
};
struct Field {
    Control& field;
    Look look;
    Geometry at;
};
struct Press {
    Button& button;
    const char* caption;
    Geometry at;
    const char* tip = nullptr;
    // Drawn so that operations can colour it.
    bool colourable = false;
    // Plain caption buttons use 10.5 pt 宋体 unless a face is given, as the point-count enable
    // button does with 12 pt.
    Face face = Face::Song105;
};
// A hidden box beside a list that holds its index for the write operations.
struct Mirror {
    TextBox& box;
    const Control& list;
};

struct FrameData {
    Frame& frame;
    const char* caption;
    bool enabled;
    Geometry at;
    std::vector<Grid> grids = {};
    std::vector<Caption> labels = {};
    std::vector<Field> fields = {};
    std::vector<Press> buttons = {};
    std::vector<Mirror> mirrors = {};
};

void lay(const Caption& c) {
    c.label.setCaption(c.caption);
    c.label.setFont(fontOf(c.face));
    c.label.setGeometry(c.at);
}

void lay(const Field& f) {
    paint(f.field, f.look);
    f.field.setGeometry(f.at);
}

void lay(const Press& p) {
    p.button.setCaption(p.caption);
    p.button.setFont(fontOf(p.face));
    p.button.setGeometry(p.at);
    if (p.tip) p.button.setToolTip(p.tip);
    p.button.graphicalStyle = p.colourable;
}

// A row becomes a Caption in the label column and a Field in the field column, both at the row's y
// and height. For example, kNarrow with y 315 puts the label at x 75 with width 990 and the field
// at x 1080 with width 1125.
void lay(const Columns& at, const Row& r) {
    lay(Caption{r.label, r.caption, r.face, {at.labelX, r.y, at.labelW, r.h}});
    lay(Field{r.field, r.look, {at.fieldX, r.y, at.fieldW, r.h}});
    if (r.tip) r.field.setToolTip(r.tip);
}

// Frame properties come first, then grids, loose labels, fields and buttons, and mirrors last.
// Disabling a frame here leaves its members' own flags alone, but Control::usable walks the parent
// chain, so everything inside becomes unusable to the user.
void lay(const FrameData& d) {
    d.frame.setCaption(d.caption);
    d.frame.setFont(windowFont());
    d.frame.setEnabled(d.enabled);
    d.frame.setGeometry(d.at);
    for (const Grid& g : d.grids)
        for (const Row& r : g.rows) lay(g.at, r);
    for (const Caption& c : d.labels) lay(c);
    for (const Field& f : d.fields) lay(f);
    for (const Press& p : d.buttons) lay(p);
    // Mirrors lie under their lists, after them.
    for (const Mirror& m : d.mirrors) {
        m.box.setVisible(false);
        m.box.setFont(windowFont());
        // Each mirrored list here sits in a grid of the same FrameData, so the loops above have
        // set its geometry before it is copied. A list laid later would hand its mirror the
        // default all-zero geometry.
        m.box.setGeometry(m.list.geometry());
    }
}

// The narrow frames of steps 5 and 6 and the first user frame share one grid.
constexpr Columns kNarrow{75, 990, 1080, 1125};

// ---- the window, its pages and the buttons under the calibration page ----

void window(Form& f) {
    f.frmTest.setCaption(kWindowCaption);
    f.frmTest.setFont(windowFont());
    f.frmTest.setGeometry({0, 0, 15135, 9090});
    f.SSTab1.captions = {"调试器电流/电压表校准", "变送器校准(用户操作)"};
    f.SSTab1.tabsPerRow = 2;
    f.SSTab1.setFont(song(10.5));
    f.SSTab1.setGeometry({0, 0, 15808, 8645});
    // As designed the tool-meter tab is in front; start-up selects the calibration page.
    f.SSTab1.setCurrent(0);
    f.Picture0.setGeometry({0, 360, 15135, 7935});
    // The second page starts out of view at kOffPageX; pageSwitch moves pages between x 0 and that
    // offset instead of hiding them.
    f.Picture1.setGeometry({kOffPageX, 480, 15135, 7815});
    f.Picture0.setFont(windowFont());
    f.Picture1.setFont(windowFont());
    f.progressBar.setGeometry({0, 8307, 15808, 377});
    f.StatusBar1.setFont(windowFont());
    // The status bar takes the bottom line of the 9090-twip window: 9090 − 375 = 8715.
    f.StatusBar1.setGeometry({0, 9090 - 375, 15135, 375});

    // Read-all and write-all are colourable so operations can recolour their backgrounds; the
    // close button keeps the plain style.
    for (const Press& p : {Press{f.Command_read_all, "全部读取更新", {9240, 6960, 1455, 495}, nullptr, true},
                           Press{f.Command_write_all, "全部写入保存", {11280, 6960, 1455, 495}, nullptr, true},
                           Press{f.Command_end, "关闭软件", {13320, 6960, 1335, 495}}})
        lay(p);
    // Of the three buttons, only write-all starts disabled.
    f.Command_write_all.setEnabled(false);
}

// ---- calibration page ----

// Steps 1 to 4, down the left of the page.
std::vector<FrameData> leftColumn(Form& f) {
    // Only the port frame and the product-type frame start enabled. Steps 2 to 4 start disabled,
    // which makes every box and button inside them unusable through the parent chain.
    return {
        {.frame = f.Frame_0[0], .caption = "串口选择       第1步", .enabled = true, .at = {120, 120, 3375, 975},
         .labels = {{f.Label42, "COM:", Face::Window, {90, 330, 390, 435}}},
         .fields = {{f.Com, Look::PortList, {495, 330, 1065, 435}}},
         .buttons = {{f.Command1_find_com, "找端口", {1605, 330, 720, 435}, nullptr, true},
                     {f.Command_LJ_EVM, "连接KW21", {2370, 330, 930, 435}, "搜索端口，自动连接调试工具。", true}}},
        {.frame = f.Frame_0[1], .caption = "产品类型", .enabled = true, .at = {120, 960, 3375, 735},
         .labels = {{f.Label41, "ID:", Face::Window, {1620, 285, 330, kRowH}}},
         .fields = {{f.ComboBox_type, Look::List, {120, 285, 1440, kRowH}},
                    {f.Text_id, Look::Value, {1965, 285, 1290, kRowH}}}},
        {.frame = f.Frame6, .caption = "板卡DAC校准    第2步", .enabled = false, .at = {120, 1800, 3375, 1935},
         .grids = {{{120, 690, 825, 1080},
                    {{f.Label44, "电流L", Face::Song12, f.Text_dbsl, Look::Value, 300, 360},
                     {f.Label45, "电流H", Face::Song12, f.Text_dbsh, Look::Value, 690, 360},
                     {f.Label5, "BSL:", Face::Song12, f.Text_ADACL, Look::Value, 1080, 360},
                     {f.Label6, "BSH:", Face::Song12, f.Text_ADACH, Look::Value, 1470, 360}}}},
         .buttons = {{f.Command_dac_jz, "DAC自动校准", {1980, 300, 1275, 750},
                      "每一个板卡只需要做一次校准即可，这是板卡的基础电流校准。校准完立即保存。", true},
                     {f.Command_adacl, "输出查看", {1980, 1080, 1275, 360}},
                     {f.Command_adach, "输出查看", {1980, 1470, 1275, 360}}}},
        {.frame = f.Frame4, .caption = "板卡硬件参数   第3步", .enabled = false, .at = {120, 3840, 3375, 2295},
         .grids = {{{120, 960, 1110, 1140},
                    {{f.Label8, "放大倍数:", Face::Song105, f.ComboBox_pga, Look::List, 315},
                     {f.Label9, "采集速率:", Face::Song105, f.ComboBox_odr, Look::List, 780},
                     {f.Label10, "恒 流 源:", Face::Song105, f.ComboBox_si, Look::List, 1245},
                     {f.Label11, "基准电压:", Face::Song105, f.ComboBox_vref, Look::List, 1710}}}},
         .buttons = {{f.Command_yjcs_en, "应用参数", {2355, 780, 900, 840}, nullptr, true}},
         .mirrors = {{f.Text_pga, f.ComboBox_pga}, {f.Text_odr, f.ComboBox_odr}, {f.Text_si, f.ComboBox_si},
                     {f.Text_vref, f.ComboBox_vref}}},
        {.frame = f.Frame5, .caption = "变送范围设置   第4步", .enabled = false, .at = {120, 6240, 3375, 1335},
         .grids = {{{120, 960, 1095, 1125},
                    {{f.Label12, "变送零位:", Face::Song105, f.Text_iul, Look::Value, 315},
                     {f.Label13, "变送满度:", Face::Song105, f.Text_iuh, Look::Value, 795}}}},
         .buttons = {{f.Command_iulhb, "变送反向", {2310, 315, 945, 855}}}},
    };
}

// Steps 5 and 6 and the two user frames, in the middle of the page.
std::vector<FrameData> middleColumn(Form& f) {
    // The same unit tip is shared by both limit boxes of step 6.
    const char* const mA = "单位mA";
    return {
        {.frame = f.Frame11, .caption = "校准量程设置     第5步", .enabled = false, .at = {3600, 120, 2295, 2175},
         .grids = {{kNarrow,
                    {{f.Label14, "校准零位:", Face::Song105, f.Text_dsl, Look::Value, 315},
                     {f.Label15, "校准满度:", Face::Song105, f.Text_dsh, Look::Value, 765},
                     {f.Label17, "工厂小数点:", Face::Window, f.ComboBox_fdp, Look::List, 1215},
                     {f.Label16, "校准单位:", Face::Song105, f.ComboBox_fut, Look::List, 1665}}}},
         .mirrors = {{f.Text_fdp, f.ComboBox_fdp}, {f.Text_funit, f.ComboBox_fut}}},
        {.frame = f.Frame10, .caption = "高级用户功能    第6步", .enabled = false, .at = {3600, 2400, 2295, 3495},
         .grids = {{kNarrow,
                    {{f.Label27, "增益系数:", Face::Song105, f.Text_gain, Look::Value, 315, kRowH,
                      "测参数的意义=工厂校准值*增效益系数"},
                     {f.Label30, "偏移值:", Face::Song105, f.Text_pianyi, Look::Value, 765, kRowH,
                      "测量值=工厂假期准直+偏移值"},
                     {f.Label32, "清零值:", Face::Song105, f.Text_clear, Look::Value, 1215, kRowH,
                      "测量值=工厂假期准直+清零值"},
                     {f.Label31, "小信号切除:", Face::Window, f.Text_pingbi, Look::Value, 1665, kRowH,
                      "切除范围=小信号*测量值"},
                     {f.Label33, "限幅使能:", Face::Song105, f.ComboBox_xfe, Look::List, 2115},
                     {f.Label34, "限幅零位:", Face::Song105, f.Text_xfl, Look::Value, 2565, kRowH, mA},
                     {f.Label36, "限幅满度:", Face::Song105, f.Text_xfh, Look::Value, 3015, kRowH, mA}}}},
         .mirrors = {{f.Text_xf_en, f.ComboBox_xfe}}},
        {.frame = f.Frame14, .caption = "用户1", .enabled = false, .at = {3600, 6000, 2295, 1575},
         .grids = {{kNarrow,
                    {{f.Label39, "滤波系数:", Face::Song105, f.Text_lvbo, Look::Value, 285, 360},
                     {f.Label37, "用户小数点:", Face::Window, f.ComboBox_udp, Look::List, 690, 360,
                      "用户可设置需要的显示位数。不知带怎么设置可以设置为自动小数点，这样将会以最大分辨率显示。"},
                     {f.Label40, "用户单位:", Face::Song105, f.ComboBox_uut, Look::List, 1095, 360}}}},
         .mirrors = {{f.Text_udp, f.ComboBox_udp}, {f.Text_unit, f.ComboBox_uut}}},
        {.frame = f.Frame15, .caption = "用户2", .enabled = false, .at = {6000, 6000, 2655, 1575},
         .grids = {{{75, 960, 1065, 1500},
                    {{f.Label35, "主屏显示", Face::Song105, f.ComboBox_pvmod, Look::List, 285, 360},
                     {f.Label38, "付屏显示:", Face::Song105, f.ComboBox_svmod, Look::List, 690, 360},
                     {f.Label43, "输出模式:", Face::Song105, f.ComboBox_outmod, Look::List, 1095, 360}}}},
         .mirrors = {{f.Text_pvmod, f.ComboBox_pvmod}, {f.Text_svmod, f.ComboBox_svmod},
                     {f.Text_outmod, f.ComboBox_outmod}}},
    };
}

// The five point rows: standard values, collected values, collect buttons.
FrameData pointRows(Form& f) {
    FrameData d{.frame = f.Frame8, .caption = "线性化校准采集数据  第7.1步", .enabled = false,
                .at = {120, 1680, 8655, 1815},
                .labels = {{f.Label18, "标准值：", Face::Window, {120, 315, 780, kRowH}},
                           {f.Label19, "采集值：", Face::Window, {120, 780, 780, kRowH}}}};
    const char* const collect[] = {"采集1", "采集2", "采集3", "采集4", "采集5"};
    // The loop indexes collect, Text_cj and Command_cj by Text_ds's positions, so each needs at
    // least as many entries as Text_ds; collect has five.
    for (size_t i = 0; i < f.Text_ds.size(); ++i) {
        // Column i starts at 960 + 1515·i and is 1395 wide, leaving 120 twips between columns.
        // Five points start at 960, 2475, 3990, 5505 and 7020, and the last ends at 8415, inside
        // the 8655-wide frame.
        const double x = 960.0 + 1515.0 * static_cast<double>(i), w = 1395;
        d.fields.push_back({f.Text_ds[i], Look::Value, {x, 315, w, kRowH}});
        d.fields.push_back({f.Text_cj[i], Look::Value, {x, 780, w, kRowH}});
        d.buttons.push_back({f.Command_cj[i], collect[i], {x, 1245, w, 405}});
    }
    return d;
}

// What the board measures, and the large current display.
FrameData outputs(Form& f) {
    // Two grids side by side: left puts labels at 120 and boxes at 885, and mid puts labels at
    // 2340 and boxes at 3450. The four readouts therefore form a two-by-two block at rows 300 and
    // 990.
    const Columns left{120, 750, 885, 1365}, mid{2340, 1080, 3450, 1260};
    return {.frame = f.Frame12, .caption = "输出信息", .enabled = true, .at = {120, 3600, 8655, 1455},
            .grids = {{left,
                       {{f.Label22, "校准值:", Face::Song105, f.Text_dsp, Look::Output, 300},
                        {f.Label28, "归一化:", Face::Song105, f.Text_gyh, Look::Output, 990}}},
                      {mid,
                       {{f.Label29, "信号mV值:", Face::Song105, f.Text_mv, Look::Output, 300},
                        {f.Label21, "板卡ADC:", Face::Song105, f.Text_adc, Look::Output, 990}}}},
            .labels = {{f.Lable_bfb, "0%", Face::Window, {4260, 690, 450, 285}}},
            // "100%" fits at the bar's right end.
            .fields = {{f.ProgressBar_MV, Look::Plain, {2340, 735, 1890, 195}},
                       {f.Text_AMP, Look::Plain, {4860, 240, 3675, 1095}}}};
}

// Step 7: normalization and the point count over the five point rows, and the outputs.
std::vector<FrameData> stepSeven(Form& f) {
    // Frame7 is given positionally with just its frame fields, so it has no grids or buttons of
    // its own. Of these frames, only the point-count frame and the outputs frame start enabled.
    return {
        {f.Frame7, "校准设置   第7步", false, {6000, 120, 8895, 5175}},
        {.frame = f.Frame9, .caption = "归一化校准  按需使用，一般温度变送器建议使用", .enabled = false, .at = {120, 240, 6255, 1335},
         .grids = {{{120, 960, 1110, 1440},
                    {{f.Label23, "零位采集:", Face::Song105, f.Text_gyhcjl, Look::Value, 315},
                     {f.Label25, "满度采集:", Face::Song105, f.Text_gyhcjh, Look::Value, 795}}},
                   {{3480, 1170, 4680, 1455},
                    {{f.Label24, "零位标准值:", Face::Song105, f.Text_gyhdsl, Look::Value, 315},
                     {f.Label26, "满度标准值:", Face::Song105, f.Text_gyhdsh, Look::Value, 795, kRowH,
                      "一般就填个0-10万即可。不能太大。也不能太小。"}}}},
         .buttons = {{f.Command_gyh_cjl, "采集L", {2610, 315, 780, kRowH}},
                     {f.Command_gyh_cjh, "采集H", {2610, 795, 780, kRowH}}}},
        {.frame = f.Frame13, .caption = "校准点数", .enabled = true, .at = {6480, 240, 2295, 1335},
         .grids = {{{120, 960, 1110, 1065},
                    {{f.Label20, "采集点数:", Face::Song105, f.ComboBox_num, Look::List, 315, kRowH,
                      "压力类型至少2点，温度至少3点"}}}},
         .buttons = {{f.Command_jz_en, "校准使能", {120, 780, 1110, 435}, nullptr, true, Face::Song12},
                     {f.Command_jfd, "均分点", {1305, 780, 870, 435}, nullptr, true}}},
        pointRows(f),
        outputs(f),
    };
}

// Runs after every frame is laid, so this black, borderless, centred 42 pt bold look replaces
// Text_AMP's Plain entry. Its initial text goes through TextBox::setText and so raises the change
// event.
void currentDisplay(TextBox& amp) {
    amp.setBackColor(kBlack);
    amp.setForeColor(kMeterText);
    amp.setFont({kHei, 42, true});
    amp.border = false;
    amp.alignment = TextBox::Align::Center;
    amp.setText("0.000");
}

// ---- tool-meter page ----

// One meter's frame: six rows of values and the buttons that read and write them.
struct Meter {
    Frame& frame;
    const char* caption;
    Geometry at;
    std::array<Label*, 6> labels;  // raw, ADL, ADH, DSL, DSH, displayed
    std::array<TextBox*, 6> boxes;
    // The buttons are listed in the same order as the names and positions meterFrame pairs them
    // with.
    std::array<Button*, 8> buttons;  // collect L, write L, collect H, write H, write DSL, write DSH, read, write
    const char *rawCaption, *liveCaption, *dslCaption, *dshCaption;
    double boxW, buttonX, buttonW;
};

FrameData meterFrame(const Meter& m) {
    FrameData d{m.frame, m.caption, false, m.at};
    const char* const captions[] = {m.rawCaption, "零位采集ADL:", "满度采集ADH:", "零位显示DSL:", "满度显示DSH:",
                                    m.liveCaption};
    // Labels sit at x 180 with width 1590, and boxes at 1800 with the meter's own width.
    Grid g{{180, 1590, 1800, m.boxW}, {}};
    for (size_t r = 0; r < 6; ++r)
        g.rows.push_back({*m.labels[r], captions[r], Face::Song12, *m.boxes[r], Look::Meter, 360 + 510.0 * r});
    d.grids.push_back(g);
    // For the ammeter, x 3420 and w 1200 give x2 = 3420 + 1200 + 120 = 4740 and wide = 2520. A
    // wide button therefore spans both paired columns.
    const double x = m.buttonX, w = m.buttonW, x2 = x + w + 120, wide = 2 * w + 120;
    const Geometry at[] = {{x, 870, w, kRowH},     {x2, 870, w, kRowH},  {x, 1380, w, kRowH},
                           {x2, 1380, w, kRowH},   {x, 1890, wide, kRowH}, {x, 2400, wide, kRowH},
                           {1800, 3480, m.boxW, 450}, {x, 3480, wide, 450}};
    const char* const names[] = {"采集L", "写入L", "采集H", "写入H", m.dslCaption, m.dshCaption, "全读", "全写/保存"};
    for (size_t i = 0; i < m.buttons.size(); ++i) d.buttons.push_back({*m.buttons[i], names[i], at[i]});
    return d;
}

// The two meters differ only in controls, captions and widths. Label4 entries 0 to 4 and 10 go to
// the ammeter, and 5 to 9 and 11 to the voltmeter. meterFrame lays both meter frames disabled,
// while the notice frame with the skin list starts enabled.
std::vector<FrameData> meterPage(Form& f) {
    const Meter ammeter{f.Frame0[0], "调试器内部电流表校准", {960, 240, 6375, 4215},
                        {&f.Label4[0], &f.Label4[1], &f.Label4[2], &f.Label4[3], &f.Label4[4], &f.Label4[10]},
                        {&f.Text_A_ADC, &f.Text_A_ADL, &f.Text_A_ADH, &f.Text_A_DSL, &f.Text_A_DSH, &f.Text_A_ADP},
                        {&f.Command_CJ_A_ADL, &f.Command_WR_A_ADL, &f.Command_CJ_A_ADH, &f.Command_WR_A_ADH,
                         &f.Command_WR_A_DSL, &f.Command_WR_A_DSH, &f.Command_A_READ, &f.Command_A_WRITE},
                        "电流ADC:", "实时电流值:", "写入零位电流值", "写入满位电流值", 1500, 3420, 1200};
    const Meter voltmeter{f.Frame0[1], "调试器内部电压表校准", {7440, 240, 5895, 4275},
                          {&f.Label4[5], &f.Label4[6], &f.Label4[7], &f.Label4[8], &f.Label4[9], &f.Label4[11]},
                          {&f.Text_V_ADC, &f.Text_V_ADL, &f.Text_V_ADH, &f.Text_V_DSL, &f.Text_V_DSH, &f.Text_V_ADP},
                          {&f.Command_CJ_V_ADL, &f.Command_WR_V_ADL, &f.Command_CJ_V_ADH, &f.Command_WR_V_ADH,
                           &f.Command_WR_V_DSL, &f.Command_WR_V_DSH, &f.Command_V_READ, &f.Command_V_WRITE},
                          "电压ADC:", "实时电压值:", "写入零位电压值", "写入满位电压值", 1380, 3270, 1110};
    return {
        meterFrame(ammeter),
        meterFrame(voltmeter),
        {.frame = f.Frame0[2], .caption = "注意", .enabled = true, .at = {960, 4560, 12375, 1215},
         .labels = {{f.Label0[0],
                     "    调试器内部的电压表和电流表是锁定的，如果确实需要校准时，请联系Varnek电子科技。"
                     "错误的数据修改会导致调试器无法工作。",
                     Face::Song105, {120, 360, 10335, 615}},
                    {f.Label7, "界面换肤:", Face::Window, {10920, 240, 1215, 300}}},
         .fields = {{f.ComboBox_pifu, Look::List, {10800, 600, 1455, 375}}}},
    };
}

}  // namespace

Form::Form() {
    window(*this);
    // All four frame tables are built first, then laid in order: left column, middle column, step
    // 7, then the meter page.
    for (const auto& part : {leftColumn(*this), middleColumn(*this), stepSeven(*this), meterPage(*this)})
        for (const FrameData& d : part) lay(d);
    currentDisplay(Text_AMP);
    Text_id.setText("---------");
    // The interval is set but the timer stays stopped: the Timer constructor disabled it, and
    // setInterval only restarts its count, so running() stays false until start().
    Timer_adc.setInterval(500);
}

// frmTest is matched by name first. Other controls come from controls() in its order, the first
// matching name wins, and nullptr means no match.
Control* Form::find(const std::string& name) const {
    if (name == frmTest.name()) return const_cast<Frame*>(&frmTest);
    for (Control* c : controls())
        if (c->name() == name) return c;
    return nullptr;
}

// The three designed timers always lead, in this order. Any other Timer among controls() is
// appended once, since the find skips those already listed.
std::vector<Timer*> Form::timers() {
    std::vector<Timer*> all{&Timer_adc, &Timer_amp, &Timer_VOT};
    // Then those of the pages beside the designed ones.
    for (Control* c : controls())
        if (c->kind() == Kind::Timer && std::find(all.begin(), all.end(), c) == all.end())
            all.push_back(static_cast<Timer*>(c));
    return all;
}

// Each added page appends a tab caption and widens the row to hold every caption, so a third page
// makes tabsPerRow 3. captions is a plain vector whose change raises nothing, so repaint is what
// tells the views.
void Form::addPage(Frame& panel, const std::string& caption) {
    pages_.emplace_back(&panel, caption);
    SSTab1.captions.push_back(caption);
    SSTab1.tabsPerRow = static_cast<int>(SSTab1.captions.size());
    SSTab1.repaint();
}

// clear and addItem raise no select or text events, so refilling triggers none of the skin rules,
// and the list ends with nothing selected.
void Form::fillSkinList() {
    ComboBox_pifu.clear();
    for (const char* s : kSkinNames) ComboBox_pifu.addItem(s);
}

void Form::pageSwitch(int t) {
    // An index outside the tab captions changes nothing.
    if (t < 0 || t >= static_cast<int>(SSTab1.captions.size())) return;
    // A page beside the designed ones: the one of this tab in view, every other out.
    const std::string& caption = SSTab1.captions[static_cast<size_t>(t)];
    for (auto& [page, pageCaption] : pages_) {
        Geometry g = page->geometry();
        // Added pages are matched by caption, so two added pages with the same caption would both
        // come into view. A designed tab (t below kDesignedPages) sends every added page out of
        // view.
        g.x = t >= kDesignedPages && pageCaption == caption ? 0 : kOffPageX;
        page->setGeometry(g);
    }
    // On an added tab, both designed pages go out of view and nothing more is done.
    if (t >= kDesignedPages) {
        for (Frame* page : {&Picture0, &Picture1}) {
            Geometry g = page->geometry();
            g.x = kOffPageX;
            page->setGeometry(g);
        }
        return;
    }
    // Tab 0 is Picture0; any other designed tab is taken as Picture1.
    Frame& shown = t == 0 ? Picture0 : Picture1;
    Frame& other = t == 0 ? Picture1 : Picture0;
    // The shown page moves to x 0 only from a negative x, and the other page always goes to
    // kOffPageX.
    if (shown.geometry().x < 0) {
        Geometry g = shown.geometry();
        g.x = 0;
        shown.setGeometry(g);
    }
    Geometry g = other.geometry();
    g.x = kOffPageX;
    other.setGeometry(g);
}

}  // namespace qm7rt::form
