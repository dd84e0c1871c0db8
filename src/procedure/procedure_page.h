// The page "自动校准": Start, and the station calibrates the board by itself,
// driving the reference of station.ini through the points. Plain C++ on the
// form like the designed pages: its controls join the window's controls, so
// the layout scales them, the window draws them and a session reaches them
// by name. The steps are one label each, marked as the procedure goes.
#pragma once

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "form/form.h"
#include "procedure/procedure.h"
#include "reference/port.h"
#include "reference/settings.h"
#include "shell/shell.h"
#include "station/station.h"

namespace qm7rt::procedure {

inline constexpr const char* kPageCaption = "自动校准";

// Why Start does nothing.
inline constexpr const char* kMsgNoBoard = "请先点击“全部读取更新”读取板卡，再开始自动校准。";
inline constexpr const char* kMsgRunning = "自动校准正在进行：请等它结束，或先点击“停止”。";
inline constexpr const char* kMsgNoReference =
    "设置文件station.ini中没有可用的标准器（reference_kind、reference_port等），无法自动校准。";
inline constexpr const char* kMsgSettingsHead = "设置文件station.ini中的标准器设置有误，自动校准没有开始：";
inline constexpr const char* kMsgNoUnitHead = "板卡的校准单位";
inline constexpr const char* kMsgNoUnitTail = "不是标准器能提供的量，自动校准没有开始。";
inline constexpr const char* kMsgNoPort = "本程序无法打开标准器的端口。";

// The texts of a step's state, as the page marks it.
const char* stateText(StepState s);

struct PageControls {
    static constexpr size_t kStepLines = 10;

    // Captions, fonts and the design geometry (twips, as the designed pages).
    explicit PageControls(form::Form& f);
    PageControls(const PageControls&) = delete;
    PageControls& operator=(const PageControls&) = delete;

    form::Frame Picture_zd;  // on SSTab1, before everything it holds

    // ---- the run and its options ----
    form::Frame Frame_zd{"Frame_zd", &Picture_zd};
    form::Label Label_zdxlh{"Label_zdxlh", &Frame_zd};
    form::TextBox Text_zdxlh{"Text_zdxlh", &Frame_zd};  // the board's serial number
    form::Label Label_zdgyh{"Label_zdgyh", &Frame_zd};
    form::ComboBox ComboBox_zdgyh{"ComboBox_zdgyh", &Frame_zd};  // normalization: auto / on / off
    form::Label Label_zdjq{"Label_zdjq", &Frame_zd};
    form::ComboBox ComboBox_zdjq{"ComboBox_zdjq", &Frame_zd};  // as-found run
    form::Label Label_zdjh{"Label_zdjh", &Frame_zd};
    form::ComboBox ComboBox_zdjh{"ComboBox_zdjh", &Frame_zd};  // as-left run
    form::Label Label_zddac{"Label_zddac", &Frame_zd};
    form::ComboBox ComboBox_zddac{"ComboBox_zddac", &Frame_zd};  // DAC calibration when set too
    form::Button Command_zdks{"Command_zdks", &Frame_zd};      // 开始
    form::Button Command_zdzt{"Command_zdzt", &Frame_zd};      // 暂停 / 继续
    form::Button Command_zdtz{"Command_zdtz", &Frame_zd};      // 停止
    form::Label Label_zdbzq{"Label_zdbzq", &Frame_zd};         // the reference's identity
    form::Label Label_zddqd{"Label_zddqd", &Frame_zd};         // the current point
    form::Label Label_zdsd{"Label_zdsd", &Frame_zd};           // set-point, measured, in limits
    form::Label Label_zdsy{"Label_zdsy", &Frame_zd};           // time left of the point
    form::ProgressBar ProgressBar_zd{"ProgressBar_zd", &Frame_zd};
    form::Label Label_zdzt{"Label_zdzt", &Frame_zd};           // the status line
    form::Timer Timer_zd{"Timer_zd", &Frame_zd};               // the procedure runs on it

    // ---- the steps ----
    form::Frame Frame_zdbz{"Frame_zdbz", &Picture_zd};
    std::array<form::Label, kStepLines> Label_zdbz{{{"Label_zdbz(0)", &Frame_zdbz}, {"Label_zdbz(1)", &Frame_zdbz},
                                                    {"Label_zdbz(2)", &Frame_zdbz}, {"Label_zdbz(3)", &Frame_zdbz},
                                                    {"Label_zdbz(4)", &Frame_zdbz}, {"Label_zdbz(5)", &Frame_zdbz},
                                                    {"Label_zdbz(6)", &Frame_zdbz}, {"Label_zdbz(7)", &Frame_zdbz},
                                                    {"Label_zdbz(8)", &Frame_zdbz}, {"Label_zdbz(9)", &Frame_zdbz}}};
};

class ProcedurePage {
public:
    // Puts the page's controls on the form: before the station's start-up
    // records the layout.
    explicit ProcedurePage(Station& station);
    ProcedurePage(const ProcedurePage&) = delete;
    ProcedurePage& operator=(const ProcedurePage&) = delete;
    ~ProcedurePage();

    PageControls c;

    // What the front end supplies: how station.ini is read, and the port an
    // endpoint of the settings leads to (none: it cannot be opened here).
    shell::SettingsReader readSetting;
    std::function<std::unique_ptr<reference::Port>(const reference::Endpoint&)> openPort;

    // The page's actions, as its buttons run them.
    void start();
    void stop();
    void pauseOrResume();

    // The run of the last Start; nullptr before.
    Procedure* procedure() const { return procedure_.get(); }
    // What Start would hand the procedure now (the page's choices).
    Options options() const;

private:
    void message(const std::string& text) { station_.ctx.msgbox.show(text); }
    void show();
    void showIdle();
    void ended();

    Station& station_;
    // Owned in this order, and let go of in the reverse one.
    std::unique_ptr<reference::Port> port_;
    std::unique_ptr<Procedure> procedure_;
};

}  // namespace qm7rt::procedure
