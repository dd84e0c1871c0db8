/*
 * Draws one time chart per trend quantity from the station's live trend rings. A live listener
 * only marks the page dirty; a work hook schedules one refresh, which is skipped while hidden,
 * paused or working. Each refresh moves the time window, appends each ring's new samples to its
 * chart's line pieces and sets the axes. While following the clock, points left of the window are
 * trimmed. Zooming any chart stops following and puts all charts on the same time until reset.
 * Export writes a PNG of the chart area or a CSV of the shown quantities.
 */
#include "ui/trend_page.h"

#include <QBuffer>
#include <QChart>
#include <QChartView>
#include <QComboBox>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QFile>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineSeries>
#include <QPen>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QValueAxis>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "os/system.h"
#include "ui/file_dialog.h"

namespace qm7rt::ui {

using trend::Quantity;

namespace {

// Zooming in never shows less than this: a 3000 ms window zoomed by 2 gives 1500, which is raised
// to 2000.
constexpr uint64_t kShortestShownMs = 2000;

// Shown in place of the charts whenever none of them is shown.
const char* const kEmptyText =
    "还没有读数。校准使能后画出校准值、归一化值和信号mV值；连接后画出输出电流。";

}  // namespace

TrendPage::TrendPage(Station& station, QWidget* parent) : QWidget(parent), station_(station) {
    setObjectName(QStringLiteral("TrendPage"));
    // wallOffset_ ties the station clock to the wall clock once, at construction; msOf subtracts
    // it again to turn a chart's time back into station milliseconds.
    wallOffset_ = QDateTime::currentMSecsSinceEpoch() - static_cast<qint64>(station_.ctx.clock.nowMs());
    chooseFile = [this](const QString& caption, const QString& suggested, const QString& filter) {
        return askSaveFile(this, caption, suggested, filter);
    };

    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(6, 6, 6, 6);
    page->addLayout(makeBar());
    chartsArea_ = new QWidget(this);
    chartsBox_ = new QVBoxLayout(chartsArea_);
    chartsBox_->setContentsMargins(0, 0, 0, 0);
    chartsBox_->setSpacing(2);
    page->addWidget(chartsArea_, 1);
    empty_ = new QLabel(QString::fromUtf8(kEmptyText), chartsArea_);
    empty_->setAlignment(Qt::AlignCenter);
    empty_->setWordWrap(true);
    chartsBox_->addWidget(empty_);
    for (Quantity q : trend::kAllQuantities) build(q);

    // New samples come inside a tick; the charts are drawn once it has ended,
    // so that drawing never lengthens the station's work.
    QPointer<TrendPage> self(this);
    // Each call only sets dirty_; the drawing is left to the work hook below.
    station_.live.addListener([self] {
        if (!self) return;
        self->dirty_ = true;
    });
    station_.addWorkHooks({{}, [self](Work) {
                               if (self && self->dirty_) self->scheduleRefresh();
                           }});
}

QHBoxLayout* TrendPage::makeBar() {
    auto* bar = new QHBoxLayout;
    bar->addWidget(new QLabel(QStringLiteral("时间范围:"), this));
    span_ = new QComboBox(this);
    span_->setObjectName(QStringLiteral("span"));
    // Each entry's data is its number of minutes, which spanMs reads back.
    for (int m : kSpanMinutes) span_->addItem(QStringLiteral("%1分钟").arg(m), m);
    span_->setCurrentIndex(1);
    bar->addWidget(span_);
    // A new span drops any zoom and sets drawn to 0, so each chart is rebuilt from the first
    // sample of the new window.
    connect(span_, &QComboBox::currentIndexChanged, this, [this] {
        zoomed_ = false;
        for (Quantity q : trend::kAllQuantities) charts_[static_cast<size_t>(q)].drawn = 0;
        dirty_ = true;
        refresh();
    });
    // The buttons are not auto-default, so Enter in the page clicks none of them.
    auto button = [this, bar](const char* name, const QString& text) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(QString::fromLatin1(name));
        b->setAutoDefault(false);
        bar->addWidget(b);
        return b;
    };
    pause_ = button("pause", QStringLiteral("暂停"));
    pause_->setCheckable(true);
    connect(pause_, &QPushButton::toggled, this, [this](bool on) { setPaused(on); });
    const auto clicked = &QPushButton::clicked;
    // zoomTime divides the shown width by its factor: 2 halves it and 0.5 doubles it.
    connect(button("zoomIn", QStringLiteral("放大")), clicked, this, [this] { zoomTime(2); });
    connect(button("zoomOut", QStringLiteral("缩小")), clicked, this, [this] { zoomTime(0.5); });
    connect(button("reset", QStringLiteral("复位")), clicked, this, [this] { resetZoom(); });
    connect(button("exportPng", QStringLiteral("导出PNG")), clicked, this, [this] { exportAs(true); });
    connect(button("exportCsv", QStringLiteral("导出CSV")), clicked, this, [this] { exportAs(false); });
    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("note"));
    note_->setTextFormat(Qt::PlainText);
    bar->addWidget(note_, 1);
    return bar;
}

