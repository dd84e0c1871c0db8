// The rules for the user's input while the station works, for every widget of
// the window (and its drop-down lists):
// - while nothing runs, input goes through;
// - during a timer tick (background work) it is held, and delivered in order
//   when the tick has ended, before the next tick;
// - during an operation the user started it is dropped; only a click on the
//   close button counts, as a request to end once the operation has ended.
// A double click on a button is one click, whenever it comes.
// Dialogs of their own (message boxes) are not gated.
#pragma once

#include <QObject>
#include <QPointer>
#include <deque>
#include <functional>
#include <memory>

#include "station/station.h"

class QEvent;
class QWidget;

namespace qm7rt::ui {

class InputGate : public QObject {
public:
    // Installs itself on the application; gone with its parent.
    InputGate(QWidget* window, Station& station);
    ~InputGate() override;

    // A click on this widget during an operation asks to end the program.
    void setCloseButton(QWidget* button) { closeButton_ = button; }
    std::function<void()> onCloseRequest;

    // Delivers the input held during a tick, in the order it came. Input that
    // runs an operation is handled as any other; what was held after it still
    // follows it.
    void deliverHeld();
    // Forgets what was held (the program is ending).
    void dropHeld() { held_.clear(); }
    bool holding() const { return !held_.empty(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool ours(const QWidget* w) const;

    QWidget* window_;
    Station& station_;
    QPointer<QWidget> closeButton_;
    struct Held {
        QPointer<QObject> to;
        std::unique_ptr<QEvent> event;
    };
    std::deque<Held> held_;
    bool delivering_ = false;
};

}  // namespace qm7rt::ui
