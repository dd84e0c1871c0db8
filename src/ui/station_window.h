// The station's window: one widget per control of the form, placed by the
// form's geometry (twips / 15 = pixels), following every change of the form at
// once, and handing every edit, choice, click, tab change and mouse move of
// the user to the form as a user event of the station.
#pragma once

#include <QFont>
#include <QMainWindow>
#include <QRect>
#include <memory>
#include <unordered_map>

#include "form/form.h"
#include "station/station.h"

class QTimer;

namespace qm7rt::ui {

class ClientArea;
class InputGate;
class StatusStrip;
template <form::Kind>
struct Binder;

// Twips to pixels at 96 dpi.
inline constexpr double kTwipsPerPixel = 15.0;
// A form rectangle in pixels; edges are rounded, so neighbours stay flush.
QRect toPixels(const form::Geometry& g);

class StationWindow : public QMainWindow {
public:
    // Build it after Station::startUp(): every resize of the window rescales
    // the layout, which needs the recorded design layout.
    explicit StationWindow(Station& station, QWidget* parent = nullptr);
    ~StationWindow() override;

    // The widget that draws a control; nullptr for controls without one (timers).
    QWidget* widgetFor(const form::Control& c) const;
    // The client area: the form's coordinates start at its top-left corner.
    QWidget* clientArea() const;

    // Opens maximized; without a window manager the window still covers the
    // screen. Restored the first time, it takes restoredGeometry of the
    // screen's free area; it may be given any size, and keeps it.
    void showStation();
    static QRect restoredGeometry(const QRect& area);

    // The font of the window's labels at the current scale; message boxes
    // (QtMessageBox over this window) and tooltips use it too.
    QFont labelFont() const;
    // The name the port list shows for a port: its device name under /dev,
    // otherwise its file name (the full path is the entry's tooltip).
    static QString portDisplayName(const std::string& port);

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Makes the widget of a control (none for a timer), hands what the user
    // does there to the form, and has it follow the control from now on.
    QWidget* bind(form::Control& c, QWidget* parent);
    void sync(form::Control& c, QWidget* w);
    // The window's side of each kind of control.
    template <form::Kind>
    friend struct Binder;
    void syncWindow();
    void clientResized();
    void fitRestored();
    void dockStatusBar();
    void followStation();
    void workWaits(Work work);
    void applyDialogFonts();
    void workEnded(Work work);
    // Every widget again from its control: a skin may have changed their fonts.
    void resyncAll();
    // The font a widget shows for its control.
    QFont fontFor(const form::Control& c, QWidget* w) const;
    // Runs a user's action in the form; nothing while the form is updating its widgets.
    template <class F>
    void user(F&& f);

    Station& station_;
    form::Form& form_;
    ClientArea* client_ = nullptr;
    StatusStrip* status_ = nullptr;
    QTimer* ticker_ = nullptr;
    InputGate* gate_ = nullptr;
    bool busyCursor_ = false;
    // Closing was asked for while work ran: the program ends when it has ended.
    bool closePending_ = false;
    std::unordered_map<const form::Control*, QWidget*> widgets_;
    int syncing_ = 0;
    // The window has been restored from maximized once (to restoredGeometry).
    bool restoredBefore_ = false;
    // The list whose text the user is typing into now.
    QWidget* typingIn_ = nullptr;
    // The form outlives the window; its observers test this before touching widgets.
    std::shared_ptr<bool> alive_;
};

}  // namespace qm7rt::ui
