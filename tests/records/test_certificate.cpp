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
