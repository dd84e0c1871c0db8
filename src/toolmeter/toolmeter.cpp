#include "toolmeter/toolmeter.h"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <vector>

#include "board/board_access.h"
#include "board/numbers.h"
#include "form/form.h"
#include "parammap/param_map.h"
#include "parammap/refusal.h"

namespace qm7rt {

namespace {

constexpr int kVoltmeterPollMs = 500;  // the poll waits longer than a collect
constexpr int kAmmeterPollInterval = 300;
constexpr int kVoltmeterPollInterval = 200;
constexpr int kAfterSaveMs = 50;
constexpr const char* kReadingPattern = "0.000";

constexpr std::array<MeterPoint, 4> kPoints{MeterPoint::ADL, MeterPoint::ADH, MeterPoint::DSL, MeterPoint::DSH};

// The points follow the table's order: ADL, ADH, DSL, DSH.
static_assert(static_cast<int>(MeterPoint::DSH) == 3);

const tool::MeterCommands& commands(Meter m) { return m == Meter::Ammeter ? tool::kAmmeter : tool::kVoltmeter; }

// The same box of a form or of a form only looked at.
template <typename Form>
auto& pointBox(Form& f, Meter m, MeterPoint p) {
    const bool a = m == Meter::Ammeter;
    switch (p) {
    case MeterPoint::ADL: return a ? f.Text_A_ADL : f.Text_V_ADL;
    case MeterPoint::ADH: return a ? f.Text_A_ADH : f.Text_V_ADH;
    case MeterPoint::DSL: return a ? f.Text_A_DSL : f.Text_V_DSL;
    case MeterPoint::DSH: return a ? f.Text_A_DSH : f.Text_V_DSH;
    }
    return f.Text_A_ADL;
}

form::TextBox& readingBox(form::Form& f, Meter m) { return m == Meter::Ammeter ? f.Text_A_ADP : f.Text_V_ADP; }

// The point's short name, as 全读's message gives it.
const char* pointName(MeterPoint p) {
    static const char* const names[] = {"ADL", "ADH", "DSL", "DSH"};
    return names[static_cast<int>(p)];
}

// How messages name a point: its meter and its label.
std::string pointLabel(Meter m, MeterPoint p) {
    static const char* const labels[] = {"零位采集ADL", "满度采集ADH", "零位显示DSL", "满度显示DSH"};
    return std::string(m == Meter::Ammeter ? "电流表" : "电压表") + labels[static_cast<int>(p)];
}

// The other end of a point's pair: the line runs from ADL to ADH and from DSL to DSH.
MeterPoint partner(MeterPoint p) {
    switch (p) {
    case MeterPoint::ADL: return MeterPoint::ADH;
    case MeterPoint::ADH: return MeterPoint::ADL;
    case MeterPoint::DSL: return MeterPoint::DSH;
    case MeterPoint::DSH: return MeterPoint::DSL;
    }
    return p;
}

// A point as the number rule sees it: a single-precision value. The tool
// keeps the text as it is sent; a text that is no number would stop the meter
// working, and one it reads otherwise than the station ("1e-50", "+5") would
// put another line into it than the box shows: a point is a plain decimal.
std::optional<params::Stored> pointValue(form::Form& f, Meter m, MeterPoint p, params::Problem* problem = nullptr) {
    const form::TextBox& box = pointBox(f, m, p);
    params::Refusal why{};
    auto v = params::storedFromText(params::Encoding::Float32, box.text(), &why);
    if (v && !num::isPlainDecimal(box.text())) {
        v.reset();
        why = params::Refusal::NotDecimal;
    }
    if (!v && problem) *problem = {&box, pointLabel(m, p), why, box.text(), params::Encoding::Float32, {}};
    return v;
}

// Marks the boxes of a read as doubtful when a transaction of it failed, or clears them.
void markRead(Context& ctx, const std::vector<const form::TextBox*>& boxes, bool anyFailed) {
    for (const form::TextBox* box : boxes) {
        if (anyFailed)
            ctx.doubtfulMeterPoints.insert(box);
        else
            ctx.doubtfulMeterPoints.erase(box);
    }
}

// Points whose boxes hold a doubtful read are not written: one message names
// them, the focus goes to the first; true when any is.
bool doubtful(Context& ctx, Meter m, const std::vector<MeterPoint>& points) {
    std::string names;
    const form::TextBox* first = nullptr;
    for (MeterPoint p : points) {
        const form::TextBox& box = pointBox(ctx.form, m, p);
        if (!ctx.doubtfulMeterPoints.count(&box)) continue;
        names += (first ? "、" : "") + pointLabel(m, p);
        if (!first) first = &box;
    }
    if (!first) return false;
    ctx.msgbox.show(kMsgMeterPointsDoubtful + names + kMsgMeterPointsDoubtfulTail);
    ctx.form.requestFocus(*first);
    return true;
}

// The points about to be written checked by the number rule, and each against
// the other end of its pair (a point equal to it gives the tool a line with no
// slope); true (with the message shown) when any is refused.
bool refused(Context& ctx, Meter m, const std::vector<MeterPoint>& points) {
    form::Form& f = ctx.form;
    if (doubtful(ctx, m, points)) return true;
    std::vector<params::Problem> problems;
    for (MeterPoint p : points) {
        params::Problem problem;
        if (!pointValue(f, m, p, &problem)) problems.push_back(problem);
    }
    if (problems.empty()) {
        for (MeterPoint p : points) {
            const MeterPoint q = partner(p);
            // A pair written together is named once, by its first point.
            if (std::find(points.begin(), points.end(), q) < std::find(points.begin(), points.end(), p)) continue;
            const auto a = pointValue(f, m, p);
            const auto b = pointValue(f, m, q);
            if (!a || !b || num::normaliseSingle(a->single) != num::normaliseSingle(b->single)) continue;
            // Named low end first; the focus goes to the point being written.
            const bool pIsLow = p == MeterPoint::ADL || p == MeterPoint::DSL;
            const MeterPoint low = pIsLow ? p : q;
            problems.push_back(params::equalSpan(pointBox(f, m, p), pointLabel(m, low), pointLabel(m, partner(low)),
                                                 pointBox(f, m, low).text()));
        }
    }
    showProblems(ctx, problems, "调试器");
    return !problems.empty();
}

// Sends a checked point, its number as typed without the blanks around it; the
// box keeps it, the answer goes to the message panel.
Result<std::string> sendPoint(Context& ctx, Meter m, MeterPoint p) {
    const std::string& text = pointBox(ctx.form, m, p).text();
    const size_t first = text.find_first_not_of(" \t\r\n");
    const size_t last = text.find_last_not_of(" \t\r\n");
    const std::string number = text.substr(first, last - first + 1);
    const Result<std::string> answer = ctx.link.ask(commands(m).setPoint[static_cast<size_t>(p)], number);
    ctx.status(pointLabel(m, p) + (answer ? "：写入成功。" : "：写入失败（" + answer.message() + "）。"));
    return answer;
}

bool toolMeterPageShown(const form::Form& f) { return f.SSTab1.current() == kToolMeterTab; }

void readMeter(Context& ctx, Meter m) {
    form::Form& f = ctx.form;
    bool anyFailed = false;
    std::vector<const form::TextBox*> boxes;
    for (MeterPoint point : kPoints) {
        const Result<std::string> answer = ctx.link.ask(commands(m).point[static_cast<size_t>(point)]);
        anyFailed = anyFailed || !answer;
        pointBox(f, m, point).setText(ToolLink::spoken(answer));
        boxes.push_back(&pointBox(f, m, point));
    }
    const Result<std::string> reading = ctx.link.ask(commands(m).reading);
    anyFailed = anyFailed || !reading;
    readingBox(f, m).setText(ToolLink::spoken(reading));
    markRead(ctx, boxes, anyFailed);
}

}  // namespace

std::string meterReadText(const form::Form& f, Meter m) {
    const std::string name = m == Meter::Ammeter ? "电流表" : "电压表";
    std::string values, failed;
    for (MeterPoint p : kPoints) {
        const std::string& text = pointBox(f, m, p).text();
        const bool ok = !text.empty() && text != kAnswerErr;
        std::string& into = ok ? values : failed;
        into += std::string(into.empty() ? "" : (ok ? " " : "、")) + pointName(p) + (ok ? "=" + text : "");
    }
    if (failed.empty()) return name + "全读完成：" + values + "。";
    return name + "全读未完成：" + failed + "没有读到，请检查调试器的连接。";
}

void Command_A_READ_Click(Context& ctx) {
    readMeter(ctx, Meter::Ammeter);
    ctx.form.Timer_amp.setInterval(kAmmeterPollInterval);
    ctx.form.Timer_amp.start();
}

void Command_V_READ_Click(Context& ctx) {
    readMeter(ctx, Meter::Voltmeter);
    ctx.form.Timer_VOT.setInterval(kVoltmeterPollInterval);
    ctx.form.Timer_VOT.start();
}

void Timer_amp_Timer(Context& ctx) {
    form::Form& f = ctx.form;
    if (toolMeterPageShown(f)) f.Text_A_ADC.setText(ToolLink::spoken(ctx.link.ask(tool::kAmmeter.raw)));
    f.Text_A_ADP.setText(num::formatText(ToolLink::spoken(ctx.link.ask(tool::kAmmeter.reading)), kReadingPattern));
    f.Text_AMP.setText(f.Text_A_ADP.text());
}

void Timer_VOT_Timer(Context& ctx) {
    form::Form& f = ctx.form;
    if (toolMeterPageShown(f))
        f.Text_V_ADC.setText(ToolLink::spoken(ctx.link.ask(tool::kVoltmeter.raw, {}, kVoltmeterPollMs)));
}

void collectMeterPoint(Context& ctx, Meter meter, MeterPoint point) {
    if (point != MeterPoint::ADL && point != MeterPoint::ADH) return;
    const Result<std::string> answer = ctx.link.ask(commands(meter).raw);
    form::TextBox& box = pointBox(ctx.form, meter, point);
    box.setText(ToolLink::spoken(answer));
    markRead(ctx, {&box}, !answer);
}

Result<std::string> writeMeterPoint(Context& ctx, Meter meter, MeterPoint point) {
    // The message box has named what was refused.
    if (refused(ctx, meter, {point})) return Failure{FailureKind::Invalid, ""};
    return sendPoint(ctx, meter, point);
}

void writeMeterPointsAndSave(Context& ctx, Meter meter) {
    if (refused(ctx, meter, {kPoints.begin(), kPoints.end()})) return;
    for (MeterPoint point : kPoints) {
        const Result<std::string> answer = sendPoint(ctx, meter, point);
        if (!answer) {
            ctx.msgbox.show(pointLabel(meter, point) + kMsgMeterWriteFailed + answer.message() + kMsgMeterWriteFailedTail);
            return;
        }
    }
    const Result<std::string> saved = ctx.link.ask(tool::kMeterSave);
    const std::string said = ToolLink::spoken(saved);
    ctx.status(said);
    ctx.wait(kAfterSaveMs);
    if (!saved || *saved != kMeterSaved) ctx.msgbox.show(kMsgMeterSaveFailed + said + kMsgMeterSaveFailedTail);
}

void wireToolMeter(Context& ctx) {
    form::Form& f = ctx.form;
    Context* c = &ctx;
    // The buttons say what they read; the connection's reads leave its own message.
    f.Command_A_READ.onClick([c] {
        Command_A_READ_Click(*c);
        c->status(meterReadText(c->form, Meter::Ammeter));
    });
    f.Command_V_READ.onClick([c] {
        Command_V_READ_Click(*c);
        c->status(meterReadText(c->form, Meter::Voltmeter));
    });
    f.Timer_amp.onTick([c] { Timer_amp_Timer(*c); });
    f.Timer_VOT.onTick([c] { Timer_VOT_Timer(*c); });

    // Each meter's point buttons: collect a raw ADL or ADH, write one point.
    struct PointButtons {
        Meter meter;
        form::Button& collectAdl;
        form::Button& collectAdh;
        std::array<form::Button*, kPoints.size()> write;  // in kPoints' order
    };
    const PointButtons meters[] = {
        {Meter::Ammeter, f.Command_CJ_A_ADL, f.Command_CJ_A_ADH,
         {&f.Command_WR_A_ADL, &f.Command_WR_A_ADH, &f.Command_WR_A_DSL, &f.Command_WR_A_DSH}},
        {Meter::Voltmeter, f.Command_CJ_V_ADL, f.Command_CJ_V_ADH,
         {&f.Command_WR_V_ADL, &f.Command_WR_V_ADH, &f.Command_WR_V_DSL, &f.Command_WR_V_DSH}},
    };
    for (const PointButtons& b : meters) {
        const Meter m = b.meter;
        // A point typed (or set by anything but a read) is the user's to write.
        for (MeterPoint p : kPoints) {
            form::TextBox* box = &pointBox(f, m, p);
            box->onChange([c, box] { c->doubtfulMeterPoints.erase(box); });
        }
        b.collectAdl.onClick([c, m] { collectMeterPoint(*c, m, MeterPoint::ADL); });
        b.collectAdh.onClick([c, m] { collectMeterPoint(*c, m, MeterPoint::ADH); });
        for (size_t i = 0; i < kPoints.size(); ++i)
            b.write[i]->onClick([c, m, p = kPoints[i]] { (void)writeMeterPoint(*c, m, p); });
    }

    f.Command_A_WRITE.onClick([c] { writeMeterPointsAndSave(*c, Meter::Ammeter); });
    f.Command_V_WRITE.onClick([c] { writeMeterPointsAndSave(*c, Meter::Voltmeter); });
}

}  // namespace qm7rt
