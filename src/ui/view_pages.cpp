#include "ui/view_pages.h"

#include <QFontMetrics>
#include <QLabel>
#include <QWidget>
#include <algorithm>

#include "sets/set_ops.h"
#include "ui/look.h"
#include "ui/sets_page.h"
#include "ui/station_window.h"
#include "ui/trace_page.h"
#include "ui/trend_page.h"

namespace qm7rt::ui {

namespace {

// Runs f on every change of c for as long as owner lives.
template <class F>
void follow(form::Control& c, QObject* owner, F f) {
    QPointer<QObject> alive(owner);
    c.onView([alive, f] {
        if (alive) f();
    });
}

}  // namespace

StabilityHint::StabilityHint(StationWindow& window, Station& station)
    : QObject(&window), window_(window), station_(station) {
    form::Form& f = station.form;
    label_ = new QLabel(window.widgetFor(f.Picture1));
    label_->setObjectName(QStringLiteral("stability"));
    label_->setTextFormat(Qt::PlainText);
    label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    label_->hide();
    auto addMark = [this](form::Button& b, bool normalized) {
        auto* m = new QLabel(QStringLiteral("✓"), window_.widgetFor(b));
        m->setObjectName(QStringLiteral("settled"));
        m->setAlignment(Qt::AlignCenter);
        m->setAttribute(Qt::WA_TransparentForMouseEvents);
        m->setToolTip(QStringLiteral("读数已稳定"));
        // Its own sheet: a skin's sheet would otherwise give it the labels' colour.
        m->setStyleSheet(QStringLiteral("QLabel { color: #009900; background: transparent; }"));
        m->hide();
        marks_.push_back({&b, normalized, m});
    };
    for (form::Button& b : f.Command_cj) addMark(b, true);
    addMark(f.Command_gyh_cjl, false);
    addMark(f.Command_gyh_cjh, false);

    station.live.addListener([self = QPointer<QObject>(this), this] {
        if (self) update();
    });
    for (form::Control* c : std::initializer_list<form::Control*>{&f.Timer_adc, &f.Frame7, &f.Frame8, &f.Frame9,
                                                                 &f.Picture1, &f.Label14})
        follow(*c, this, [this] { update(); });
    for (const Mark& m : marks_) follow(*const_cast<form::Button*>(m.button), this, [this] { update(); });
    update();
}

QLabel* StabilityHint::mark(const form::Button& b) const {
    for (const Mark& m : marks_)
        if (m.button == &b) return m.label;
    return nullptr;
}

void StabilityHint::place() {
    const form::Form& f = station_.form;
    QWidget* frame7 = window_.widgetFor(f.Frame7);
    QWidget* buttons = window_.widgetFor(f.Command_read_all);
    QWidget* frame15 = window_.widgetFor(f.Frame15);
    if (!frame7 || !buttons || !frame15) return;
    // Under the calibration frame, beside the readout, above the frames and
    // buttons below it; the font gives way before the line is cut.
    QFont font = window_.labelFont();
    const int left = frame7->x() + 8;
    const int width = frame7->width() - 16;
    const int top = frame7->geometry().bottom() + 3;
    const int room = std::min(frame15->y(), buttons->y()) - 3 - top;
    for (double pt = font.pointSizeF(); pt > 6; pt -= 0.25) {
        font.setPointSizeF(pt);
        const QFontMetrics fm(font);
        if (fm.horizontalAdvance(label_->text()) <= width && fm.height() + 2 <= room) break;
    }
    if (label_->font() != font) label_->setFont(font);
    const QRect r(left, top, width, std::max(0, std::min(room, QFontMetrics(font).height() + 4)));
    if (label_->geometry() != r) label_->setGeometry(r);
    for (const Mark& m : marks_) {
        // A badge in the top right corner, clear of the centred caption.
        const QWidget* b = window_.widgetFor(*m.button);
        const int side = std::max(8, b->height() * 9 / 20);
        QFont mf = window_.labelFont();
        mf.setBold(true);
        mf.setPixelSize(side);
        if (m.label->font() != mf) m.label->setFont(mf);
        const QRect r(b->width() - side - 2, 1, side, side);
        if (m.label->geometry() != r) m.label->setGeometry(r);
    }
}

void StabilityHint::update() {
    const LiveValues::Stability s = station_.live.stability();
    const QString text = QString::fromStdString(station_.live.stabilityText());
    if (label_->text() != text) label_->setText(text);
    place();
    label_->setVisible(!text.isEmpty());
    for (const Mark& m : marks_) {
        const bool settled = m.normalized ? s.normalizedSettled : s.adcSettled;
        const bool shown = settled && m.button->usable() && m.button->visible();
        if (m.label->isVisibleTo(m.label->parentWidget()) != shown) m.label->setVisible(shown);
    }
}

ViewPages::ViewPages(StationWindow& window, Station& station)
    : QObject(&window), window_(window), station_(station) {
    hint_ = new StabilityHint(window, station);
    follow(station.form.SSTab1, this, [this] {
        place();
        applyFonts();
    });
    // A skin's style sheet polishes every widget again, and Qt's font
    // inheritance does not survive it: the fonts are set again after it.
    QPointer<QObject> alive(this);
    station.ctx.attachSkin = [alive, this, attach = station.ctx.attachSkin](const std::string& name) {
        if (attach) attach(name);
        if (alive) applyFonts();
    };
    applyFonts();
    follow(station.form.Picture1, this, [this] { place(); });
    // What the parameter-file page says of the board follows read-all and write-all.
    follow(station.form.StatusBar1, this, [this] {
        if (sets_ && sets_->isVisible()) sets_->refresh();
    });
    place();
}

void ViewPages::applyFonts() {
    const QFont font = toQFont(station_.form.SSTab1.font());
    for (QWidget* page : std::initializer_list<QWidget*>{sets_, trend_, trace_}) {
        if (!page) continue;
        if (page->font() != font) page->setFont(font);
        // Each part by itself: under a style sheet a part keeps the font it
        // was polished with rather than following its page.
        for (QWidget* w : page->findChildren<QWidget*>())
            if (w->font() != font) w->setFont(font);
    }
    if (trend_) trend_->setChartFont(font);
    if (trace_) trace_->fitColumns();
}

void ViewPages::place() {
    const form::Form& f = station_.form;
    const QWidget* designed = window_.widgetFor(f.Picture1);
    if (!designed) return;
    // The designed calibration page's area, at the left edge.
    const QRect area(0, designed->y(), designed->width(), designed->height());
    const int current = f.SSTab1.current();
    // A page is made when its tab is first chosen: the charts, the tables and
    // the bold header faces of a page nobody looks at cost no memory at start.
    QWidget* tabs = window_.widgetFor(f.SSTab1);
    bool made = false;
    auto make = [&](auto*& page, int index, auto create) {
        if (!page && index >= 0 && current == index) {
            page = create();
            page->hide();
            made = true;
        }
    };
    make(sets_, pageIndex(f, sets::kSetsPage), [&] { return new SetsPage(station_, tabs); });
    make(trend_, pageIndex(f, kTrendPage), [&] { return new TrendPage(station_, tabs); });
    make(trace_, pageIndex(f, kTracePage), [&] { return new TracePage(station_, tabs); });
    const std::pair<QWidget*, int> pages[] = {{sets_, pageIndex(f, sets::kSetsPage)},
                                              {trend_, pageIndex(f, kTrendPage)},
                                              {trace_, pageIndex(f, kTracePage)}};
    for (const auto& [page, index] : pages) {
        if (!page) continue;
        if (page->geometry() != area) page->setGeometry(area);
        const bool shown = index >= 0 && current == index;
        if (shown) page->raise();
        if (page->isVisibleTo(page->parentWidget()) != shown) page->setVisible(shown);
    }
    // A page made late takes no font from its parent by itself once a style sheet is in force.
    if (made) applyFonts();
    if (sets_ && sets_->isVisible()) sets_->refresh();
}

}  // namespace qm7rt::ui
