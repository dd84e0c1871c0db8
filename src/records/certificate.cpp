/*
 * Turns a calibration Record into a certificate in three forms: CSV, plain text and an A4 PDF.
 * Shared builders (headerFields, tables, statements, signatureSlots) reduce the record to Field,
 * Table, Statement and SignatureSlot values. Each writer only lays these out, so the three forms
 * carry the same content in the same order. PdfPage keeps a vertical cursor, breaks pages when a
 * block does not fit, draws footers and collects every character it draws. writePdf draws the
 * whole document twice, first to count the pages and then with the count in the footers, and the
 * file is replaced whole through os::replaceFile.
 */
#include "records/certificate.h"

#include <QBuffer>
#include <QDateTime>
#include <QFont>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRawFont>
#include <QSet>
#include <QStringList>
#include <QTextOption>
#include <QTimeZone>
#include <algorithm>
#include <cmath>
#include <vector>

#include "boardmap/board_map.h"
#include "codec/hex.h"
#include "os/system.h"
#include "records/grading.h"
#include "records/pdf_text.h"
#include "records/record_json.h"

namespace qm7rt::records {

namespace {

// Converts a std::string of the record into Qt's string type, read as UTF-8.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Values as the board and the ammeter give them: the board's single-precision
// values in their shortest form, currents to the ammeter's 0.1 µA, errors at
// the resolution they are graded at.
QString value(double v) { return std::isfinite(v) ? QString::number(v, 'g', 7) : QString("—"); }
// Four decimals; a non-finite current reads "—", like the other formatters here.
QString ma(double v) { return std::isfinite(v) ? QString::number(v, 'f', 4) : QString("—"); }
// Three decimals with no non-finite check; it is used for the configured target and limit
// currents, not for measured ones.
QString ma3(double v) { return QString::number(v, 'f', 3); }
QString error(double v) {
    if (!std::isfinite(v)) return "—";
    const QString t = QString::number(v, 'f', 4);
    // A non-negative error gets a leading "+", for example 0.01234 → "+0.0123". A value that
    // passes v >= 0 but formats with a minus already, such as negative zero, is left as formatted
    // so it never carries two signs.
    return v >= 0 && !t.startsWith('-') ? "+" + t : t;
}
// Six significant digits with trailing zeros dropped, so a tolerance of 0.25 prints as "0.25" and
// a point at 50 prints as "50".
QString percent(double v) { return QString::number(v, 'g', 6); }

QString shownVerdict(Verdict v) { return QString::fromUtf8(records::verdictText(v)); }

QString outcomeText(Outcome o) {
    // Anything that is neither Pass nor Fail is shown as Conditional.
    return shownVerdict(o == Outcome::Pass ? Verdict::Pass : o == Outcome::Fail ? Verdict::Fail : Verdict::Conditional);
}
// An expanded uncertainty as the errors are shown, unsigned; "—" when not known.
QString uText(const std::optional<double>& u) { return u ? QString::number(*u, 'f', 4) : QString("—"); }

// Below this test uncertainty ratio the certificate points the ratio out.
constexpr double kNotableRatio = 4;

QString ruleText(DecisionRule rule) {
    // Every rule other than GuardBand is described as simple acceptance.
    return rule == DecisionRule::GuardBand ? "保护带接受（w = U，接受限 = 允差 − U）" : "简单接受（接受限 = 允差）";
}

// Without standards there is no uncertainty: records from before the
// register, and runs made while the register held none.
bool beforeUncertainty(const Record& r) { return r.standards.empty(); }

// Records from before the register keep no readings per point either.
bool keepsReadings(const Record& r) {
    // Looks at both runs, whichever are present, and returns on the first point that kept any
    // readings.
    for (const auto* run : {&r.asFound, &r.asLeft})
        if (*run)
            for (const Point& p : (*run)->points)
                if (!p.samplesMa.empty()) return true;
    return false;
}

QString uncertaintyField(const Record& r, const Sources& s) {
    // Without standards there are two wordings: if readings were kept, the register held no
    // standard at the time; if none were kept, the record predates uncertainty altogether.
    if (beforeUncertainty(r))
        return keepsReadings(r) ? "本记录不含测量不确定度：校验时标准器登记表中没有标准器，未选用标准器，各点只给出误差和判定"
                                : "本记录不含测量不确定度：记录形成于本站记录测量不确定度之前（未登记所用标准器，未保存各点的读数），"
                                  "各点只给出误差和判定";
    QStringList problems;
    if (!s.referenceProblem.empty()) problems << "输入标准：" + q(s.referenceProblem);
    if (!s.meterProblem.empty()) problems << "电流表：" + q(s.meterProblem);
    // A problem with the input standard leaves no uncertainty at all, and both problems are
    // listed. A problem only with the meter loses just the output's uncertainty, and the reading's
    // can still be given.
    if (!s.referenceProblem.empty()) return "无法评定测量不确定度，" + problems.join("；");
    if (!problems.isEmpty()) return "输出的测量不确定度无法评定（" + problems.join("；") + "），读数的见检验表";
    return "各点的扩展不确定度 U（k = 2）见检验表";
}

// Every role other than Meter reads as the input standard.
QString roleText(StandardUsed::Role role) { return role == StandardUsed::Role::Meter ? "电流表" : "输入标准"; }

QString dateOf(UtcMs ms) {
    // Zero means not recorded and gives an empty text. Otherwise the UTC day is formatted as
    // yyyy-MM-dd, so days compare as plain strings.
    return ms == 0 ? QString() : QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString("yyyy-MM-dd");
}

// Used after its due date: as the record says (a reason kept), or as the dates show.
bool overdue(const StandardUsed& u, const Record& r) {
    const QString day = dateOf(r.startedMs);
    // A kept reason always counts as overdue. Otherwise the due text is compared with the start
    // day as strings, which orders correctly only when both are in the same yyyy-MM-dd form. An
    // empty due date or an unknown start never makes a standard overdue by the dates.
    return !u.overdueReason.empty() || (!u.standard.due.empty() && !day.isEmpty() && q(u.standard.due) < day);
}
QString overdueText(const StandardUsed& u) {
    // Filled in the order role, name, serial, due date and reason; a missing reason is printed as
    // "记录未载".
    return QString("%1 %2（编号 %3）在有效期（%4）后使用，理由：%5")
        .arg(roleText(u.role), q(u.standard.name), q(u.standard.serial), q(u.standard.due),
             u.overdueReason.empty() ? QString("记录未载") : q(u.overdueReason));
}

struct Field {
    QString label;
    QString value;
};

// A section of the certificate, laid out the same way by all three writers.
struct Table {
    QString title;
    QString note;  // under the title
    QStringList head;
    std::vector<QStringList> rows;
    // Kept the same length as rows: the PDF reads failed[i] for every row i, so every builder
    // pushes one entry per row.
    std::vector<bool> failed;  // per row: shown in red
    QStringList after;         // lines under the rows
};

// A titled passage of the certificate's statements.
struct Statement {
    QString title;
    QStringList lines;
};

const VerificationRun* leadingRun(const Record& r) {
    // The as-left run comes before the as-found one, so the header describes the board's final
    // set-up whenever both exist.
    if (r.asLeft) return &*r.asLeft;
    if (r.asFound) return &*r.asFound;
    return nullptr;
}

QString calRangeText(const Mapping& m, const QString& unit) {
    // Trimmed because a record without a unit symbol would otherwise end in a space.
    return QString("%1 … %2 %3").arg(value(m.calZero), value(m.calFull), unit).trimmed();
}
QString outRangeText(const Mapping& m, const QString& unit) {
    QString t = QString("%1 … %2 %3 → %4 … %5 mA")
                    .arg(value(m.outZero), value(m.outFull), unit, ma3(m.targetLowMa), ma3(m.targetHighMa));
    // A range that falls as the input rises, for example 100 … 0, is marked reversed.
    if (m.outZero > m.outFull) t += "（反向）";
    return t;
}
QString limitText(const Mapping& m) {
    return m.limitOn ? QString("打开，%1 … %2 mA").arg(ma3(m.limitLowMa), ma3(m.limitHighMa)) : QString("关闭");
}

QString changedBytes(const Record& r) {
    // If either byte image is missing, the comparison cannot be made and the field reads "未读取".
    if (r.bytesBefore.empty() || r.bytesAfter.empty()) return "未读取";
    QStringList changed;
    for (const ParameterChange& c : parameterChanges(r.bytesBefore, r.bytesAfter))
        changed << QString("%1 %2 → %3").arg(q(c.label), q(c.before), q(c.after));
    if (changed.isEmpty()) return "校准前后相同";
    return QString("校准前后 %1 个参数不同：%2").arg(changed.size()).arg(changed.join("；"));
}

// The hash the record is stored with, which the customer can hold the stored record to.
QString sealText(const Record& r, Seal seal) {
    // The hash is computed from the record as it is now; seal only says how that compares with the
    // value stored when it was saved.
    QString t = "SHA-256 " + q(contentSha256(r));
    if (seal == Seal::None) t += "（记录保存时未存校验值）";
    if (seal == Seal::Altered) t += "（与保存时的校验值不符：记录已被改动）";
    return t;
}

// The standards in a line: as the register named them, or as records before it did.
QString referenceText(const Record& r) {
    // Registered standards are named with their role and serial and point to the standards table.
    // Without them, the record's single reference fields are used, each added only when present.
    if (!r.standards.empty()) {
        QStringList names;
        for (const StandardUsed& u : r.standards)
            names << QString("%1 %2（编号 %3）").arg(roleText(u.role), q(u.standard.name), q(u.standard.serial));
        return names.join("；") + "，见“所用标准器”";
    }
    QString ref = r.reference.name.empty() ? "—" : q(r.reference.name);
    if (!r.reference.serial.empty()) ref += QString("，编号 %1").arg(q(r.reference.serial));
    if (!r.reference.dueDate.empty()) ref += QString("，有效期至 %1").arg(q(r.reference.dueDate));
    return ref;
}

// The order here is the order of the header in every form of the certificate. The run-specific
// fields come from the leading run and appear only when a run exists.
std::vector<Field> headerFields(const Record& r, Seal seal) {
    const QString unit = q(boardmap::unitSymbol(r.unit));
    std::vector<Field> f;
    f.push_back({"板卡ID", QString::number(r.boardId)});
    f.push_back({"序列号", r.serial.empty() ? "—" : q(r.serial)});
    f.push_back({"记录编号", q(r.uuid)});
    if (!r.refersTo.empty()) f.push_back({"更正记录", q(r.refersTo)});
    if (!r.note.empty()) f.push_back({"说明", q(r.note)});
    if (const VerificationRun* run = leadingRun(r)) {
        f.push_back({"校准量程", calRangeText(run->mapping, unit)});
        f.push_back({"变送范围", outRangeText(run->mapping, unit)});
        f.push_back({"限幅", limitText(run->mapping)});
        f.push_back({"允差", QString("±%1 % 量程").arg(percent(run->tolerancePercent))});
        f.push_back({"判定规则", ruleText(run->rule)});
    }
    f.push_back({"标准器", referenceText(r)});
    f.push_back({"不确定度", uncertaintyField(r, sourcesOf(r))});
    f.push_back({"调试器", r.toolVersion.empty() ? "—" : q(r.toolVersion)});
    f.push_back({"环境温度", r.ambientC ? QString("%1 ℃").arg(value(*r.ambientC)) : QString("未记录")});
    f.push_back({"操作员", r.operatorName.empty() ? "—" : q(r.operatorName)});
    f.push_back({"工位", r.station.empty() ? "—" : q(r.station)});
    f.push_back({"软件版本", QString("%1（板卡参数表 %2）").arg(q(r.softwareVersion), q(r.boardMapVersion))});
    f.push_back({"开始时间", q(utcText(r.startedMs))});
    f.push_back({"结束时间", q(utcText(r.endedMs))});
    f.push_back({"板卡参数", changedBytes(r)});
    f.push_back({"校验值", sealText(r, seal)});
    return f;
}

// A point's remarks: how it was taken, what its budget leaves out, a low
// test uncertainty ratio, and why a point within tolerance is not a pass.
QStringList pointNotes(const Point& p, const Grade& g) {
    QStringList notes;
    // Notes appear in a fixed order: a forced point, the spread, missing repeatability, a low TUR,
    // and why the grade is not a pass.
    if (p.forced) notes << "未稳定时采集";
    if (p.spreadPercent) notes << QString("波动 %1 %").arg(QString::number(*p.spreadPercent, 'f', 3));
    // Set when either budget exists without a repeatability term, which happens when a point kept
    // fewer than two readings.
    const bool noRepeatability = (g.outputBudget && !g.outputBudget->repeatability) ||
                                 (g.readingBudget && !g.readingBudget->repeatability);
    if (noRepeatability) notes << "读数少于两个，未计重复性";
    QStringList low;
    // Each ratio under kNotableRatio is listed with one decimal, for example an output TUR of 3.2
    // gives "TUR 输出 3.2".
    if (g.outputRatio && *g.outputRatio < kNotableRatio) low << "输出 " + QString::number(*g.outputRatio, 'f', 1);
    if (g.readingRatio && *g.readingRatio < kNotableRatio) low << "读数 " + QString::number(*g.readingRatio, 'f', 1);
    if (!low.isEmpty()) notes << "TUR " + low.join(" / ");
    if (!g.why.empty()) notes << q(g.why);
    return notes;
}

QStringList pointHead(const QString& unit, bool withU) {
    // Without uncertainty there are ten columns and with it thirteen; pointRow must append its
    // cells in exactly this order.
    if (!withU)
        return {"序号", "点 %", "输入 " + unit, "读数 " + unit, "读数误差 %", "应输出 mA", "实测 mA", "输出误差 %", "结论", "备注"};
    return {"序号",      "点 %",    "输入 " + unit, "读数 " + unit, "读数误差 %", "读数 U %", "应输出 mA",
            "实测 mA",   "输出误差 %", "输出 U %",   "输出 U mA",   "结论",       "备注"};
}

QStringList pointRow(int n, const Point& p, const Grade& g, bool withU) {
    // A point taken on the way down has " ↓" after its percentage.
    QStringList row{QString::number(n), QString("%1%2").arg(percent(p.nominalPercent), p.down ? " ↓" : ""),
                    value(p.applied), value(p.reading), error(g.readingErrorPercent)};
    if (withU) row << uText(g.readingUPercent);
    row << ma(g.expectedMa) << ma(p.currentMa) << error(g.outputErrorPercent);
    // The output's expanded uncertainty in mA comes from the output budget and reads "—" when
    // there is no budget.
    if (withU)
        row << uText(g.outputUPercent) << (g.outputBudget ? ma(g.outputBudget->expanded) : QString("—"));
    row << outcomeText(g.outcome) << pointNotes(p, g).join("，");
    return row;
}

Table pointTable(const QString& title, const std::optional<VerificationRun>& run, const Record& r) {
    const QString unit = q(boardmap::unitSymbol(r.unit));
    const Sources sources = sourcesOf(r);
    // Uncertainty columns where the record can give them; records from
    // before it could keep the table they were issued with.
    const bool withU = !beforeUncertainty(r) && (sources.reference.has_value() || sources.meter.has_value());
    Table t;
    t.title = title;
    t.head = pointHead(unit, withU);
    // A missing run gives a table with only its note and no rows, so the writers print the title
    // and "未检验" without a header row.
    if (!run) {
        t.note = "未检验";
        return t;
    }
    t.note = QString("允差 ±%1 % 量程，判定规则：%2，%3")
                 .arg(percent(run->tolerancePercent), ruleText(run->rule), shownVerdict(runVerdict(*run, sources)));
    const VerificationRun* lead = leadingRun(r);
    // When this run's mapping differs from the leading run's, its own settings are added to the
    // note, because the header shows only the leading run's.
    if (lead && !(lead->mapping == run->mapping))
        t.note += QString("；本次的设置：校准量程 %1，变送范围 %2，限幅 %3")
                      .arg(calRangeText(run->mapping, unit), outRangeText(run->mapping, unit), limitText(run->mapping));
    // Points are numbered from 1 in the order the run kept them.
    int n = 0;
    for (const Point& p : run->points) {
        const Grade g = grade(*run, p, sources);
        t.rows.push_back(pointRow(++n, p, g, withU));
        // A row that fails its grade, including a conditional one, is marked, and the PDF colours
        // the verdict cell of that row.
        t.failed.push_back(!g.pass);
    }
    return t;
}

Table standardsTable(const Record& r) {
    Table t;
    t.title = "所用标准器";
    t.head = {"用途", "名称", "编号", "证书编号", "校准日期", "有效期至", "不确定度", "k"};
    for (const StandardUsed& u : r.standards) {
        const Standard& s = u.standard;
        t.rows.push_back({roleText(u.role), q(s.name), q(s.serial), q(s.certificate), q(s.calibrated), q(s.due),
                          q(s.uncertainty), QString::number(s.k, 'g', 4)});
        // An overdue standard marks its row and adds an explaining line under the table.
        t.failed.push_back(overdue(u, r));
        if (overdue(u, r)) t.after << overdueText(u);
    }
    // The note appears only when no standard was registered; the header row is then skipped by
    // every writer.
    if (t.rows.empty()) t.note = "本记录未登记所用标准器的证书（记录形成于标准器登记之前）";
    return t;
}

Table dacTable(const Record& r) {
    Table t;
    t.title = "DAC校准";
    t.head = {"序号", "探测", "目标 mA", "BSL", "BSH", "保存", "结果"};
    int n = 0;
    for (const DacFit& f : r.dacFits) {
        QStringList probes;
        for (const DacProbe& p : f.probes) probes << QString("%1 → %2 mA").arg(p.code).arg(ma(p.currentMa));
        t.rows.push_back({QString::number(++n), probes.join("；"), ma3(f.targetLowMa) + " / " + ma3(f.targetHighMa),
                          f.bsl ? QString::number(*f.bsl) : "—", f.bsh ? QString::number(*f.bsh) : "—",
                          f.saved ? "是" : "否", q(f.outcome)});
        // An unsaved fit marks its row, so its "否" cell is shown in red.
        t.failed.push_back(!f.saved);
    }
    if (t.rows.empty()) t.note = "本次未做";
    return t;
}

Table collectTable(const Record& r) {
    Table t;
    t.title = "线性化与归一化采集";
    t.head = {"采集", "标准值", "采集值", "时间"};
    for (const Collect& c : r.collects) {
        // Normalization collects are named L and H; the others are numbered from 1, so index 0
        // reads 采集1.
        const QString name = c.kind == Collect::Kind::NormLow    ? QString("采集L")
                             : c.kind == Collect::Kind::NormHigh ? QString("采集H")
                                                                 : QString("采集%1").arg(c.index + 1);
        t.rows.push_back({name, value(c.standard), value(c.collected), q(utcText(c.atMs))});
        // Collect rows are never marked.
        t.failed.push_back(false);
    }
    if (t.rows.empty()) t.note = "本次未做";
    return t;
}

std::vector<Table> tables(const Record& r) {
    // The order is fixed because drawPdf picks tables by index: 0 standards, 1 as-found, 2
    // as-left, 3 DAC, 4 collects.
    return {standardsTable(r), pointTable("校准前检验（来样状态）", r.asFound, r),
            pointTable("校准后检验（出厂状态）", r.asLeft, r), dacTable(r), collectTable(r)};
}

// The rules the record's runs were graded by, each once, in the order used.
std::vector<DecisionRule> rulesUsed(const Record& r) {
    std::vector<DecisionRule> rules;
    // Both runs graded by the guard band give one entry; two different rules give two, the
    // as-found run's first.
    for (const auto* run : {&r.asFound, &r.asLeft})
        if (*run && std::find(rules.begin(), rules.end(), (*run)->rule) == rules.end()) rules.push_back((*run)->rule);
    return rules;
}

Statement ruleStatement(const Record& r) {
    Statement s{"判定规则说明", {}};
    // Each rule actually used gets its own explanation, so a record graded by only one rule
    // explains only that one.
    for (DecisionRule rule : rulesUsed(r))
        s.lines << (rule == DecisionRule::GuardBand
                        ? QString("保护带接受（保护带 w = U）：接受限 = 允差 − U。误差的绝对值不超过接受限判为“合格”，"
                                  "超过允差判为“不合格”；介于接受限与允差之间判为“有条件”，既不判合格也不判不合格，"
                                  "计为未合格。U 未知的点无法按保护带判定，在允差内时亦判为“有条件”。")
                        : QString("简单接受：接受限等于允差。误差的绝对值不超过允差判为“合格”，超过允差判为“不合格”，"
                                  "不另扣除测量不确定度。"));
    // The line about U reaching the tolerance applies only where uncertainty was evaluated.
    if (!beforeUncertainty(r))
        s.lines << "无论按哪种规则，扩展不确定度 U 达到允差的点均不能判为合格，在允差内时判为“有条件”。";
    return s;
}

Statement uncertaintyStatement(const Record& r) {
    Statement s{"测量不确定度评定", {}};
    // Without standards the statement repeats the header's explanation as one sentence.
    if (beforeUncertainty(r)) {
        s.lines << uncertaintyField(r, sourcesOf(r)) + "。";
        return s;
    }
    // The two lines describe every uncertainty component and how they are combined. They are fixed
    // texts and apply to every record that has standards.
    s.lines << "各检验点的测量不确定度按《测量不确定度表示指南》（GUM）评定，以下各分量均为标准不确定度："
               "输入标准器的 U/k（其“% 量程”项取本次的校准量程，固定值换算到所测单位），经板卡的变送映射折算到输出；"
               "电流表的 U/k；读数分辨力，取半个字除以 √3；该点保存的各读数的重复性 s/√n（少于两个读数时不计，并在备注中注明）；"
               "稳定时间内读数的波动，取 (最大值 − 最小值)/(2√3)。"
            << "各分量方和根合成，以包含因子 k = 2 扩展（约 95 % 的包含概率），得扩展不确定度 U。输出的 U 以 mA 及 mA 量程的"
               "百分比给出，读数的 U（不含电流表）以校准量程的百分比给出。测试不确定度比 TUR = 允差 / U，低于 4 时在备注中注明。";
    return s;
}

Statement traceabilityStatement(const Record& r) {
    Statement s{"溯源性声明", {}};
    // No registered standard means no traceability claim at all.
    if (r.standards.empty()) {
        s.lines << "本记录未登记所用标准器的校准证书，不作溯源性声明。";
        return s;
    }
    QStringList certs;
    for (const StandardUsed& u : r.standards)
        certs << QString("%1（编号 %2）校准证书 %3").arg(q(u.standard.name), q(u.standard.serial), q(u.standard.certificate));
    s.lines << "本证书给出的校准结果，通过上列计量标准器溯源至国家计量基准（国家测量标准），"
               "各标准器的校准证书为：" + certs.join("；") + "。";
    // Each overdue standard is repeated here as a warning after the claim.
    for (const StandardUsed& u : r.standards)
        if (overdue(u, r)) s.lines << "注意：" + overdueText(u) + "。";
    return s;
}

std::vector<Statement> statements(const Record& r) {
    // These three statements always appear, in this order, in every form.
    return {uncertaintyStatement(r), ruleStatement(r), traceabilityStatement(r)};
}

// A signature as the records will carry it: who (login and the name printed),
// when (UTC) and what it means ("performed", "approved").
struct Signing {
    std::string name;
    std::string displayName;
    UtcMs atMs = 0;
    std::string meaning;
};

// Empty name or time fields make the writers leave a line to fill by hand.
struct SignatureSlot {
    QString role;
    QString meaning;
    QString printedName;  // empty: a line to print it by hand
    QString signedAt;     // empty: a line to date it by hand
};

// The block to sign: each role from its signature where there is one; the
// operator the record names performed it; the rest by hand.
std::vector<SignatureSlot> signatureSlots(const Record& r, const std::vector<Signing>& signings = {}) {
    // The operator's name is printed from the record even without a signature; the approver is
    // left entirely to hand.
    std::vector<SignatureSlot> roles{
        {"校准员（执行）", "本人按规定程序执行了本次校准，所记录的结果真实。", q(r.operatorName), {}},
        {"批准人（批准）", "本人已审核本证书的结果并批准发出。", {}, {}}};
    // The meanings are matched to the roles by index, so they must stay in the same order as the
    // roles.
    const char* meanings[] = {"performed", "approved"};
    // If several signings share a meaning, the last one in the list wins. A signing without a
    // display name is printed with its login name.
    for (size_t i = 0; i < roles.size(); ++i)
        for (const Signing& s : signings)
            if (s.meaning == meanings[i]) {
                roles[i].printedName = q(s.displayName.empty() ? s.name : s.displayName);
                roles[i].signedAt = q(utcText(s.atMs));
            }
    return roles;
}

QString csvField(const QString& s) {
    // A field with a comma, a quote or a line break is quoted and its quotes doubled, for example
    // a"b becomes "a""b"; any other field is written as it is.
    if (!s.contains(',') && !s.contains('"') && !s.contains('\n') && !s.contains('\r')) return s;
    QString t = s;
    t.replace('"', "\"\"");
    return '"' + t + '"';
}
QString csvLine(const QStringList& cells) {
    QStringList out;
    for (const QString& c : cells) out << csvField(c);
    // Lines end in CR LF, as spreadsheet programs expect.
    return out.join(',') + "\r\n";
}

// Columns of CJK text take two cells of a terminal.
int cells(const QString& s) {
    int n = 0;
    // Each UTF-16 unit from 0x1100 upward counts two cells, except the ranges and code points
    // excluded here, which count one. So 合格 takes four cells and "ab" takes two.
    for (const QChar c : s) n += c.unicode() >= 0x1100 && !(c.unicode() >= 0x2190 && c.unicode() <= 0x21FF) &&
                                         c.unicode() != 0x2026 && c.unicode() != 0x2014
                                     ? 2
                                     : 1;
    return n;
}
// Text wider than the width is left whole and only stops getting padding.
QString padded(const QString& s, int width) { return s + QString(std::max(0, width - cells(s)), ' '); }

// ---- the PDF ------------------------------------------------------------------------------

// The first CJK family Qt knows, embedded as the writer embeds every font it draws with.
QString cjkFamily() {
    // The families are tried in this order, and the first one Qt has installed is used.
    for (const char* name : {"Noto Sans CJK SC", "Noto Sans SC", "Source Han Sans SC", "WenQuanYi Micro Hei",
                             "Droid Sans Fallback", "SimSun", "Microsoft YaHei"})
        if (QFontDatabase::hasFamily(name)) return name;
    // With none of them installed, the system's general font is used, whatever glyphs it has.
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// Holds the drawing state shared by every block: y is the cursor below the top of the paint area,
// page_ is the current page, and written_ collects every character drawn. Each block calls need
// before drawing, so it either fits on the current page or starts on a new one.
class PdfPage {
public:
    // pages: the count the footers give; 0 while it is not known yet.
    PdfPage(QPdfWriter& writer, QPainter& painter, int pages) : writer_(writer), p_(painter), pages_(pages) {
        // The paint rectangle excludes the page margins; all coordinates below are relative to it,
        // in device pixels.
        const QRect r = writer.pageLayout().paintRectPixels(writer.resolution());
        width_ = r.width();
        height_ = r.height();
        family_ = cjkFamily();
    }
    QFont font(double pt, bool bold = false) const {
        QFont f(family_);
        f.setPointSizeF(pt);
        f.setBold(bold);
        // Glyphs the shaper substitutes (the font's Latin digits in some
        // contexts) reach the PDF without their characters: the text would
        // not search or copy. Chinese and Latin need no shaping.
        f.setStyleStrategy(QFont::PreferNoShaping);
        return f;
    }
    // Millimetres to device pixels; at the 300 dpi drawPdf sets, mm(25.4) is 300 and mm(8) is
    // about 94.5.
    double mm(double v) const { return v / 25.4 * writer_.resolution(); }
    double width() const { return width_; }
    double y = 0;

    void need(double h) {
        // The bottom 8 mm are kept free for the footer. A block taller than a whole page still
        // starts on a fresh page and runs past the bottom.
        if (y + h <= height_ - mm(8)) return;
        // The footer of the page being left is drawn before the break, because after newPage the
        // painter draws on the next page.
        footer();
        writer_.newPage();
        ++page_;
        y = 0;
    }
    void footer() {
        p_.setFont(font(7));
        p_.setPen(QColor(110, 110, 110));
        // The total is printed only once the first pass has counted the pages.
        put(QRectF(0, height_ - mm(5), width_, mm(5)), Qt::AlignRight | Qt::AlignVCenter,
            pages_ > 0 ? QString("第 %1 页 共 %2 页").arg(page_).arg(pages_) : QString("第 %1 页").arg(page_));
        p_.setPen(Qt::black);
    }
    int page() const { return page_; }
    // Every character drawn, for the PDF's text map.
    const QSet<char32_t>& written() const { return written_; }

    void put(const QRectF& box, int flags, const QString& s) {
        // Every character is recorded before drawing, so the PDF's text map can cover all of them.
        for (const char32_t c : s.toUcs4()) written_.insert(c);
        p_.drawText(box, flags, s);
    }
    double lineHeight(const QFont& f) const { return QFontMetricsF(f, &writer_).height(); }

    void text(const QString& s, const QFont& f, const QColor& c = Qt::black) {
        const QRectF box(0, y, width_, 1e6);
        // The height is measured at the full width with word wrapping, and the same wrap is used
        // to draw.
        const QRectF used = QFontMetricsF(f, &writer_).boundingRect(box, Qt::TextWordWrap, s);
        need(used.height());
        p_.setFont(f);
        p_.setPen(c);
        put(QRectF(0, y, width_, used.height()), Qt::TextWordWrap, s);
        p_.setPen(Qt::black);
        y += used.height();
    }

    void fields(const std::vector<Field>& fs) {
        const QFont f = font(8.5);
        const QFont bold = font(8.5, true);
        const double h = lineHeight(f) * 1.25;
        // Values start 22 mm in, after their labels.
        const double labelW = mm(22);
        // Two columns where the values are short, one line each where they are long.
        const double colW = width_ / 2;
        size_t i = 0;
        while (i < fs.size()) {
            // Two fields share a row only when both values fit in half the page minus the label,
            // so a long value never sits in a narrow column.
            const bool pair = i + 1 < fs.size() && QFontMetricsF(f, &writer_).horizontalAdvance(fs[i].value) < colW - labelW &&
                              QFontMetricsF(f, &writer_).horizontalAdvance(fs[i + 1].value) < colW - labelW;
            // A value longer than the page's width wraps onto lines of its own.
            const double rowH = pair ? h : std::max(h, wrappedHeight(fs[i].value, f, width_ - labelW) + h - lineHeight(f));
            need(rowH);
            for (size_t k = 0; k < (pair ? 2u : 1u); ++k) {
                const double x = k * colW;
                const double w = pair ? colW : width_;
                p_.setFont(bold);
                put(QRectF(x, y, labelW, h), Qt::AlignVCenter, fs[i + k].label);
                p_.setFont(f);
                putWrapped(QRectF(x + labelW, y, w - labelW, rowH), fs[i + k].value, Qt::AlignLeft | Qt::AlignVCenter);
            }
            p_.setPen(QPen(QColor(220, 220, 220), 1));
            p_.drawLine(QPointF(0, y + rowH), QPointF(width_, y + rowH));
            p_.setPen(Qt::black);
            y += rowH;
            i += pair ? 2 : 1;
        }
    }

    // Text wrapped into width: at word boundaries, anywhere in a word longer than the width.
    QTextOption wrapping(Qt::Alignment align = Qt::AlignLeft | Qt::AlignVCenter) const {
        QTextOption o(align);
        // Wraps at word boundaries where it can, and anywhere inside a word otherwise, so long
        // hashes and identifiers still break.
        o.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        return o;
    }
    double wrappedHeight(const QString& s, const QFont& f, double w) {
        // boundingRect measures with the painter's current font, so the font is set first; it
        // stays set after the call.
        p_.setFont(f);
        return p_.boundingRect(QRectF(0, 0, w, 1e6), s, wrapping()).height();
    }
    void putWrapped(const QRectF& box, const QString& s, Qt::Alignment align) {
        for (const char32_t c : s.toUcs4()) written_.insert(c);
        p_.drawText(box, s, wrapping(align));
    }

    // Columns as wide as their widest text, stretched to the page; where the
    // page is too narrow for them, the widest are narrowed alike and wrap.
    std::vector<double> columns(const Table& t, const QFont& f, const QFont& head) const {
        const QFontMetricsF fm(f, &writer_), hm(head, &writer_);
        std::vector<double> w(t.head.size(), 0);
        for (int c = 0; c < t.head.size(); ++c) {
            // Each column starts at its widest cell, header included, plus 2.5 mm of space.
            w[c] = hm.horizontalAdvance(t.head[c]);
            for (const QStringList& row : t.rows) w[c] = std::max(w[c], fm.horizontalAdvance(row.value(c)));
            w[c] += mm(2.5);
        }
        double total = 0;
        for (double x : w) total += x;
        // When the columns fit, they are stretched in proportion to fill the page width exactly.
        if (total <= width_) {
            for (double& x : w) x *= width_ / total;
            return w;
        }
        std::vector<double> sorted = w;
        std::sort(sorted.begin(), sorted.end());
        // The cap that fills the page: columns below it keep their width.
        double below = 0, cap = 0;
        // Walks the widths in ascending order and finds the cap where the narrower columns plus
        // equal capped wider ones fill the page. For example, on a width of 1000 with columns 100,
        // 200, 400 and 600, the caps tried are 250, then 300, then 350; 350 is not above 400, so
        // the widths become 100, 200, 350 and 350.
        for (size_t i = 0; i < sorted.size(); ++i) {
            cap = (width_ - below) / double(sorted.size() - i);
            if (cap <= sorted[i]) break;
            below += sorted[i];
        }
        for (double& x : w) x = std::min(x, cap);
        return w;
    }

    void tableRow(const QStringList& cellsText, const std::vector<double>& w, const QFont& font, const QColor& back,
                  bool failed) {
        // The padding is 0.45 of a line, added under the tallest wrapped cell.
        const double pad = QFontMetricsF(font, &writer_).height() * 0.45;
        double h = 0;
        for (int c = 0; c < cellsText.size() && c < int(w.size()); ++c)
            h = std::max(h, wrappedHeight(cellsText[c], font, w[c] - mm(2)));
        h += pad;
        need(h);
        p_.fillRect(QRectF(0, y, width_, h), back);
        double x = 0;
        for (int c = 0; c < cellsText.size() && c < int(w.size()); ++c) {
            p_.setFont(font);
            const QString& cell = cellsText[c];
            // In a marked row, only the cells that say 不合格 or 否 turn red and a cell that says 有条件
            // takes the conditional colour; every other cell stays black.
            const bool bad = failed && (cell == "不合格" || cell == "否");
            p_.setPen(bad ? QColor(190, 20, 20) : failed && cell == "有条件" ? QColor(170, 100, 0) : QColor(Qt::black));
            putWrapped(QRectF(x + mm(1), y, w[c] - mm(2), h), cell,
                       Qt::AlignVCenter | (c == 0 ? Qt::AlignLeft : Qt::AlignHCenter));
            x += w[c];
        }
        p_.setPen(QPen(QColor(200, 200, 200), 1));
        p_.drawLine(QPointF(0, y + h), QPointF(width_, y + h));
        p_.setPen(Qt::black);
        y += h;
    }

    void table(const Table& t) {
        const QFont title = font(10.5, true);
        const QFont f = font(7.5);
        const QFont head = font(7.5, true);
        const double rowH = lineHeight(f) * 1.45;
        // The title is kept together with the header and, if there are any, up to two rows, so it
        // never stands alone at the foot of a page.
        need(lineHeight(title) * 1.4 + rowH * std::min<size_t>(3, t.rows.size() + 1));
        y += mm(2.5);
        p_.setFont(title);
        put(QRectF(0, y, width_, lineHeight(title) * 1.3), Qt::AlignVCenter, t.title);
        y += lineHeight(title) * 1.3;
        if (!t.note.isEmpty()) text(t.note, font(8), QColor(60, 60, 60));
        // A table without rows stops after its title and note.
        if (t.rows.empty()) return;
        const std::vector<double> w = columns(t, f, head);
        tableRow(t.head, w, head, QColor(232, 236, 242), false);
        for (size_t i = 0; i < t.rows.size(); ++i)
            tableRow(t.rows[i], w, f, i % 2 ? QColor(248, 248, 248) : QColor(Qt::white), t.failed[i]);
        for (const QString& line : t.after) text(line, font(8), QColor(170, 100, 0));
    }

    void statement(const Statement& s) {
        const QFont title = font(10.5, true);
        // The title is kept on a page with room for about two lines of text.
        need(lineHeight(title) * 1.4 + lineHeight(font(8.5)) * 2);
        y += mm(2.5);
        p_.setFont(title);
        put(QRectF(0, y, width_, lineHeight(title) * 1.3), Qt::AlignVCenter, s.title);
        y += lineHeight(title) * 1.3;
        for (const QString& line : s.lines) {
            text(line, font(8.5));
            y += mm(0.8);
        }
    }

    void signatures(const std::vector<SignatureSlot>& roles);

    void verdict(Verdict v) {
        const QFont f = font(16, true);
        const double h = lineHeight(f) * 1.6;
        // The whole box plus its 3 mm gap above must fit, so the verdict is never split.
        need(h + mm(4));
        y += mm(3);
        // Any verdict other than Pass, Fail or Conditional is drawn in grey.
        const QColor c = v == Verdict::Pass          ? QColor(20, 120, 40)
                         : v == Verdict::Fail        ? QColor(190, 20, 20)
                         : v == Verdict::Conditional ? QColor(170, 100, 0)
                                                     : QColor(90, 90, 90);
        p_.setPen(QPen(c, mm(0.5)));
        p_.drawRect(QRectF(0, y, width_, h));
        p_.setFont(f);
        put(QRectF(0, y, width_, h), Qt::AlignCenter, "结论：" + shownVerdict(v));
        p_.setPen(Qt::black);
        y += h;
    }

    void plot(const Record& r);

private:
    struct Frame;
    struct Series;
    void drawGrid(const Frame& frame, const QFont& f);
    void drawSeries(const Frame& frame, const Series& s);
    void drawMark(QPointF at, bool output, double mark);

    QPdfWriter& writer_;
    QPainter& p_;
    double width_ = 0, height_ = 0;
    QString family_;
    int pages_ = 0;
    int page_ = 1;
    QSet<char32_t> written_;
};

// Each role in a box: what signing means, the printed name and the date,
// each on a line to fill by hand where the record has no signature yet.
void PdfPage::signatures(const std::vector<SignatureSlot>& roles) {
    const QFont title = font(10.5, true);
    const QFont f = font(8.5);
    const QFont bold = font(8.5, true);
    const double line = lineHeight(f);
    const double boxH = line * 5.2;
    // All the boxes are asked for together at first, so the signature block starts on a page where
    // it can fit whole; each box checks again below.
    need(lineHeight(title) * 1.4 + boxH * double(roles.size()));
    y += mm(2.5);
    p_.setFont(title);
    put(QRectF(0, y, width_, lineHeight(title) * 1.3), Qt::AlignVCenter, "签名");
    y += lineHeight(title) * 1.3;
    // The three fields of a role (name, signature, date) share the width after the role label
    // equally.
    const double labelW = mm(26), col = (width_ - labelW) / 3;
    for (const SignatureSlot& s : roles) {
        need(boxH);
        p_.setPen(QPen(QColor(170, 170, 170), 1));
        p_.drawRect(QRectF(0, y, width_, boxH - mm(1)));
        p_.setPen(Qt::black);
        p_.setFont(bold);
        put(QRectF(mm(2), y + line * 0.3, labelW, line * 1.2), Qt::AlignVCenter, s.role);
        p_.setFont(f);
        putWrapped(QRectF(labelW, y + line * 0.3, width_ - labelW - mm(2), line * 1.3), "签名含义：" + s.meaning,
                   Qt::AlignLeft | Qt::AlignVCenter);
        // The fill-in lines sit 3.6 lines below the top of the box, with their text just above
        // them.
        const double baseline = y + line * 3.6;
        const std::pair<QString, QString> cells[] = {
            {"姓名", s.printedName}, {"签名", QString()}, {"日期时间（UTC）", s.signedAt}};
        for (int i = 0; i < 3; ++i) {
            const double x = labelW + i * col;
            // A name too long for its line is printed smaller, never cut.
            const QString said = cells[i].first + "：" + cells[i].second;
            QFont fitted = f;
            // The text shrinks in half-point steps until it fits its line, but never below 4 pt;
            // text still too long at 4 pt is drawn as it is.
            while (QFontMetricsF(fitted, &writer_).horizontalAdvance(said) > col - mm(4) && fitted.pointSizeF() > 4)
                fitted.setPointSizeF(fitted.pointSizeF() - 0.5);
            p_.setFont(fitted);
            put(QRectF(x, baseline - line * 1.2, col - mm(3), line * 1.1), Qt::AlignLeft | Qt::AlignBottom, said);
            p_.setFont(f);
            p_.setPen(QPen(QColor(90, 90, 90), 1));
            p_.drawLine(QPointF(x, baseline), QPointF(x + col - mm(4), baseline));
            p_.setPen(Qt::black);
        }
        y += boxH;
    }
}

struct PdfPage::Series {
    QString name;
    QColor color;
    bool output;  // output error, else reading error
    // Points at the record's optional run, which may be empty; every user checks before
    // dereferencing.
    const std::optional<VerificationRun>* run;

    // The error it shows at a point; not finite where there is none.
    double error(const VerificationRun& r, const Point& p) const {
        // Graded from the mapping and tolerance alone, with no uncertainty sources, because only
        // the errors are plotted.
        const Grade g = grade(r.mapping, r.tolerancePercent, p);
        return output ? g.outputErrorPercent : g.readingErrorPercent;
    }
};

// The plot's area and scale: errors from -span to span in steps, the
// tolerance band ±tol.
struct PdfPage::Frame {
    QRectF area;
    double span = 0.1, step = 0, tol = 0;

    // 0 % maps to the left edge and 100 % to the right.
    double xAt(double pct) const { return area.left() + pct / 100.0 * area.width(); }
    // Zero error is on the centre line, and ±span is at the top and bottom edges.
    double yAt(double e) const { return area.center().y() - e / span * area.height() / 2; }

    // A scale that shows the band and every point (top: the largest error),
    // in steps a reader can count.
    void fit(double top) {
        // The span leaves 20 % of room above the larger of the largest error and the tolerance.
        span = std::max(top, tol) * 1.2;
        // If there are no errors and no tolerance, the span would be zero (or not a number); it
        // falls back to 0.1.
        if (!(span > 0)) span = 0.1;
        // The step is the smallest of 1, 2, 2.5, 5 or 10 times a power of ten that gives at most
        // about four steps per half. For example, with a top of 0.37 and a tolerance of 0.25: span
        // 0.444, raw 0.111, mag 0.1, step 0.2, and the span is rounded up to 0.6.
        const double raw = span / 4;
        const double mag = std::pow(10, std::floor(std::log10(raw)));
        step = mag;
        for (double m : {1.0, 2.0, 2.5, 5.0, 10.0})
            if (m * mag >= raw) {
                step = m * mag;
                break;
            }
        span = std::ceil(span / step) * step;
    }
};

void PdfPage::plot(const Record& r) {
    const QFont title = font(10.5, true);
    const QFont f = font(7.5);
    const double plotH = mm(68);
    // The title, the plot and its axis labels are kept on one page.
    need(lineHeight(title) * 1.4 + plotH + mm(12));
    y += mm(2.5);
    p_.setFont(title);
    put(QRectF(0, y, width_, lineHeight(title) * 1.3), Qt::AlignVCenter, "各点误差（% 量程）");
    y += lineHeight(title) * 1.3;

    const std::vector<Series> series{{"校准前 输出", QColor(200, 50, 40), true, &r.asFound},
                                     {"校准前 读数", QColor(240, 150, 40), false, &r.asFound},
                                     {"校准后 输出", QColor(30, 90, 200), true, &r.asLeft},
                                     {"校准后 读数", QColor(40, 160, 170), false, &r.asLeft}};
    Frame frame;
    double top = 0;
    // The tolerance is the widest of the runs present, and top is the largest finite absolute
    // error over all four series, so one scale fits both runs.
    for (const Series& s : series) {
        if (!*s.run) continue;
        const VerificationRun& run = **s.run;
        frame.tol = std::max(frame.tol, run.tolerancePercent);
        for (const Point& p : run.points) {
            const double e = s.error(run, p);
            if (std::isfinite(e)) top = std::max(top, std::abs(e));
        }
    }
    frame.fit(top);
    // 16 mm on the left take the error labels, 36 mm on the right take the legend, and 10 mm below
    // take the percentage labels.
    frame.area = QRectF(mm(16), y + mm(2), width_ - mm(16) - mm(36), plotH - mm(10));
    drawGrid(frame, f);

    // Each series with its entry in the legend to the right of the plot.
    const double mark = mm(1.1);
    const double lx = frame.area.right() + mm(4);
    double legendY = frame.area.top();
    for (const Series& s : series) {
        // Only series with points get a line and a legend entry.
        if (!*s.run || (*s.run)->points.empty()) continue;
        drawSeries(frame, s);
        p_.drawLine(QPointF(lx, legendY + mm(2)), QPointF(lx + mm(6), legendY + mm(2)));
        p_.setBrush(QBrush(s.color));
        drawMark(QPointF(lx + mm(3), legendY + mm(2)), s.output, mark);
        p_.setBrush(Qt::NoBrush);
        p_.setPen(Qt::black);
        put(QRectF(lx + mm(8), legendY, mm(28), mm(4)), Qt::AlignVCenter, s.name);
        legendY += mm(5);
    }
    // The tolerance entry is always drawn last in the legend.
    p_.setPen(QPen(QColor(40, 140, 60), mm(0.3), Qt::DashLine));
    p_.drawLine(QPointF(lx, legendY + mm(2)), QPointF(lx + mm(6), legendY + mm(2)));
    p_.setPen(Qt::black);
    put(QRectF(lx + mm(8), legendY, mm(28), mm(4)), Qt::AlignVCenter,
        QString("允差 ±%1 %").arg(percent(frame.tol)));
    // The cursor moves below the axis title, 11 mm under the plot area.
    y = frame.area.bottom() + mm(11);
}

// The tolerance band, the grid with its labels, the frame.
void PdfPage::drawGrid(const Frame& frame, const QFont& f) {
    const QRectF& area = frame.area;
    const double tol = frame.tol;
    // The band between plus and minus the tolerance is filled first, so the grid and series are
    // drawn over it.
    p_.fillRect(QRectF(area.left(), frame.yAt(tol), area.width(), frame.yAt(-tol) - frame.yAt(tol)),
                QColor(225, 242, 228));
    p_.setFont(f);
    // fit makes the span a whole number of steps, so rounding only absorbs floating-point error;
    // the lines run from −span to +span.
    const int steps = int(std::lround(frame.span / frame.step));
    for (int k = -steps; k <= steps; ++k) {
        const double e = k * frame.step;
        // The zero line is drawn darker than the other grid lines.
        p_.setPen(QPen(k == 0 ? QColor(120, 120, 120) : QColor(225, 225, 225), 1));
        p_.drawLine(QPointF(area.left(), frame.yAt(e)), QPointF(area.right(), frame.yAt(e)));
        p_.setPen(Qt::black);
        put(QRectF(0, frame.yAt(e) - mm(3), area.left() - mm(1.5), mm(6)), Qt::AlignRight | Qt::AlignVCenter,
            QString::number(e, 'g', 4));
    }
    // Vertical lines mark the quarters of the calibration range, from 0 % to 100 %.
    for (int pct = 0; pct <= 100; pct += 25) {
        p_.setPen(QPen(QColor(225, 225, 225), 1));
        p_.drawLine(QPointF(frame.xAt(pct), area.top()), QPointF(frame.xAt(pct), area.bottom()));
        p_.setPen(Qt::black);
        put(QRectF(frame.xAt(pct) - mm(8), area.bottom() + mm(1), mm(16), mm(4.5)), Qt::AlignCenter,
            QString("%1 %").arg(pct));
    }
    p_.setPen(QPen(QColor(40, 140, 60), mm(0.3), Qt::DashLine));
    p_.drawLine(QPointF(area.left(), frame.yAt(tol)), QPointF(area.right(), frame.yAt(tol)));
    p_.drawLine(QPointF(area.left(), frame.yAt(-tol)), QPointF(area.right(), frame.yAt(-tol)));
    p_.setPen(QPen(Qt::black, 1));
    p_.setBrush(Qt::NoBrush);
    p_.drawRect(area);
    put(QRectF(area.left(), area.bottom() + mm(5), area.width(), mm(4.5)), Qt::AlignCenter, "校准量程的百分比");
}

// A series: a line in the order taken, a mark per point (hollow on the way
// down); the pen stays in its colour.
void PdfPage::drawSeries(const Frame& frame, const Series& s) {
    const VerificationRun& run = **s.run;
    const double mark = mm(1.1);
    std::vector<std::pair<QPointF, bool>> marks;  // where, on the way down
    for (const Point& pt : run.points) {
        const double e = s.error(run, pt);
        if (!std::isfinite(e)) continue;
        // Points without a finite error are left out, and the rest are clamped to the frame's
        // edge.
        marks.push_back({QPointF(frame.xAt(pt.nominalPercent), frame.yAt(std::clamp(e, -frame.span, frame.span))),
                         pt.down});
    }
    QPainterPath path;
    // The line joins the points in the order they were taken, so an up-and-down run draws there
    // and back.
    for (size_t i = 0; i < marks.size(); ++i) i ? path.lineTo(marks[i].first) : path.moveTo(marks[i].first);
    p_.setPen(QPen(s.color, mm(0.35)));
    p_.setBrush(Qt::NoBrush);
    p_.drawPath(path);
    for (const auto& [at, down] : marks) {
        // Points taken on the way down are drawn hollow (white fill); the others are filled in the
        // series colour.
        p_.setBrush(down ? QBrush(Qt::white) : QBrush(s.color));
        drawMark(at, s.output, mark);
    }
    p_.setBrush(Qt::NoBrush);
}

// A circle for an output error, a square for a reading error.
void PdfPage::drawMark(QPointF at, bool output, double mark) {
    if (output)
        p_.drawEllipse(at, mark, mark);
    else
        p_.drawRect(QRectF(at.x() - mark, at.y() - mark, 2 * mark, 2 * mark));
}

}  // namespace

std::string utcText(UtcMs ms) {
    // Zero means not recorded and reads "—".
    if (ms == 0) return "—";
    return QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString("yyyy-MM-dd HH:mm:ss").toStdString() + " UTC";
}

std::string csvText(const Record& r, Seal seal) {
    // A byte order mark starts the text, marking it as UTF-8 for programs that open the file.
    QString out = QString(QChar(0xFEFF));
    out += csvLine({"QM-7RT 变送器校验记录"});
    for (const Field& f : headerFields(r, seal)) out += csvLine({f.label, f.value});
    out += csvLine({"结论", shownVerdict(recordVerdict(r))});
    for (const Table& t : tables(r)) {
        out += "\r\n" + csvLine({t.title});
        if (!t.note.isEmpty()) out += csvLine({t.note});
        // An empty table contributes only its title and note.
        if (t.rows.empty()) continue;
        out += csvLine(t.head);
        for (const QStringList& row : t.rows) out += csvLine(row);
        for (const QString& line : t.after) out += csvLine({line});
    }
    for (const Statement& st : statements(r)) {
        out += "\r\n" + csvLine({st.title});
        for (const QString& line : st.lines) out += csvLine({line});
    }
    out += "\r\n" + csvLine({"签名"});
    out += csvLine({"角色", "姓名", "日期时间（UTC）", "签名含义"});
    // No signings are passed, so only the operator's name and the role meanings fill the slots.
    for (const SignatureSlot& slot : signatureSlots(r)) out += csvLine({slot.role, slot.printedName, slot.signedAt, slot.meaning});
    out += "\r\n" + csvLine({"板卡参数字节（00起，十六进制）"});
    // Both byte images are printed in lower-case hexadecimal from address 00.
    out += csvLine({"校准前", QString::fromStdString(hex::bytesText(r.bytesBefore, hex::Case::Lower))});
    out += csvLine({"校准后", QString::fromStdString(hex::bytesText(r.bytesAfter, hex::Case::Lower))});
    return out.toStdString();
}

std::string plainText(const Record& r, Seal seal) {
    QString out;
    int labelW = 0;
    const auto fields = headerFields(r, seal);
    // Labels are padded to the widest one in terminal cells, so the values line up even with CJK
    // labels.
    for (const Field& f : fields) labelW = std::max(labelW, cells(f.label));
    for (const Field& f : fields) out += padded(f.label, labelW) + "  " + f.value + "\n";
    out += padded("结论", labelW) + "  " + shownVerdict(recordVerdict(r)) + "\n";
    for (const Table& t : tables(r)) {
        out += "\n" + t.title + "\n";
        if (!t.note.isEmpty()) out += t.note + "\n";
        if (t.rows.empty()) continue;
        std::vector<int> w(t.head.size(), 0);
        for (int c = 0; c < t.head.size(); ++c) {
            w[c] = cells(t.head[c]);
            // Each column is as wide as its widest cell, header included, counted in cells.
            for (const QStringList& row : t.rows) w[c] = std::max(w[c], cells(row.value(c)));
        }
        auto line = [&](const QStringList& row) {
            QStringList parts;
            // The last cell is not padded and the line is trimmed, so no line ends in spaces.
            for (int c = 0; c < row.size(); ++c) parts << padded(row[c], c + 1 < row.size() ? w[c] : 0);
            return parts.join("  ").trimmed() + "\n";
        };
        out += line(t.head);
        for (const QStringList& row : t.rows) out += line(row);
        for (const QString& l : t.after) out += l + "\n";
    }
    for (const Statement& st : statements(r)) out += "\n" + st.title + "\n" + st.lines.join("\n") + "\n";
    out += "\n签名\n";
    for (const SignatureSlot& slot : signatureSlots(r))
        out += QString("%1  %2  %3  %4\n")
                   .arg(slot.role, slot.printedName.isEmpty() ? "________" : slot.printedName,
                        slot.signedAt.isEmpty() ? "________" : slot.signedAt, slot.meaning);
    return out.toStdString();
}

// A certificate replaces its file whole or not at all: a full disk never leaves half of one.
Result<void> writeCsv(const Record& r, const std::string& path, Seal seal) {
    std::string why;
    // A failure to replace the file is returned as a storage failure with the reason
    // os::replaceFile gave.
    if (!os::replaceFile(path, csvText(r, seal), &why)) return Failure{FailureKind::Storage, why};
    return {};
}

namespace {

// The certificate drawn into a PDF in memory. pages: the count its footers
// give (0: not known yet). The pages it took in *took, every character
// drawn in *written.
QByteArray drawPdf(const Record& r, Seal seal, int pages, int* took, QSet<char32_t>* written, QList<QRawFont>* fonts,
                   std::string* why) {
    // The PDF is written into memory first, so a failure part-way never touches the file on disk.
    QBuffer out;
    out.open(QIODevice::WriteOnly);
    QPdfWriter writer(&out);
    // At 300 dpi with A4 and these millimetre margins, every mm() size on the page is fixed.
    writer.setResolution(300);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(16, 14, 16, 12),
                                     QPageLayout::Millimeter));
    writer.setTitle(QString("QM-7RT 校验记录 %1").arg(q(r.uuid)));
    writer.setCreator("qm7rt-station " + q(r.softwareVersion));
    QPainter painter;
    // An empty byte array is the failure signal the caller checks.
    if (!painter.begin(&writer)) {
        if (why) *why = "the PDF writer did not start";
        return {};
    }
    painter.setRenderHint(QPainter::Antialiasing);
    PdfPage page(writer, painter, pages);

