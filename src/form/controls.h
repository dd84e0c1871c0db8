// The window's controls as plain state. Widgets (or a test) observe them; the
// station's rules hang on their change events. Setting a value a control
// already holds changes nothing and raises no event.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace qm7rt::form {

using Rgb = uint32_t;  // 0xRRGGBB
inline constexpr Rgb kButtonFace = 0xF0F0F0;  // the system's ordinary button colour
inline constexpr Rgb kGreen = 0x00FF00;
inline constexpr Rgb kWindow = 0xFFFFFF;
inline constexpr Rgb kBlack = 0x000000;
inline constexpr Rgb kWindowText = 0x000000;

// Positions and sizes in twips, relative to the containing control.
struct Geometry {
    double x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Geometry&) const = default;
};

struct Font {
    std::string family;  // "" = the window's default font
    double pointSize = 9;
    bool bold = false;
    bool operator==(const Font&) const = default;
};

enum class Kind { TextBox, ComboBox, Button, Frame, Label, ProgressBar, Timer, Tabs, Panel, StatusBar };

class Control {
public:
    // A control with a parent joins its top-level control's members, so a
    // window lists every control it holds without a hand-kept list. The
    // parent, and so the top, must exist already.
    Control(std::string name, Kind kind, Control* parent) : name_(std::move(name)), kind_(kind), parent_(parent) {
        if (!parent_) return;
        Control* top = parent_;
        while (top->parent_) top = top->parent_;
        top->members_.push_back(this);
    }
    virtual ~Control() = default;
    Control(const Control&) = delete;
    Control& operator=(const Control&) = delete;

    const std::string& name() const { return name_; }
    Kind kind() const { return kind_; }
    Control* parent() const { return parent_; }
    // A top-level control: every control below it, in the order they were made
    // (so every container before what it holds).
    const std::vector<Control*>& members() const { return members_; }

    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { if (on != enabled_) { enabled_ = on; changed(); } }
    bool visible() const { return visible_; }
    void setVisible(bool on) { if (on != visible_) { visible_ = on; changed(); } }
    // Enabled as the user meets it: a disabled container disables what it holds.
    bool usable() const {
        for (const Control* c = this; c; c = c->parent_)
            if (!c->enabled_) return false;
        return true;
    }

    // Controls without position (timers) have no geometry.
    bool hasGeometry() const { return hasGeometry_; }
    const Geometry& geometry() const { return geom_; }
    void setGeometry(const Geometry& g) { hasGeometry_ = true; if (!(g == geom_)) { geom_ = g; changed(); } }
    bool hasFont() const { return hasFont_; }
    const Font& font() const { return font_; }
    void setFont(const Font& f) { hasFont_ = true; if (!(f == font_)) { font_ = f; changed(); } }
    void setFontSize(double pt) { Font f = font_; f.pointSize = pt; setFont(f); }

    Rgb backColor() const { return back_; }
    void setBackColor(Rgb c) { if (c != back_) { back_ = c; changed(); } }
    Rgb foreColor() const { return fore_; }
    void setForeColor(Rgb c) { if (c != fore_) { fore_ = c; changed(); } }

    const std::string& toolTip() const { return tip_; }
    void setToolTip(const std::string& t) { if (t != tip_) { tip_ = t; changed(); } }

    // Free-text tag: the layout scaler keeps a control's reference record here.
    std::string tag;

    // The view (widget) follows every change; repaint asks it to draw at once.
    void onView(std::function<void()> f) { view_.push_back(std::move(f)); }
    void repaint() { changed(); }

protected:
    void changed() { for (auto& f : view_) f(); }

private:
    std::string name_;
    Kind kind_;
    Control* parent_;
    bool enabled_ = true;
    bool visible_ = true;
    bool hasGeometry_ = false;
    bool hasFont_ = false;
    Geometry geom_;
    Font font_;
    Rgb back_ = kButtonFace;
    Rgb fore_ = kWindowText;
    std::string tip_;
    std::vector<std::function<void()>> view_;
    std::vector<Control*> members_;
};

using Handler = std::function<void()>;

class TextBox : public Control {
public:
    TextBox(std::string name, Control* parent) : Control(std::move(name), Kind::TextBox, parent) { setBackColor(kWindow); }
    const std::string& text() const { return text_; }
    // A user's edit and the program's assignment raise the same change event.
    void setText(const std::string& t) {
        if (t == text_) return;
        text_ = t;
        changed();
        for (auto& f : onChange_) f();
    }
    void onChange(Handler f) { onChange_.push_back(std::move(f)); }
    void onMouseMove(Handler f) { onMouseMove_.push_back(std::move(f)); }
    void mouseMove() { for (auto& f : onMouseMove_) f(); }
    bool border = true;
    enum class Align { Left, Center, Right };
    Align alignment = Align::Left;

private:
    std::string text_;
    std::vector<Handler> onChange_, onMouseMove_;
};

class ComboBox : public Control {
public:
    ComboBox(std::string name, Control* parent) : Control(std::move(name), Kind::ComboBox, parent) {}
    const std::vector<std::string>& items() const { return items_; }
    int count() const { return static_cast<int>(items_.size()); }
    int selectedIndex() const { return index_; }
    const std::string& text() const { return text_; }

    void addItem(const std::string& s) { items_.push_back(s); changed(); }
    // Empties the list and its text without raising events.
    void clear() { items_.clear(); index_ = -1; text_.clear(); changed(); }

