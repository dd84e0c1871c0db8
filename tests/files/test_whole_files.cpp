// Every file the station writes, on a disk that is full: the trend's CSV and
// picture, the trace page's lines, the certificates, the skin choice, the
// parameter set and the trace file. A file the disk cannot take whole keeps
// what it held, nothing is left beside it, and the reason is said.
//
// The full disk comes two ways: injected where the station writes (in
// os::replaceFile, which every writer goes through; this always runs), and a
// real one, a small tmpfs filled to the last byte (where the test may mount
// one; CI runs as root).
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#if defined(__linux__)
#include <sys/mount.h>
#endif

#include "common/station_on_bench.h"
#include "common/temp_dir.h"
#include "os/system.h"
#include "records/certificate.h"
#include "records/sample_record.h"
#include "sets/set_file.h"
#include "shell/shell.h"
#include "trace/rotating_file.h"
#include "ui/trace_page.h"
#include "ui/trend_page.h"

namespace qm7rt::testing {
namespace {

namespace fs = std::filesystem;

const std::string kOld = "what the file held before\n";

std::string contentOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A writer of one kind of file: true when written, else false with why.
struct Writer {
    const char* what;
    const char* name;  // the file's name
    std::function<bool(const fs::path&, std::string*)> write;
};

class WholeFiles : public ::testing::Test {
protected:
    WholeFiles() {
        // The trend holds readings to export, the trace transactions to save.
        s.station.userEvent([&] { s.f().Command1_find_com.runHandler(); });
        for (int i = 0; i < 200; ++i) s.station.waitMs(300);
        trend = std::make_unique<ui::TrendPage>(s.station, nullptr);
        trace = std::make_unique<ui::TracePage>(s.station, nullptr);
        trend->resize(900, 600);
        trend->show();
        trace->show();
        QApplication::processEvents();
    }
    ~WholeFiles() override { os::simulateFullDisk(std::nullopt); }

    // A writer that gives a result, as the others say it.
    static bool told(const Result<void>& written, std::string* why) {
        if (!written && why) *why = written.message();
        return written.ok();
    }

    std::vector<Writer> writers() {
        return {
            {"trend CSV", "trend.csv",
             [this](const fs::path& p, std::string* why) { return trend->exportCsv(QString::fromStdString(p.string()), why); }},
            {"trend picture", "trend.png",
             [this](const fs::path& p, std::string* why) { return trend->exportPng(QString::fromStdString(p.string()), why); }},
            {"trace page", "trace.jsonl",
             [this](const fs::path& p, std::string* why) { return trace->save(QString::fromStdString(p.string()), why); }},
            {"certificate CSV", "certificate.csv",
             [this](const fs::path& p, std::string* why) { return told(records::writeCsv(record, p.string()), why); }},
            {"certificate PDF", "certificate.pdf",
             [this](const fs::path& p, std::string* why) { return told(records::writePdf(record, p.string()), why); }},
            {"skin choice", shell::kSkinFile,
             [this](const fs::path& p, std::string* why) {
                 s.station.ctx.programDir = p.parent_path().string();
                 s.station.ctx.configDir.clear();
                 const bool ok = shell::writeSkinChoice(s.station.ctx, "china.she").has_value();
                 if (!ok && why) *why = std::strerror(ENOSPC);  // the skin's own message says no more
                 return ok;
             }},
            {"parameter set", "board.qm7rt.json",
             [this](const fs::path& p, std::string* why) { return told(sets::writeSetFile(p.string(), set), why); }},
        };
    }

    StationOnBench s{0, {bench::InProcessBench::kPortName}};
    std::unique_ptr<ui::TrendPage> trend;
    std::unique_ptr<ui::TracePage> trace;
    records::Record record = records::testing::sampleRecord();
    sets::ParameterSet set{};
};

TEST_F(WholeFiles, AFullDiskLeavesEveryFileAsItWas) {
    for (const Writer& w : writers()) {
        for (uint64_t room : {0u, 5u}) {
            SCOPED_TRACE(std::string(w.what) + ", room for " + std::to_string(room) + " bytes");
            TempDir dir;
            const fs::path file = dir.path() / w.name;
            std::ofstream(file, std::ios::binary) << kOld;
            os::simulateFullDisk(room);
            std::string why;
            EXPECT_FALSE(w.write(file, &why));
            os::simulateFullDisk(std::nullopt);
            EXPECT_NE(why.find(std::strerror(ENOSPC)), std::string::npos) << why;
            EXPECT_EQ(contentOf(file), kOld);
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{w.name});
            // With room, the same writer replaces it.
            ASSERT_TRUE(w.write(file, &why)) << why;
            EXPECT_NE(contentOf(file), kOld);
            EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{w.name});
        }
    }
}

