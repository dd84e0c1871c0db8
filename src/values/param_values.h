// The board map's parameters as the window holds them, each reached by its map
// id: the text it shows, the value a write stores from it or why it cannot, a
// signal when it changes, and read-all's and write-all's orders. Plain C++:
// the form binds its controls to it (parammap/form_values.h) through one
// binding table; the operations, the parameter sets and the records work
// through it and never name a control.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "boardmap/board_map.h"

namespace qm7rt::params {

using boardmap::Encoding;
using boardmap::Id;

// The value a write stores.
struct Stored {
    int64_t whole = 0;  // byte, int16, mA16 (in µA), int32
    float single = 0;   // float32
};

// Why a value cannot be stored.
enum class Refusal {
    Blank,          // nothing but blanks
    NotANumber,     // more or other than one number
    BeyondSingle,   // a float32 beyond the finite singles
    OutOfRange,     // a whole number beyond what its encoding holds
    OutsideLimits,  // beyond the parameter's own limits in the map (the DAC targets)
    NotDecimal,     // a plain decimal was wanted: no exponent, no "+" (the tool's meter points)
    NoSelection,    // a list with nothing chosen
    NotAnItem,      // a list's text, or a mirror's index, that names none of its items
    EqualSpan,      // both ends of a span stored equal
    LimitsCrossed,  // limiting on, its low end above its high end
};

// The number rule: how a box's text becomes the value stored from it, on every
// path that stores one (write-all, apply, the DAC targets and output views, the
// collects, the tool's meter points). The whole text, blanks around it aside,
// must be one number as val reads it: "4,5", "0x10", "12abc", "1 2", "5e",
// "nan" and an empty box are refused, never read by their numeric prefix. The
// value must then fit what is stored: a finite single ("1e39" is refused), a
// whole number in its kind's range after rounding halves to even ("40000" for
// an int16), mA16 in µA ("33" mA is refused). Nothing is wrapped or clipped.
std::optional<Stored> storedFromText(Encoding e, const std::string& text, Refusal* why = nullptr);

// One parameter's row of the binding table. The map knows nothing of the
// window; this row names the controls that show the parameter and its places
// in read-all and write-all. A rank of 0 is no place.
struct Binding {
    Id id;
    std::string_view box;   // a number's box; for a list, the hidden box holding its index ("" none)
    std::string_view list;  // a list's control ("" for a number)
    int read = 0;           // read-all puts the board's value into the box, in rank order
    int select = 0;         // read-all chooses the list's item (a list without a box, or whose box has no rule)
    int write = 0;          // write-all writes it, in rank order; rank / 100 is its group
};

// The table, with the progress write-all shows before each group of writes
// (group 1 first; -1: none).
struct BindingTable {
    std::span<const Binding> rows;
    std::span<const int> groupProgress;
};

// One fill of read-all: a parameter's box gets its text, or its list its selection.
struct Fill {
    Id id;
    bool selectList;
};

// Write-all's writes in groups, each after its progress.
struct WriteGroup {
    std::optional<int> progress;
    std::vector<Id> ids;
};

class ParamValues {
public:
    // map and table must outlive the values.
    ParamValues(std::span<const boardmap::Entry> map, BindingTable table);
    virtual ~ParamValues() = default;
    ParamValues(const ParamValues&) = delete;
    ParamValues& operator=(const ParamValues&) = delete;

    // ---- the map and the binding ----
    std::span<const boardmap::Entry> map() const { return map_; }
    BindingTable table() const { return table_; }
    bool has(Id id) const;
    // id must be in the map.
    const boardmap::Entry& entry(Id id) const;
    const Binding& binding(Id id) const;
    std::string label(Id id) const { return std::string(entry(id).label); }
    // Every parameter but the live values, in the map's order.
    const std::vector<Id>& parameters() const { return parameters_; }
    const std::vector<Fill>& readOrder() const { return readOrder_; }
    const std::vector<WriteGroup>& writeOrder() const { return writeOrder_; }
    // Every parameter write-all writes, in its order.
    std::vector<Id> written() const;
    // A list's box follows its list and the list its box: read-all puts the
    // board's value into the box and the list shows it.
    bool boxDrivesList(Id id) const;

    // ---- what each holds ----
    // The text as shown: a box's text, a list's text.
    virtual std::string text(Id id) const = 0;
    // A list's chosen item; -1 when none is (and for a number).
    virtual int index(Id id) const = 0;
    // What a write stores from: a number's text; a list's index as decimal
    // (its box's text, or the chosen index where it has no box).
    virtual std::string valueText(Id id) const = 0;
    // The value a write stores, within the map's limits of id as typed; or,
    // with why and the text refused, nothing.
    std::optional<Stored> storedValue(Id id, Refusal* why = nullptr, std::string* refused = nullptr) const;

    // As typed: a box's text, a list's text (an item's text chooses it).
    virtual void setText(Id id, const std::string& text) = 0;
    // What a write stores from: a number's text, a list's index as decimal.
    virtual void setValueText(Id id, const std::string& text) = 0;
    // Chooses a list's item; an index that names none chooses none and
    // empties its text, as for a board that was never programmed.
    virtual void select(Id id, int index) = 0;
    // A number's text or a list's choice changed (to none too); in the order hung.
    virtual void onChange(Id id, std::function<void()> f) = 0;

    // ---- how it is shown while the work goes on ----
    virtual bool enabled(Id id) const = 0;
    virtual void setEnabled(Id id, bool on) = 0;
    virtual void setTip(Id id, const std::string& tip) = 0;
    virtual void onHover(Id id, std::function<void()> f) = 0;
    // Drawn at once, not when the work ends.
    virtual void showNow(Id id) = 0;
    // The keyboard focus goes where the user corrects it.
    virtual void focus(Id id) = 0;
    // Marked as differing from the board (a set loaded); unmarked, shown as before.
    virtual void mark(Id id, bool on) = 0;
    virtual bool marked(Id id) const = 0;

private:
    size_t at(Id id) const;

    std::span<const boardmap::Entry> map_;
    BindingTable table_;
    std::vector<int> entryAt_;    // by id: the map's row, -1 none
    std::vector<int> bindingAt_;  // by id: the table's row, -1 none
    std::vector<Id> parameters_;
    std::vector<Fill> readOrder_;
    std::vector<WriteGroup> writeOrder_;
};

}  // namespace qm7rt::params