// Every chart starts hidden with one empty line, and refresh shows it once it has points. A
// rubber-band drag changes the time axis and reaches timeRangeChanged like any other range change,
// so range changes made by the page itself must be guarded.
void TrendPage::build(Quantity q) {
    Chart& c = charts_[static_cast<size_t>(q)];
    c.chart = new QChart;
    c.chart->legend()->hide();
    c.chart->setAnimationOptions(QChart::NoAnimation);
    c.chart->setMargins(QMargins(4, 4, 4, 4));
    c.x = new QDateTimeAxis;
    c.x->setFormat(QStringLiteral("HH:mm:ss"));
    c.x->setTitleText(QStringLiteral("时间 (时:分:秒)"));
    c.x->setTickCount(7);
    c.y = new QValueAxis;
    c.y->setLabelFormat(QStringLiteral("%.6g"));
    c.chart->addAxis(c.x, Qt::AlignBottom);
    c.chart->addAxis(c.y, Qt::AlignLeft);
    // sync relies on every chart having at least one line: it appends to the last and trims from
    // the first.
    addPiece(c);
    c.view = new QChartView(c.chart, chartsArea_);
    c.view->setObjectName(QString::fromStdString("chart" + std::to_string(static_cast<int>(q))));
    c.view->setRubberBand(QChartView::RectangleRubberBand);
    c.view->hide();
    chartsBox_->addWidget(c.view, 1);
    connect(c.x, &QDateTimeAxis::rangeChanged, this, [this, q](const QDateTime& from, const QDateTime& to) {
        timeRangeChanged(q, from.toMSecsSinceEpoch(), to.toMSecsSinceEpoch());
    });
}

// The new line goes on both of the chart's axes as its last piece; the chart owns it until it is
// removed.
QLineSeries* TrendPage::addPiece(Chart& c) {
    auto* line = new QLineSeries;
    // A one-pixel line: a wider pen is stroked with joins, several times the
    // drawing's cost at two redraws a second.
    QPen pen(QColor(0x20, 0x60, 0xC0));
    pen.setWidth(1);
    pen.setCosmetic(true);
    line->setPen(pen);
    c.chart->addSeries(line);
    line->attachAxis(c.x);
    line->attachAxis(c.y);
    c.lines.push_back(line);
    return line;
}

// Points over all pieces; zero means the chart has nothing to show.
int TrendPage::pointCount(const Chart& c) const {
    int n = 0;
    for (const QLineSeries* line : c.lines) n += line->count();
    return n;
}

// Only fonts that differ are set, on both axes of every chart.
void TrendPage::setChartFont(const QFont& font) {
    for (Chart& c : charts_) {
        for (QAbstractAxis* a : std::initializer_list<QAbstractAxis*>{c.x, c.y}) {
            if (a->labelsFont() != font) a->setLabelsFont(font);
            if (a->titleFont() != font) a->setTitleFont(font);
        }
    }
}

// Converts the list's minutes to ms: 5 minutes gives 300000.
uint64_t TrendPage::spanMs() const { return static_cast<uint64_t>(span_->currentData().toInt()) * 60000; }

// Wall times before the offset's origin clamp to 0, since station times here are unsigned.
uint64_t TrendPage::msOf(qint64 wall) const {
    const qint64 ms = wall - wallOffset_;
    return ms < 0 ? 0 : static_cast<uint64_t>(ms);
}

// The quantities whose charts are on screen, in kAllQuantities order; the CSV export holds just
// these.
std::vector<Quantity> TrendPage::shownQuantities() const {
    std::vector<Quantity> out;
    for (Quantity q : trend::kAllQuantities)
        if (charts_[static_cast<size_t>(q)].shown) out.push_back(q);
    return out;
}

// scheduled_ merges requests: however many come before the event loop runs the timer, only one
// refresh follows.
void TrendPage::scheduleRefresh() {
    if (scheduled_) return;
    scheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        scheduled_ = false;
        refresh();
    });
}

