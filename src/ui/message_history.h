// The message panel's memory: every message lasts only until the next one
// (in calibration mode the live readout's within half a second), so the
// panel keeps the last 50 with the time each came, and a click on it opens
// them, the newest first. The panel's tooltip is its whole text, which the
// panel's width may cut.
#pragma once

#include <QDateTime>
#include <QFont>
#include <QObject>
#include <QPointer>
#include <QString>
#include <deque>
#include <functional>

class QLabel;

namespace qm7rt::ui {

class MessageHistory : public QObject {
public:
    static constexpr size_t kKept = 50;

    // font: the font the list opens in (the labels' at the window's scale).
    MessageHistory(QLabel* panel, std::function<QFont()> font);

    // The panel now shows text: kept (an empty panel is no message), and the
    // panel's tooltip becomes it.
    void shown(const QString& text);

    // Opens the list over the panel; what a click on the panel does.
    void open();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLabel* panel_;
    std::function<QFont()> font_;
    struct Entry {
        QDateTime at;
        QString text;
    };
    std::deque<Entry> entries_;  // oldest first
    QPointer<QWidget> popup_;
};

}  // namespace qm7rt::ui
