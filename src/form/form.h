// frmTest: every control of the window, named as the operations know them.
// Arrays of like controls are indexed: Text_ds[2] is listed as "Text_ds(2)".
#pragma once

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "form/controls.h"

namespace qm7rt::form {

// The window's caption at start; a connection only ever appends to it.
inline constexpr const char* kWindowCaption = "QM-7RT校准软件V1.1";

// Where a page lies while its tab is not chosen (twips): far enough to the
// left that no scaling brings it into view, as the designed window has it.
inline constexpr int kOffPageX = -75000;

class Form {
public:
    Form();
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;

    // The window itself: its caption, and its client area in twips as geometry.
    Frame frmTest{"frmTest", nullptr, Kind::Panel};

    Tabs SSTab1{"SSTab1", &frmTest};
    Frame Picture0{"Picture0", &SSTab1, Kind::Panel};  // tool-meter page
    Frame Picture1{"Picture1", &SSTab1, Kind::Panel};  // calibration page
    ProgressBar progressBar{"ProgressBar", &frmTest};
    StatusBar StatusBar1{"StatusBar1", &frmTest};

    // ---- calibration page ----
    std::array<Frame, 2> Frame_0{{{"Frame_0(0)", &Picture1}, {"Frame_0(1)", &Picture1}}};
    Label Label42{"Label42", &Frame_0[0]};
    ComboBox Com{"Com", &Frame_0[0]};
    Button Command1_find_com{"Command1_find_com", &Frame_0[0]};
    Button Command_LJ_EVM{"Command_LJ_EVM", &Frame_0[0]};

    ComboBox ComboBox_type{"ComboBox_type", &Frame_0[1]};
    Label Label41{"Label41", &Frame_0[1]};
    TextBox Text_id{"Text_id", &Frame_0[1]};

    Frame Frame6{"Frame6", &Picture1};
    Label Label44{"Label44", &Frame6};
    TextBox Text_dbsl{"Text_dbsl", &Frame6};
    Label Label45{"Label45", &Frame6};
    TextBox Text_dbsh{"Text_dbsh", &Frame6};
    Button Command_dac_jz{"Command_dac_jz", &Frame6};
    Label Label5{"Label5", &Frame6};
    TextBox Text_ADACL{"Text_ADACL", &Frame6};
    Button Command_adacl{"Command_adacl", &Frame6};
    Label Label6{"Label6", &Frame6};
    TextBox Text_ADACH{"Text_ADACH", &Frame6};
    Button Command_adach{"Command_adach", &Frame6};

    Frame Frame4{"Frame4", &Picture1};
    Label Label8{"Label8", &Frame4};
    ComboBox ComboBox_pga{"ComboBox_pga", &Frame4};
    Label Label9{"Label9", &Frame4};
    ComboBox ComboBox_odr{"ComboBox_odr", &Frame4};
    Label Label10{"Label10", &Frame4};
    ComboBox ComboBox_si{"ComboBox_si", &Frame4};
    Label Label11{"Label11", &Frame4};
    ComboBox ComboBox_vref{"ComboBox_vref", &Frame4};
    Button Command_yjcs_en{"Command_yjcs_en", &Frame4};
    TextBox Text_pga{"Text_pga", &Frame4};
    TextBox Text_odr{"Text_odr", &Frame4};
    TextBox Text_si{"Text_si", &Frame4};
    TextBox Text_vref{"Text_vref", &Frame4};

    Frame Frame5{"Frame5", &Picture1};
    Label Label12{"Label12", &Frame5};
    TextBox Text_iul{"Text_iul", &Frame5};
    Label Label13{"Label13", &Frame5};
    TextBox Text_iuh{"Text_iuh", &Frame5};
    Button Command_iulhb{"Command_iulhb", &Frame5};

