// The board map on the window: which control holds each parameter, the number
// rule that turns a control's text into the value a write stores, the span
// rules, and the orders in which read-all fills and write-all writes.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/board_access.h"
#include "boardmap/board_map.h"
#include "form/form.h"

namespace qm7rt::params {

using boardmap::Encoding;
using boardmap::Id;

// Where the value lives on the form.
enum class Holder {
    Text,    // a visible box holding the value as text
    Mirror,  // a hidden box holding the selected index of its list as decimal text
    List,    // a list's selected index itself
};

// One parameter of the map and its controls, reached through accessors the
// compiler checks rather than by name.
struct Param {
    const boardmap::Entry* entry;
    Holder holder;
    form::TextBox& (*box)(form::Form&);    // Text, Mirror: the box a write stores from
    form::ComboBox& (*list)(form::Form&);  // Mirror, List
    // Mirror: a text put into the box selects its item. The display modes'
    // boxes have no rule of their own; read-all sets their lists directly.
    bool mirrorDrivesList = true;

    Id id() const { return entry->id; }
    int address() const { return entry->address; }
    Encoding encoding() const { return entry->encoding; }
    std::string label() const { return std::string(entry->label); }
    const form::TextBox& boxOn(const form::Form& f) const { return box(const_cast<form::Form&>(f)); }
    const form::ComboBox& listOn(const form::Form& f) const { return list(const_cast<form::Form&>(f)); }
    // The control a user corrects: a mirror is never seen, its list is.
    const form::Control& visibleOn(const form::Form& f) const;
};

// Every parameter the window shows (all but the live values), in address order.
std::span<const Param> parameters();
// The parameter of id; none for a live value, which no control holds.
const Param* findParam(Id id);
// The parameter of id; a live value's id throws std::out_of_range.
const Param& param(Id id);

// One fill of read-all: a parameter's box gets its text, or its list its selection.
struct Fill {
    Id id;
    bool selectList;
};
std::span<const Fill> readAllOrder();

// Write-all's writes in groups; before a group the progress bar is set to its
// value (none for the first group, which follows the reset to 0).
struct WriteGroup {
    std::optional<int> progress;
    std::vector<Id> ids;
};
const std::vector<WriteGroup>& writeAllOrder();
// The four bytes that "应用参数" writes, in order.
const std::vector<Id>& hardwareOrder();

// The lists start-up fills with their items from the map: first the settings
// lists, in the start-up order, then the display and output modes.
void fillLists(form::Form& f);
void fillDisplayLists(form::Form& f);

// The text read-all puts into a parameter's box, decoded from the image:
// bytes and integers as signed decimal, floats in their shortest text, each
// in the entry's pattern where it has one ("0.000" mA for mA16).
std::string displayText(const boardmap::Entry& e, const BoardAccess& board);

// The value a write stores, taken from the form.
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

// A value kept off the board, for a message to name.
struct Problem {
    const form::Control* control = nullptr;  // the control to correct
    std::string label;                       // the field, as its label names it
    Refusal why = Refusal::Blank;
    std::string text;                       // the text refused (spans: the low end's)
    Encoding encoding = Encoding::Float32;  // OutOfRange: what the value had to fit
    std::string otherLabel;                 // spans: the high end
    boardmap::Limits limits{};              // OutsideLimits: the map's limits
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

// The value of p on the form, or the problem that keeps it off the board: the
// number rule, and a number within the map's limits of p as typed (电流L 3 to
// 20 mA, as the DAC calibration takes it).
std::optional<Stored> storedValue(const form::Form& f, const Param& p, Problem* problem = nullptr);

// Checks every parameter in ids; the problems in order, none when all can be written.
std::vector<Problem> checkWritable(const form::Form& f, const std::vector<Id>& ids);

// Spans the board cannot use, for the pairs whose both ends are in ids:
// 校准零位 = 校准满度, 变送零位 = 变送满度, 零位采集 = 满度采集 and
// 电流L = 电流H (the board divides by their difference), and, while limiting
// is on, 限幅零位 above 限幅满度. Compared as stored; a pair with an end that
// cannot be stored is left to checkWritable.
std::vector<Problem> checkSpans(const form::Form& f, const std::vector<Id>& ids);
// Two fields whose stored values are equal, named low end first.
Problem equalSpan(const form::Control& control, std::string lowLabel, std::string highLabel, std::string lowText);

// Writes one stored value with its typed writer; returns the board's answer.
std::string writeStored(BoardAccess& board, const boardmap::Entry& e, const Stored& v);

}  // namespace qm7rt::params
