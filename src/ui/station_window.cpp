#include "ui/station_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCompleter>
#include <QDateTime>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QLocale>
#include <QPainter>
#include <QProgressBar>
#include <QRegularExpression>
#include <QPushButton>
#include <QScreen>
#include <QSignalBlocker>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTimer>
#include <QToolTip>
#include <QWindowStateChangeEvent>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>

#include "shell/shell.h"
#include "ui/input_gate.h"
#include "ui/look.h"
#include "ui/message_history.h"
#include "ui/view_pages.h"
#include "ui/records_view.h"

namespace qm7rt::ui {

using form::Kind;

QRect toPixels(const form::Geometry& g) {
    auto px = [](double twips) { return static_cast<int>(std::lround(twips / kTwipsPerPixel)); };
    const int left = px(g.x), top = px(g.y);
    return QRect(left, top, std::max(0, px(g.x + g.w) - left), std::max(0, px(g.y + g.h) - top));
}

// The window's client area; the form's top-level controls sit on it.
class ClientArea : public QWidget {
public:
    using QWidget::QWidget;
    std::function<void()> onResize;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        if (onResize) onResize();
    }
};

// The message panel, then the date and the time, which keep themselves up to date.
class StatusStrip : public QWidget {
public:
    StatusStrip(QWidget* parent, std::function<QFont()> historyFont) : QWidget(parent) {
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(1, 1, 1, 1);
        row->setSpacing(2);
        auto panel = [this](Qt::Alignment align) {
            auto* l = new QLabel(this);
            l->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            l->setAlignment(align | Qt::AlignVCenter);
            l->setTextFormat(Qt::PlainText);
            return l;
        };
        message = panel(Qt::AlignLeft);
        message->setObjectName(QStringLiteral("messagePanel"));
        message->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        date = panel(Qt::AlignHCenter);
        time = panel(Qt::AlignHCenter);
        row->addWidget(message, 1);
        row->addWidget(date);
        row->addWidget(time);
        history = new MessageHistory(message, std::move(historyFont));
        tick();
        auto* clock = new QTimer(this);
        QObject::connect(clock, &QTimer::timeout, this, [this] { tick(); });
        clock->start(1000);
    }
    void tick() {
        const QDateTime now = QDateTime::currentDateTime();
        const QLocale locale = QLocale::system();
        // The short forms of the system; the time without seconds.
        QString timeFormat = locale.timeFormat(QLocale::ShortFormat);
        timeFormat.remove(QRegularExpression(QStringLiteral("[^Hhm\\s]?s+")));
        show(date, locale.toString(now.date(), QLocale::ShortFormat));
        show(time, locale.toString(now.time(), timeFormat.trimmed()));
    }
    void show(QLabel* panel, const QString& text) {
        if (panel->text() == text) return;
        panel->setText(text);
        fit(panel);
    }
    // A clock panel is 1200 twips wide, wider when its text needs it.
    void fit(QLabel* panel) {
        const int need = panel->fontMetrics().horizontalAdvance(panel->text()) + 2 * panel->frameWidth() + 8;
        panel->setFixedWidth(std::max(static_cast<int>(1200 / kTwipsPerPixel), need));
    }
    QLabel* message;
    QLabel* date;
    QLabel* time;
    MessageHistory* history;

protected:
    void changeEvent(QEvent* e) override {
        QWidget::changeEvent(e);
        if (e->type() == QEvent::FontChange) {
            // Handed on by hand: under a style sheet children do not inherit a set font.
            for (QLabel* l : {message, date, time}) l->setFont(font());
            fit(date);
            fit(time);
        }
    }
};

