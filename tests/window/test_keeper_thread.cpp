// The store on a thread of its own under the real window: a certificate is
// drawn there while the window goes on taking clicks, and the end of the
// program waits for it with the page, the panel and a busy bar saying so.
// The drawing is held on the store's thread until the test lets it go, so
// every check happens at a known moment of the work, not after some time.
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "records/keepers.h"
#include "records/sample_record.h"
#include "window_fixture.h"

namespace qm7rt::windowtest {
namespace {

class KeeperThreadWindow : public WindowOnBench {
protected:
    KeeperThreadWindow() {
        records::StoreOptions o;
        o.dataDir = dir.path().toStdString();
        keeper = std::make_unique<records::ThreadKeeper>(o);
        const records::Record r = records::testing::sampleRecord();
        uuid = r.uuid;
        bool stored = false;
        keeper->store(r, [&stored](const records::WriteResult& w) { stored = w.delivery == records::Delivery::Stored; });
        keeper->settle();
        EXPECT_TRUE(stored);
        keeper->drawing = [this] {
            if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
                drawnOnWindowThread = true;
                return;
            }
            started.release();
            release.acquire();
        };
        s.station.records.setKeeper(keeper.get());
        s.station.records.chooseFile = [this](const std::string& name, records::CertificateKind) {
            pdf = dir.filePath(QString::fromStdString(name));
            return std::optional<std::string>(pdf.toStdString());
        };
        s.station.userEvent([&] { pc().Text_jlbh.setText(uuid); });
    }
    ~KeeperThreadWindow() override {
        // Whatever a failed test left held goes on, so that the store's thread can end.
        release.release(100);
        s.station.records.setKeeper(nullptr);
        keeper.reset();
    }
    verify::PageControls& pc() { return s.station.records.c; }
    QString shown(const form::Control& c) { return static_cast<QLabel*>(widget(c))->text(); }

    // Turns the event loop until the drawing has started on the store's
    // thread (or, wrongly, ran on the window's). The bound only ends a test
    // that has failed already.
    bool drawingHeld() {
        for (int i = 0; i < 6000 && !drawnOnWindowThread; ++i) {
            if (started.tryAcquire(1, 10)) return true;
            QCoreApplication::processEvents();
        }
        return false;
    }
    // Turns the event loop until the page names the certificate written.
    bool exported() {
        for (int i = 0; i < 6000; ++i) {
            if (pc().Label_lszt.caption().rfind("证书已导出", 0) == 0) return true;
            QThread::msleep(10);
            QCoreApplication::processEvents();
        }
        return false;
    }

    QTemporaryDir dir;
    std::unique_ptr<records::ThreadKeeper> keeper;
    std::string uuid;
    QString pdf;
    QSemaphore started, release;
    std::atomic<bool> drawnOnWindowThread{false};
};

TEST_F(KeeperThreadWindow, TheWindowTakesClicksWhileAPdfIsDrawn) {
    const int records = tabOf(QStringLiteral("校验记录"));
    ASSERT_GT(records, 1);
    clickTab(records);
    // The page lists its history when first shown: that answer first.
    keeper->settle();
    EXPECT_EQ(pc().Label_lszt.caption(), "共 1 条记录");
    click(pc().Command_pdf);
    ASSERT_TRUE(drawingHeld()) << "the certificate was drawn on the window's thread";
    EXPECT_FALSE(drawnOnWindowThread);

    // Held there: the page says it is on its way, and the window takes a click on a tab.
    EXPECT_EQ(pc().Label_lszt.caption(), verify::kExporting);
    EXPECT_EQ(shown(pc().Label_lszt), QString::fromUtf8(verify::kExporting));
    clickTab(1);
    EXPECT_EQ(f.SSTab1.current(), 1);
    clickTab(records);
    EXPECT_EQ(f.SSTab1.current(), records);
    bool ticked = false;
    QTimer::singleShot(0, window.get(), [&ticked] { ticked = true; });
    QCoreApplication::processEvents();
    EXPECT_TRUE(ticked);
    EXPECT_FALSE(QFile::exists(pdf));

    release.release();
    ASSERT_TRUE(exported()) << pc().Label_lszt.caption();
    QFile file(pdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.read(4) == "%PDF");
    EXPECT_NE(f.status().find("证书已导出"), std::string::npos);
}

// 关闭软件 while a certificate is still being made: the end waits for the
// store's thread, and shows that it waits, until the certificate is written.
TEST_F(KeeperThreadWindow, TheEndWaitsForTheStoreAndSaysSo) {
    clickTab(tabOf(QStringLiteral("校验记录")));
    keeper->settle();
    click(pc().Command_pdf);
    ASSERT_TRUE(drawingHeld());

    // The moment the bar turns busy, inside the end's wait: what the window
    // shows then; the drawing goes on from the event loop the wait turns.
    struct Seen {
        bool busy = false, released = false;
        std::string caption, status;
        int barMaximum = -1;
    };
    auto seen = std::make_shared<Seen>();
    auto* bar = static_cast<QProgressBar*>(widget(f.progressBar));
    f.progressBar.onView([this, seen, bar] {
        if (seen->busy || f.progressBar.maximum() != 0) return;
        seen->busy = true;
        seen->caption = pc().Label_lszt.caption();
        seen->status = f.status();
        seen->barMaximum = bar->maximum();
        QTimer::singleShot(0, window.get(), [this, seen] {
            seen->released = true;
            release.release();
        });
    });
    clickTab(1);
    click(f.Command_end);
    ASSERT_TRUE(seen->busy) << "the end did not wait for the store";
    EXPECT_TRUE(seen->released);
    EXPECT_EQ(seen->caption, verify::kStatusKeeping);
    EXPECT_EQ(seen->status, verify::kStatusKeeping);
    EXPECT_EQ(seen->barMaximum, 0) << "a busy bar";
    EXPECT_EQ(quits, 1);
    EXPECT_TRUE(QFile::exists(pdf)) << "the certificate was written before the end";
    EXPECT_EQ(f.progressBar.maximum(), 100) << "the bar as it was";
}

}  // namespace
}  // namespace qm7rt::windowtest
