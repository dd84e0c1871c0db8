/*
 * Fills three panels of the records page: a table of verification points, a history list and a
 * drift chart, each placed in the widget the window gives for one of the page's picture controls.
 * The constructor builds them and rebuilds all three through refresh whenever the records page
 * reports a change, and refits fonts whenever Picture2 or Picture_jyb changes. whenShown holds
 * back construction until Picture2 first has a geometry with a non-negative x, then creates one
 * view. Selecting a history row hands its record's full ID to the page's Text_jlbh box inside a
 * user event; filling_ keeps list rebuilds from doing that.
 */
#include "ui/records_view.h"

#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QDateTimeAxis>
#include <QHeaderView>
#include <QScrollBar>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPointer>
#include <QScatterSeries>
#include <QTableWidget>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <map>

#include "board/numbers.h"
#include "records/grading.h"
#include "ui/look.h"
#include "ui/station_window.h"
#include "verify/plan.h"

namespace qm7rt::ui {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Runs f on every change of c for as long as owner lives.
template <class F>
void follow(form::Control& c, QObject* owner, F f) {
    // The guard makes a callback that outlives its owner do nothing instead of touching a
    // destroyed object.
    QPointer<QObject> alive(owner);
    c.onView([alive, f] {
        if (alive) f();
    });
}

// Besides the table this installs a margin-free layout on the panel, so each panel can take only
// one such table.
QTableWidget* table(QWidget* panel, const QStringList& headers, const char* name) {
    auto* t = new QTableWidget(0, static_cast<int>(headers.size()), panel);
    t->setObjectName(QString::fromLatin1(name));
    t->setHorizontalHeaderLabels(headers);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    t->setSelectionMode(QAbstractItemView::SingleSelection);
    t->verticalHeader()->setVisible(false);
    t->horizontalHeader()->setStretchLastSection(true);
    t->setWordWrap(false);
    auto* layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(t);
    return t;
}

// Numbers are right-aligned by default; every cell is vertically centred.
QTableWidgetItem* cell(const QString& text, Qt::Alignment align = Qt::AlignRight) {
    auto* item = new QTableWidgetItem(text);
    item->setTextAlignment(align | Qt::AlignVCenter);
    return item;
}

QString pointName(const records::Point& p) {
    // Six significant digits and a down-arrow for a descending point: 50 going down reads "50%↓",
    // 12.5 going up "12.5%".
    return QString::number(p.nominalPercent, 'g', 6) + "%" + (p.down ? "↓" : "");
}

const QColor kPass(0x00, 0x80, 0x00), kFail(0xC0, 0x00, 0x00), kPending(0x80, 0x80, 0x80);
const QColor kConditional(0xB0, 0x60, 0x00);

// A conditional result is neither a pass nor a fail, and looks like neither.
QColor verdictColour(records::Verdict v) {
    return v == records::Verdict::Pass ? kPass : v == records::Verdict::Conditional ? kConditional : kFail;
}

// A point's result as the record's grading gives it; why when it is not plain.
QTableWidgetItem* pointVerdictCell(const records::Grade& g, const records::Point& p) {
    // Any outcome other than Pass or Conditional is shown as Fail.
    const records::Verdict v = g.outcome == records::Outcome::Pass          ? records::Verdict::Pass
                               : g.outcome == records::Outcome::Conditional ? records::Verdict::Conditional
                                                                            : records::Verdict::Fail;
    // A point recorded before it was stable gets a trailing "*", and its tooltip says so above any
    // reason the grading gave.
    auto* item = cell(QString(records::verdictText(v)) + (p.forced ? "*" : ""), Qt::AlignCenter);
    item->setForeground(verdictColour(v));
    QStringList tip;
    if (p.forced) tip << QStringLiteral("未稳定时强制记录");
    if (!g.why.empty()) tip << q(g.why);
    if (!tip.isEmpty()) item->setToolTip(tip.join('\n'));
    return item;
}

}  // namespace

