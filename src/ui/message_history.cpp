/*
 * Records, with their times, the messages a status panel shows, and opens a popup listing them
 * when the panel is left-clicked. shown has to be called with each new text: it sets the panel's
 * tooltip and appends non-blank texts, trimming the list to the kKept newest. open builds a list
 * popup with the newest first, sizes it, and places it above the panel within the screen; the
 * popup deletes itself when closed.
 */
#include "ui/message_history.h"

#include <QEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QListWidget>
#include <QMouseEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>

namespace qm7rt::ui {

MessageHistory::MessageHistory(QLabel* panel, std::function<QFont()> font)
    : QObject(panel), panel_(panel), font_(std::move(font)) {
    panel_->installEventFilter(this);
    panel_->setCursor(Qt::PointingHandCursor);
    // The text the panel already shows at construction is recorded too.
    shown(panel_->text());
}

void MessageHistory::shown(const QString& text) {
    if (panel_->toolTip() != text) panel_->setToolTip(text);
    if (text.trimmed().isEmpty()) return;
    entries_.push_back({QDateTime::currentDateTime(), text});
    while (entries_.size() > kKept) entries_.pop_front();
}

void MessageHistory::open() {
    // Only one popup at a time: closing the previous one deletes it, through WA_DeleteOnClose.
    if (popup_) popup_->close();
    auto* popup = new QFrame(panel_->window(), Qt::Popup);
    popup->setAttribute(Qt::WA_DeleteOnClose);
    popup->setObjectName(QStringLiteral("messageHistory"));
    popup->setFrameStyle(QFrame::Box | QFrame::Plain);
    auto* layout = new QVBoxLayout(popup);
    layout->setContentsMargins(1, 1, 1, 1);
    auto* list = new QListWidget(popup);
    list->setWordWrap(true);
    list->setTextElideMode(Qt::ElideNone);
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(list);
    const QFont font = font_ ? font_() : panel_->font();
    // Set on every part: under a skin's style sheet nothing inherits it.
    for (QWidget* w : {static_cast<QWidget*>(popup), static_cast<QWidget*>(list), list->viewport()}) w->setFont(font);
    if (entries_.empty()) {
        auto* none = new QListWidgetItem(QStringLiteral("还没有消息。"), list);
        none->setFlags(Qt::NoItemFlags);
    }
    // The newest first: what was just missed is at the top.
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        auto* item = new QListWidgetItem(it->at.toString(QStringLiteral("HH:mm:ss")) + QStringLiteral("  ") + it->text, list);
        item->setToolTip(it->at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")) + QLatin1Char('\n') + it->text);
    }
    // As wide as the panel, above it, as tall as the messages need up to half the window.
    const QWidget* top = panel_->window();
    // At least 40 'M' widths, so a narrow panel still gives readable lines.
    const int width = std::max(panel_->width(), QFontMetrics(font).horizontalAdvance(QLatin1Char('M')) * 40);
    list->setFixedWidth(width - 2);
    // Frames plus the 1-pixel layout margins, to which the heights of all rows are added.
    int need = 2 * list->frameWidth() + 2;
    for (int i = 0; i < list->count(); ++i) need += list->sizeHintForRow(i);
    // Clamped between two text lines and half the window (at least 100), plus the margins: a
    // 600-pixel window with 900 pixels of rows gives 300 + 2 = 302.
    const int height = std::clamp(need, QFontMetrics(font).height() * 2, std::max(100, top->height() / 2)) + 2;
    const QPoint below = panel_->mapToGlobal(QPoint(0, 0));
    // The bottom edge sits at the panel's top-left corner, so the popup opens just above the
    // panel.
    QRect r(below.x(), below.y() - height, width, height);
    if (const QScreen* s = panel_->screen()) {
        const QRect area = s->availableGeometry();
        // Kept on screen from side to side; at the top it may not pass the area's edge, which
        // pushes it down over the panel.
        r.moveLeft(std::clamp(r.left(), area.left(), std::max(area.left(), area.right() - width + 1)));
        r.moveTop(std::max(r.top(), area.top()));
    }
    popup->setGeometry(r);
    popup_ = popup;
    popup->show();
}

bool MessageHistory::eventFilter(QObject* watched, QEvent* event) {
    if (watched == panel_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        open();
        // The release is consumed, so the panel does nothing else with it.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace qm7rt::ui