// refresh does nothing while hidden, so showing the page draws what arrived in the meantime.
void TrendPage::showEvent(QShowEvent* e) {
    QWidget::showEvent(e);
    dirty_ = true;
    scheduleRefresh();
}

void TrendPage::refresh() {
    // Hidden, paused or while the station works: drawn later (the next tick's end).
    if (!isVisible() || paused_ || station_.work() != Work::None) return;
    // dirty_ is cleared only past the gate, so a skipped refresh stays pending for the next work
    // hook.
    dirty_ = false;
    // While zoomed, the window stays where the user put it.
    if (!zoomed_) follow(station_.ctx.clock.nowMs());
    // What is being read now: the readout's values in calibration mode, else the current.
    const bool calibrating = station_.form.Timer_adc.running();
    bool any = false;
    for (Quantity q : trend::kAllQuantities) {
        Chart& c = charts_[static_cast<size_t>(q)];
        // A chart whose drawn count is 0 is rebuilt from the window's start instead of extended.
        sync(q, c.drawn == 0);
        // The current chart is shown only outside calibration, and every other chart only during
        // it; each is shown only once it has points.
        c.shown = c.hasData && (q == Quantity::CurrentMa) != calibrating;
        any = any || c.shown;
    }
    empty_->setVisible(!any);
    for (Chart& c : charts_)
        if (c.view->isVisibleTo(chartsArea_) != c.shown) c.view->setVisible(c.shown);
    // Axes are set last, since applyRanges skips charts that are not shown.
    applyRanges();
}

// fresh counts the samples added since the chart was last drawn; the min keeps it from wrapping
// below zero. Example: 1050 added, 1040 drawn and 500 held gives 10 fresh and a first index of
// 490.
void TrendPage::sync(Quantity q, bool rebuild) {
    Chart& c = charts_[static_cast<size_t>(q)];
    const trend::Series& s = station_.live.trend.series(q);
    const trend::Ring& ring = s.ring;
    const uint64_t keepFrom = fromMs_;
    const uint64_t fresh = ring.added() - std::min(c.drawn, ring.added());
    size_t first;
    // On a rebuild, or when more samples arrived than the ring holds so the chart would skip some,
    // every piece but the first is removed and drawing restarts at the first sample at or after
    // the window's start.
    if (rebuild || fresh > ring.size()) {
        while (c.lines.size() > 1) {
            c.chart->removeSeries(c.lines.back());
            delete c.lines.back();
            c.lines.pop_back();
        }
        c.lines.front()->clear();
        first = ring.firstAtOrAfter(keepFrom);
    } else {
        first = ring.size() - static_cast<size_t>(fresh);
    }
    // A run of readings is one line (a failed read leaves no point, its
    // neighbours joined); after a gap the next run starts a piece of its own.
    QList<QPointF> points;
    auto flush = [&] {
        if (!points.isEmpty()) c.lines.back()->append(points);
        points.clear();
    };
    for (size_t i = first; i < ring.size(); ++i) {
        // A run start opens a new piece only when the current piece has points, either pending or
        // already in the line, so no empty pieces pile up.
        if (trend::startsRun(s, i) && (!points.isEmpty() || c.lines.back()->count() > 0)) {
            flush();
            addPiece(c);
        }
        if (std::isfinite(ring[i].value))
            points.append(QPointF(static_cast<qreal>(wallOf(ring[i].ms)), ring[i].value));
    }
    flush();
    // drawn records the ring's total count, not its size, so the next call knows how many samples
    // are new even after the ring has wrapped.
    c.drawn = ring.added();
    // What has left the time shown goes, unless the user looks at it.
    if (!zoomed_) {
        const qreal edge = static_cast<qreal>(wallOf(keepFrom));
        while (!c.lines.empty()) {
            QLineSeries* line = c.lines.front();
            int old = 0;
            while (old < line->count() && line->at(old).x() < edge) ++old;
            // Points are in time order, so those left of the edge form a prefix of the first line.
            // A first line left empty is removed and the next one checked, but the last line
            // always stays.
            if (old > 0) line->removePoints(0, old);
            if (line->count() > 0 || c.lines.size() == 1) break;
            c.chart->removeSeries(line);
            delete line;
            c.lines.erase(c.lines.begin());
        }
    }
    // The axis title follows the trend's label for the quantity and is set only when it differs.
    const QString label = QString::fromStdString(station_.live.trend.label(q));
    if (c.y->titleText() != label) c.y->setTitleText(label);
    c.hasData = pointCount(c) > 0;
}

