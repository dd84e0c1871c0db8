/*
 * Checks by hand whether a text begins with a number, so that a reader turning number-less text
 * into 0 is used only on text that holds one.
 */
#include "calib/text_number.h"

#include <cmath>

#include "board/numbers.h"

namespace qm7rt::calib {

namespace {
bool digit(char c) { return c >= '0' && c <= '9'; }
bool blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
}  // namespace

bool holdsNumber(std::string_view t) {
    size_t i = 0;
    while (i < t.size() && blank(t[i])) ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (i < t.size() && digit(t[i])) return true;
    // The i + 1 check keeps t[i + 1] in range, so ".", "-." and "+." are refused.
    return i + 1 < t.size() && t[i] == '.' && digit(t[i + 1]);
}

bool holdsSingle(std::string_view t) { return holdsNumber(t) && std::isfinite(num::valSingle(t)); }

}  // namespace qm7rt::calib
