// Whether a box's text carries a number at all, before it is read by the
// typed-number rule (where a text without one silently reads as 0).
#pragma once

#include <string_view>

namespace qm7rt::calib {

// True when the text starts, after blanks, with a number: an optional sign,
// then a digit, or "." and a digit ("12", "-0.5", ".5", "12abc"). False for
// "", "ERR", "Err", "NaN", "Inf", "-", ".".
bool holdsNumber(std::string_view text);

// holdsNumber, and the number also fits a single-precision float (not
// infinite once read as one): the values a float writer can store.
bool holdsSingle(std::string_view text);

}  // namespace qm7rt::calib