namespace {

// The tab container: a strip of tabs, two to a row, over a pane; the page
// panels are its children, placed by the form, and only the one at x = 0 is seen.
class TabContainer : public QWidget {
public:
    explicit TabContainer(QWidget* parent) : QWidget(parent) {
        pane = new QFrame(this);
        pane->setFrameStyle(QFrame::StyledPanel | QFrame::Raised);
        bar = new QTabBar(this);
        bar->setExpanding(true);
        bar->setUsesScrollButtons(false);
        bar->setElideMode(Qt::ElideNone);
        bar->setDrawBase(false);
    }
    void relayout(int tabsPerRow) {
        // The strip keeps its design share of the container's height.
        const int strip = static_cast<int>(std::lround(height() * 480.0 / 8645.0));
        const int perRow = std::max(1, tabsPerRow);
        const int rows = std::max(1, (bar->count() + perRow - 1) / perRow);
        // As designed, the control reaches a little past the window's right
        // edge; the strip (whose tabs stretch over it) takes the part that
        // shows, so the last tab is whole.
        const int shown = parentWidget() ? std::clamp(parentWidget()->width() - x(), 1, width()) : width();
        bar->setGeometry(0, 0, shown, strip);
        if (bar->count() > 0) {
            const int tabW = shown / perRow, tabH = std::max(1, strip / rows);
            bar->setStyleSheet(QStringLiteral("QTabBar::tab { width: %1px; height: %2px; }")
                                   .arg(std::max(1, tabW - 2))
                                   .arg(std::max(1, tabH - 2)));
        }
        pane->setGeometry(0, strip - 1, width(), std::max(0, height() - strip + 1));
        bar->raise();
        fitCaptions();
    }
    // The strip's own style sheet keeps it from inheriting the container's
    // font. With every page in one row a tab may be a few pixels narrower
    // than its caption at some sizes: the caption gives way, as a label's does.
    void fitCaptions();
    int tabsPerRow = 2;
    QTabBar* bar;
    QFrame* pane;

protected:
    void resizeEvent(QResizeEvent* e) override {
        QWidget::resizeEvent(e);
        relayout(tabsPerRow);
    }
};

// A frame with its caption in the top line. Painted here rather than through a
// style sheet of its own, which would pass on to the boxes inside and override
// their colours; under a skin's style sheet the skin draws it.
class FrameBox : public QGroupBox {
public:
    using QGroupBox::QGroupBox;

    // The width the caption may take, from where it starts to the right edge.
    int captionRoom() const {
        if (qApp->styleSheet().isEmpty()) return width() - kCaptionLeft - 1;
        QStyleOptionGroupBox opt;
        initStyleOption(&opt);
        const QRect label = style()->subControlRect(QStyle::CC_GroupBox, &opt, QStyle::SC_GroupBoxLabel, this);
        return width() - 1 - label.left();
    }

protected:
    void paintEvent(QPaintEvent* e) override {
        if (!qApp->styleSheet().isEmpty()) {
            QGroupBox::paintEvent(e);
            return;
        }
        QPainter p(this);
        const QFontMetrics fm(font());
        const int top = fm.height() / 2;
        p.setPen(palette().color(QPalette::Mid));
        p.drawRect(rect().adjusted(0, top, -1, -1));
        const QString caption = title();
        if (caption.isEmpty()) return;
        const QRect band(kCaptionLeft - 2, 0, fm.horizontalAdvance(caption) + 4, fm.height());
        // The band hides whatever line runs under the caption, also a neighbour's.
        p.fillRect(band, palette().color(QPalette::Window));
        p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
        p.drawText(band, Qt::AlignCenter | Qt::TextSingleLine, caption);
    }

private:
    static constexpr int kCaptionLeft = 8;
};

class MouseMoveFilter : public QObject {
public:
    MouseMoveFilter(QObject* parent, std::function<void()> f) : QObject(parent), f_(std::move(f)) {}

protected:
    bool eventFilter(QObject* o, QEvent* e) override {
        if (e->type() == QEvent::MouseMove) f_();
        return QObject::eventFilter(o, e);
    }

private:
    std::function<void()> f_;
};

QColor color(form::Rgb c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF); }

void setIfChanged(QWidget* w, const QPalette& p) {
    if (!(w->palette() == p) || w->palette().resolveMask() != p.resolveMask()) w->setPalette(p);
}

// Text on a coloured field (boxes and lists). A field keeps its colours in a
// disabled frame: the values there (the points outside calibration mode, the
// current display) must stay readable.
void paintField(QWidget* w, const form::Control& c) {
    QPalette p = w->palette();
    const QColor back = color(c.backColor()), fore = color(c.foreColor());
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Base, back);
        p.setColor(group, QPalette::Text, fore);
        p.setColor(group, QPalette::PlaceholderText, fore);
    }
    setIfChanged(w, p);
}

bool sameItems(const QComboBox* box, const QStringList& items) {
    if (box->count() != items.size()) return false;
    for (int i = 0; i < box->count(); ++i)
        if (box->itemText(i) != items[static_cast<qsizetype>(i)]) return false;
    return true;
}

// The room a list's edit field leaves for its text, under the style in force.
QSize textRoom(const QComboBox* box) {
    QStyleOptionComboBox opt;
    opt.initFrom(box);
    opt.editable = true;
    opt.frame = box->hasFrame();
    const QRect field = box->style()->subControlRect(QStyle::CC_ComboBox, &opt, QStyle::SC_ComboBoxEditField, box);
    // The edit keeps 2 pixels on each side, and scrolls once its cursor
    // after the last character would stand on the edge.
    return {field.width() - 2 * 2 - 1, field.height()};
}

// Below this a text is no longer worth fitting.
constexpr double kSmallestFittedPt = 6;
// A port name keeps at least this share of the "COM:" label's size.
constexpr double kReadablePortShare = 0.8;