// What the trend page says when its CSV cannot be written.
TEST_F(WholeFiles, TheTrendPageSaysTheOldFileIsKept) {
    TempDir dir;
    const fs::path file = dir.path() / "trend.csv";
    std::ofstream(file, std::ios::binary) << kOld;
    trend->chooseFile = [&](const QString&, const QString&, const QString&) { return QString::fromStdString(file.string()); };
    os::simulateFullDisk(0);
    trend->findChild<QPushButton*>(QStringLiteral("exportCsv"))->click();
    os::simulateFullDisk(std::nullopt);
    const QString note = trend->findChild<QLabel*>(QStringLiteral("note"))->text();
    EXPECT_EQ(note, QStringLiteral("无法保存 %1（%2），原有文件未变。")
                        .arg(QString::fromStdString(file.string()), QString::fromStdString(std::strerror(ENOSPC))));
    EXPECT_EQ(contentOf(file), kOld);
}

#if defined(__linux__)
// A tmpfs of its own, mounted for the test and gone afterwards.
class SmallDisk {
public:
    SmallDisk() {
        mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=2m,mode=0700") == 0;
        if (!mounted_) why_ = std::strerror(errno);
    }
    ~SmallDisk() {
        if (mounted_ && ::umount(dir_.path().c_str()) != 0) ::umount2(dir_.path().c_str(), MNT_DETACH);
    }
    bool mounted() const { return mounted_; }
    const std::string& why() const { return why_; }
    const fs::path& path() const { return dir_.path(); }
    // Fills what is left, up to the last byte.
    void fill() {
        std::ofstream out(path() / "filler", std::ios::binary | std::ios::app);
        const std::string block(4096, 'f');
        while (out.write(block.data(), static_cast<std::streamsize>(block.size())) && out.flush()) {
        }
        out.clear();
        out.close();
        std::ofstream last(path() / "filler.last", std::ios::binary);
        while (last.put('f') && last.flush()) {
        }
    }
    void empty() {
        fs::remove(path() / "filler");
        fs::remove(path() / "filler.last");
    }

private:
    TempDir dir_;
    bool mounted_ = false;
    std::string why_;
};

TEST_F(WholeFiles, OnARealFullDiskEveryFileIsWholeOrAsItWas) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.why() << "); the injected fault stands in";
    for (const Writer& w : writers()) {
        SCOPED_TRACE(w.what);
        const fs::path file = disk.path() / w.name;
        std::ofstream(file, std::ios::binary) << kOld;
        disk.fill();
        std::string why;
        EXPECT_FALSE(w.write(file, &why));
        EXPECT_FALSE(why.empty());
        EXPECT_EQ(contentOf(file), kOld);
        std::vector<std::string> expected{"filler", "filler.last", w.name};
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(namesIn(disk.path()), expected);
        disk.empty();
        ASSERT_TRUE(w.write(file, &why)) << why;
        EXPECT_NE(contentOf(file), kOld);
        fs::remove(file);
    }
}

// The trace file on a disk that fills up: it ends with its last whole line.
TEST_F(WholeFiles, OnARealFullDiskTheTraceEndsWithAWholeLine) {
    SmallDisk disk;
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (" << disk.why() << "); the injected fault stands in";
    const fs::path file = disk.path() / "trace.jsonl";
    trace::RotatingFile log(file.string());
    ASSERT_TRUE(log.open());
    const std::string line(333, 'x');  // no multiple of the disk's pages
    size_t written = 0;
    while (log.writeLine(line + std::to_string(written))) ++written;
    EXPECT_GT(written, 100u);
    EXPECT_EQ(log.failure(), std::strerror(ENOSPC));
    const std::string text = contentOf(file);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), written);
    EXPECT_NE(text.find(line + std::to_string(written - 1) + "\n"), std::string::npos);
}
#endif

}  // namespace
}  // namespace qm7rt::testing

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
