// How the station reads numbers out of boxes and writes them back: the
// longest numeric prefix of a text, number patterns such as "0.000", whole
// numbers with halves to the even neighbour, and single-precision values in
// their shortest decimal text. Independent of the C locale: "." is always the
// decimal point.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qm7rt::num {

// The number at the start of text: leading blanks, an optional sign, digits
// with an optional "." part, an optional exponent ("1e3", "2.5E-2"). A text
// without such a prefix reads as 0 ("abc", "", "-", "."). Beyond the range of
// a double the result is +-infinity.
double val(std::string_view text);

// The same prefix read as a single-precision value (rounded once, from the
// decimal digits). Beyond the float range the result is +-infinity.
float valSingle(std::string_view text);

// True when the whole text, blanks around it aside, is one number in the form
// val reads ("12", "-0.5", "1E+07"); false for "", "12abc", "ERR", "1,5".
bool isNumber(std::string_view text);

// True when the whole text, blanks around it aside, is a plain decimal: an
// optional "-", digits with an optional "." part ("12", "-0.5", ".5"); no
// exponent and no "+" ("1e-50", "+5" are numbers, but not plain decimals).
bool isPlainDecimal(std::string_view text);

// value written with a pattern: '0' places always show a digit, '#' places
// only when needed, "." starts the decimals ("0.000", "##0.0000", "00.000",
// "00000", "0.####"). Halves of the shown last place round away from zero,
// judged on the value's 15 significant digits, so 2.675 shows as 2.68. A value
// that rounds to zero shows without a sign. Characters other than 0 # . are
// kept in front of or behind the number. An empty pattern gives generalDouble.
// NaN and infinities give "NaN", "Inf", "-Inf".
std::string format(double value, std::string_view pattern);

// A single-precision value through a pattern, judged on its shortest text, so
// the float nearest 0.99995 shows as 1.0000 with "0.0000", as the text it
// shows elsewhere suggests.
std::string formatSingle(float value, std::string_view pattern);

// A box's text through a pattern: a number (isNumber) is formatted, any other
// text ("ERR") comes back unchanged.
std::string formatText(std::string_view text, std::string_view pattern);

// The nearest whole number, a half to the even neighbour (2.5 -> 2, 3.5 -> 4,
// -2.5 -> -2). Values beyond int64 saturate; NaN gives 0. Check ranges with
// toWhole when the result is to be stored.
int64_t roundHalfEven(double value);

// roundHalfEven when the rounded value lies in [lo, hi] and value is finite;
// nothing otherwise (never wrapped, never clipped).
std::optional<int64_t> toWhole(double value, int64_t lo, int64_t hi);

// The shortest decimal text (at most 7 significant digits) that reads back as
// the same single-precision value; a value that needs 8 or 9 digits gets its 7
// digits, rounded. No exponent from 1E-04 to below 1E+07 ("0.0001",
// "1234567"), otherwise "1.5E+07", "1E-05". "0" for zero of either sign;
// "NaN", "Inf", "-Inf" for the values that are no number.
std::string shortestSingle(float value);

// The value read back from its shortest text: a float that needs more than 7
// digits moves to the nearest 7-digit one. NaN and infinities come back as
// they are (they have no such text).
float normaliseSingle(float value);

// Shortest text of a double that reads back as the same double (up to 17
// significant digits), in the same general form as shortestSingle.
std::string generalDouble(double value);

}  // namespace qm7rt::num