    Frame Frame11{"Frame11", &Picture1};
    Label Label14{"Label14", &Frame11};
    TextBox Text_dsl{"Text_dsl", &Frame11};
    Label Label15{"Label15", &Frame11};
    TextBox Text_dsh{"Text_dsh", &Frame11};
    Label Label17{"Label17", &Frame11};
    ComboBox ComboBox_fdp{"ComboBox_fdp", &Frame11};
    Label Label16{"Label16", &Frame11};
    ComboBox ComboBox_fut{"ComboBox_fut", &Frame11};
    TextBox Text_fdp{"Text_fdp", &Frame11};
    TextBox Text_funit{"Text_funit", &Frame11};

    Frame Frame10{"Frame10", &Picture1};
    Label Label27{"Label27", &Frame10};
    TextBox Text_gain{"Text_gain", &Frame10};
    Label Label30{"Label30", &Frame10};
    TextBox Text_pianyi{"Text_pianyi", &Frame10};
    Label Label32{"Label32", &Frame10};
    TextBox Text_clear{"Text_clear", &Frame10};
    Label Label31{"Label31", &Frame10};
    TextBox Text_pingbi{"Text_pingbi", &Frame10};
    Label Label33{"Label33", &Frame10};
    ComboBox ComboBox_xfe{"ComboBox_xfe", &Frame10};
    Label Label34{"Label34", &Frame10};
    TextBox Text_xfl{"Text_xfl", &Frame10};
    Label Label36{"Label36", &Frame10};
    TextBox Text_xfh{"Text_xfh", &Frame10};
    TextBox Text_xf_en{"Text_xf_en", &Frame10};

    Frame Frame14{"Frame14", &Picture1};
    Label Label39{"Label39", &Frame14};
    TextBox Text_lvbo{"Text_lvbo", &Frame14};
    Label Label37{"Label37", &Frame14};
    ComboBox ComboBox_udp{"ComboBox_udp", &Frame14};
    Label Label40{"Label40", &Frame14};
    ComboBox ComboBox_uut{"ComboBox_uut", &Frame14};
    TextBox Text_udp{"Text_udp", &Frame14};
    TextBox Text_unit{"Text_unit", &Frame14};

    Frame Frame15{"Frame15", &Picture1};
    Label Label35{"Label35", &Frame15};
    ComboBox ComboBox_pvmod{"ComboBox_pvmod", &Frame15};
    Label Label38{"Label38", &Frame15};
    ComboBox ComboBox_svmod{"ComboBox_svmod", &Frame15};
    Label Label43{"Label43", &Frame15};
    ComboBox ComboBox_outmod{"ComboBox_outmod", &Frame15};
    TextBox Text_pvmod{"Text_pvmod", &Frame15};
    TextBox Text_svmod{"Text_svmod", &Frame15};
    TextBox Text_outmod{"Text_outmod", &Frame15};

    Frame Frame7{"Frame7", &Picture1};
    Frame Frame9{"Frame9", &Frame7};
    Label Label23{"Label23", &Frame9};
    TextBox Text_gyhcjl{"Text_gyhcjl", &Frame9};
    Button Command_gyh_cjl{"Command_gyh_cjl", &Frame9};
    Label Label24{"Label24", &Frame9};
    TextBox Text_gyhdsl{"Text_gyhdsl", &Frame9};
    Label Label25{"Label25", &Frame9};
    TextBox Text_gyhcjh{"Text_gyhcjh", &Frame9};
    Button Command_gyh_cjh{"Command_gyh_cjh", &Frame9};
    Label Label26{"Label26", &Frame9};
    TextBox Text_gyhdsh{"Text_gyhdsh", &Frame9};

    Frame Frame13{"Frame13", &Frame7};
    Label Label20{"Label20", &Frame13};
    ComboBox ComboBox_num{"ComboBox_num", &Frame13};
    Button Command_jz_en{"Command_jz_en", &Frame13};
    Button Command_jfd{"Command_jfd", &Frame13};