// Whether every text keeps its ink inside a line of the given height, drawn
// as one-line widgets draw it: the font's line centred, the glyphs on its
// baseline. (The CJK fonts' lines are taller than their ink, so a line may
// overhang its field a little where no glyph reaches.)
bool inkFitsHeight(const QFontMetrics& fm, const QStringList& texts, int height) {
    const int baseline = (height - fm.height() + 1) / 2 + fm.ascent();
    for (const QString& t : texts) {
        if (t.trimmed().isEmpty()) continue;
        const QRect ink = fm.tightBoundingRect(t);
        if (baseline + ink.top() < 0 || baseline + ink.bottom() > height - 1) return false;
    }
    return true;
}

// The font, a quarter point smaller at a time, until the texts fit the room:
// across, the widest; up and down (when a height is given), every one's ink;
// never below `smallest` points.
QFont shrunkToFit(QFont f, const QStringList& texts, int width, int height = 0, double smallest = kSmallestFittedPt) {
    if (width <= 0 || texts.isEmpty()) return f;
    auto fits = [&](const QFont& font) {
        const QFontMetrics fm(font);
        for (const QString& t : texts)
            if (fm.horizontalAdvance(t) > width) return false;
        return height <= 0 || inkFitsHeight(fm, texts, height);
    };
    for (double pt = f.pointSizeF(); !fits(f) && pt - 0.25 >= std::max(smallest, kSmallestFittedPt);) {
        pt -= 0.25;
        f.setPointSizeF(pt);
    }
    return f;
}

void TabContainer::fitCaptions() {
    QStringList captions;
    int room = bar->count() > 0 ? INT_MAX : 0, high = room;
    // The style keeps this much of a tab's width free beside its caption.
    const int beside = std::max(8, bar->style()->pixelMetric(QStyle::PM_TabBarTabHSpace, nullptr, bar));
    for (int i = 0; i < bar->count(); ++i) {
        captions << bar->tabText(i);
        room = std::min(room, bar->tabRect(i).width() - beside);
        high = std::min(high, bar->tabRect(i).height());
    }
    const QFont f = shrunkToFit(font(), captions, room, high);
    if (bar->font() != f) bar->setFont(f);
}

// What a list shows: its items, and for the port list each port's short name.
QStringList shownItems(const form::ComboBox& list, bool ports) {
    QStringList items;
    for (const std::string& item : list.items())
        items << (ports ? StationWindow::portDisplayName(item) : QString::fromStdString(item));
    return items;
}

QString shownText(const form::ComboBox& list, bool ports) {
    if (ports)
        for (const std::string& item : list.items())
            if (item == list.text()) return StationWindow::portDisplayName(item);
    return QString::fromStdString(list.text());
}

// The port 连接KW21 tries first while the port list shows nothing: shown in
// its place, not chosen (choosing a port opens it). "" when there is none.
std::string portToConnect(const form::ComboBox& com) {
    if (com.selectedIndex() >= 0 || !com.text().empty() || com.items().empty()) return {};
    return com.items().front();
}

// A text typed into the port list that is an entry's short name means that entry.
std::string typedText(const form::ComboBox& list, bool ports, const QString& typed) {
    if (ports)
        for (const std::string& item : list.items())
            if (StationWindow::portDisplayName(item) == typed) return item;
    return typed.toStdString();
}

// The list drops down wide enough for its longest item, whatever the box's width.
void fitPopup(QComboBox* box) {
    const QFontMetrics fm(box->font());
    int widest = 0;
    for (int i = 0; i < box->count(); ++i) widest = std::max(widest, fm.horizontalAdvance(box->itemText(i)));
    box->view()->setMinimumWidth(std::max(box->width(), widest + 32));
}

// Index and text of a list; the user's cursor and inline completion survive
// when the text itself does not change.
void setComboState(QComboBox* box, int index, const QString& text) {
    QLineEdit* edit = box->lineEdit();
    const QString before = edit->text();
    const int cursor = edit->cursorPosition();
    const int selStart = edit->selectionStart();
    const int selLen = static_cast<int>(edit->selectedText().size());
    if (box->currentIndex() != index) box->setCurrentIndex(index);
    if (edit->text() != text) edit->setText(text);
    if (edit->text() != before) return;
    if (selLen > 0) {
        if (cursor == selStart)
            edit->setSelection(selStart + selLen, -selLen);
        else
            edit->setSelection(selStart, selLen);
    } else if (edit->cursorPosition() != cursor) {
        edit->setCursorPosition(cursor);
    }
}

}  // namespace