void TrendPage::follow(uint64_t now) {
    // The time axis moves on in steps of a twentieth of the span, not with
    // every reading: each move redraws every chart whole. It shows the whole
    // span back from now and up to a step ahead.
    const uint64_t step = std::max<uint64_t>(spanMs() / 20, 1000);
    // Example with a 300000 ms span: the step is 15000, and at now 400000 the window runs from
    // 90000 to 405000. Early on, while toMs_ is no more than span plus step, the window starts at
    // 0.
    toMs_ = (now / step + 1) * step;
    fromMs_ = toMs_ > spanMs() + step ? toMs_ - spanMs() - step : 0;
}

namespace {

// A range around lo..hi whose ends are whole multiples of a round step
// (1, 2 or 5 times a power of ten) of about 1/*intervals of it; *intervals
// becomes the number of steps it holds.
std::pair<qreal, qreal> niceRange(qreal lo, qreal hi, int* intervals) {
    // Example: 0.13 to 0.87 with 4 intervals gives raw 0.185, a step of 0.2, the range 0 to 1 and
    // 5 intervals.
    qreal raw = (hi - lo) / std::max(*intervals, 1);
    // A zero or invalid width, as for equal ends, falls back to a thousandth of the value, and at
    // least 1e-3.
    if (!(raw > 0)) raw = std::max(std::fabs(hi) * 1e-3, 1e-3);
    const qreal mag = std::pow(10.0, std::floor(std::log10(raw)));
    const qreal norm = raw / mag;
    const qreal step = (norm <= 1 ? 1 : norm <= 2 ? 2 : norm <= 5 ? 5 : 10) * mag;
    qreal from = std::floor(lo / step) * step, to = std::ceil(hi / step) * step;
    // Keeps a range of zero width from reaching the axis, so it always holds at least one step.
    if (to <= from) to = from + step;
    *intervals = static_cast<int>(std::lround((to - from) / step));
    return {from, to};
}

}  // namespace

void TrendPage::applyRanges() {
    // applying_ marks these axis changes as the page's own, so timeRangeChanged ignores the
    // signals they emit.
    ++applying_;
    const qint64 fromWall = wallOf(fromMs_), toWall = wallOf(toMs_);
    for (Chart& c : charts_) {
        if (!c.shown) continue;
        // Only real changes: each one redraws the chart whole.
        if (c.x->min().toMSecsSinceEpoch() != fromWall || c.x->max().toMSecsSinceEpoch() != toWall)
            c.x->setRange(QDateTime::fromMSecsSinceEpoch(fromWall), QDateTime::fromMSecsSinceEpoch(toWall));
        // The values shown fill the height, between round numbers.
        qreal min = INFINITY, max = -INFINITY;
        // The y range is taken only from points inside the shown time; a chart with none there
        // keeps its old y range.
        for (const QLineSeries* line : c.lines) {
            for (int i = 0; i < line->count(); ++i) {
                const QPointF p = line->at(i);
                if (p.x() < fromWall || p.x() > toWall) continue;
                min = std::min(min, p.y());
                max = std::max(max, p.y());
            }
        }
        if (!std::isfinite(min)) continue;
        // A steady value runs through the middle, not along an edge.
        if (max == min) {
            const qreal pad = std::max(std::fabs(max) * 1e-3, 1e-3);
            min -= pad;
            max += pad;
        }
        // About one tick per 40 pixels of height: labels that crowd are cut.
        int intervals = std::clamp(c.view->height() / 40, 2, 4);
        // niceRange may change the count, so the tick count follows its result, as intervals plus
        // one; for example, a 130-pixel view asks for 3 intervals.
        const auto [lo, hi] = niceRange(min, max, &intervals);
        if (c.y->min() != lo || c.y->max() != hi) {
            c.y->setTickCount(intervals + 1);
            c.y->setRange(lo, hi);
        }
    }
    --applying_;
}

void TrendPage::timeRangeChanged(Quantity q, qint64 fromWall, qint64 toWall) {
    // Range changes made while applying_ is set come from the page and are ignored.
    if (applying_ > 0) return;
    // The user zoomed one chart (its rubber band, or its right click): the
    // others show the same time, and the view stops following the clock.
    zoomed_ = true;
    // The window is kept in station ms, so follow, sync and the CSV export use the same time as
    // the rings.
    fromMs_ = msOf(fromWall);
    toMs_ = msOf(toWall);
    // The other charts are set under applying_, so their own rangeChanged signals do not come back
    // here.
    ++applying_;
    const QDateTime from = QDateTime::fromMSecsSinceEpoch(fromWall), to = QDateTime::fromMSecsSinceEpoch(toWall);
    for (Quantity other : trend::kAllQuantities)
        if (other != q) charts_[static_cast<size_t>(other)].x->setRange(from, to);
    --applying_;
    note_->setText(QStringLiteral("已缩放；复位后回到实时。"));
}