    // Selecting an item puts its text into the text part; -1 selects nothing
    // and keeps the text. Out-of-range indices select nothing.
    void setSelectedIndex(int i) {
        if (i < -1 || i >= count()) i = -1;
        if (i == index_) return;
        index_ = i;
        if (i >= 0) setTextOnly(items_[i]);
        changed();
        for (auto& f : onSelect_) f();
    }
    // A text typed or put into the text part; when it equals an item exactly
    // (or, with blanksAside, once the blanks around it are aside), that item
    // becomes selected, otherwise nothing is selected.
    void setText(const std::string& t) {
        setTextOnly(t);
        // A rule of the text change put another text in: that one stands.
        if (text_ != t) return;
        int match = itemIndex(t);
        if (match < 0 && blanksAside) {
            const size_t first = t.find_first_not_of(" \t\r\n");
            if (first != std::string::npos)
                match = itemIndex(t.substr(first, t.find_last_not_of(" \t\r\n") - first + 1));
        }
        if (match != index_) {
            index_ = match;
            changed();
            for (auto& f : onSelect_) f();
        }
    }
    // Shows item i selected (-1: nothing, an empty text) without raising an
    // event: a list put back as it was after a rule took what was typed.
    void showWithoutEvents(int i) {
        if (i < -1 || i >= count()) i = -1;
        index_ = i;
        text_ = i >= 0 ? items_[static_cast<size_t>(i)] : std::string();
        changed();
    }
    void onTextChange(Handler f) { onText_.push_back(std::move(f)); }
    void onSelect(Handler f) { onSelect_.push_back(std::move(f)); }
    // " 5" typed chooses "5", as a box's number is read with the blanks
    // around it aside: the lists of the board's values.
    bool blanksAside = false;

private:
    int itemIndex(const std::string& t) const {
        for (int k = 0; k < count(); ++k)
            if (items_[k] == t) return k;
        return -1;
    }
    void setTextOnly(const std::string& t) {
        if (t == text_) return;
        text_ = t;
        changed();
        for (auto& f : onText_) f();
    }
    std::vector<std::string> items_;
    int index_ = -1;
    std::string text_;
    std::vector<Handler> onText_, onSelect_;
};

// A control that shows a caption of its own: button, label, frame.
class Captioned : public Control {
public:
    const std::string& caption() const { return caption_; }
    void setCaption(const std::string& c) { if (c != caption_) { caption_ = c; changed(); } }

protected:
    Captioned(std::string name, Kind kind, Control* parent) : Control(std::move(name), kind, parent) {}

private:
    std::string caption_;
};

class Button : public Captioned {
public:
    Button(std::string name, Control* parent) : Captioned(std::move(name), Kind::Button, parent) {}
    void onClick(Handler f) { onClick_ = std::move(f); }
    // A user's click: nothing happens on a control the user cannot reach.
    bool click() {
        if (!usable() || !visible()) return false;
        if (onClick_) onClick_();
        return true;
    }
    // Runs the handler as another operation would call it.
    void runHandler() { if (onClick_) onClick_(); }
    // Buttons whose background operations change are drawn in a colourable style.
    bool graphicalStyle = false;

private:
    Handler onClick_;
};

class Label : public Captioned {
public:
    Label(std::string name, Control* parent) : Captioned(std::move(name), Kind::Label, parent) {}
};

class Frame : public Captioned {
public:
    Frame(std::string name, Control* parent, Kind kind = Kind::Frame) : Captioned(std::move(name), kind, parent) {}
};

class ProgressBar : public Control {
public:
    ProgressBar(std::string name, Control* parent) : Control(std::move(name), Kind::ProgressBar, parent) {}
    // The bar always starts at 0; its maximum changes with the work.
    double minimum() const { return 0; }
    double maximum() const { return max_; }
    double value() const { return value_; }
    void setMaximum(double m) { if (m != max_) { max_ = m; changed(); } }
    void setValue(double v) { if (v != value_) { value_ = v; changed(); } }

private:
    double max_ = 100, value_ = 0;
};

// A timer counts from the moment it is enabled (or its interval set while
// enabled); ticks that fall due during an operation run after it ends.
class Timer : public Control {
public:
    Timer(std::string name, Control* parent) : Control(std::move(name), Kind::Timer, parent) { setEnabled(false); }
    int interval() const { return interval_; }
    void setInterval(int ms) {
        if (ms == interval_) return;
        interval_ = ms;
        restart();
    }
    bool running() const { return enabled() && interval_ > 0; }
    void start() { if (!enabled()) { setEnabled(true); restart(); } }
    void stop() { setEnabled(false); }
    void onTick(Handler f) { onTick_ = std::move(f); }
    void tick() { if (onTick_) onTick_(); }
    // The scheduler's bookkeeping, in clock milliseconds.
    uint64_t dueMs = 0;
    std::function<uint64_t()> now;  // set by the station

private:
    void restart() { if (now) dueMs = now() + static_cast<uint64_t>(interval_ > 0 ? interval_ : 0); changed(); }
    int interval_ = 0;
    Handler onTick_;
};

class Tabs : public Control {
public:
    Tabs(std::string name, Control* parent) : Control(std::move(name), Kind::Tabs, parent) {}
    std::vector<std::string> captions;
    int tabsPerRow = 2;
    int current() const { return current_; }
    void setCurrent(int t) {
        if (t == current_) return;
        current_ = t;
        changed();
        for (auto& f : onChange_) f();
    }
    void onChange(Handler f) { onChange_.push_back(std::move(f)); }

private:
    int current_ = -1;
    std::vector<Handler> onChange_;
};

class StatusBar : public Control {
public:
    StatusBar(std::string name, Control* parent) : Control(std::move(name), Kind::StatusBar, parent) {}
    const std::string& message() const { return message_; }
    void setMessage(const std::string& m) { if (m != message_) { message_ = m; changed(); } }

private:
    std::string message_;
};

}  // namespace qm7rt::form
