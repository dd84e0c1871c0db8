// The board map's values as operations check and write them: the text
// read-all shows for a value, the refusals of the number rule and the span
// rules as problems a message names, and the typed writes. Which control
// shows a parameter is the binding's (bindings.h, form_values.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/board_access.h"
#include "boardmap/board_map.h"
#include "values/param_values.h"

namespace qm7rt::form {
class Control;
}  // namespace qm7rt::form

namespace qm7rt::params {

using boardmap::Encoding;
using boardmap::Id;

// The four bytes that "应用参数" writes, in order.
const std::vector<Id>& hardwareOrder();

// The text read-all puts into a parameter's box, decoded from the image:
// bytes and integers as signed decimal, floats in their shortest text, each
// in the entry's pattern where it has one ("0.000" mA for mA16).
std::string displayText(const boardmap::Entry& e, const BoardAccess& board);

// A value kept off the board, for a message to name.
struct Problem {
    const form::Control* control = nullptr;  // the control to correct, where it is no parameter's
    std::string label;                       // the field, as its label names it
    Refusal why = Refusal::Blank;
    std::string text;                       // the text refused (spans: the low end's)
    Encoding encoding = Encoding::Float32;  // OutOfRange: what the value had to fit
    std::string otherLabel;                 // spans: the high end
    boardmap::Limits limits{};              // OutsideLimits: the map's limits
    std::optional<Id> param = {};           // the parameter to correct
};

// The value of id in the window, or the problem that keeps it off the board:
// the number rule, and a number within the map's limits of id as typed (电流L
// 3 to 20 mA, as the DAC calibration takes it).
std::optional<Stored> storedValue(const ParamValues& values, Id id, Problem* problem = nullptr);

// Checks every parameter in ids; the problems in order, none when all can be written.
std::vector<Problem> checkWritable(const ParamValues& values, const std::vector<Id>& ids);

// Spans the board cannot use, for the pairs whose both ends are in ids:
// 校准零位 = 校准满度, 变送零位 = 变送满度, 零位采集 = 满度采集 and
// 电流L = 电流H (the board divides by their difference), and, while limiting
// is on, 限幅零位 above 限幅满度. Compared as stored; a pair with an end that
// cannot be stored is left to checkWritable.
std::vector<Problem> checkSpans(const ParamValues& values, const std::vector<Id>& ids);
// Two fields whose stored values are equal, named low end first.
Problem equalSpan(const form::Control& control, std::string lowLabel, std::string highLabel, std::string lowText);

// Writes one stored value with its typed writer.
Result<void> writeStored(BoardAccess& board, const boardmap::Entry& e, const Stored& v);

}  // namespace qm7rt::params
