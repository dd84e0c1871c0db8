// frmTest as designed: captions, preset texts, states, fonts, colours and the
// design geometry (twips, in the coordinates of the containing control) of
// every control, and the lists that start-up fills.
#include "form/form.h"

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

void place(Control& c, double x, double y, double w, double h) { c.setGeometry({x, y, w, h}); }

void label(Label& l, const char* caption, Font f) {
    l.setCaption(caption);
    l.setFont(f);
}

void button(Button& b, const char* caption, Font f = song(10.5)) {
    b.setCaption(caption);
    b.setFont(f);
}

void frame(Frame& fr, const char* caption, bool enabled) {
    fr.setCaption(caption);
    fr.setFont(windowFont());
    fr.setEnabled(enabled);
}

void valueBox(TextBox& t, Rgb fore = kValueText) {
    t.setBackColor(kBlack);
    t.setForeColor(fore);
    t.setFont(song(12));
}

void list(ComboBox& c, double pt = 12) {
    c.setBackColor(kBlack);
    c.setForeColor(kMeterText);
    c.setFont(song(pt));
}

// Mirror boxes hold a list's index for the write operations; the user never sees them.
void mirror(TextBox& t, const Control& list) {
    t.setVisible(false);
    t.setFont(windowFont());
    t.setGeometry(list.geometry());
}

// Label, then the control to its right, on one row of a frame.
struct Columns {
    double labelX, labelW, fieldX, fieldW;
};
void row(const Columns& c, Control& l, Control& field, double y, double h) {
    place(l, c.labelX, y, c.labelW, h);
    place(field, c.fieldX, y, c.fieldW, h);
}

constexpr double kRowH = 375;  // one text line of a 12 pt box

}  // namespace

