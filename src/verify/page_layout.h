// How the pages beside the designed ones lay out their controls: design
// geometry in twips, the designed pages' fonts.
#pragma once

#include <initializer_list>

#include "form/controls.h"

namespace qm7rt::verify::layout {

inline form::Font windowFont() { return {"", 9, false}; }
inline form::Font song(double pt) { return {"宋体", pt, false}; }

inline void place(form::Control& c, double x, double y, double w, double h) { c.setGeometry({x, y, w, h}); }

inline void label(form::Label& l, const char* caption, double x, double y, double w, double h = 375) {
    l.setCaption(caption);
    l.setFont(song(10.5));
    place(l, x, y, w, h);
}
inline void box(form::TextBox& t, const char* text, double x, double y, double w) {
    t.setText(text);
    t.setFont(song(10.5));
    place(t, x, y, w, 375);
}
inline void button(form::Button& b, const char* caption, double x, double y, double w, double h = 375) {
    b.setCaption(caption);
    b.setFont(song(10.5));
    place(b, x, y, w, h);
}
inline void list(form::ComboBox& c, std::initializer_list<const char*> items, double x, double y, double w) {
    for (const char* s : items) c.addItem(s);
    c.setSelectedIndex(0);
    c.setBackColor(form::kWindow);
    c.setFont(song(10.5));
    place(c, x, y, w, 375);
}
inline void frame(form::Frame& f, const char* caption, double x, double y, double w, double h) {
    f.setCaption(caption);
    f.setFont(windowFont());
    place(f, x, y, w, h);
}
// A line the page writes as it goes, in the window's font.
inline void line(form::Label& l, double x, double y, double w, double h = 300) {
    l.setFont(windowFont());
    place(l, x, y, w, h);
}

}  // namespace qm7rt::verify::layout