RecordsView::RecordsView(StationWindow& window, Station& station)
    : QObject(&window), window_(window), station_(station) {
    setObjectName(QString::fromLatin1(kObjectName));
    verify::PageControls& c = station.records.c;
    // Column titles, in order: run, point, applied value, reading, reading error %, current mA,
    // expected mA, output error %, result.
    points_ = table(window.widgetFor(c.Picture_jyb),
                    {"运行", "点", "施加值", "读数", "读数误差%", "电流mA", "应为mA", "输出误差%", "结果"}, "points");
    list_ = table(window.widgetFor(c.Picture_lsb),
                  {"开始(UTC)", "ID", "序列号", "结果", "校前", "校后", "操作员", "记录"}, "history");
    chart_ = new QChartView(window.widgetFor(c.Picture_lst));
    chart_->setObjectName(QStringLiteral("drift"));
    chart_->setRenderHint(QPainter::Antialiasing);
    auto* layout = new QVBoxLayout(window.widgetFor(c.Picture_lst));
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chart_);

    // A row chosen names the record the export buttons write.
    QObject::connect(list_, &QTableWidget::itemSelectionChanged, this, [this] {
        // Rebuilding the list selects and deselects rows; this keeps that from overwriting the
        // record number.
        if (filling_) return;
        const auto rows = list_->selectionModel()->selectedRows();
        if (rows.isEmpty()) return;
        // Column 7 shows only the first eight characters; the full ID is kept in its UserRole
        // data.
        const std::string uuid = list_->item(rows.front().row(), 7)->data(Qt::UserRole).toString().toStdString();
        form::TextBox& box = station_.records.c.Text_jlbh;
        station_.userEvent([&box, uuid] { box.setText(uuid); });
    });

    // The QPointer turns a change notice arriving after this view is gone into nothing.
    station.records.onChange([self = QPointer<QObject>(this), this] {
        if (self) refresh();
    });
    follow(c.Picture2, this, [this] { applyFonts(); });
    follow(c.Picture_jyb, this, [this] { applyFonts(); });
    refresh();
}

void RecordsView::whenShown(StationWindow& window, Station& station) {
    // The flag is shared by every copy of make, so later geometry changes after the first success
    // create no second view.
    auto made = std::make_shared<bool>(false);
    auto make = [&window, &station, made] {
        // No geometry yet, or a negative x, counts as not shown.
        if (*made || !station.records.c.Picture2.hasGeometry() || station.records.c.Picture2.geometry().x < 0) return;
        *made = true;
        new RecordsView(window, station);
    };
    follow(station.records.c.Picture2, &window, make);
    // Called once at once in case the page is already placed, since follow only reacts to later
    // changes.
    make();
}

void RecordsView::refresh() {
    applyFonts();
    fillPoints();
    fillList();
    fillChart();
}

void RecordsView::applyFonts() {
    // The page's own font at the window's scale: the window's font, as its frames and lines.
    const QFont f = toQFont(station_.records.c.Picture2.font());
    for (QWidget* w : std::initializer_list<QWidget*>{points_, list_}) {
        auto* t = static_cast<QTableWidget*>(w);
        // A table whose font already matches is left alone, which keeps column widths the user may
        // have changed.
        if (t->font() == f && t->horizontalHeader()->font() == f) continue;
        t->setFont(f);
        t->horizontalHeader()->setFont(f);
        // Rows sized to the font's line height plus 4 pixels of padding.
        t->verticalHeader()->setDefaultSectionSize(QFontMetrics(f).height() + 4);
        // The columns as wide as their titles and cells in the new font.
        t->resizeColumnsToContents();
    }
    // Only the chart's title font is compared; a new chart from fillChart has a default one and so
    // always gets the font, legend and axes included.
    if (chart_->chart()->titleFont() != f) {
        chart_->chart()->setTitleFont(f);
        chart_->chart()->legend()->setFont(f);
        for (QAbstractAxis* a : chart_->chart()->axes()) {
            a->setLabelsFont(f);
            a->setTitleFont(f);
        }
    }
}