Form::Form() {
    frmTest.setCaption(kWindowCaption);
    frmTest.setFont(windowFont());
    place(frmTest, 0, 0, 15135, 9090);

    // ---- window ----
    SSTab1.captions = {"调试器电流/电压表校准", "变送器校准(用户操作)"};
    SSTab1.tabsPerRow = 2;
    SSTab1.setFont(song(10.5));
    place(SSTab1, 0, 0, 15808, 8645);
    // As designed the tool-meter tab is in front; start-up selects the calibration page.
    SSTab1.setCurrent(0);
    place(Picture0, 0, 360, 15135, 7935);
    place(Picture1, -75000, 480, 15135, 7815);
    Picture0.setFont(windowFont());
    Picture1.setFont(windowFont());
    progressBar.setMinimum(0);
    progressBar.setMaximum(100);
    place(progressBar, 0, 8307, 15808, 377);
    StatusBar1.setFont(windowFont());
    place(StatusBar1, 0, 9090 - 375, 15135, 375);

    // ---- calibration page ----
    frame(Frame_0[0], "串口选择       第1步", true);
    place(Frame_0[0], 120, 120, 3375, 975);
    label(Label42, "COM:", windowFont());
    place(Label42, 90, 330, 390, 435);
    list(Com, 14.25);
    place(Com, 495, 330, 1065, 435);
    button(Command1_find_com, "找端口");
    place(Command1_find_com, 1605, 330, 720, 435);
    button(Command_LJ_EVM, "连接KW21");
    Command_LJ_EVM.setToolTip("搜索端口，自动连接调试工具。");
    place(Command_LJ_EVM, 2370, 330, 930, 435);

    frame(Frame_0[1], "产品类型", true);
    place(Frame_0[1], 120, 960, 3375, 735);
    list(ComboBox_type);
    place(ComboBox_type, 120, 285, 1440, kRowH);
    label(Label41, "ID:", windowFont());
    place(Label41, 1620, 285, 330, kRowH);
    valueBox(Text_id);
    Text_id.setText("---------");
    place(Text_id, 1965, 285, 1290, kRowH);

    frame(Frame6, "板卡DAC校准    第2步", false);
    place(Frame6, 120, 1800, 3375, 1935);
    {
        const Columns c{120, 690, 825, 1080};
        const double y[] = {300, 690, 1080, 1470}, h = 360;
        label(Label44, "电流L", song(12));
        valueBox(Text_dbsl);
        row(c, Label44, Text_dbsl, y[0], h);
        label(Label45, "电流H", song(12));
        valueBox(Text_dbsh);
        row(c, Label45, Text_dbsh, y[1], h);
        button(Command_dac_jz, "DAC自动校准");
        Command_dac_jz.setToolTip("每一个板卡只需要做一次校准即可，这是板卡的基础电流校准。校准完立即保存。");
        place(Command_dac_jz, 1980, y[0], 1275, y[1] + h - y[0]);
        label(Label5, "BSL:", song(12));
        valueBox(Text_ADACL);
        row(c, Label5, Text_ADACL, y[2], h);
        button(Command_adacl, "输出查看");
        place(Command_adacl, 1980, y[2], 1275, h);
        label(Label6, "BSH:", song(12));
        valueBox(Text_ADACH);
        row(c, Label6, Text_ADACH, y[3], h);
        button(Command_adach, "输出查看");
        place(Command_adach, 1980, y[3], 1275, h);
    }

    frame(Frame4, "板卡硬件参数   第3步", false);
    place(Frame4, 120, 3840, 3375, 2295);
    {
        const Columns c{120, 960, 1110, 1140};
        const double y[] = {315, 780, 1245, 1710};
        label(Label8, "放大倍数:", song(10.5));
        list(ComboBox_pga);
        row(c, Label8, ComboBox_pga, y[0], kRowH);
        label(Label9, "采集速率:", song(10.5));
        list(ComboBox_odr);
        row(c, Label9, ComboBox_odr, y[1], kRowH);
        label(Label10, "恒 流 源:", song(10.5));
        list(ComboBox_si);
        row(c, Label10, ComboBox_si, y[2], kRowH);
        label(Label11, "基准电压:", song(10.5));
        list(ComboBox_vref);
        row(c, Label11, ComboBox_vref, y[3], kRowH);
        button(Command_yjcs_en, "应用参数");
        place(Command_yjcs_en, 2355, y[1], 900, y[2] + kRowH - y[1]);
        mirror(Text_pga, ComboBox_pga);
        mirror(Text_odr, ComboBox_odr);
        mirror(Text_si, ComboBox_si);
        mirror(Text_vref, ComboBox_vref);
    }

    frame(Frame5, "变送范围设置   第4步", false);
    place(Frame5, 120, 6240, 3375, 1335);
    {
        const Columns c{120, 960, 1095, 1125};
        const double y[] = {315, 795};
        label(Label12, "变送零位:", song(10.5));
        valueBox(Text_iul);
        row(c, Label12, Text_iul, y[0], kRowH);
        label(Label13, "变送满度:", song(10.5));
        valueBox(Text_iuh);
        row(c, Label13, Text_iuh, y[1], kRowH);
        button(Command_iulhb, "变送反向");
        place(Command_iulhb, 2310, y[0], 945, y[1] + kRowH - y[0]);
    }

    // The narrow frames of steps 5 and 6 and the two user frames share one grid.
    const Columns narrow{75, 990, 1080, 1125};

    frame(Frame11, "校准量程设置     第5步", false);
    place(Frame11, 3600, 120, 2295, 2175);
    {
        const double y[] = {315, 765, 1215, 1665};
        label(Label14, "校准零位:", song(10.5));
        valueBox(Text_dsl);
        row(narrow, Label14, Text_dsl, y[0], kRowH);
        label(Label15, "校准满度:", song(10.5));
        valueBox(Text_dsh);
        row(narrow, Label15, Text_dsh, y[1], kRowH);
        label(Label17, "工厂小数点:", windowFont());
        list(ComboBox_fdp);
        row(narrow, Label17, ComboBox_fdp, y[2], kRowH);
        label(Label16, "校准单位:", song(10.5));
        list(ComboBox_fut);
        row(narrow, Label16, ComboBox_fut, y[3], kRowH);
        mirror(Text_fdp, ComboBox_fdp);
        mirror(Text_funit, ComboBox_fut);
    }

    frame(Frame10, "高级用户功能    第6步", false);
    place(Frame10, 3600, 2400, 2295, 3495);
    {
        auto y = [](int i) { return 315.0 + 450.0 * i; };
        label(Label27, "增益系数:", song(10.5));
        valueBox(Text_gain);
        Text_gain.setToolTip("测参数的意义=工厂校准值*增效益系数");
        row(narrow, Label27, Text_gain, y(0), kRowH);
        label(Label30, "偏移值:", song(10.5));
        valueBox(Text_pianyi);
        Text_pianyi.setToolTip("测量值=工厂假期准直+偏移值");
        row(narrow, Label30, Text_pianyi, y(1), kRowH);
        label(Label32, "清零值:", song(10.5));
        valueBox(Text_clear);
        Text_clear.setToolTip("测量值=工厂假期准直+清零值");
        row(narrow, Label32, Text_clear, y(2), kRowH);
        label(Label31, "小信号切除:", windowFont());
        valueBox(Text_pingbi);
        Text_pingbi.setToolTip("切除范围=小信号*测量值");
        row(narrow, Label31, Text_pingbi, y(3), kRowH);
        label(Label33, "限幅使能:", song(10.5));
        list(ComboBox_xfe);
        row(narrow, Label33, ComboBox_xfe, y(4), kRowH);
        label(Label34, "限幅零位:", song(10.5));
        valueBox(Text_xfl);
        Text_xfl.setToolTip("单位mA");
        row(narrow, Label34, Text_xfl, y(5), kRowH);
        label(Label36, "限幅满度:", song(10.5));
        valueBox(Text_xfh);
        Text_xfh.setToolTip("单位mA");
        row(narrow, Label36, Text_xfh, y(6), kRowH);
        mirror(Text_xf_en, ComboBox_xfe);
    }

    frame(Frame14, "用户1", false);
    place(Frame14, 3600, 6000, 2295, 1575);
    {
        const double y[] = {285, 690, 1095}, h = 360;
        label(Label39, "滤波系数:", song(10.5));
        valueBox(Text_lvbo);
        row(narrow, Label39, Text_lvbo, y[0], h);
        label(Label37, "用户小数点:", windowFont());
        list(ComboBox_udp);
        ComboBox_udp.setToolTip("用户可设置需要的显示位数。不知带怎么设置可以设置为自动小数点，这样将会以最大分辨率显示。");
        row(narrow, Label37, ComboBox_udp, y[1], h);
        label(Label40, "用户单位:", song(10.5));
        list(ComboBox_uut);
        row(narrow, Label40, ComboBox_uut, y[2], h);
        mirror(Text_udp, ComboBox_udp);
        mirror(Text_unit, ComboBox_uut);
    }

    frame(Frame15, "用户2", false);
    place(Frame15, 6000, 6000, 2655, 1575);
    {
        const Columns c{75, 960, 1065, 1500};
        const double y[] = {285, 690, 1095}, h = 360;
        label(Label35, "主屏显示", song(10.5));
        list(ComboBox_pvmod);
        row(c, Label35, ComboBox_pvmod, y[0], h);
        label(Label38, "付屏显示:", song(10.5));
        list(ComboBox_svmod);
        row(c, Label38, ComboBox_svmod, y[1], h);
        label(Label43, "输出模式:", song(10.5));
        list(ComboBox_outmod);
        row(c, Label43, ComboBox_outmod, y[2], h);
        mirror(Text_pvmod, ComboBox_pvmod);
        mirror(Text_svmod, ComboBox_svmod);
        mirror(Text_outmod, ComboBox_outmod);
    }

    frame(Frame7, "校准设置   第7步", false);
    place(Frame7, 6000, 120, 8895, 5175);

    frame(Frame9, "归一化校准  按需使用，一般温度变送器建议使用", false);
    place(Frame9, 120, 240, 6255, 1335);
    {
        const double y[] = {315, 795};
        const Columns left{120, 960, 1110, 1440}, right{3480, 1170, 4680, 1455};
        label(Label23, "零位采集:", song(10.5));
        valueBox(Text_gyhcjl);
        row(left, Label23, Text_gyhcjl, y[0], kRowH);
        button(Command_gyh_cjl, "采集L");
        place(Command_gyh_cjl, 2610, y[0], 780, kRowH);
        label(Label24, "零位标准值:", song(10.5));
        valueBox(Text_gyhdsl);
        row(right, Label24, Text_gyhdsl, y[0], kRowH);
        label(Label25, "满度采集:", song(10.5));
        valueBox(Text_gyhcjh);
        row(left, Label25, Text_gyhcjh, y[1], kRowH);
        button(Command_gyh_cjh, "采集H");
        place(Command_gyh_cjh, 2610, y[1], 780, kRowH);
        label(Label26, "满度标准值:", song(10.5));
        valueBox(Text_gyhdsh);
        Text_gyhdsh.setToolTip("一般就填个0-10万即可。不能太大。也不能太小。");
        row(right, Label26, Text_gyhdsh, y[1], kRowH);
    }

    frame(Frame13, "校准点数", true);
    place(Frame13, 6480, 240, 2295, 1335);
    label(Label20, "采集点数:", song(10.5));
    list(ComboBox_num);
    ComboBox_num.setToolTip("压力类型至少2点，温度至少3点");
    row({120, 960, 1110, 1065}, Label20, ComboBox_num, 315, kRowH);
    button(Command_jz_en, "校准使能", song(12));
    place(Command_jz_en, 120, 780, 1110, 435);
    button(Command_jfd, "均分点");
    place(Command_jfd, 1305, 780, 870, 435);

    frame(Frame8, "线性化校准采集数据  第7.1步", false);
    place(Frame8, 120, 1680, 8655, 1815);
    {
        const double y[] = {315, 780, 1245};
        auto colX = [](int i) { return 960.0 + 1515.0 * i; };
        constexpr double colW = 1395;
        label(Label18, "标准值：", windowFont());
        place(Label18, 120, y[0], 780, kRowH);
        for (int i = 0; i < 5; ++i) {
            valueBox(Text_ds[i]);
            place(Text_ds[i], colX(i), y[0], colW, kRowH);
        }
        label(Label19, "采集值：", windowFont());
        place(Label19, 120, y[1], 780, kRowH);
        for (int i = 0; i < 5; ++i) {
            valueBox(Text_cj[i]);
            place(Text_cj[i], colX(i), y[1], colW, kRowH);
        }
        const char* const collect[] = {"采集1", "采集2", "采集3", "采集4", "采集5"};
        for (int i = 0; i < 5; ++i) {
            button(Command_cj[i], collect[i]);
            place(Command_cj[i], colX(i), y[2], colW, 405);
        }
        Timer_adc.setInterval(500);
    }

    frame(Frame12, "输出信息", true);
    place(Frame12, 120, 3600, 8655, 1455);
    {
        const double top = 300, bottom = 990;
        label(Label22, "校准值:", song(10.5));
        row({120, 750, 885, 1365}, Label22, Text_dsp, top, kRowH);
        label(Label28, "归一化:", song(10.5));
        row({120, 750, 885, 1365}, Label28, Text_gyh, bottom, kRowH);
        const Columns mid{2340, 1080, 3450, 1260};
        label(Label29, "信号mV值:", song(10.5));
        row(mid, Label29, Text_mv, top, kRowH);
        place(ProgressBar_MV, 2340, 735, 1890, 195);  // "100%" fits at its right end
        ProgressBar_MV.setMinimum(0);
        ProgressBar_MV.setMaximum(100);
        label(Lable_bfb, "0%", windowFont());
        place(Lable_bfb, 4260, 690, 450, 285);
        label(Label21, "板卡ADC:", song(10.5));
        row(mid, Label21, Text_adc, bottom, kRowH);
        for (TextBox* t : {&Text_dsp, &Text_gyh, &Text_mv, &Text_adc}) {
            t->setBackColor(kOutputBack);
            t->setForeColor(kWindowText);
            t->setFont(song(12));
        }
        Text_AMP.setBackColor(kBlack);
        Text_AMP.setForeColor(kMeterText);
        Text_AMP.setFont({kHei, 42, true});
        Text_AMP.border = false;
        Text_AMP.alignment = TextBox::Align::Center;
        Text_AMP.setText("0.000");
        place(Text_AMP, 4860, 240, 3675, 1095);
    }

    button(Command_read_all, "全部读取更新");
    place(Command_read_all, 9240, 6960, 1455, 495);
    button(Command_write_all, "全部写入保存");
    Command_write_all.setEnabled(false);
    place(Command_write_all, 11280, 6960, 1455, 495);
    button(Command_end, "关闭软件");
    place(Command_end, 13320, 6960, 1335, 495);

    for (Button* b : {&Command_read_all, &Command_write_all, &Command_LJ_EVM, &Command1_find_com, &Command_dac_jz,
                      &Command_yjcs_en, &Command_jz_en, &Command_jfd})
        b->graphicalStyle = true;

    // ---- tool-meter page ----
    frame(Frame0[0], "调试器内部电流表校准", false);
    place(Frame0[0], 960, 240, 6375, 4215);
    frame(Frame0[1], "调试器内部电压表校准", false);
    place(Frame0[1], 7440, 240, 5895, 4275);
    frame(Frame0[2], "注意", true);
    place(Frame0[2], 960, 4560, 12375, 1215);

    struct Meter {
        Label* labels[6];  // raw, ADL, ADH, DSL, DSH, displayed
        TextBox *adc, *adl, *adh, *dsl, *dsh, *adp;
        Button *cjL, *wrL, *cjH, *wrH, *wrDsl, *wrDsh, *read, *write;
        const char *rawCaption, *adpCaption, *wrDslCaption, *wrDshCaption;
        double boxW, buttonX, buttonW;
    };
    const Meter meters[] = {
        {{&Label4[0], &Label4[1], &Label4[2], &Label4[3], &Label4[4], &Label4[10]},
         &Text_A_ADC, &Text_A_ADL, &Text_A_ADH, &Text_A_DSL, &Text_A_DSH, &Text_A_ADP,
         &Command_CJ_A_ADL, &Command_WR_A_ADL, &Command_CJ_A_ADH, &Command_WR_A_ADH, &Command_WR_A_DSL,
         &Command_WR_A_DSH, &Command_A_READ, &Command_A_WRITE,
         "电流ADC:", "实时电流值:", "写入零位电流值", "写入满位电流值", 1500, 3420, 1200},
        {{&Label4[5], &Label4[6], &Label4[7], &Label4[8], &Label4[9], &Label4[11]},
         &Text_V_ADC, &Text_V_ADL, &Text_V_ADH, &Text_V_DSL, &Text_V_DSH, &Text_V_ADP,
         &Command_CJ_V_ADL, &Command_WR_V_ADL, &Command_CJ_V_ADH, &Command_WR_V_ADH, &Command_WR_V_DSL,
         &Command_WR_V_DSH, &Command_V_READ, &Command_V_WRITE,
         "电压ADC:", "实时电压值:", "写入零位电压值", "写入满位电压值", 1380, 3270, 1110},
    };
    for (const Meter& m : meters) {
        const char* const captions[] = {m.rawCaption, "零位采集ADL:", "满度采集ADH:", "零位显示DSL:", "满度显示DSH:",
                                        m.adpCaption};
        TextBox* const boxes[] = {m.adc, m.adl, m.adh, m.dsl, m.dsh, m.adp};
        const Columns c{180, 1590, 1800, m.boxW};
        const double gap = 120, wideW = 2 * m.buttonW + gap;
        for (int r = 0; r < 6; ++r) {
            const double y = 360 + 510.0 * r;
            label(*m.labels[r], captions[r], song(12));
            valueBox(*boxes[r], kMeterText);
            row(c, *m.labels[r], *boxes[r], y, kRowH);
        }
        button(*m.cjL, "采集L");
        place(*m.cjL, m.buttonX, 870, m.buttonW, kRowH);
        button(*m.wrL, "写入L");
        place(*m.wrL, m.buttonX + m.buttonW + gap, 870, m.buttonW, kRowH);
        button(*m.cjH, "采集H");
        place(*m.cjH, m.buttonX, 1380, m.buttonW, kRowH);
        button(*m.wrH, "写入H");
        place(*m.wrH, m.buttonX + m.buttonW + gap, 1380, m.buttonW, kRowH);
        button(*m.wrDsl, m.wrDslCaption);
        place(*m.wrDsl, m.buttonX, 1890, wideW, kRowH);
        button(*m.wrDsh, m.wrDshCaption);
        place(*m.wrDsh, m.buttonX, 2400, wideW, kRowH);
        button(*m.read, "全读");
        place(*m.read, c.fieldX, 3480, c.fieldW, 450);
        button(*m.write, "全写/保存");
        place(*m.write, m.buttonX, 3480, wideW, 450);
    }

    label(Label0[0],
          "    调试器内部的电压表和电流表是锁定的，如果确实需要校准时，请联系Varnek电子科技。错误的数据修改会导致调试器无法工作。",
          song(10.5));
    place(Label0[0], 120, 360, 10335, 615);
    label(Label7, "界面换肤:", windowFont());
    place(Label7, 10920, 240, 1215, 300);
    list(ComboBox_pifu);
    place(ComboBox_pifu, 10800, 600, 1455, 375);
}

Control* Form::find(const std::string& name) const {
    if (name == frmTest.name()) return const_cast<Frame*>(&frmTest);
    for (Control* c : controls())
        if (c->name() == name) return c;
    return nullptr;
}

std::vector<Timer*> Form::timers() { return {&Timer_adc, &Timer_amp, &Timer_VOT}; }

void Form::fillSkinList() {
    ComboBox_pifu.clear();
    for (const char* s : kSkinNames) ComboBox_pifu.addItem(s);
}

void Form::pageSwitch(int t) {
    if (t != 0 && t != 1) return;
    Frame& shown = t == 0 ? Picture0 : Picture1;
    Frame& other = t == 0 ? Picture1 : Picture0;
    if (shown.geometry().x < 0) {
        Geometry g = shown.geometry();
        g.x = 0;
        shown.setGeometry(g);
    }
    Geometry g = other.geometry();
    g.x = -75000;
    other.setGeometry(g);
}

}  // namespace qm7rt::form
