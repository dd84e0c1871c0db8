/*
 * Builds the controls of the verification-records page in code and gives each its caption, font
 * and geometry in twips, the same way the designed pages set theirs. Picture2 is created on SSTab1
 * and every other control hangs from it through Frame_jy (the run) or Frame_ls (the history), so
 * the members have to be made in declaration order. all() returns the same controls, containers
 * first, so the window can adopt them in a valid order.
 */
#include "verify/page_controls.h"

#include "records/grading.h"
#include "verify/page_layout.h"

namespace qm7rt::verify {

using namespace layout;

// Picture2 is the only member built here, because it needs the form's SSTab1. The frames and their
// children take &Picture2 in their own initialisers, so Picture2 must be declared before them.
PageControls::PageControls(form::Form& f) : Picture2("Picture2", &f.SSTab1, form::Kind::Panel) {
    // Where the designed pages lie, out of view until its tab is chosen.
    Picture2.setFont(windowFont());
    // The panel starts at form::kOffPageX, the same off-page position the designed pages use until
    // their tab is chosen.
    place(Picture2, form::kOffPageX, 480, 15135, 7815);

    // The two frames sit side by side. This one spans x 120 to 7320, and Frame_ls starts at 7440,
    // leaving a 120-twip gap. Frame_ls then ends at 7440 + 7575 = 15015, which is 120 short of the
    // panel's width of 15135.
    frame(Frame_jy, "校验  (校前 / 校后)", 120, 60, 7200, 7650);
    label(Label_jyd, "测试点%:", 120, 300, 1080);
    box(Text_jyd, "0 25 50 75 100", 1230, 300, 2760);
    label(Label_hc, "回程:", 4110, 300, 630);
    list(ComboBox_hc, {"不测", "测回程"}, 4770, 300, 2280);
    label(Label_yc, "允差±%:", 120, 780, 1080);
    box(Text_yc, "0.1", 1230, 780, 870);
    label(Label_xlh, "序列号:", 2220, 780, 900);
    box(Text_xlh, "", 3150, 780, 1650);
    label(Label_hj, "环境℃:", 4920, 780, 900);
    box(Text_hj, "", 5850, 780, 1200);
    label(Label_bzq, "标准器:", 120, 1245, 900);
    // The standards list is left empty here. The page fills it from the register once that has
    // been read.
    place(ComboBox_bzq, 1050, 1200, 3450, 375);
    ComboBox_bzq.setBackColor(form::kWindow);
    ComboBox_bzq.setFont(song(10.5));
    line(Label_bz, 4620, 1245, 2430);
    button(Command_jy, "开始校验", 120, 1650, 1500, 435);
    line(Label_jyzt, 1740, 1650, 5310, 435);
    label(Label_sj, "施加值:", 120, 2175, 1080);
    box(Text_sj, "", 1230, 2175, 1650);
    button(Command_jl, "记录", 3000, 2175, 1200);
    button(Command_qz, "强制记录", 4320, 2175, 1500);
    line(Label_ss, 120, 2655, 6930);
    line(Label_wd, 120, 2985, 6930);
    place(Picture_jyb, 120, 3360, 6930, 3780);
    line(Label_jg, 120, 7215, 6930, 330);
    Timer_jy.setInterval(500);

    frame(Frame_ls, "历史记录", 7440, 60, 7575, 7650);
    label(Label_lsid, "ID:", 120, 300, 450);
    box(Text_lsid, "", 600, 300, 1380);
    label(Label_lsxh, "序列号:", 2100, 300, 900);
    box(Text_lsxh, "", 3030, 300, 1380);
    label(Label_lsjg, "结果:", 4530, 300, 660);
    // The order of these entries is what query() relies on: index 0 sets no verdict filter, and
    // indexes 1 to 5 map to Pass, Fail, None, Changed and Conditional in exactly this order.
    list(ComboBox_lsjg,
         {"全部", records::verdictText(records::Verdict::Pass), records::verdictText(records::Verdict::Fail),
          records::verdictText(records::Verdict::None), records::verdictText(records::Verdict::Changed),
          records::verdictText(records::Verdict::Conditional)},
         5220, 300, 2220);
    label(Label_lsrq, "日期从:", 120, 780, 900);
    box(Text_lsrq, "", 1050, 780, 1650);
    button(Command_cx, "查询", 2820, 780, 1050);
    line(Label_lszt, 3990, 780, 3450, 375);
    place(Picture_lsb, 120, 1260, 7320, 2790);
    place(Picture_lst, 120, 4110, 7320, 2955);
    label(Label_jlbh, "记录:", 120, 7170, 660);
    box(Text_jlbh, "", 810, 7170, 3300);
    button(Command_pdf, "导出PDF", 4230, 7170, 1500);
    button(Command_csv, "导出CSV", 5880, 7170, 1500);
}

// Picture2 comes first, then each frame right before its own children, matching the comment in the
// header.
std::vector<form::Control*> PageControls::all() {
    return {&Picture2,
            &Frame_jy, &Label_jyd, &Text_jyd, &Label_hc, &ComboBox_hc, &Label_yc, &Text_yc, &Label_xlh, &Text_xlh,
            &Label_hj, &Text_hj, &Label_bzq, &ComboBox_bzq, &Label_bz, &Command_jy, &Label_jyzt, &Label_sj, &Text_sj, &Command_jl, &Command_qz,
            &Label_ss, &Label_wd, &Picture_jyb, &Label_jg, &Timer_jy,
            &Frame_ls, &Label_lsid, &Text_lsid, &Label_lsxh, &Text_lsxh, &Label_lsjg, &ComboBox_lsjg, &Label_lsrq,
            &Text_lsrq, &Command_cx, &Label_lszt, &Picture_lsb, &Picture_lst, &Label_jlbh, &Text_jlbh, &Command_pdf,
            &Command_csv};
}

}  // namespace qm7rt::verify