void TrendPage::setPaused(bool on) {
    // When called with a state the button does not have, this only sets the button; the toggled
    // signal then calls here again with matching states, and the rest runs once.
    if (pause_->isChecked() != on) {
        pause_->setChecked(on);  // comes back here through toggled
        return;
    }
    paused_ = on;
    // The pause time is kept so that resetZoom while paused can show the window as it was then.
    if (on) pausedAtMs_ = station_.ctx.clock.nowMs();
    pause_->setText(on ? QStringLiteral("继续") : QStringLiteral("暂停"));
    // Resuming draws whatever arrived during the pause.
    if (!on) {
        dirty_ = true;
        refresh();
    }
}

void TrendPage::zoomTime(double factor) {
    // Nothing happens for a non-positive factor or an empty window.
    if (!(factor > 0) || toMs_ <= fromMs_) return;
    const uint64_t width = toMs_ - fromMs_;
    const auto newWidth = static_cast<uint64_t>(std::llround(static_cast<double>(width) / factor));
    // Zooming out to the span or wider returns to following.
    if (newWidth >= spanMs()) return resetZoom();
    const uint64_t w = std::max(newWidth, kShortestShownMs);
    // Following the clock, the newest end stays; zoomed, the middle stays.
    const uint64_t end = zoomed_ ? fromMs_ + width / 2 + w / 2 : toMs_;
    toMs_ = end;
    fromMs_ = end > w ? end - w : 0;
    // applyRanges only moves the axes. With zoomed_ set, sync no longer trims points, so a later
    // zoom out can still show them.
    zoomed_ = true;
    applyRanges();
    note_->setText(QStringLiteral("已缩放；复位后回到实时。"));
}

// drawn is zeroed so that each chart is rebuilt for the followed window on its next refresh,
// dropping points kept while zoomed. While paused, only the axes return to the window at the pause
// time, and the rebuild waits for resuming.
void TrendPage::resetZoom() {
    zoomed_ = false;
    note_->clear();
    for (Chart& c : charts_) c.drawn = 0;
    if (paused_) {
        follow(pausedAtMs_);
        applyRanges();
        return;
    }
    dirty_ = true;
    refresh();
}

bool TrendPage::exportPng(const QString& path, std::string* why) {
    QByteArray png;
    QBuffer buffer(&png);
    // The picture is encoded in memory first, so a failure there never reaches the file. The grab
    // covers the whole chart area, with the charts or the empty text as they show now.
    if (!buffer.open(QIODevice::WriteOnly) || !chartsArea_->grab().save(&buffer, "PNG")) {
        if (why) *why = "the picture could not be made";
        return false;
    }
    return os::replaceFile(path.toStdString(), std::string_view(png.constData(), static_cast<size_t>(png.size())), why);
}

bool TrendPage::exportCsv(const QString& path, std::string* why) {
    // Only the shown quantities within the current time window are written, with times as local
    // wall time including milliseconds.
    const std::string text = trend::csv(station_.live.trend, shownQuantities(), fromMs_, toMs_, [this](uint64_t ms) {
        return QDateTime::fromMSecsSinceEpoch(wallOf(ms)).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")).toStdString();
    });
    return os::replaceFile(path.toStdString(), text, why);
}

void TrendPage::exportAs(bool png) {
    // Suggested names carry the local time; a cancelled dialog gives an empty path, and nothing is
    // written.
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QString path = png ? chooseFile(QStringLiteral("导出PNG"), QStringLiteral("trend-%1.png").arg(stamp),
                                          QStringLiteral("PNG (*.png)"))
                             : chooseFile(QStringLiteral("导出CSV"), QStringLiteral("trend-%1.csv").arg(stamp),
                                          QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty()) return;
    std::string why;
    const bool ok = png ? exportPng(path, &why) : exportCsv(path, &why);
    note_->setText(ok ? QStringLiteral("已保存 ") + path
                      : QStringLiteral("无法保存 %1（%2），原有文件未变。").arg(path, QString::fromStdString(why)));
}

}  // namespace qm7rt::ui
