#include "records/certificate.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

#include "codec/hex.h"
#include "records/record_json.h"
#include "sample_record.h"

namespace qm7rt::records {
namespace {

using testing::sampleRecord;

std::vector<QStringList> csvRows(const std::string& text) {
    std::vector<QStringList> rows;
    const QString all = QString::fromStdString(text);
    QStringList row;
    QString cell;
    bool quoted = false;
    for (int i = 0; i < all.size(); ++i) {
        const QChar c = all[i];
        if (quoted) {
            if (c == '"' && i + 1 < all.size() && all[i + 1] == '"') cell += '"', ++i;
            else if (c == '"') quoted = false;
            else cell += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row << cell, cell.clear();
        } else if (c == '\r') {
        } else if (c == '\n') {
            row << cell, cell.clear();
            rows.push_back(row);
            row.clear();
        } else {
            cell += c;
        }
    }
    return rows;
}

// The rows of the table under title, up to the next empty line.
std::vector<QStringList> section(const std::vector<QStringList>& rows, const QString& title) {
    std::vector<QStringList> out;
    bool in = false;
    for (const QStringList& r : rows) {
        if (in && r == QStringList{""}) break;
        if (in) out.push_back(r);
        if (r.value(0) == title) in = true;
    }
    return out;
}

TEST(Csv, HeaderTablesVerdictAndBytes) {
    Record r = sampleRecord();
    r.note = "复核, 第二次";  // a comma inside a field
    const std::string text = csvText(r);
    ASSERT_EQ(text.rfind("\xEF\xBB\xBF", 0), 0u) << "UTF-8 byte-order mark first";
    const auto rows = csvRows(text.substr(3));
    auto field = [&](const QString& label) {
        for (const QStringList& row : rows)
            if (row.value(0) == label) return row.value(1);
        return QString("<none>");
    };
    EXPECT_EQ(field("板卡ID"), "12345");
    EXPECT_EQ(field("序列号"), "SN-0042");
    EXPECT_EQ(field("说明"), "复核, 第二次");
    // The unit as the board's list names it ("Mpa"), written as the unit is written.
    EXPECT_EQ(field("校准量程"), "0 … 1.6 MPa");
    EXPECT_EQ(field("限幅"), "打开，3.800 … 20.500 mA");
    EXPECT_EQ(field("允差"), "±0.1 % 量程");
    EXPECT_EQ(field("操作员"), "王工");
    EXPECT_EQ(field("开始时间"), "2023-11-14 22:13:20 UTC");
    EXPECT_EQ(field("结论"), "合格");
    EXPECT_EQ(field("板卡参数"), "校准前后 1 个参数不同：BSL 21595 → 21851");
    EXPECT_EQ(field("校验值"), QString::fromStdString("SHA-256 " + contentSha256(r)));
    EXPECT_EQ(field("校准后"), QString::fromStdString(hex::bytesText(r.bytesAfter, hex::Case::Lower)));

    const auto found = section(rows, "校准前检验（来样状态）");
    ASSERT_EQ(found.size(), 7u);  // note, heading, 5 points
    EXPECT_EQ(found[1].value(7), "输出误差 %");
    const char* outputErrors[] = {"+0.1250", "+0.1875", "+0.2500", "+0.3125", "+0.3750"};
    const char* readingErrors[] = {"+0.0000", "+0.0125", "+0.0250", "+0.0375", "+0.0500"};
    for (size_t i = 2; i < found.size(); ++i) {
        EXPECT_EQ(found[i].value(4), readingErrors[i - 2]);
        EXPECT_EQ(found[i].value(7), outputErrors[i - 2]);
        EXPECT_EQ(found[i].value(8), "不合格");
    }
    EXPECT_EQ(found[4].value(9), "未稳定时采集");  // the point taken before it settled
    const auto left = section(rows, "校准后检验（出厂状态）");
    ASSERT_EQ(left.size(), 7u);
    EXPECT_EQ(left[6].value(2), "1.6");
    EXPECT_EQ(left[6].value(5), "20.0000");
    EXPECT_EQ(left[6].value(6), "20.0012");
    EXPECT_EQ(left[6].value(7), "+0.0075");
    EXPECT_EQ(left[6].value(8), "合格");
    EXPECT_EQ(section(rows, "DAC校准").size(), 3u);
}

// Written after its as-left run: the certificate's verdict says the board is
// no longer the one verified; the run itself stays as it was graded.
TEST(Csv, ABoardWrittenAfterItsAsLeftRun) {
    Record r = sampleRecord();
    r.changedAfterVerification = true;
    const auto rows = csvRows(csvText(r).substr(3));
    bool verdict = false;
    for (const auto& row : rows) verdict |= row == QStringList{"结论", "检验后已改动"};
    EXPECT_TRUE(verdict);
    const auto left = section(rows, "校准后检验（出厂状态）");
    ASSERT_FALSE(left.empty());
    EXPECT_TRUE(left[0].value(0).endsWith("合格")) << left[0].value(0).toStdString();
    std::string why;
    EXPECT_EQ(fromJson(toJson(r), &why), r) << why;
}

TEST(Csv, RecordWithoutRuns) {
    Record r = openRecord(1'700'000'000'000);
    const auto rows = csvRows(csvText(r).substr(3));
    EXPECT_EQ(section(rows, "校准前检验（来样状态）"), (std::vector<QStringList>{{"未检验"}}));
    bool verdict = false;
    for (const auto& row : rows) verdict |= row == QStringList{"结论", "未检验"};
    EXPECT_TRUE(verdict);
}

QString run(const QString& program, const QStringList& args) {
    QProcess p;
    p.start(program, args);
    p.waitForFinished(60000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(Pdf, ChineseFontEmbeddedAndTextThere) {
    QTemporaryDir dir;
    const std::string path = (dir.path() + "/cert.pdf").toStdString();
    const Record r = sampleRecord();
    const Result<void> written = writePdf(r, path);
    ASSERT_TRUE(written.ok()) << written.message();
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_TRUE(f.read(5) == "%PDF-");

    if (QStandardPaths::findExecutable("pdffonts").isEmpty() || QStandardPaths::findExecutable("pdftotext").isEmpty())
        GTEST_SKIP() << "poppler-utils (pdffonts, pdftotext) not installed: the PDF's contents go unchecked";
    // Every font the page uses travels in the file.
    const QStringList fonts = run("pdffonts", {QString::fromStdString(path)}).split('\n', Qt::SkipEmptyParts).mid(2);
    ASSERT_FALSE(fonts.isEmpty());
    for (const QString& line : fonts) {
        const QStringList cols = line.split(' ', Qt::SkipEmptyParts);
        ASSERT_GE(cols.size(), 5);
        EXPECT_EQ(cols[cols.size() - 5], "yes") << line.toStdString();  // the "emb" column
    }
    // The text searches and copies as it shows: the very characters, not
    // others the font draws alike (力 and the Kangxi radical ⼒ share a glyph).
    const QString text = run("pdftotext", {"-layout", QString::fromStdString(path), "-"});
    for (const char* s : {"QM-7RT 变送器校验记录", "12345", "SN-0042", "KW21V1.04", "2023-11-14 22:13:20 UTC", "结论：合格",
                          "校准前检验", "不合格", "+0.3750", "压力校验仪", "各点误差", "王工", "R-7781", "输入 MPa",
                          "校准量程的百分比", "工位"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
    for (const char32_t c : text.toUcs4())
        EXPECT_FALSE((c >= 0x2E80 && c <= 0x2FDF) || (c >= 0xF900 && c <= 0xFAFF))
            << "U+" << std::hex << uint32_t(c) << " is not written on the certificate";
    // The hash the customer holds the stored record to.
    EXPECT_TRUE(text.contains(QString::fromStdString("SHA-256 " + contentSha256(r)))) << text.toStdString();
    // Each page says which of how many it is.
    for (int page = 1; page <= 2; ++page) {
        // In the order written (laid out, the narrow spaces between the CJK characters fall away).
        const QString one = run("pdftotext", {"-f", QString::number(page), "-l", QString::number(page), "-raw",
                                              QString::fromStdString(path), "-"});
        EXPECT_TRUE(one.contains(QString("第 %1 页 共 2 页").arg(page))) << page << ":\n" << one.toStdString();
    }
    EXPECT_EQ(run("pdfinfo", {QString::fromStdString(path)}).section("Pages:", 1).section('\n', 0, 0).trimmed(), "2");
    // Where the docs take their picture from.
    if (const char* keep = std::getenv("QM7RT_KEEP_CERTIFICATE")) {
        QFile::remove(keep);
        QFile::copy(QString::fromStdString(path), keep);
    }
}

// ---- uncertainty, decision rule, standards, traceability, signatures ----------------------

// A record that names its standards: the input's 0.02 % of span (k = 2), the
// ammeter's 2 µA (k = 2) at 0.1 µA; one as-left point per output error given,
// spread evenly over the range (one: at 100 %), each with two ammeter readings
// 1 µA either side of it and two board readings 0.0001 MPa either side
// (0.0001 MPa a digit).
Record recordWithStandards(DecisionRule rule, const std::vector<double>& outputErrors, double tolerance = 0.1) {
    Record r = sampleRecord();
    r.asFound.reset();
    r.standards = {{StandardUsed::Role::Reference,
                    {"压力校验仪 CPC-1", "reference", "R-7781", "JZ-2026-0113", "2026-03-31", "2027-03-30", "0.02%span", 2, 0}, ""},
                   {StandardUsed::Role::Meter,
                    {"KW21 电流表", "ammeter", "KW-0042", "DL-2026-0587", "2026-05-01", "2027-04-30", "2uA", 2, 0.0001}, ""}};
    r.startedMs = 1'790'000'000'000;  // 2026-09-21
    r.endedMs = r.startedMs + 60000;
    VerificationRun run;
    run.mapping = {0, 1.6, 0, 1.6, 4, 20, false, 0, 0};
    run.tolerancePercent = tolerance;
    run.rule = rule;
    run.readingResolution = 0.0001;
    for (size_t i = 0; i < outputErrors.size(); ++i) {
        Point p;
        p.nominalPercent = outputErrors.size() == 1 ? 100 : 100.0 * double(i) / double(outputErrors.size() - 1);
        p.applied = 1.6 * p.nominalPercent / 100;
        p.reading = p.applied;
        p.currentMa = 4 + 16 * p.nominalPercent / 100 + outputErrors[i] / 100 * 16;
        p.samplesMa = {p.currentMa - 0.001, p.currentMa + 0.001};
        p.samplesValue = {p.reading - 0.0001, p.reading + 0.0001};
        run.points.push_back(p);
    }
    r.asLeft = run;
    return r;
}

QString field(const std::vector<QStringList>& rows, const QString& label) {
    for (const QStringList& row : rows)
        if (row.value(0) == label) return row.value(1);
    return "<none>";
}
QString joined(const std::vector<QStringList>& rows) {
    QStringList lines;
    for (const QStringList& r : rows) lines << r.join(",");
    return lines.join("\n");
}

// By hand: the output's standard uncertainties in µA are 1.6 (0.02 % of the
// 1.6 MPa span, 10 mA a MPa, /2), 1 (2 µA/2), 0.0289 (0.1/2/√3), 1 (s = 1.414
// of two readings, /√2) and 0.577 (2/(2√3)): u = 2.212, U = 4.42 µA = 0.0277 %
// of 16 mA, TUR 3.6. The reading's in MPa: 0.00016, 0.0000289, 0.0001 and
// 0.0000577: U = 0.000399 MPa = 0.0249 % of 1.6 MPa.
TEST(CertificateUncertainty, EachPointsUAndResultUnderEachRule) {
    struct Case {
        DecisionRule rule;
        double error;  // the output's, % of span
        const char* result;
        const char* why;  // in the remarks; "" for none
    };
    const Case cases[] = {
        {DecisionRule::Simple, 0.05, "合格", ""},
        {DecisionRule::Simple, 0.09, "合格", ""},  // beyond tolerance − U: simple acceptance takes it
        {DecisionRule::Simple, 0.1, "合格", ""},   // the tolerance itself
        {DecisionRule::Simple, -0.12, "不合格", ""},
        {DecisionRule::GuardBand, 0.05, "合格", ""},
        {DecisionRule::GuardBand, -0.07, "合格", ""},  // inside 0.1 − 0.0277
        {DecisionRule::GuardBand, 0.09, "有条件", "误差在允差内，但超出接受限（允差 − U）"},
        {DecisionRule::GuardBand, 0.1, "有条件", "误差在允差内，但超出接受限（允差 − U）"},
        {DecisionRule::GuardBand, 0.12, "不合格", ""},
    };
    for (const Case& c : cases) {
        const Record r = recordWithStandards(c.rule, {c.error});
        const auto rows = csvRows(csvText(r).substr(3));
        const auto left = section(rows, "校准后检验（出厂状态）");
        ASSERT_EQ(left.size(), 3u) << joined(left).toStdString();
        const QStringList head = left[1], row = left[2];
        SCOPED_TRACE(row.join(",").toStdString());
        EXPECT_EQ(head, (QStringList{"序号", "点 %", "输入 MPa", "读数 MPa", "读数误差 %", "读数 U %", "应输出 mA", "实测 mA",
                                      "输出误差 %", "输出 U %", "输出 U mA", "结论", "备注"}));
        EXPECT_EQ(row.value(4), "+0.0000");
        EXPECT_EQ(row.value(5), "0.0249");
        EXPECT_EQ(row.value(9), "0.0277");
        EXPECT_EQ(row.value(10), "0.0044");
        EXPECT_EQ(row.value(11), c.result);
        EXPECT_TRUE(row.value(12).contains("TUR 输出 3.6")) << "a ratio below 4 is pointed out";
        EXPECT_FALSE(row.value(12).contains("读数 4.0")) << "a ratio of 4 is not";
        if (*c.why) EXPECT_TRUE(row.value(12).contains(QString::fromUtf8(c.why)));
        else EXPECT_FALSE(row.value(12).contains("接受限"));
        EXPECT_EQ(field(rows, "判定规则"), c.rule == DecisionRule::Simple ? "简单接受（接受限 = 允差）"
                                                                          : "保护带接受（w = U，接受限 = 允差 − U）");
        EXPECT_EQ(field(rows, "结论"), c.result) << "one point: the record's verdict is the point's";
        EXPECT_EQ(field(rows, "不确定度"), "各点的扩展不确定度 U（k = 2）见检验表");
    }
}

// A U that reaches the tolerance leaves no pass under either rule; a point
// kept with one reading has no repeatability, and says so.
TEST(CertificateUncertainty, WhatAPointsBudgetCannotGive) {
    for (DecisionRule rule : {DecisionRule::Simple, DecisionRule::GuardBand}) {
        const auto rows = csvRows(csvText(recordWithStandards(rule, {0.01}, 0.025)).substr(3));
        const QStringList row = section(rows, "校准后检验（出厂状态）").at(2);
        EXPECT_EQ(row.value(11), "有条件");
        EXPECT_TRUE(row.value(12).contains("扩展不确定度达到允差，不能判定合格")) << row.value(12).toStdString();
        EXPECT_EQ(field(rows, "结论"), "有条件");
    }
    Record one = recordWithStandards(DecisionRule::Simple, {0.0});
    one.asLeft->points[0].samplesMa = {one.asLeft->points[0].currentMa};
    one.asLeft->points[0].samplesValue = {};
    const QStringList row = section(csvRows(csvText(one).substr(3)), "校准后检验（出厂状态）").at(2);
    EXPECT_TRUE(row.value(12).contains("读数少于两个，未计重复性")) << row.value(12).toStdString();
    // Without the readings' terms: 1.6, 1 and 0.0289 µA give U = 3.77 µA, 0.0236 %.
    EXPECT_EQ(row.value(9), "0.0236");
}

// Standards whose uncertainty cannot be used: the certificate says why and
// shows no U it could not make.
TEST(CertificateUncertainty, ABudgetThatCannotBeMadeIsSaid) {
    struct Case {
        const char* referenceU;
        const char* meterU;
        const char* line;         // the field 不确定度 starts so
        const char* readingU;     // of the point
        const char* outputU;
    };
    const Case cases[] = {
        {"0.02%span", "two uA", "输出的测量不确定度无法评定（电流表：标准器 KW-0042 的不确定度“two uA”无法使用", "0.0249", "—"},
        {"0.02%span", "0.05kPa", "输出的测量不确定度无法评定（电流表：标准器 KW-0042 的不确定度单位 kPa 无法换算为 mA", "0.0249", "—"},
        {"", "2uA", "无法评定测量不确定度，输入标准：标准器 R-7781 的不确定度“”无法使用", "—", "—"},
    };
    for (const Case& c : cases) {
        Record r = recordWithStandards(DecisionRule::Simple, {0.0});
        r.standards[0].standard.uncertainty = c.referenceU;
        r.standards[1].standard.uncertainty = c.meterU;
        const auto rows = csvRows(csvText(r).substr(3));
        SCOPED_TRACE(c.meterU);
        EXPECT_TRUE(field(rows, "不确定度").startsWith(QString::fromUtf8(c.line))) << field(rows, "不确定度").toStdString();
        const QStringList row = section(rows, "校准后检验（出厂状态）").at(2);
        EXPECT_EQ(row.value(5), c.readingU);
        EXPECT_EQ(row.value(9), c.outputU);
        EXPECT_EQ(row.value(10), c.outputU);
        EXPECT_EQ(row.value(11), "合格") << "simple acceptance needs no U";
    }
}

// A record from before uncertainties were kept: today's table and figures,
// and one line that it carries none, and why; nothing invented.
TEST(CertificateUncertainty, AnOldRecordSaysItHasNone) {
    const Record r = sampleRecord();
    const auto rows = csvRows(csvText(r).substr(3));
    EXPECT_EQ(field(rows, "不确定度"),
              "本记录不含测量不确定度：记录形成于本站记录测量不确定度之前（未登记所用标准器，未保存各点的读数），各点只给出误差和判定");
    const auto left = section(rows, "校准后检验（出厂状态）");
    ASSERT_EQ(left.size(), 7u);
    EXPECT_EQ(left[1], (QStringList{"序号", "点 %", "输入 MPa", "读数 MPa", "读数误差 %", "应输出 mA", "实测 mA", "输出误差 %",
                                     "结论", "备注"}));
    EXPECT_EQ(left[6], (QStringList{"5", "100", "1.6", "1.5999", "-0.0062", "20.0000", "20.0012", "+0.0075", "合格",
                                     "波动 0.040 %"}));
    EXPECT_EQ(section(rows, "溯源性声明"), (std::vector<QStringList>{{"本记录未登记所用标准器的校准证书，不作溯源性声明。"}}));
    EXPECT_FALSE(QString::fromStdString(csvText(r)).contains("U（k = 2）"));

    // A new record made while the register was empty keeps its readings: it is not from before.
    Record now = r;
    now.asLeft->points.front().samplesMa = {4.0, 4.0};
    EXPECT_EQ(field(csvRows(csvText(now).substr(3)), "不确定度"),
              "本记录不含测量不确定度：校验时标准器登记表中没有标准器，未选用标准器，各点只给出误差和判定");
}

// The standards with their certificates, one used past its due date with the
// reason kept, the traceability through them, and the block to sign.
TEST(CertificateStatements, StandardsTraceabilityAndSignatures) {
    Record r = recordWithStandards(DecisionRule::GuardBand, {0.0});
    r.standards[1].standard.due = "2026-09-01";
    r.standards[1].overdueReason = "送检期间借用，经主管同意";
    const auto rows = csvRows(csvText(r).substr(3));
    const auto standards = section(rows, "所用标准器");
    ASSERT_EQ(standards.size(), 4u) << joined(standards).toStdString();
    EXPECT_EQ(standards[1], (QStringList{"输入标准", "压力校验仪 CPC-1", "R-7781", "JZ-2026-0113", "2026-03-31", "2027-03-30",
                                          "0.02%span", "2"}));
    EXPECT_EQ(standards[2].value(0), "电流表");
    EXPECT_EQ(standards[3].value(0), "电流表 KW21 电流表（编号 KW-0042）在有效期（2026-09-01）后使用，理由：送检期间借用，经主管同意");
    const auto trace = section(rows, "溯源性声明");
    ASSERT_EQ(trace.size(), 2u);
    EXPECT_EQ(trace[0].value(0),
              "本证书给出的校准结果，通过上列计量标准器溯源至国家计量基准（国家测量标准），各标准器的校准证书为："
              "压力校验仪 CPC-1（编号 R-7781）校准证书 JZ-2026-0113；KW21 电流表（编号 KW-0042）校准证书 DL-2026-0587。");
    EXPECT_TRUE(trace[1].value(0).startsWith("注意：电流表 KW21 电流表"));
    const QString rules = joined(section(rows, "判定规则说明"));
    EXPECT_TRUE(rules.contains("接受限 = 允差 − U")) << rules.toStdString();
    EXPECT_TRUE(rules.contains("介于接受限与允差之间判为“有条件”，既不判合格也不判不合格，计为未合格"));
    EXPECT_EQ(section(rows, "签名"), (std::vector<QStringList>{{"角色", "姓名", "日期时间（UTC）", "签名含义"},
                                                              {"校准员（执行）", "王工", "", "本人按规定程序执行了本次校准，所记录的结果真实。"},
                                                              {"批准人（批准）", "", "", "本人已审核本证书的结果并批准发出。"}}));

    // Past its due date without a reason kept: said all the same.
    r.standards[1].overdueReason.clear();
    EXPECT_TRUE(QString::fromStdString(csvText(r)).contains("（编号 KW-0042）在有效期（2026-09-01）后使用，理由：记录未载"));
}

// The rules' words: each rule the runs used, once.
TEST(CertificateStatements, TheDecisionRulesInWords) {
    struct Case {
        DecisionRule asFound, asLeft;
        std::vector<const char*> starts;
    };
    const Case cases[] = {
        {DecisionRule::Simple, DecisionRule::Simple, {"简单接受：接受限等于允差", "无论按哪种规则"}},
        {DecisionRule::GuardBand, DecisionRule::GuardBand, {"保护带接受（保护带 w = U）", "无论按哪种规则"}},
        {DecisionRule::Simple, DecisionRule::GuardBand, {"简单接受：接受限等于允差", "保护带接受（保护带 w = U）", "无论按哪种规则"}},
    };
    for (const Case& c : cases) {
        Record r = recordWithStandards(c.asLeft, {0.0});
        r.asFound = r.asLeft;
        r.asFound->rule = c.asFound;
        const auto lines = section(csvRows(csvText(r).substr(3)), "判定规则说明");
        ASSERT_EQ(lines.size(), c.starts.size()) << joined(lines).toStdString();
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_TRUE(lines[i].value(0).startsWith(QString::fromUtf8(c.starts[i])));
    }
}

// The certificate with every statement, long names and all, as a PDF: fonts
// embedded, the structure sound (qpdf --check), every text there to read.
TEST(CertificatePdf, SoundAndEveryTextThere) {
    Record r = recordWithStandards(DecisionRule::GuardBand, {0.02, 0.09, -0.12});
    r.standards[0].standard.name = "数字压力校验仪 CPC-1 高精度型（含外置压力模块 PM-200 与温度补偿单元）";
    r.standards[0].standard.certificate = "JZ-2026-0113-PRESSURE-LAB-EXTENDED-NUMBER";
    r.operatorName = "欧阳慕容·司马长风（质量部计量室高级校准工程师）";
    QTemporaryDir dir;
    const QString path = dir.path() + "/cert.pdf";
    const Result<void> written = writePdf(r, path.toStdString());
    ASSERT_TRUE(written.ok()) << written.message();
    if (const char* keep = std::getenv("QM7RT_KEEP_CERTIFICATE_U")) {
        QFile::remove(keep);
        QFile::copy(path, keep);
    }

    const bool ci = std::getenv("CI") != nullptr;
    if (QStandardPaths::findExecutable("qpdf").isEmpty()) {
        if (ci) FAIL() << "qpdf is not installed (scripts/setup.sh installs it)";
        GTEST_SKIP() << "qpdf not installed: the PDF's structure goes unchecked";
    }
    QProcess check;
    check.start("qpdf", {"--check", path});
    ASSERT_TRUE(check.waitForFinished(60000));
    EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString() << check.readAllStandardError().toStdString();

    if (QStandardPaths::findExecutable("pdftotext").isEmpty() || QStandardPaths::findExecutable("pdffonts").isEmpty()) {
        if (ci) FAIL() << "poppler-utils is not installed (scripts/setup.sh installs it)";
        GTEST_SKIP() << "poppler-utils not installed: the PDF's text goes unchecked";
    }
    for (const QString& line : run("pdffonts", {path}).split('\n', Qt::SkipEmptyParts).mid(2))
        EXPECT_EQ(line.split(' ', Qt::SkipEmptyParts).value(line.split(' ', Qt::SkipEmptyParts).size() - 5), "yes")
            << line.toStdString();
    // In the order written, whatever lines a text wraps onto.
    QString text = run("pdftotext", {"-raw", path, "-"});
    text.remove('\n').remove(' ');
    for (const char* s : {"结论：不合格", "读数U%", "输出UmA", "0.0277", "0.0044", "有条件", "超出接受限（允差−U）", "所用标准器",
                          "JZ-2026-0113-PRESSURE-LAB-EXTENDED-NUMBER", "数字压力校验仪CPC-1高精度型（含外置压力模块PM-200与温度补偿单元）",
                          "DL-2026-0587", "2027-04-30", "溯源至国家计量基准", "判定规则说明", "保护带接受", "测量不确定度评定",
                          "(最大值−最小值)/(2√3)", "校准员（执行）", "批准人（批准）", "签名含义：本人已审核本证书的结果并批准发出。",
                          "姓名：欧阳慕容·司马长风（质量部计量室高级校准工程师）", "日期时间（UTC）：", "环境温度22.5℃"})
        EXPECT_TRUE(text.contains(QString::fromUtf8(s))) << s;
}

// Whether a library whose file name holds name is mapped into this process.
bool mapped(const char* name) {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(name);
}

// libqpdf and what it brings are loaded with the first PDF, not before: a
// process of its own, which has written no PDF yet.
TEST(Pdf, TheTextModuleIsLoadedWithTheFirstPdfOnly) {
    if (!QFile::exists(QStringLiteral("/proc/self/maps"))) GTEST_SKIP() << "no /proc here";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const bool before = mapped("libqpdf");
            QTemporaryDir dir;
            const Result<void> written = writePdf(sampleRecord(), (dir.path() + "/cert.pdf").toStdString());
            std::fprintf(stderr, "before %d written %d after %d %s\n", before, written.ok(), mapped("libqpdf"),
                         written.message().c_str());
            std::_Exit(!before && written.ok() && mapped("libqpdf") ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "before 0 written 1 after 1");
}

TEST(Pdf, UnwritablePathSaysWhy) {
    for (const Result<void>& written : {writePdf(sampleRecord(), "/nonexistent-folder/cert.pdf"),
                                        writeCsv(sampleRecord(), "/nonexistent-folder/cert.csv")}) {
        ASSERT_FALSE(written.ok());
        EXPECT_EQ(written.kind(), FailureKind::Storage);
        EXPECT_FALSE(written.message().empty());
    }
}

TEST(Json, RoundTripAndRefusals) {
    const Record r = sampleRecord();
    std::string why;
    EXPECT_EQ(fromJson(toJson(r), &why), r) << why;
    EXPECT_FALSE(fromJson("{\"format\": 1, \"uu", &why));
    EXPECT_NE(why.find("not JSON"), std::string::npos);
    EXPECT_FALSE(fromJson("{\"format\": 2, \"uuid\": \"x\"}", &why));
    EXPECT_FALSE(fromJson("{\"format\": 1}", &why));
}

}  // namespace
}  // namespace qm7rt::records