StationWindow::StationWindow(Station& station, QWidget* parent)
    : QMainWindow(parent), station_(station), form_(station.form), alive_(std::make_shared<bool>(true)) {
    installFontSubstitutes();

    client_ = new ClientArea(this);
    setCentralWidget(client_);
    widgets_[&form_.frmTest] = client_;

    for (form::Control* c : form_.controls()) {
        QWidget* parentWidget = client_;
        if (c->parent()) {
            auto it = widgets_.find(c->parent());
            if (it != widgets_.end() && it->second) parentWidget = it->second;
        }
        bind(*c, parentWidget);
    }
    {
        std::weak_ptr<bool> alive = alive_;
        form_.frmTest.onView([this, alive] {
            if (alive.expired()) return;
            syncWindow();
        });
        syncWindow();
    }
    {
        // A box a message refused gets the keyboard focus, to be corrected at once.
        std::weak_ptr<bool> alive = alive_;
        form_.onFocusRequest([this, alive](const form::Control& c) {
            if (alive.expired()) return;
            if (QWidget* w = widgetFor(c)) w->setFocus(Qt::OtherFocusReason);
        });
    }
    // The tab strip lies over the top of the pages, whatever their order.
    if (auto* tabs = dynamic_cast<TabContainer*>(widgets_[&form_.SSTab1])) tabs->bar->raise();

    client_->onResize = [this] { clientResized(); };

    gate_ = new InputGate(this, station_);
    gate_->setCloseButton(widgets_[&form_.Command_end]);
    gate_->onCloseRequest = [this] { closePending_ = true; };
    followStation();
    applyDialogFonts();
    // The trend, the trace and the stability hint, over the widgets made above.
    new ViewPages(*this, station_);
    // The tables and the chart of the records page, over its panels.
    RecordsView::whenShown(*this, station_);

    // Timer ticks run between operations, as they fall due on the station's clock.
    ticker_ = new QTimer(this);
    QObject::connect(ticker_, &QTimer::timeout, this, [this] { station_.runDueTimers(); });
    ticker_->start(10);
}

// The station's work decides what input does; a skin it attaches restyles
// every widget, while the fonts stay the ones the window chose.
void StationWindow::followStation() {
    std::weak_ptr<bool> alive = alive_;
    station_.addWorkHooks({[this, alive](Work w) {
                               if (!alive.expired()) workWaits(w);
                           },
                           [this, alive](Work w) {
                               if (!alive.expired()) workEnded(w);
                           }});
    station_.ctx.attachSkin = [this, alive, attach = station_.ctx.attachSkin](const std::string& name) {
        if (attach) attach(name);
        if (!alive.expired()) resyncAll();
    };
}

StationWindow::~StationWindow() {
    alive_.reset();
    if (busyCursor_) QApplication::restoreOverrideCursor();
}

QString StationWindow::portDisplayName(const std::string& port) {
    const QString p = QString::fromStdString(port);
    if (p.startsWith(QStringLiteral("/dev/")) && p.size() > 5) return p.mid(5);
    const qsizetype slash = std::max(p.lastIndexOf(QLatin1Char('/')), p.lastIndexOf(QLatin1Char('\\')));
    return slash >= 0 && slash + 1 < p.size() ? p.mid(slash + 1) : p;
}

QFont StationWindow::labelFont() const { return toQFont(form_.Label14.font()); }

void StationWindow::applyDialogFonts() {
    // Message boxes take the labels' font from the window themselves.
    const QFont f = labelFont();
    if (QToolTip::font() != f) QToolTip::setFont(f);
}

QFont StationWindow::fontFor(const form::Control& c, QWidget* w) const {
    const QFont f = toQFont(c.font());
    // Texts show whole at every window size: where the design leaves no room
    // to spare (a long port or skin name in a list, a label that fills its
    // width exactly and grows by a rounded pixel) the font gives way.
    QStringList texts;
    QSize room;
    if (c.kind() == Kind::ComboBox) {
        const auto& list = static_cast<const form::ComboBox&>(c);
        const bool ports = &c == &form_.Com;
        texts = shownItems(list, ports);
        texts << shownText(list, ports);
        room = textRoom(static_cast<QComboBox*>(w));
        // A port name gives way a little below the size of the "COM:" beside
        // it, no further: what is still too long shows its end.
        if (ports)
            return shrunkToFit(f, texts, room.width(), room.height(),
                               kReadablePortShare * toQFont(form_.Label42.font()).pointSizeF());
    } else if (c.kind() == Kind::Label) {
        const QRect r = static_cast<QLabel*>(w)->contentsRect();
        // A label of two lines or more wraps its text instead.
        if (r.height() >= 2 * QFontMetrics(f).lineSpacing()) return f;
        texts << QString::fromStdString(static_cast<const form::Label&>(c).caption());
        room = r.size();
    } else if (c.kind() == Kind::Frame) {
        texts << QString::fromStdString(static_cast<const form::Frame&>(c).caption());
        room = {static_cast<FrameBox*>(w)->captionRoom(), 0};
    }
    return shrunkToFit(f, texts, room.width(), room.height());
}

