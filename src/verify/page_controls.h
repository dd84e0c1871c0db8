// The controls of the page "校验记录", as plain form state like the designed
// pages' controls: made on SSTab1, they join the window's controls, so the
// layout scales them, the window draws them and a session reaches them by name. The points table, the
// history list and the drift chart are drawn by the window over the three
// panels Picture_jyb, Picture_lsb and Picture_lst.
#pragma once

#include <vector>

#include "form/form.h"

namespace qm7rt::verify {

inline constexpr const char* kPageCaption = "校验记录";

struct PageControls {
    // Captions, fonts and the design geometry (twips, as the designed pages).
    explicit PageControls(form::Form& f);
    PageControls(const PageControls&) = delete;
    PageControls& operator=(const PageControls&) = delete;

    form::Frame Picture2;  // on SSTab1, before everything it holds

    // ---- the verification run ----
    form::Frame Frame_jy{"Frame_jy", &Picture2};
    form::Label Label_jyd{"Label_jyd", &Frame_jy};
    form::TextBox Text_jyd{"Text_jyd", &Frame_jy};  // test points, % of the calibration range
    form::Label Label_hc{"Label_hc", &Frame_jy};
    form::ComboBox ComboBox_hc{"ComboBox_hc", &Frame_jy};  // down again for hysteresis
    form::Label Label_yc{"Label_yc", &Frame_jy};
    form::TextBox Text_yc{"Text_yc", &Frame_jy};  // tolerance, ± % of span
    form::Label Label_xlh{"Label_xlh", &Frame_jy};
    form::TextBox Text_xlh{"Text_xlh", &Frame_jy};  // the board's serial number
    form::Label Label_hj{"Label_hj", &Frame_jy};
    form::TextBox Text_hj{"Text_hj", &Frame_jy};  // ambient temperature, optional
    form::Label Label_bzq{"Label_bzq", &Frame_jy};
    form::ComboBox ComboBox_bzq{"ComboBox_bzq", &Frame_jy};  // the run's reference standard, from the register
    form::Label Label_bz{"Label_bz", &Frame_jy};  // the operator (settings)
    form::Button Command_jy{"Command_jy", &Frame_jy};  // start / stop a run
    form::Label Label_jyzt{"Label_jyzt", &Frame_jy};   // what the run asks for
    form::Label Label_sj{"Label_sj", &Frame_jy};
    form::TextBox Text_sj{"Text_sj", &Frame_jy};  // the input applied at this point
    form::Button Command_jl{"Command_jl", &Frame_jy};  // take the point once settled
    form::Button Command_qz{"Command_qz", &Frame_jy};  // take it now
    form::Label Label_ss{"Label_ss", &Frame_jy};       // live current and reading
    form::Label Label_wd{"Label_wd", &Frame_jy};       // their spread against the band
    form::Frame Picture_jyb{"Picture_jyb", &Frame_jy, form::Kind::Panel};  // the points table
    form::Label Label_jg{"Label_jg", &Frame_jy};  // as-found and as-left results
    form::Timer Timer_jy{"Timer_jy", &Frame_jy};  // the run's live reading

    // ---- history ----
    form::Frame Frame_ls{"Frame_ls", &Picture2};
    form::Label Label_lsid{"Label_lsid", &Frame_ls};
    form::TextBox Text_lsid{"Text_lsid", &Frame_ls};
    form::Label Label_lsxh{"Label_lsxh", &Frame_ls};
    form::TextBox Text_lsxh{"Text_lsxh", &Frame_ls};
    form::Label Label_lsjg{"Label_lsjg", &Frame_ls};
    form::ComboBox ComboBox_lsjg{"ComboBox_lsjg", &Frame_ls};
    form::Label Label_lsrq{"Label_lsrq", &Frame_ls};
    form::TextBox Text_lsrq{"Text_lsrq", &Frame_ls};  // from this day on (yyyy-mm-dd, UTC)
    form::Button Command_cx{"Command_cx", &Frame_ls};
    form::Label Label_lszt{"Label_lszt", &Frame_ls};
    form::Frame Picture_lsb{"Picture_lsb", &Frame_ls, form::Kind::Panel};  // the list
    form::Frame Picture_lst{"Picture_lst", &Frame_ls, form::Kind::Panel};  // the drift chart
    form::Label Label_jlbh{"Label_jlbh", &Frame_ls};
    form::TextBox Text_jlbh{"Text_jlbh", &Frame_ls};  // the record to export (the list's choice)
    form::Button Command_pdf{"Command_pdf", &Frame_ls};
    form::Button Command_csv{"Command_csv", &Frame_ls};

    // Every control, containers before what they hold.
    std::vector<form::Control*> all();
};

}  // namespace qm7rt::verify
