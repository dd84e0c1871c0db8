/*
 * Binds each board-map parameter id to the window's text box and combo box named in the binding
 * table, and answers ParamValues' reads, writes, events and highlighting through them. The
 * constructor sizes a vector indexed by id and resolves each row's names to controls of the right
 * kind. For an id with both controls, it wires them so a selection writes its index into the box,
 * and, where boxDrivesList holds, typed box text selects the item. Text reads prefer the list and
 * value reads prefer the box, so an id with both shows the item's text but stores its index.
 */
#include "parammap/form_values.h"

#include <stdexcept>

#include "board/numbers.h"
#include "parammap/bindings.h"

namespace qm7rt::params {

namespace {

template <class C>
C* resolve(form::Form& f, std::string_view name, form::Kind kind) {
    // An empty name means the row has no control of that kind, so it gives nullptr rather than an
    // error. Any other name must resolve to a control of exactly the asked kind, which the
    // static_cast below relies on.
    if (name.empty()) return nullptr;
    form::Control* c = f.find(std::string(name));
    if (!c || c->kind() != kind)
        throw std::invalid_argument("the binding names no such control: " + std::string(name));
    return static_cast<C*>(c);
}

// The index a box's text names in its list; nothing when it names no item.
std::optional<int64_t> indexFromText(const std::string& text, const form::ComboBox& list) {
    // Text that is not a number gives nothing. A number is turned into a whole within the list's
    // index range, 0 to count()-1.
    if (!num::isNumber(text)) return std::nullopt;
    return num::toWhole(num::val(text), 0, list.count() - 1);
}

// A list shows the item at index, or nothing (no selection, empty text) when
// the index names no item, as for a board that was never programmed.
void showIndex(form::ComboBox& list, std::optional<int64_t> index) {
    // The bounds are tested again here, so an index of -1, or 5 in a five-item list, clears the
    // shown text instead of selecting.
    if (index && *index >= 0 && *index < list.count())
        list.setSelectedIndex(static_cast<int>(*index));
    else
        list.setText("");
}

// List -> box, and box -> list. A selection of no item stores nothing.
void followEachOther(form::ComboBox& list, form::TextBox& box, bool boxDrivesList) {
    // The lambdas hold references to both controls, so the form must outlive them. A selection of
    // -1 leaves the box untouched.
    list.onSelect([&list, &box] {
        const int i = list.selectedIndex();
        if (i >= 0) box.setText(std::to_string(i));
    });
    if (boxDrivesList) box.onChange([&list, &box] { showIndex(list, indexFromText(box.text(), list)); });
}

}  // namespace

FormValues::FormValues(form::Form& f, std::span<const boardmap::Entry> map, BindingTable table)
    : ParamValues(map, table), form_(f) {
    // bound_ is indexed by the numeric id, so it is sized to the largest id in the map plus one.
    // Ids in between keep both pointers null.
    for (const boardmap::Entry& e : map) bound_.resize(std::max(bound_.size(), static_cast<size_t>(e.id) + 1));
    for (const Binding& b : table.rows) {
        Bound& to = bound_[static_cast<size_t>(b.id)];
        to.box = resolve<form::TextBox>(f, b.box, form::Kind::TextBox);
        to.list = resolve<form::ComboBox>(f, b.list, form::Kind::ComboBox);
        // A row with both names empty is refused, since such a parameter would have nothing to
        // show it.
        if (!to.box && !to.list) throw std::invalid_argument("a binding row without a control");
        if (to.box && to.list) followEachOther(*to.list, *to.box, boxDrivesList(b.id));
    }
}

FormValues::FormValues(form::Form& f) : FormValues(f, boardmap::kMap, bindingTable()) {}

const FormValues::Bound& FormValues::bound(Id id) const {
    binding(id);  // throws for an id the map or the table does not hold
    return bound_[static_cast<size_t>(id)];
}

// The list wins where both exist, because the box is then its twin.
form::Control& FormValues::visible(Id id) const {
    const Bound& b = bound(id);
    if (b.list) return *b.list;
    return *b.box;
}

void FormValues::fillLists() {
    for (const Binding& b : table().rows) {
        form::ComboBox* list = bound(b.id).list;
        if (!list) continue;
        // A list of a board value reads typed text as a box reads its number.
        list->blanksAside = true;
        list->clear();
        for (std::string_view s : entry(b.id).items) list->addItem(std::string(s));
    }
}

std::string FormValues::text(Id id) const {
    const Bound& b = bound(id);
    return b.list ? b.list->text() : b.box->text();
}

int FormValues::index(Id id) const {
    const Bound& b = bound(id);
    // A box-only id gives -1, the same as a list with nothing selected.
    return b.list ? b.list->selectedIndex() : -1;
}

std::string FormValues::valueText(Id id) const {
    const Bound& b = bound(id);
    // A list-only id gives its selected index as text, "-1" when nothing is selected.
    return b.box ? b.box->text() : std::to_string(b.list->selectedIndex());
}

void FormValues::setText(Id id, const std::string& text) {
    const Bound& b = bound(id);
    if (b.list)
        b.list->setText(text);
    else
        b.box->setText(text);
}

void FormValues::setValueText(Id id, const std::string& text) {
    const Bound& b = bound(id);
    if (b.box)
        b.box->setText(text);
    else
        showIndex(*b.list, indexFromText(text, *b.list));
}

void FormValues::select(Id id, int index) {
    const Bound& b = bound(id);
    // A box-only id ignores select.
    if (b.list) showIndex(*b.list, index);
}

void FormValues::onChange(Id id, std::function<void()> f) {
    const Bound& b = bound(id);
    if (b.list)
        b.list->onSelect(std::move(f));
    else
        b.box->onChange(std::move(f));
}

void FormValues::onHover(Id id, std::function<void()> f) {
    const Bound& b = bound(id);
    // Only box-only ids take a hover handler; an id with a list drops it.
    if (!b.list) b.box->onMouseMove(std::move(f));
}

void FormValues::showNow(Id id) {
    const Bound& b = bound(id);
    if (b.box)
        b.box->repaint();
    else
        b.list->repaint();
}

void FormValues::mark(Id id, bool on) {
    // Colours go on the visible control. A call with the state already set returns early, so the
    // saved colours are those from before the first mark, and a second unmark cannot restore
    // amber.
    Bound& b = bound(id);
    form::Control& c = visible(id);
    if (on == b.marked) return;
    if (on) {
        b.back = c.backColor();
        b.fore = c.foreColor();
        c.setBackColor(kMarkedBack);
        c.setForeColor(kMarkedText);
    } else {
        c.setBackColor(b.back);
        c.setForeColor(b.fore);
    }
    b.marked = on;
}

}  // namespace qm7rt::params