void StationWindow::resyncAll() {
    for (form::Control* c : form_.controls())
        if (QWidget* w = widgetFor(*c)) sync(*c, w);
    syncWindow();
    // A new style sheet forgets the tooltips' font.
    applyDialogFonts();
}

void StationWindow::workWaits(Work work) {
    // Background ticks keep the ordinary cursor; they never hold input back for long.
    if (work != Work::Operation || busyCursor_) return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    busyCursor_ = true;
}

void StationWindow::workEnded(Work) {
    if (busyCursor_) {
        QApplication::restoreOverrideCursor();
        busyCursor_ = false;
    }
    if (closePending_) {
        closePending_ = false;
        gate_->dropHeld();
        station_.end();
        return;
    }
    gate_->deliverHeld();
}

QWidget* StationWindow::widgetFor(const form::Control& c) const {
    auto it = widgets_.find(&c);
    return it == widgets_.end() ? nullptr : it->second;
}

QWidget* StationWindow::clientArea() const { return client_; }

void StationWindow::showStation() {
    // Without a window manager nobody maximizes it: it covers the screen all the same.
    if (QScreen* s = screen()) setGeometry(s->availableGeometry());
    showMaximized();
}

template <class F>
void StationWindow::user(F&& f) {
    if (syncing_ > 0) return;
    station_.userEvent(std::forward<F>(f));
}

// The window's side of each kind of control: the widget that draws it, what a
// user does there, and how the widget shows the control's state.
template <Kind K>
struct Binder;

template <>
struct Binder<Kind::TextBox> {
    using Control = form::TextBox;
    using Widget = QLineEdit;
    static Widget* create(StationWindow&, QWidget* parent) {
        auto* e = new QLineEdit(parent);
        e->setMouseTracking(true);
        return e;
    }
    static void connect(StationWindow& win, Control& box, Widget* e) {
        QObject::connect(e, &QLineEdit::textChanged, &win,
                         [&win, &box](const QString& s) { win.user([&box, t = s.toStdString()] { box.setText(t); }); });
        e->installEventFilter(new MouseMoveFilter(e, [&win, &box] { win.user([&box] { box.mouseMove(); }); }));
    }
    static void show(StationWindow&, const Control& box, Widget* e) {
        const QString text = QString::fromStdString(box.text());
        if (e->text() != text) e->setText(text);
        if (e->hasFrame() != box.border) e->setFrame(box.border);
        Qt::Alignment align = Qt::AlignVCenter;
        switch (box.alignment) {
        case form::TextBox::Align::Left: align |= Qt::AlignLeft; break;
        case form::TextBox::Align::Center: align |= Qt::AlignHCenter; break;
        case form::TextBox::Align::Right: align |= Qt::AlignRight; break;
        }
        if (e->alignment() != align) e->setAlignment(align);
        paintField(e, box);
        // A box without a frame loses its palette's background under any style
        // sheet (a skin); its own sheet keeps the colours.
        const QString sheet = box.border ? QString()
                                         : QStringLiteral("QLineEdit { border: none; background-color: %1; color: %2; }")
                                               .arg(color(box.backColor()).name(), color(box.foreColor()).name());
        if (e->styleSheet() != sheet) e->setStyleSheet(sheet);
    }
};