    Frame Frame8{"Frame8", &Frame7};
    Label Label18{"Label18", &Frame8};
    std::array<TextBox, 5> Text_ds{{{"Text_ds(0)", &Frame8}, {"Text_ds(1)", &Frame8}, {"Text_ds(2)", &Frame8},
                                    {"Text_ds(3)", &Frame8}, {"Text_ds(4)", &Frame8}}};
    Label Label19{"Label19", &Frame8};
    std::array<TextBox, 5> Text_cj{{{"Text_cj(0)", &Frame8}, {"Text_cj(1)", &Frame8}, {"Text_cj(2)", &Frame8},
                                    {"Text_cj(3)", &Frame8}, {"Text_cj(4)", &Frame8}}};
    std::array<Button, 5> Command_cj{{{"Command_cj(0)", &Frame8}, {"Command_cj(1)", &Frame8}, {"Command_cj(2)", &Frame8},
                                      {"Command_cj(3)", &Frame8}, {"Command_cj(4)", &Frame8}}};
    Timer Timer_adc{"Timer_adc", &Frame8};

    Frame Frame12{"Frame12", &Frame7};
    Label Label22{"Label22", &Frame12};
    TextBox Text_dsp{"Text_dsp", &Frame12};
    Label Label28{"Label28", &Frame12};
    TextBox Text_gyh{"Text_gyh", &Frame12};
    Label Label29{"Label29", &Frame12};
    TextBox Text_mv{"Text_mv", &Frame12};
    ProgressBar ProgressBar_MV{"ProgressBar_MV", &Frame12};
    Label Lable_bfb{"Lable_bfb", &Frame12};
    Label Label21{"Label21", &Frame12};
    TextBox Text_adc{"Text_adc", &Frame12};
    TextBox Text_AMP{"Text_AMP", &Frame12};

    Button Command_read_all{"Command_read_all", &Picture1};
    Button Command_write_all{"Command_write_all", &Picture1};
    Button Command_end{"Command_end", &Picture1};

    // ---- tool-meter page ----
    std::array<Frame, 3> Frame0{{{"Frame0(0)", &Picture0}, {"Frame0(1)", &Picture0}, {"Frame0(2)", &Picture0}}};
    std::array<Label, 12> Label4{{{"Label4(0)", &Frame0[0]}, {"Label4(1)", &Frame0[0]}, {"Label4(2)", &Frame0[0]},
                                  {"Label4(3)", &Frame0[0]}, {"Label4(4)", &Frame0[0]}, {"Label4(5)", &Frame0[1]},
                                  {"Label4(6)", &Frame0[1]}, {"Label4(7)", &Frame0[1]}, {"Label4(8)", &Frame0[1]},
                                  {"Label4(9)", &Frame0[1]}, {"Label4(10)", &Frame0[0]}, {"Label4(11)", &Frame0[1]}}};
    TextBox Text_A_ADC{"Text_A_ADC", &Frame0[0]};
    TextBox Text_A_ADL{"Text_A_ADL", &Frame0[0]};
    Button Command_CJ_A_ADL{"Command_CJ_A_ADL", &Frame0[0]};
    Button Command_WR_A_ADL{"Command_WR_A_ADL", &Frame0[0]};
    TextBox Text_A_ADH{"Text_A_ADH", &Frame0[0]};
    Button Command_CJ_A_ADH{"Command_CJ_A_ADH", &Frame0[0]};
    Button Command_WR_A_ADH{"Command_WR_A_ADH", &Frame0[0]};
    TextBox Text_A_DSL{"Text_A_DSL", &Frame0[0]};
    Button Command_WR_A_DSL{"Command_WR_A_DSL", &Frame0[0]};
    TextBox Text_A_DSH{"Text_A_DSH", &Frame0[0]};
    Button Command_WR_A_DSH{"Command_WR_A_DSH", &Frame0[0]};
    TextBox Text_A_ADP{"Text_A_ADP", &Frame0[0]};
    Button Command_A_READ{"Command_A_READ", &Frame0[0]};
    Button Command_A_WRITE{"Command_A_WRITE", &Frame0[0]};
    Timer Timer_amp{"Timer_amp", &Frame0[0]};

