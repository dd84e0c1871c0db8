/*
 * Filters every user input event in the application and, going by the station's current work, lets
 * it reach the window and its popups, holds it, or drops it. Events that come during a tick are
 * cloned into held_, and deliverHeld replays them in the order they came. During an operation all
 * of them are swallowed, apart from a left-click release on the close button.
 */
#include "ui/input_gate.h"

#include <QAbstractButton>
#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QWidget>

namespace qm7rt::ui {

namespace {

bool isUserInput(QEvent::Type t) {
    switch (t) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
        return true;
    default:
        return false;
    }
}

}  // namespace

InputGate::InputGate(QWidget* window, Station& station) : QObject(window), window_(window), station_(station) {
    qApp->installEventFilter(this);
}

InputGate::~InputGate() {
    if (qApp) qApp->removeEventFilter(this);
}

// The window's widgets and its drop-down lists; not a dialog of its own.
bool InputGate::ours(const QWidget* w) const {
    const QWidget* top = w->window();
    if (top == window_) return true;
    // Only popups are followed up their parent chain, so a dialog window parented to the window is
    // not gated.
    if (top->windowType() != Qt::Popup) return false;
    for (const QWidget* p = top->parentWidget(); p; p = p->parentWidget())
        if (p == window_) return true;
    return false;
}

bool InputGate::eventFilter(QObject* watched, QEvent* event) {
    if (!isUserInput(event->type()) || !watched->isWidgetType()) return false;
    auto* w = static_cast<QWidget*>(watched);
    if (!ours(w)) return false;
    // The second press of a double click would run a button's operation again.
    if (event->type() == QEvent::MouseButtonDblClick && qobject_cast<QAbstractButton*>(w)) return true;
    switch (station_.work()) {
    case Work::None:
        return false;
    case Work::Tick:
        // A clone is stored because the original belongs to its sender; QPointer becomes null if
        // the widget is destroyed before delivery.
        held_.push_back({w, std::unique_ptr<QEvent>(event->clone())});
        return true;
    case Work::Operation:
        if (w == closeButton_ && event->type() == QEvent::MouseButtonRelease) {
            const auto* m = static_cast<QMouseEvent*>(event);
            // Counts only a left-button release that is still inside the button, as an ordinary
            // click.
            if (m->button() == Qt::LeftButton && w->rect().contains(m->position().toPoint()) && onCloseRequest)
                onCloseRequest();
        }
        return true;
    }
    return false;
}

void InputGate::deliverHeld() {
    // A replayed event can run code that calls deliverHeld again; the inner call returns and the
    // outer loop carries on in order.
    if (delivering_) return;
    delivering_ = true;
    // Stops once the station is ending, and leaves the rest held.
    while (!held_.empty() && !station_.ending()) {
        Held next = std::move(held_.front());
        held_.pop_front();
        if (next.to) QCoreApplication::sendEvent(next.to, next.event.get());
    }
    delivering_ = false;
}

}  // namespace qm7rt::ui
