// The trend page: one chart per quantity the station reads (the readout's
// calibrated value, normalized value and signal in calibration mode, the
// output current while the ammeter poll runs), over the last minutes of the
// station's clock. It only draws the station's series; it never reads the tool.
#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "station/station.h"
#include "trend/trend.h"

class QChart;
class QChartView;
class QComboBox;
class QDateTimeAxis;
class QHBoxLayout;
class QLabel;
class QLineSeries;
class QPushButton;
class QValueAxis;
class QVBoxLayout;

namespace qm7rt::ui {

class TrendPage : public QWidget {
public:
    TrendPage(Station& station, QWidget* parent);

    // The spans the list offers; 5 minutes is the default.
    static constexpr std::array<int, 4> kSpanMinutes{1, 5, 15, 30};

    // Asks where to save (caption, suggested name, filter); "" cancels. A file
    // dialog by default; tests answer it themselves.
    std::function<QString(const QString&, const QString&, const QString&)> chooseFile;

    // Draws what is new, unless paused; done by itself once a tick has ended.
    void refresh();

    bool paused() const { return paused_; }
    bool zoomed() const { return zoomed_; }
    // The time shown, on the station's clock: following it, the whole span
    // back from now and up to a twentieth of it ahead.
    uint64_t shownFromMs() const { return fromMs_; }
    uint64_t shownToMs() const { return toMs_; }
    uint64_t spanMs() const;
    // The quantities that have a chart in view: those being read (the
    // readout's in calibration mode, else the current) that have readings.
    std::vector<trend::Quantity> shownQuantities() const;
    QChartView* chartView(trend::Quantity q) const { return charts_[static_cast<size_t>(q)].view; }
    // A chart's line is one piece per run of readings (a gap in the readings
    // breaks it); this is the newest piece.
    QLineSeries* series(trend::Quantity q) const { return charts_[static_cast<size_t>(q)].lines.back(); }
    QValueAxis* valueAxis(trend::Quantity q) const { return charts_[static_cast<size_t>(q)].y; }
    QDateTimeAxis* timeAxis(trend::Quantity q) const { return charts_[static_cast<size_t>(q)].x; }

    // The charts' texts (axes, titles) in this font.
    void setChartFont(const QFont& font);

    // What the buttons do.
    void setPaused(bool on);
    void zoomTime(double factor);  // 2: half the time shown, 0.5: twice
    void resetZoom();
    // Each replaces the file whole or not at all; false with the system's reason.
    bool exportPng(const QString& path, std::string* why = nullptr);
    bool exportCsv(const QString& path, std::string* why = nullptr);

protected:
    void showEvent(QShowEvent* e) override;

private:
    QHBoxLayout* makeBar();
    struct Chart {
        QChart* chart = nullptr;
        QChartView* view = nullptr;
        std::vector<QLineSeries*> lines;  // never empty
        QDateTimeAxis* x = nullptr;
        QValueAxis* y = nullptr;
        uint64_t drawn = 0;  // samples of the ring mirrored in the line (its added())
        bool hasData = false;
        bool shown = false;  // has data and is what is being read
    };
    void build(trend::Quantity q);
    QLineSeries* addPiece(Chart& c);
    int pointCount(const Chart& c) const;
    void sync(trend::Quantity q, bool rebuild);
    void applyRanges();
    // The time shown while following the clock.
    void follow(uint64_t now);
    void timeRangeChanged(trend::Quantity q, qint64 fromWall, qint64 toWall);
    void scheduleRefresh();
    void exportAs(bool png);
    qint64 wallOf(uint64_t ms) const { return static_cast<qint64>(ms) + wallOffset_; }
    uint64_t msOf(qint64 wall) const;

    Station& station_;
    std::array<Chart, trend::kQuantities> charts_{};
    QVBoxLayout* chartsBox_ = nullptr;
    QWidget* chartsArea_ = nullptr;
    QLabel* empty_ = nullptr;
    QLabel* note_ = nullptr;
    QComboBox* span_ = nullptr;
    QPushButton* pause_ = nullptr;
    // Station clock to wall clock, fixed when the page is made.
    qint64 wallOffset_ = 0;
    uint64_t fromMs_ = 0, toMs_ = 0;
    uint64_t pausedAtMs_ = 0;
    bool paused_ = false;
    bool zoomed_ = false;
    bool dirty_ = true;
    bool scheduled_ = false;
    int applying_ = 0;  // our own range changes are not the user's zoom
};

}  // namespace qm7rt::ui