    TextBox Text_V_ADC{"Text_V_ADC", &Frame0[1]};
    TextBox Text_V_ADL{"Text_V_ADL", &Frame0[1]};
    Button Command_CJ_V_ADL{"Command_CJ_V_ADL", &Frame0[1]};
    Button Command_WR_V_ADL{"Command_WR_V_ADL", &Frame0[1]};
    TextBox Text_V_ADH{"Text_V_ADH", &Frame0[1]};
    Button Command_CJ_V_ADH{"Command_CJ_V_ADH", &Frame0[1]};
    Button Command_WR_V_ADH{"Command_WR_V_ADH", &Frame0[1]};
    TextBox Text_V_DSL{"Text_V_DSL", &Frame0[1]};
    Button Command_WR_V_DSL{"Command_WR_V_DSL", &Frame0[1]};
    TextBox Text_V_DSH{"Text_V_DSH", &Frame0[1]};
    Button Command_WR_V_DSH{"Command_WR_V_DSH", &Frame0[1]};
    TextBox Text_V_ADP{"Text_V_ADP", &Frame0[1]};
    Button Command_V_READ{"Command_V_READ", &Frame0[1]};
    Button Command_V_WRITE{"Command_V_WRITE", &Frame0[1]};
    Timer Timer_VOT{"Timer_VOT", &Frame0[1]};

    std::array<Label, 1> Label0{{{"Label0(0)", &Frame0[2]}}};
    Label Label7{"Label7", &Frame0[2]};
    ComboBox ComboBox_pifu{"ComboBox_pifu", &Frame0[2]};

    // ---- start-up ----
    // The skin list's items, in order: the file names of the skins.
    static constexpr std::array<const char*, 5> kSkinNames{"china.she", "vista.she", "qq2009.she", "0020.she",
                                                            "aero.she"};
    void fillSkinList();  // ComboBox_pifu; the parameters' lists are filled from the board map
    // Shows the page of tab t at x = 0 and puts the other pages out of view;
    // a tab after the designed ones shows neither of them.
    static constexpr int kDesignedPages = 2;
    void pageSwitch(int t);

    // ---- pages beside the designed two ----
    // A page panel made on SSTab1 (so that it and what it holds join the
    // window's controls: found by name, laid out and drawn like the rest) on a
    // tab of its own after the tabs there are; the tabs stay in one row.
    void addPage(Frame& panel, const std::string& caption);

    // ---- services ----
    // Every control but the window itself, in the order of the members above
    // (containers before what they hold).
    const std::vector<Control*>& controls() const { return frmTest.members(); }
    Control* find(const std::string& name) const;
    std::vector<Timer*> timers();

    // Asks the window to put the keyboard focus on a control, e.g. the first box
    // a message refused; the window honours it, a headless station keeps it.
    void requestFocus(const Control& c) {
        focusRequested_ = c.name();
        for (auto& f : onFocus_) f(c);
    }
    void onFocusRequest(std::function<void(const Control&)> f) { onFocus_.push_back(std::move(f)); }
    // The control of the last request ("" before any).
    const std::string& focusRequested() const { return focusRequested_; }

    // The message panel of StatusBar1.
    void status(const std::string& text) { StatusBar1.setMessage(text); }
    const std::string& status() const { return StatusBar1.message(); }
    const std::string& caption() const { return frmTest.caption(); }
    void setCaption(const std::string& c) { frmTest.setCaption(c); }

private:
    std::vector<std::pair<Frame*, std::string>> pages_;  // each page panel with its tab's caption
    std::string focusRequested_;
    std::vector<std::function<void(const Control&)>> onFocus_;
};

}  // namespace qm7rt::form