template <>
struct Binder<Kind::ComboBox> {
    using Control = form::ComboBox;
    using Widget = QComboBox;
    // A list's font depends on its items: show() sets it with them.
    static constexpr bool kFontWithItems = true;
    static Widget* create(StationWindow&, QWidget* parent) {
        auto* b = new QComboBox(parent);
        b->setEditable(true);
        b->setInsertPolicy(QComboBox::NoInsert);
        b->setMaxVisibleItems(12);
        if (QCompleter* comp = b->completer()) {
            comp->setCompletionMode(QCompleter::InlineCompletion);
            comp->setCaseSensitivity(Qt::CaseSensitive);
        }
        return b;
    }
    static void connect(StationWindow& win, Control& list, Widget* b) {
        const bool ports = &list == &win.form_.Com;
        QObject::connect(b->lineEdit(), &QLineEdit::textChanged, &win, [&win, &list, ports, b](const QString& s) {
            win.typingIn_ = b;
            win.user([&list, t = typedText(list, ports, s)] { list.setText(t); });
            win.typingIn_ = nullptr;
        });
        QObject::connect(b, &QComboBox::activated, &win,
                         [&win, &list](int i) { win.user([&list, i] { list.setSelectedIndex(i); }); });
    }
    static void show(StationWindow& win, const Control& list, Widget* b) {
        const QSignalBlocker blockEdit(b->lineEdit());
        const bool ports = &list == &win.form_.Com;
        const QStringList items = shownItems(list, ports);
        if (!sameItems(b, items)) {
            b->clear();
            for (qsizetype i = 0; i < items.size(); ++i) {
                b->addItem(items[i]);
                const QString full = QString::fromStdString(list.items()[static_cast<size_t>(i)]);
                if (full != items[i]) b->setItemData(static_cast<int>(i), full, Qt::ToolTipRole);
            }
        }
        if (list.hasFont()) {
            const QFont f = win.fontFor(list, b);
            if (b->font() != f) b->setFont(f);
        }
        // Under a style sheet the edit part and the drop-down do not inherit the list's font.
        if (b->lineEdit()->font() != b->font()) b->lineEdit()->setFont(b->font());
        if (b->view()->font() != b->font()) b->view()->setFont(b->font());
        QString shown = shownText(list, ports);
        QString placeholder;
        if (ports) {
            placeholder = StationWindow::portDisplayName(portToConnect(list));
            // A port name longer than the box shows its end, where names differ
            // (the whole path is the tooltip; the drop-down is as wide as it needs).
            const QFontMetrics fm(b->font());
            const int room = textRoom(b).width();
            shown = fm.elidedText(shown, Qt::ElideLeft, room);
            placeholder = fm.elidedText(placeholder, Qt::ElideLeft, room);
        }
        if (win.typingIn_ == b && shown != b->lineEdit()->text()) {
            // A rule put another text in while the user types: shown once the
            // keystroke is done, or the edit's completion would work on it.
            QTimer::singleShot(0, b, [&win, &list, b] {
                const QSignalBlocker block(b);
                show(win, list, b);
            });
        } else {
            setComboState(b, list.selectedIndex(), shown);
        }
        if (b->lineEdit()->placeholderText() != placeholder) b->lineEdit()->setPlaceholderText(placeholder);
        fitPopup(b);
        paintField(b, list);
    }
};

template <>
struct Binder<Kind::Button> {
    using Control = form::Button;
    using Widget = QPushButton;
    static Widget* create(StationWindow&, QWidget* parent) {
        auto* b = new QPushButton(parent);
        b->setAutoDefault(false);
        return b;
    }
    static void connect(StationWindow& win, Control& button, Widget* b) {
        QObject::connect(b, &QPushButton::clicked, &win, [&win, &button] { win.user([&button] { button.click(); }); });
    }
    static void show(StationWindow&, const Control& button, Widget* b) {
        const QString caption = QString::fromStdString(button.caption());
        if (b->text() != caption) b->setText(caption);
        if (button.graphicalStyle) {
            QPalette p = b->palette();
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                p.setColor(group, QPalette::Button, color(button.backColor()));
            setIfChanged(b, p);
        }
    }
};

template <>
struct Binder<Kind::Label> {
    using Control = form::Label;
    using Widget = QLabel;
    static Widget* create(StationWindow&, QWidget* parent) {
        auto* l = new QLabel(parent);
        l->setTextFormat(Qt::PlainText);
        l->setWordWrap(true);
        l->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        return l;
    }
    static void show(StationWindow&, const Control& label, Widget* l) {
        const QString caption = QString::fromStdString(label.caption());
        if (l->text() != caption) l->setText(caption);
        QPalette p = l->palette();
        for (auto group : {QPalette::Active, QPalette::Inactive})
            p.setColor(group, QPalette::WindowText, color(label.foreColor()));
        const bool ownBack = label.backColor() != form::kButtonFace;
        if (ownBack)
            for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                p.setColor(group, QPalette::Window, color(label.backColor()));
        setIfChanged(l, p);
        if (l->autoFillBackground() != ownBack) l->setAutoFillBackground(ownBack);
    }
};

template <>
struct Binder<Kind::Frame> {
    using Control = form::Frame;
    using Widget = FrameBox;
    static Widget* create(StationWindow&, QWidget* parent) { return new FrameBox(parent); }
    static void show(StationWindow&, const Control& frame, Widget* g) {
        const QString caption = QString::fromStdString(frame.caption());
        if (g->title() != caption) g->setTitle(caption);
    }
};

template <>
struct Binder<Kind::Panel> {
    using Control = form::Frame;
    using Widget = QWidget;
    static Widget* create(StationWindow&, QWidget* parent) { return new QWidget(parent); }
};

template <>
struct Binder<Kind::ProgressBar> {
    using Control = form::ProgressBar;
    using Widget = QProgressBar;
    static Widget* create(StationWindow&, QWidget* parent) {
        auto* p = new QProgressBar(parent);
        p->setTextVisible(false);
        return p;
    }
    static void show(StationWindow&, const Control& bar, Widget* p) {
        const int lo = static_cast<int>(std::lround(bar.minimum()));
        const int hi = std::max(lo, static_cast<int>(std::lround(bar.maximum())));
        if (p->minimum() != lo || p->maximum() != hi) p->setRange(lo, hi);
        const int v = std::clamp(static_cast<int>(std::lround(bar.value())), lo, hi);
        if (p->value() != v) p->setValue(v);
    }
};

