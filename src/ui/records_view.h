// What the page "校验记录" shows beyond its form controls: the table of the
// record's verification points (as found, as left, the run going on), the
// history list (a row chosen names the record to export) and the drift chart
// (the as-found output error of each test point over time), each over the
// page's panel for it, in the page's font at the window's scale.
#pragma once

#include <QObject>

#include "station/station.h"

class QChartView;
class QTableWidget;
class QWidget;

namespace qm7rt::ui {

class StationWindow;

class RecordsView : public QObject {
public:
    // Its name among the window's children.
    static constexpr const char* kObjectName = "recordsView";
    RecordsView(StationWindow& window, Station& station);
    // Made when the page is first shown: the window starts as quickly as without it.
    static void whenShown(StationWindow& window, Station& station);

    QTableWidget* points() const { return points_; }
    QTableWidget* list() const { return list_; }
    QChartView* chart() const { return chart_; }
    // The series the chart draws: one per test point, then the tolerance band.
    int seriesCount() const;

    void refresh();

private:
    void fillPoints();
    void fillList();
    void fillChart();
    void applyFonts();

    StationWindow& window_;
    Station& station_;
    QTableWidget* points_ = nullptr;
    QTableWidget* list_ = nullptr;
    QChartView* chart_ = nullptr;
    bool filling_ = false;
};

}  // namespace qm7rt::ui