void RecordsView::fillPoints() {
    const verify::RecordsPage& page = station_.records;
    // May be null when no record is open; then only a live run, if any, fills the table.
    const records::Record* r = page.collector.open();
    const auto& live = page.live();
    const std::string decimals = station_.values.text(params::Id::FactoryDecimals);
    points_->setRowCount(0);
    // Graded as the store grades it: under the run's rule, with the standards the record names.
    const records::Sources sources = r ? records::sourcesOf(*r) : records::Sources{};
    auto addRow = [&](const QString& run, const records::VerificationRun& v, const records::Point& p) {
        const records::Grade g = records::grade(v, p, sources);
        const int row = points_->rowCount();
        points_->insertRow(row);
        points_->setItem(row, 0, cell(run, Qt::AlignLeft));
        points_->setItem(row, 1, cell(pointName(p)));
        points_->setItem(row, 2, cell(q(verify::valueText(p.applied, decimals))));
        points_->setItem(row, 3, cell(q(num::generalDouble(p.reading))));
        points_->setItem(row, 4, cell(q(verify::errorText(g.readingErrorPercent))));
        points_->setItem(row, 5, cell(QString::number(p.currentMa, 'f', 4)));
        points_->setItem(row, 6, cell(QString::number(g.expectedMa, 'f', 4)));
        points_->setItem(row, 7, cell(q(verify::errorText(g.outputErrorPercent))));
        points_->setItem(row, 8, pointVerdictCell(g, p));
    };
    auto addRun = [&](const QString& name, const records::VerificationRun& v) {
        for (const records::Point& p : v.points) addRow(name, v, p);
    };
    // A run in progress replaces the stored run of the same kind, so an as-left run under way
    // hides the record's as-left points but keeps its as-found ones.
    const bool liveFound = live && !live->asLeft, liveLeft = live && live->asLeft;
    if (r && r->asFound && !liveFound) addRun("校前", *r->asFound);
    if (r && r->asLeft && !liveLeft) addRun("校后", *r->asLeft);
    if (live) {
        const QString name = live->asLeft ? "校后" : "校前";
        addRun(name, live->run);
        // The points still to take, the next one first.
        for (size_t k = live->next; k < live->plan.size(); ++k) {
            const int row = points_->rowCount();
            points_->insertRow(row);
            points_->setItem(row, 0, cell(name, Qt::AlignLeft));
            records::Point planned;
            planned.nominalPercent = live->plan[k].percent;
            planned.down = live->plan[k].down;
            points_->setItem(row, 1, cell(pointName(planned)));
            points_->setItem(
                row, 2,
                cell(q(verify::valueText(records::appliedFor(live->run.mapping, planned.nominalPercent), decimals))));
            // The next point reads "等待稳定" once armed, "当前" before that; later ones read "待测".
            auto* state = cell(k == live->next ? (live->armed ? "等待稳定" : "当前") : "待测", Qt::AlignCenter);
            state->setForeground(kPending);
            points_->setItem(row, 8, state);
            // The view scrolls so the point to take next is visible.
            if (k == live->next) points_->scrollToItem(points_->item(row, 0));
        }
    }
    points_->resizeColumnsToContents();
    // Resizing the columns can move the horizontal scroll; it goes back to the left edge.
    points_->horizontalScrollBar()->setValue(0);
}

void RecordsView::fillList() {
    // Set for the whole rebuild so the selection handler ignores the changes clearing and filling
    // cause.
    filling_ = true;
    const auto& found = station_.records.history();
    list_->setRowCount(0);
    for (const records::Summary& s : found.list) {
        const int row = list_->rowCount();
        list_->insertRow(row);
        list_->setItem(row, 0, cell(q(verify::dayTimeText(s.startedMs)), Qt::AlignLeft));
        list_->setItem(row, 1, cell(QString::number(qint64(s.boardId))));
        list_->setItem(row, 2, cell(q(s.serial), Qt::AlignLeft));
        auto* verdict = cell(records::verdictText(s.verdict), Qt::AlignCenter);
        // A record with no verdict keeps the default text colour.
        if (s.verdict != records::Verdict::None) verdict->setForeground(verdictColour(s.verdict));
        list_->setItem(row, 3, verdict);
        list_->setItem(row, 4, cell(records::verdictText(s.asFound), Qt::AlignCenter));
        list_->setItem(row, 5, cell(records::verdictText(s.asLeft), Qt::AlignCenter));
        list_->setItem(row, 6, cell(q(s.operatorName), Qt::AlignLeft));
        // The ID column adds " (待保存)" for a record still waiting to be saved.
        auto* id = cell(q(s.uuid.substr(0, 8)) + (s.waiting ? " (待保存)" : ""), Qt::AlignLeft);
        id->setData(Qt::UserRole, q(s.uuid));
        id->setToolTip(q(s.uuid));
        list_->setItem(row, 7, id);
    }
    list_->resizeColumnsToContents();
    filling_ = false;
}

int RecordsView::seriesCount() const { return static_cast<int>(chart_->chart()->series().size()); }