template <>
struct Binder<Kind::Tabs> {
    using Control = form::Tabs;
    using Widget = TabContainer;
    static Widget* create(StationWindow&, QWidget* parent) { return new TabContainer(parent); }
    static void connect(StationWindow& win, Control& tabs, Widget* t) {
        QObject::connect(t->bar, &QTabBar::currentChanged, &win,
                         [&win, &tabs](int i) { win.user([&tabs, i] { tabs.setCurrent(i); }); });
    }
    static void show(StationWindow&, const Control& tabs, Widget* t) {
        const QSignalBlocker blockBar(t->bar);
        while (t->bar->count() > static_cast<int>(tabs.captions.size())) t->bar->removeTab(t->bar->count() - 1);
        for (size_t i = 0; i < tabs.captions.size(); ++i) {
            const QString caption = QString::fromStdString(tabs.captions[i]);
            if (static_cast<int>(i) >= t->bar->count())
                t->bar->addTab(caption);
            else if (t->bar->tabText(static_cast<int>(i)) != caption)
                t->bar->setTabText(static_cast<int>(i), caption);
        }
        if (tabs.current() >= 0 && tabs.current() < t->bar->count() && t->bar->currentIndex() != tabs.current())
            t->bar->setCurrentIndex(tabs.current());
        t->tabsPerRow = tabs.tabsPerRow;
        t->relayout(tabs.tabsPerRow);
    }
};

template <>
struct Binder<Kind::StatusBar> {
    using Control = form::StatusBar;
    using Widget = StatusStrip;
    // On the client area whatever its parent in the form: it docks to the bottom edge.
    static Widget* create(StationWindow& win, QWidget*) {
        win.status_ = new StatusStrip(win.client_, [&win] { return win.labelFont(); });
        return win.status_;
    }
    static void place(StationWindow& win, const Control&, Widget*) { win.dockStatusBar(); }
    static void show(StationWindow&, const Control& bar, Widget* s) {
        const QString message = QString::fromStdString(bar.message());
        if (s->message->text() == message) return;
        s->message->setText(message);
        s->history->shown(message);
    }
};

// A timer has no widget.
template <>
struct Binder<Kind::Timer> {
    using Control = form::Timer;
    using Widget = QWidget;
    static Widget* create(StationWindow&, QWidget*) { return nullptr; }
};

namespace {

// A binder behind plain pointers: what a kind's binder leaves out is the
// default (no user input, no state of its own, placed by its geometry).
struct KindBinder {
    QWidget* (*create)(StationWindow&, QWidget* parent);
    void (*connect)(StationWindow&, form::Control&, QWidget*);
    // false: place the widget by the control's geometry
    bool (*place)(StationWindow&, const form::Control&, QWidget*);
    void (*show)(StationWindow&, const form::Control&, QWidget*);
    bool fontWithContent;
};

template <Kind K>
const KindBinder& binderOf() {
    using B = Binder<K>;
    using C = typename B::Control;
    using W = typename B::Widget;
    static const KindBinder binder{
        [](StationWindow& win, QWidget* parent) -> QWidget* { return B::create(win, parent); },
        [](StationWindow& win, form::Control& c, QWidget* w) {
            if constexpr (requires { &B::connect; }) B::connect(win, static_cast<C&>(c), static_cast<W*>(w));
        },
        [](StationWindow& win, const form::Control& c, QWidget* w) {
            if constexpr (requires { &B::place; }) {
                B::place(win, static_cast<const C&>(c), static_cast<W*>(w));
                return true;
            }
            return false;
        },
        [](StationWindow& win, const form::Control& c, QWidget* w) {
            if constexpr (requires { &B::show; }) B::show(win, static_cast<const C&>(c), static_cast<W*>(w));
        },
        requires { B::kFontWithItems; },
    };
    return binder;
}

const KindBinder& binderFor(Kind k) {
    switch (k) {
    case Kind::TextBox: return binderOf<Kind::TextBox>();
    case Kind::ComboBox: return binderOf<Kind::ComboBox>();
    case Kind::Button: return binderOf<Kind::Button>();
    case Kind::Frame: return binderOf<Kind::Frame>();
    case Kind::Label: return binderOf<Kind::Label>();
    case Kind::ProgressBar: return binderOf<Kind::ProgressBar>();
    case Kind::Timer: return binderOf<Kind::Timer>();
    case Kind::Tabs: return binderOf<Kind::Tabs>();
    case Kind::Panel: return binderOf<Kind::Panel>();
    case Kind::StatusBar: return binderOf<Kind::StatusBar>();
    }
    return binderOf<Kind::Timer>();
}

}  // namespace