    page.text("QM-7RT 变送器校验记录", page.font(17, true));
    page.y += page.mm(1);
    page.text(QString("板卡 %1%2   %3")
                  .arg(r.boardId)
                  .arg(r.serial.empty() ? QString() : QString("（序列号 %1）").arg(q(r.serial)))
                  .arg(q(utcText(r.startedMs))),
              page.font(9), QColor(80, 80, 80));
    page.y += page.mm(3);
    page.fields(headerFields(r, seal));
    page.verdict(recordVerdict(r));
    // The plot goes between the as-left table and the DAC table, which is why the tables are
    // picked one by one.
    const auto all = tables(r);
    page.table(all[0]);
    page.table(all[1]);
    page.table(all[2]);
    page.plot(r);
    page.table(all[3]);
    page.table(all[4]);
    for (const Statement& s : statements(r)) page.statement(s);
    page.signatures(signatureSlots(r));
    // need draws footers only at page breaks, so the last page's footer is drawn here.
    page.footer();
    if (!painter.end()) {
        if (why) *why = "the PDF writer did not finish";
        return {};
    }
    *took = page.page();
    *written = page.written();
    *fonts = {QRawFont::fromFont(page.font(10)), QRawFont::fromFont(page.font(10, true))};
    return out.data();
}

}  // namespace