namespace {

// The as-found output errors of one board's records: a line a test point (by
// where it was planned, up or down), oldest record first, and their reach.
struct Drift {
    // Keyed by planned percent and direction, so 50% going up and 50% going down get separate
    // lines; the map's order fixes the order lines are added to the chart.
    std::map<std::pair<double, bool>, QLineSeries*> lines;
    double lo = 0, hi = 0, tolerance = 0;
    qint64 first = 0, last = 0;
    bool any = false;
};

Drift driftOf(const std::vector<records::Record>& records) {
    Drift d;
    // Walks the records from the back, so points are appended in the reverse of the list's order.
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        // Records without an as-found run add nothing, not even tolerance.
        if (!it->asFound) continue;
        const records::VerificationRun& run = *it->asFound;
        // The band drawn is the widest tolerance of all runs taken.
        d.tolerance = std::max(d.tolerance, run.tolerancePercent);
        for (const records::Point& p : run.points) {
            // An error that is not finite is dropped rather than plotted.
            const double e = records::grade(run.mapping, run.tolerancePercent, p).outputErrorPercent;
            if (!std::isfinite(e)) continue;
            // Looking up a new key leaves a null slot, which the next lines fill with a new line
            // series.
            QLineSeries*& line = d.lines[{p.nominalPercent, p.down}];
            if (!line) {
                line = new QLineSeries;
                line->setName(pointName(p));
                line->setPointsVisible(true);
            }
            line->append(double(it->startedMs), e);
            // The first point sets the range outright; after that the range only widens.
            d.lo = d.any ? std::min(d.lo, e) : e;
            d.hi = d.any ? std::max(d.hi, e) : e;
            d.first = d.any ? std::min<qint64>(d.first, it->startedMs) : it->startedMs;
            d.last = d.any ? std::max<qint64>(d.last, it->startedMs) : it->startedMs;
            d.any = true;
        }
    }
    return d;
}

// The lines on a date axis and an error axis, with the tolerance band the
// points were graded against.
void plotDrift(QChart* chart, Drift& d, int recordCount) {
    auto* x = new QDateTimeAxis;
    x->setFormat(QStringLiteral("MM-dd"));
    // A single day still spans an axis.
    if (d.last - d.first < 86400000) d.first -= 43200000, d.last += 43200000;
    x->setRange(QDateTime::fromMSecsSinceEpoch(d.first, QTimeZone::utc()),
                QDateTime::fromMSecsSinceEpoch(d.last, QTimeZone::utc()));
    // One tick more than records, between 2 and 6: one record gives 2 ticks, ten give 6.
    x->setTickCount(std::clamp(recordCount + 1, 2, 6));
    auto* y = new QValueAxis;
    // Symmetric around zero with 20% room: errors from −0.05 to 0.08 under a 0.1 tolerance give
    // 0.1 × 1.2, an axis from −0.12 to 0.12.
    const double reach = std::max({std::fabs(d.lo), std::fabs(d.hi), d.tolerance}) * 1.2;
    y->setRange(-reach, reach);
    y->setLabelFormat(QStringLiteral("%.3f"));
    chart->addAxis(x, Qt::AlignBottom);
    chart->addAxis(y, Qt::AlignLeft);
    for (auto& [key, line] : d.lines) {
        chart->addSeries(line);
        line->attachAxis(x);
        line->attachAxis(y);
    }
    // Two dashed horizontal lines across the axis span; only the upper one is named.
    for (double edge : {d.tolerance, -d.tolerance}) {
        auto* band = new QLineSeries;
        band->setName(edge > 0 ? QStringLiteral("允差") : QString());
        QPen pen(kFail);
        pen.setStyle(Qt::DashLine);
        band->setPen(pen);
        band->append(double(d.first), edge);
        band->append(double(d.last), edge);
        chart->addSeries(band);
        band->attachAxis(x);
        band->attachAxis(y);
    }
    // One legend entry for the band.
    const auto markers = chart->legend()->markers();
    // The last marker belongs to the nameless lower band line; hiding it leaves one legend entry.
    if (!markers.isEmpty()) markers.back()->setVisible(false);
}

}  // namespace

void RecordsView::fillChart() {
    const verify::RecordsPage& page = station_.records;
    // A new chart each time, so no series or axes from the last history remain.
    auto* chart = new QChart;
    chart->setMargins(QMargins(2, 2, 2, 2));
    chart->legend()->setAlignment(Qt::AlignRight);
    const auto& records = page.history().records;
    Drift drift;
    // The drift is plotted only when the history is of one board; otherwise the title asks for a
    // query by board ID.
    if (page.historyOfOneBoard()) drift = driftOf(records);
    chart->setTitle(drift.any ? QStringLiteral("校前输出误差(%)随时间")
                    : page.historyOfOneBoard() ? QStringLiteral("该板卡还没有校前校验")
                                               : QStringLiteral("按板卡ID查询后显示漂移图"));
    if (drift.any) plotDrift(chart, drift, static_cast<int>(records.size()));
    QChart* old = chart_->chart();
    chart_->setChart(chart);
    // setChart only releases the chart it replaces, so the old one is deleted here.
    delete old;
    // The new chart starts in default fonts; this brings it to the page's font.
    applyFonts();
}

}  // namespace qm7rt::ui