QWidget* StationWindow::bind(form::Control& c, QWidget* parent) {
    const KindBinder& binder = binderFor(c.kind());
    QWidget* w = binder.create(*this, parent);
    widgets_[&c] = w;
    if (!w) return nullptr;
    binder.connect(*this, c, w);
    std::weak_ptr<bool> alive = alive_;
    c.onView([this, alive, &c, w] {
        if (alive.expired()) return;
        sync(c, w);
    });
    sync(c, w);
    return w;
}

void StationWindow::sync(form::Control& c, QWidget* w) {
    ++syncing_;
    struct Leave { int& n; ~Leave() { --n; } } leave{syncing_};
    const QSignalBlocker block(w);
    const KindBinder& binder = binderFor(c.kind());

    if (!binder.place(*this, c, w) && c.hasGeometry()) {
        const QRect r = toPixels(c.geometry());
        if (w->geometry() != r) w->setGeometry(r);
    }
    if (c.hasFont() && !binder.fontWithContent) {
        const QFont f = fontFor(c, w);
        if (w->font() != f) w->setFont(f);
    }
    if (w->isEnabledTo(w->parentWidget()) != c.enabled()) w->setEnabled(c.enabled());
    if (w->isHidden() == c.visible()) w->setHidden(!c.visible());
    QString tip = QString::fromStdString(c.toolTip());
    if (&c == &form_.Com && tip.isEmpty())
        tip = QString::fromStdString(form_.Com.selectedIndex() >= 0 ? form_.Com.text() : portToConnect(form_.Com));
    if (w->toolTip() != tip) w->setToolTip(tip);
    binder.show(*this, c, w);
}

void StationWindow::syncWindow() {
    const QString caption = QString::fromStdString(form_.caption());
    if (windowTitle() != caption) setWindowTitle(caption);
    if (form_.frmTest.hasFont()) {
        const QFont f = toQFont(form_.frmTest.font());
        if (client_->font() != f) client_->setFont(f);
    }
}

// Docked to the bottom edge at full width; only its height comes from the form.
void StationWindow::dockStatusBar() {
    if (!status_) return;
    const form::StatusBar& bar = form_.StatusBar1;
    const int h = bar.hasGeometry() ? std::max(1, toPixels(bar.geometry()).height()) : 25;
    const QRect r(0, client_->height() - h, client_->width(), h);
    if (status_->geometry() != r) status_->setGeometry(r);
    status_->raise();
}

void StationWindow::clientResized() {
    const double w = client_->width() * kTwipsPerPixel, h = client_->height() * kTwipsPerPixel;
    station_.userEvent([this, w, h] { shell::windowResized(form_, w, h); });
    dockStatusBar();
    applyDialogFonts();
}

void StationWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isVisible()) return;
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    // Restored from maximized: to a size of its own (the layout scales with
    // it), once the window manager has placed it.
    if (windowState() == Qt::WindowNoState && (before & Qt::WindowMaximized))
        QTimer::singleShot(0, this, [this] { fitRestored(); });
}

QRect StationWindow::restoredGeometry(const QRect& area) {
    // Three quarters of the screen each way, not below 1024x768 where the screen has room.
    const int w = std::min(area.width(), std::max(area.width() * 3 / 4, 1024));
    const int h = std::min(area.height(), std::max(area.height() * 3 / 4, 768));
    return QRect(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
}

void StationWindow::fitRestored() {
    const QScreen* s = screen();
    // The window was first shown over the whole screen (without a window
    // manager nobody would maximize it): restored there the first time, it
    // would look as maximized as before. Later the window manager restores
    // it to the size it had, the user's own.
    if (restoredBefore_ || windowState() != Qt::WindowNoState || !s) return;
    restoredBefore_ = true;
    const QRect area = s->availableGeometry();
    const QRect frame = frameGeometry();
    const QRect r = restoredGeometry(area);
    const QMargins border(geometry().left() - frame.left(), geometry().top() - frame.top(),
                          frame.right() - geometry().right(), frame.bottom() - geometry().bottom());
    setGeometry(r.marginsRemoved(border));
}

void StationWindow::closeEvent(QCloseEvent* event) {
    // Work that runs is not cut between two transactions: its waits are
    // bounded, and the program ends as soon as it has ended.
    if (station_.work() != Work::None) {
        event->ignore();
        closePending_ = true;
        return;
    }
    // Ended, unless a record that can be kept nowhere made the technician stay.
    station_.end();
    if (station_.ending())
        event->accept();
    else
        event->ignore();
}

}  // namespace qm7rt::ui
