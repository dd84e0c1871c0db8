// The board's parameter memory as one table: where each parameter lives, how
// it is encoded, which control holds it and how it is shown. Read-all, write-all,
// apply and the command-line front end all work from this table; the fill order
// of read-all and the write order of write-all are lists beside it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "board/board_access.h"
#include "board/board_image.h"
#include "form/form.h"

namespace qm7rt::params {

enum class Encoding { Byte, Int16, MA16, Float32, Int32 };

// Where the value lives on the form.
enum class Holder {
    Text,    // a visible box holding the value as text
    Mirror,  // a hidden box holding the selected index of its list as decimal text
    List,    // a list's selected index itself
};

struct Param {
    std::string control;  // the control holding the stored value ("Text_gain", "Text_ds(2)", "ComboBox_type")
    std::string list;     // Mirror and List: the list ("ComboBox_pga"); empty for Text
    int address;          // first board address
    Encoding encoding;
    Holder holder;
    std::string pattern;  // how read-all shows it: "" = the encoding's own form
    std::string label;    // how messages name it, as its label reads on the window
    bool written;         // write-all stores it (the output mode is only read)
};

// Every parameter read-all shows, in address order.
const std::vector<Param>& parameterMap();
// The entry whose control or list is name; nullptr when there is none.
const Param* findParam(const std::string& name);

int byteCount(Encoding e);
const char* encodingName(Encoding e);  // "byte", "int16", "mA16", "float32", "int32"

// One fill of read-all: a parameter's control gets its text, or its list its selection.
struct Fill {
    std::string param;  // control of the parameter
    bool selectList;    // true: set the selection of the parameter's list
};
const std::vector<Fill>& readAllOrder();

// Write-all's writes in groups; before a group the progress bar is set to its
// value (none for the first group, which follows the reset to 0).
struct WriteGroup {
    std::optional<int> progress;
    std::vector<std::string> params;
};
const std::vector<WriteGroup>& writeAllOrder();
// The four bytes that "应用参数" writes, in order.
const std::vector<std::string>& hardwareOrder();

// The text read-all puts into the parameter's control, decoded from the image:
// bytes and integers as signed decimal, mA16 as mA with three decimals, floats
// in their shortest text or the parameter's pattern.
std::string displayText(const Param& p, const BoardAccess& board);

// The value a write stores, taken from the form.
struct Stored {
    int64_t whole = 0;  // byte, int16, mA16 (in µA), int32
    float single = 0;   // float32
};

// Why a control's value cannot be stored; empty when it can.
struct Problem {
    std::string control;  // the control to correct: the box, or the list of a mirror
    std::string message;  // one line naming the field by its label and the offending text
};

// The number rule: how a box's text becomes the value stored from it, on every
// path that stores one (write-all, apply, the DAC targets and output views, the
// collects, the tool's meter points). The whole text, blanks around it aside,
// must be one number as val reads it: "4,5", "0x10", "12abc", "1 2", "5e",
// "nan" and an empty box are refused, never read by their numeric prefix. The
// value must then fit what is stored: a finite single ("1e39" is refused), a
// whole number in its kind's range after rounding halves to even ("40000" for
// an int16), mA16 in µA ("33" mA is refused). Nothing is wrapped or clipped.
std::optional<Stored> storedFromText(const Param& p, const std::string& text, Problem* problem = nullptr);

// The value of p on the form, or the problem that keeps it off the board.
std::optional<Stored> storedValue(const form::Form& f, const Param& p, Problem* problem = nullptr);

// Checks every parameter in names; the problems in order, none when all can be written.
std::vector<Problem> checkWritable(const form::Form& f, const std::vector<std::string>& names);

// Spans the board cannot use, for the pairs whose both ends are in names:
// 校准零位 = 校准满度, 变送零位 = 变送满度, 零位采集 = 满度采集 and
// 电流L = 电流H (the board divides by their difference), and, while limiting
// is on, 限幅零位 above 限幅满度. Compared as stored; a pair with an end that
// cannot be stored is left to checkWritable.
std::vector<Problem> checkSpans(const form::Form& f, const std::vector<std::string>& names);
// The line for two fields whose stored values are equal (lowText as typed).
Problem equalSpan(const Param& low, const Param& high, const std::string& lowText);

// One message box text for a list of problems; target is what was not written to.
std::string problemsMessage(const std::vector<Problem>& problems, const std::string& target = "板卡");

// Writes one stored value with its typed writer; returns the board's answer.
std::string writeStored(BoardAccess& board, const Param& p, const Stored& v);

// Every parameter as the form holds it, one line each in address order, for a
// front end to print: address in hex, encoding, control=the text or index a
// write would store, and the label ("71 float32 Text_gain=1.0000 增益系数").
std::string parameterListing(const form::Form& f);

// The controls of a parameter on the form (nullptr when the form has no such control).
form::TextBox* textBox(form::Form& f, const std::string& name);
form::ComboBox* comboBox(form::Form& f, const std::string& name);
const form::TextBox* textBox(const form::Form& f, const std::string& name);
const form::ComboBox* comboBox(const form::Form& f, const std::string& name);

}  // namespace qm7rt::params
