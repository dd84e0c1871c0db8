#include "toolmeter/toolmeter.h"

#include <array>
#include <string>

#include "board/numbers.h"
#include "station/wiring.h"

namespace qm7rt {

namespace {

constexpr int kFirstPointMs = 300;  // the ammeter's first read is the short one
constexpr int kMeterMs = 400;
constexpr int kVoltmeterPollMs = 500;
constexpr int kAmmeterPollInterval = 300;
constexpr int kVoltmeterPollInterval = 200;
constexpr int kAfterSaveMs = 50;
constexpr const char* kSave = "A_V_SAVE!";
constexpr const char* kReadingPattern = "0.000";

constexpr std::array<MeterPoint, 4> kPoints{MeterPoint::ADL, MeterPoint::ADH, MeterPoint::DSL, MeterPoint::DSH};

const char* pointName(MeterPoint p) {
    switch (p) {
    case MeterPoint::ADL: return "ADL";
    case MeterPoint::ADH: return "ADH";
    case MeterPoint::DSL: return "DSL";
    case MeterPoint::DSH: return "DSH";
    }
    return "";
}

// "A" or "V": every command of a meter starts with it.
std::string prefix(Meter m) { return m == Meter::Ammeter ? "A" : "V"; }

form::TextBox& pointBox(form::Form& f, Meter m, MeterPoint p) {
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

bool toolMeterPageShown(const form::Form& f) { return f.SSTab1.current() == kToolMeterTab; }

void readMeter(Context& ctx, Meter m) {
    form::Form& f = ctx.form;
    const std::string p = prefix(m);
    for (MeterPoint point : kPoints) {
        const int ms = (m == Meter::Ammeter && point == MeterPoint::ADL) ? kFirstPointMs : kMeterMs;
        pointBox(f, m, point).setText(ctx.link.Comm_Send(p + "_" + pointName(point), ms));
    }
    readingBox(f, m).setText(ctx.link.Comm_Send(p + "_ADP", kMeterMs));
}

}  // namespace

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
    if (toolMeterPageShown(f)) f.Text_A_ADC.setText(ctx.link.Comm_Send("A_ADC", kMeterMs));
    f.Text_A_ADP.setText(num::formatText(ctx.link.Comm_Send("A_ADP", kMeterMs), kReadingPattern));
    f.Text_AMP.setText(f.Text_A_ADP.text());
}

void Timer_VOT_Timer(Context& ctx) {
    form::Form& f = ctx.form;
    if (toolMeterPageShown(f)) f.Text_V_ADC.setText(ctx.link.Comm_Send("V_ADC", kVoltmeterPollMs));
}

void collectMeterPoint(Context& ctx, Meter meter, MeterPoint point) {
    if (point != MeterPoint::ADL && point != MeterPoint::ADH) return;
    pointBox(ctx.form, meter, point).setText(ctx.link.Comm_Send(prefix(meter) + "_ADC", kMeterMs));
}

void writeMeterPoint(Context& ctx, Meter meter, MeterPoint point) {
    form::TextBox& box = pointBox(ctx.form, meter, point);
    const std::string command = "W_" + prefix(meter) + "_" + pointName(point) + "=" + box.text();
    box.setText(ctx.link.Comm_Send(command, kMeterMs));
}

void writeMeterPointsAndSave(Context& ctx, Meter meter) {
    for (MeterPoint point : kPoints) writeMeterPoint(ctx, meter, point);
    ctx.status(ctx.link.Comm_Send(kSave, kMeterMs));
    ctx.wait(kAfterSaveMs);
}

void wireToolMeter(Context& ctx) {
    form::Form& f = ctx.form;
    Context* c = &ctx;
    f.Command_A_READ.onClick([c] { Command_A_READ_Click(*c); });
    f.Command_V_READ.onClick([c] { Command_V_READ_Click(*c); });
    f.Timer_amp.onTick([c] { Timer_amp_Timer(*c); });
    f.Timer_VOT.onTick([c] { Timer_VOT_Timer(*c); });

    struct Bind {
        form::Button& button;
        Meter meter;
        MeterPoint point;
    };
    const Bind collects[] = {
        {f.Command_CJ_A_ADL, Meter::Ammeter, MeterPoint::ADL},
        {f.Command_CJ_A_ADH, Meter::Ammeter, MeterPoint::ADH},
        {f.Command_CJ_V_ADL, Meter::Voltmeter, MeterPoint::ADL},
        {f.Command_CJ_V_ADH, Meter::Voltmeter, MeterPoint::ADH},
    };
    for (const Bind& b : collects)
        b.button.onClick([c, m = b.meter, p = b.point] { collectMeterPoint(*c, m, p); });

    const Bind writes[] = {
        {f.Command_WR_A_ADL, Meter::Ammeter, MeterPoint::ADL},
        {f.Command_WR_A_ADH, Meter::Ammeter, MeterPoint::ADH},
        {f.Command_WR_A_DSL, Meter::Ammeter, MeterPoint::DSL},
        {f.Command_WR_A_DSH, Meter::Ammeter, MeterPoint::DSH},
        {f.Command_WR_V_ADL, Meter::Voltmeter, MeterPoint::ADL},
        {f.Command_WR_V_ADH, Meter::Voltmeter, MeterPoint::ADH},
        {f.Command_WR_V_DSL, Meter::Voltmeter, MeterPoint::DSL},
        {f.Command_WR_V_DSH, Meter::Voltmeter, MeterPoint::DSH},
    };
    for (const Bind& b : writes)
        b.button.onClick([c, m = b.meter, p = b.point] { writeMeterPoint(*c, m, p); });

    f.Command_A_WRITE.onClick([c] { writeMeterPointsAndSave(*c, Meter::Ammeter); });
    f.Command_V_WRITE.onClick([c] { writeMeterPointsAndSave(*c, Meter::Voltmeter); });
}

}  // namespace qm7rt
