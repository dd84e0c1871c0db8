/*
 * Lays out the 自动校准 page on the station's form and drives one Procedure from its three buttons.
 * Start reads the page's choices and station.ini, checks the board, the reference and the unit,
 * opens the reference's port and builds a Procedure on the page's timer. The procedure then calls
 * show on each change and ended once when it finishes. show copies the procedure's View into the
 * labels, the progress bar and the buttons, and showIdle fills them before any run. The page owns
 * both the port and the procedure, and the procedure holds a reference to that port, so it must
 * always be let go of first.
 */
#include "procedure/procedure_page.h"

#include "board/numbers.h"
#include "reference/units.h"
#include "verify/page_layout.h"

namespace qm7rt::procedure {

namespace {

using namespace verify::layout;

// The steps a procedure may take, as the page lists them before the first Start.
const StepKind kPlannedSteps[] = {StepKind::ReadBoard, StepKind::Identify,  StepKind::AsFound, StepKind::Dac,
                                  StepKind::Normalize, StepKind::Linearize, StepKind::WriteAll, StepKind::AsLeft,
                                  StepKind::Close,     StepKind::Safe};

form::Rgb stateColor(StepState s) {
    switch (s) {
    case StepState::Done: return 0x008000;
    case StepState::Running: return 0x0000C0;
    case StepState::Failed: return 0xC00000;
    case StepState::Skipped: return 0x808080;
    case StepState::ToDo: break;
    }
    return form::kWindowText;
}

// An unknown value reads "—"; a known one is formatted with the "0.000" pattern and followed by a
// space and the unit text.
std::string valueText(std::optional<double> v, const std::string& unit) {
    if (!v) return "—";
    return num::format(*v, "0.000") + " " + unit;
}

}  // namespace

// A value outside the five enumerators gets an empty text rather than a wrong one.
const char* stateText(StepState s) {
    switch (s) {
    case StepState::ToDo: return "待做";
    case StepState::Running: return "进行中";
    case StepState::Done: return "完成";
    case StepState::Failed: return "失败";
    case StepState::Skipped: return "跳过";
    }
    return "";
}

PageControls::PageControls(form::Form& f) : Picture_zd("Picture_zd", &f.SSTab1, form::Kind::Panel) {
    // Where the designed pages lie, out of view until its tab is chosen.
    Picture_zd.setFont(windowFont());
    // The page's panel sits at kOffPageX and stays out of view until the tab brings it in; all
    // sizes are in twips.
    place(Picture_zd, form::kOffPageX, 480, 15135, 7815);

    frame(Frame_zd, "自动校准", 120, 60, 7200, 7650);
    label(Label_zdxlh, "序列号:", 120, 300, 1080);
    box(Text_zdxlh, "", 1230, 300, 2040);
    label(Label_zdgyh, "归一化:", 3390, 300, 1080);
    list(ComboBox_zdgyh, {"自动", "做", "不做"}, 4500, 300, 2550);
    label(Label_zdjq, "校前校验:", 120, 780, 1080);
    list(ComboBox_zdjq, {"不做", "做"}, 1230, 780, 2040);
    label(Label_zdjh, "校后校验:", 3390, 780, 1080);
    list(ComboBox_zdjh, {"做", "不做"}, 4500, 780, 2550);
    label(Label_zddac, "DAC校准:", 120, 1260, 1080);
    list(ComboBox_zddac, {"未校准时", "总是"}, 1230, 1260, 2040);
    button(Command_zdks, "开始", 120, 1800, 1500, 435);
    button(Command_zdzt, "暂停", 1740, 1800, 1500, 435);
    button(Command_zdtz, "停止", 3360, 1800, 1500, 435);
    line(Label_zdbzq, 120, 2400, 6930);
    line(Label_zddqd, 120, 2760, 6930);
    line(Label_zdsd, 120, 3120, 6930);
    line(Label_zdsy, 120, 3480, 6930);
    place(ProgressBar_zd, 120, 3900, 6930, 300);
    // Room for a few lines: how a run ended says what the board holds.
    line(Label_zdzt, 120, 4320, 6930, 3150);

    frame(Frame_zdbz, "步骤", 7440, 60, 7575, 7650);
    // The step labels are 540 twips apart from 360 down, so label 0 sits at 360 and label 9 at
    // 5220.
    for (size_t i = 0; i < kStepLines; ++i) {
        Label_zdbz[i].setFont(song(10.5));
        place(Label_zdbz[i], 240, 360 + 540.0 * static_cast<double>(i), 7095, 375);
    }
}

// The page registers itself on the form and wires its buttons before the idle texts are written,
// so the first look shows every planned step as 待做.
ProcedurePage::ProcedurePage(Station& station) : c(station.form), station_(station) {
    station.form.addPage(c.Picture_zd, kPageCaption);
    c.Command_zdks.onClick([this] { start(); });
    c.Command_zdzt.onClick([this] { pauseOrResume(); });
    c.Command_zdtz.onClick([this] { stop(); });
    showIdle();
}

// The procedure goes first because it holds a reference to the port; with the reverse order it
// would outlive the port it still points at.
ProcedurePage::~ProcedurePage() {
    procedure_.reset();
    port_.reset();
}

// The combo indices follow the item lists built in the constructor. For as-found only "做" (1)
// turns it on; for as-left only "不做" (1) turns it off, so any other index keeps it on. "总是" (1)
// forces the DAC. For normalization 1 means on, 2 means off and anything else leaves it unset.
Options ProcedurePage::options() const {
    Options o;
    o.asFound = c.ComboBox_zdjq.selectedIndex() == 1;
    o.asLeft = c.ComboBox_zdjh.selectedIndex() != 1;
    o.dac = c.ComboBox_zddac.selectedIndex() == 1;
    switch (c.ComboBox_zdgyh.selectedIndex()) {
    case 1: o.normalize = true; break;
    case 2: o.normalize = false; break;
    default: o.normalize.reset(); break;
    }
    o.serial = reference::trimmed(c.Text_zdxlh.text());
    return o;
}

void ProcedurePage::start() {
    // The checks run in this order: a running procedure, no board read, bad settings, no usable
    // reference, a unit the reference cannot supply, and a port that will not open. The first
    // failing check shows its message and nothing starts.
    if (procedure_ && procedure_->running()) return message(kMsgRunning);
    if (!station_.board.lastRead) return message(kMsgNoBoard);

    const reference::SettingsRead read = reference::readSettings(station_.ctx.configDir, readSetting);
    std::vector<std::string> problems = read.problems;
    // Problems from reading the reference settings and from the procedure's own keys are gathered
    // into one list, so the technician sees all of them in a single message.
    const Options chosen = withSettings(options(), station_.ctx.configDir, readSetting, &problems);
    if (!problems.empty()) {
        std::string text = kMsgSettingsHead;
        for (const std::string& p : problems) text += "\n" + p;
        return message(text);
    }
    // A reference without a table is refused like a missing one.
    if (!read.settings || !read.settings->table) return message(kMsgNoReference);
    const reference::Settings& settings = *read.settings;

    const std::string unitText = station_.values.text(params::Id::CalibrationUnit);
    const std::optional<reference::Unit> unit = reference::unitFromName(reference::trimmed(unitText));
    // The board's unit text is trimmed and must both name a unit and be the same quantity as the
    // reference's unit; for example a board in a unit of another quantity than the reference's is
    // refused, with the board's text quoted.
    if (!unit || reference::quantityOf(*unit) != reference::quantityOf(settings.unit))
        return message(kMsgNoUnitHead + quoteValue(unitText) + kMsgNoUnitTail);

    // When no openPort was supplied, the port counts as impossible to open.
    std::unique_ptr<reference::Port> port = openPort ? openPort(settings.endpoint) : nullptr;
    if (!port) return message(kMsgNoPort);

    // The last run's objects go only now: neither is inside a call of its own.
    procedure_.reset();
    // The new port replaces the old one only after the old procedure is gone, because that
    // procedure held a reference to it.
    port_ = std::move(port);
    procedure_ = std::make_unique<Procedure>(station_, *port_, settings, c.Timer_zd, chosen);
    // Both callbacks run inside the procedure's ticks, so the page redraws on every change of the
    // view and shows the end message only once.
    procedure_->onChange([this] { show(); });
    procedure_->onEnd([this] { ended(); });
    procedure_->start();
    show();
}

void ProcedurePage::stop() {
    // Stop only asks the procedure; the procedure finishes its current transaction, so the view
    // may still show it running until it ends.
    if (procedure_ && procedure_->running()) procedure_->stop();
    show();
}

void ProcedurePage::pauseOrResume() {
    if (!procedure_ || !procedure_->running()) return;
    // The procedure's own paused flag decides whether the button pauses or resumes, so the page
    // keeps no state of its own for this.
    if (procedure_->view().paused)
        procedure_->resume();
    else
        procedure_->pause();
    show();
}

void ProcedurePage::showIdle() {
    for (size_t i = 0; i < PageControls::kStepLines; ++i) {
        // kPlannedSteps has exactly kStepLines (ten) entries, so every label gets one step.
        c.Label_zdbz[i].setCaption(std::string(stepTitle(kPlannedSteps[i])) + "：" + stateText(StepState::ToDo));
        c.Label_zdbz[i].setForeColor(stateColor(StepState::ToDo));
    }
    c.Label_zdbzq.setCaption("标准器：—");
    c.Label_zddqd.setCaption("当前点：—");
    c.Label_zdsd.setCaption("设定值：—　测量值：—");
    c.Label_zdsy.setCaption("剩余时间：—");
    c.ProgressBar_zd.setValue(0);
    c.Label_zdzt.setCaption("读取板卡后点击“开始”：标准器按station.ini的设置逐点设定，板卡自动校准、写入、校验并记录。");
    c.Command_zdzt.setEnabled(false);
    c.Command_zdtz.setEnabled(false);
}

void ProcedurePage::show() {
    if (!procedure_) return showIdle();
    const View& v = procedure_->view();
    const bool running = procedure_->running();
    for (size_t i = 0; i < PageControls::kStepLines; ++i) {
        form::Label& l = c.Label_zdbz[i];
        // Labels beyond the procedure's own step list are hidden, so a run with fewer steps leaves
        // no stale lines.
        l.setVisible(i < v.steps.size());
        if (i >= v.steps.size()) continue;
        l.setCaption(v.steps[i].title + "：" + stateText(v.steps[i].state));
        l.setForeColor(stateColor(v.steps[i].state));
    }
    // Until the reference has answered its identity query, the line shows the port's name.
    c.Label_zdbzq.setCaption("标准器：" + (v.identity.empty() ? port_->name() : v.identity));
    c.Label_zddqd.setCaption("当前点：" + (v.point.empty() ? std::string("—") : v.point));
    std::string values = "设定值：" + valueText(v.setPoint, v.unit) + "　测量值：" + valueText(v.measured, v.unit);
    if (v.measured) values += v.inLimits ? "　在限内" : "　不在限内";
    c.Label_zdsd.setCaption(values);
    c.Label_zdsy.setCaption("剩余时间：" + (v.secondsLeft ? std::to_string(*v.secondsLeft) + " s" : std::string("—")));
    c.ProgressBar_zd.setMaximum(100);
    c.ProgressBar_zd.setValue(v.percent);
    // The outcome text prefixes the status only once the run is over; while running, the status
    // stands alone.
    c.Label_zdzt.setCaption((running ? std::string() : std::string(outcomeText(procedure_->outcome())) + "：") +
                            v.status);
    c.Command_zdks.setEnabled(!running);
    c.Command_zdzt.setEnabled(running);
    c.Command_zdzt.setCaption(running && v.paused ? "继续" : "暂停");
    c.Command_zdtz.setEnabled(running);
    // The options are read only at Start, and they are locked while a run is going so the page
    // cannot show choices the run does not use.
    for (form::Control* option : std::initializer_list<form::Control*>{
             &c.Text_zdxlh, &c.ComboBox_zdgyh, &c.ComboBox_zdjq, &c.ComboBox_zdjh, &c.ComboBox_zddac})
        option->setEnabled(!running);
}

void ProcedurePage::ended() {
    show();
    // Whether the board may come off, first: the status (what the board holds) after it.
    const View& v = procedure_->view();
    // The safe-state message comes first, then the outcome and the status, which says what the
    // board holds.
    std::string text = std::string(v.safe ? kMsgSafe : kMsgNotSafe) + "\n自动校准" + outcomeText(procedure_->outcome()) + "。";
    if (!v.status.empty()) text += v.status;
    message(text);
}

}  // namespace qm7rt::procedure