Result<void> writePdf(const Record& r, const std::string& path, Seal seal) {
    // Drawn once to count the pages, then with the count in the footers (the
    // footer takes no room from the page, so the count holds).
    int pages = 0;
    QSet<char32_t> written;
    QList<QRawFont> fonts;
    std::string why;
    const auto failed = [&why] { return Failure{FailureKind::Storage, why}; };
    // The first pass only counts the pages; its bytes are discarded.
    if (drawPdf(r, seal, 0, &pages, &written, &fonts, &why).isEmpty()) return failed();
    int again = 0;
    // The second pass overwrites the characters and fonts from the first, so the text map matches
    // the bytes actually kept.
    const QByteArray drawn = drawPdf(r, seal, pages, &again, &written, &fonts, &why);
    if (drawn.isEmpty()) return failed();
    // The drawn characters and the regular and bold raw fonts are handed to mendToUnicodeLoaded;
    // an empty result counts as a failure.
    const QByteArray pdf = mendToUnicodeLoaded(drawn, written, fonts, &why);
    if (pdf.isEmpty()) return failed();
    // The finished bytes replace the file whole, like the CSV.
    if (!os::replaceFile(path, std::string_view(pdf.constData(), static_cast<size_t>(pdf.size())), &why))
        return failed();
    return {};
}

}  // namespace qm7rt::records
