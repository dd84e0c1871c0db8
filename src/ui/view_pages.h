// What the window shows beside the designed pages: the parameter files, the
// trend and the trace, each on its own tab after the designed two (never over
// their controls),
// and the stability hint beside the live readout with its marks on the
// collect buttons.
#pragma once

#include <QObject>
#include <QPointer>
#include <array>

#include "station/station.h"

class QLabel;
class QWidget;

namespace qm7rt::ui {

class SetsPage;
class StationWindow;
class TracePage;
class TrendPage;

// The spread of the collected values as a line under the calibration frame,
// and a check mark on each collect button while its value is settled.
class StabilityHint : public QObject {
public:
    StabilityHint(StationWindow& window, Station& station);

    QLabel* label() const { return label_; }
    // The mark of a collect button (Command_cj(i), Command_gyh_cjl/cjh).
    QLabel* mark(const form::Button& b) const;
    void update();

private:
    void place();

    StationWindow& window_;
    Station& station_;
    QLabel* label_ = nullptr;
    struct Mark {
        const form::Button* button;
        bool normalized;  // 采集1–5; else 采集L/采集H
        QLabel* label;
    };
    std::vector<Mark> marks_;
};

class ViewPages : public QObject {
public:
    ViewPages(StationWindow& window, Station& station);

    // Each page exists from the first time its tab is chosen; nullptr before.
    SetsPage* sets() const { return sets_; }
    TrendPage* trend() const { return trend_; }
    TracePage* trace() const { return trace_; }
    StabilityHint* stability() const { return hint_; }

    // Every widget of the pages in the tab strip's font at the window's scale,
    // as the designed pages' texts scale: after every resize and skin.
    void applyFonts();

private:
    // Each page over the page area while its tab is chosen, hidden otherwise.
    void place();

    StationWindow& window_;
    Station& station_;
    SetsPage* sets_ = nullptr;
    TrendPage* trend_ = nullptr;
    TracePage* trace_ = nullptr;
    StabilityHint* hint_ = nullptr;
};

}  // namespace qm7rt::ui
