/*
 * Reads and writes numbers with "." as the decimal point whatever the C locale. Parsing goes
 * through scan, which splits a text's numeric prefix into sign, digit strings and exponent; that
 * is rebuilt as plain text for std::from_chars. Printing goes through Digits, the significant
 * digits and leading exponent taken from to_chars scientific output. general lays Digits out as
 * fixed or E notation, while parsePattern and roundTo serve the pattern formatter. The
 * single-precision functions start from a float's shortest text, so formatting and normalising
 * judge a float by the digits it shows.
 */
#include "board/numbers.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <system_error>

namespace qm7rt::num {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The numeric prefix of a text, taken apart.
struct Prefix {
    bool found = false;     // at least one mantissa digit
    bool negative = false;
    std::string intDigits;  // as written
    std::string fracDigits;
    // Kept at most 999999 in magnitude by scan, so plainText and leadingExponent never overflow on
    // a long exponent.
    long long exponent = 0;
    // isNumber checks that only blanks follow this index.
    size_t end = 0;         // index just past the prefix
};

// Reads blanks, sign, integer digits, fraction and exponent in that order; a text with no mantissa
// digit, such as "-.e5", yields an empty Prefix.
Prefix scan(std::string_view t) {
    Prefix p;
    size_t i = 0;
    while (i < t.size() && isBlank(t[i])) ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
        p.negative = t[i] == '-';
        ++i;
    }
    while (i < t.size() && isDigit(t[i])) p.intDigits += t[i++];
    // A point is taken only with a digit on at least one side: "5." consumes it with an empty
    // fraction, a lone "." stays unread.
    if (i < t.size() && t[i] == '.') {
        size_t j = i + 1;
        std::string frac;
        while (j < t.size() && isDigit(t[j])) frac += t[j++];
        if (!p.intDigits.empty() || !frac.empty()) {
            p.fracDigits = frac;
            i = j;
        }
    }
    // A fresh Prefix drops the sign too, so "-" and "-abc" read as 0, not -0.
    if (p.intDigits.empty() && p.fracDigits.empty()) return Prefix{};
    p.found = true;
    // An "e" without digits after it, as in "2e" or "2e+", is not part of the prefix, so isNumber
    // rejects such texts.
    if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
        size_t j = i + 1;
        bool negExp = false;
        if (j < t.size() && (t[j] == '+' || t[j] == '-')) {
            negExp = t[j] == '-';
            ++j;
        }
        if (j < t.size() && isDigit(t[j])) {
            long long e = 0;
            while (j < t.size() && isDigit(t[j])) {
                // Further digits are consumed but not added: "1e9999999" keeps 999999 and still
                // reads as infinity.
                if (e < 100000) e = e * 10 + (t[j] - '0');
                ++j;
            }
            p.exponent = negExp ? -e : e;
            i = j;
        }
    }
    p.end = i;
    return p;
}

// Decimal text of the prefix without sign, in a form from_chars takes.
std::string plainText(const Prefix& p) {
    // The sign is left out because from_chars does not take a leading "+"; readPrefix applies it
    // afterwards. ".5" becomes "0.5".
    std::string s = p.intDigits.empty() ? "0" : p.intDigits;
    if (!p.fracDigits.empty()) s += "." + p.fracDigits;
    if (p.exponent != 0) s += "e" + std::to_string(p.exponent);
    return s;
}

// Decimal exponent of the leading significant digit, to tell overflow from
// underflow when from_chars reports the value out of range.
long long leadingExponent(const Prefix& p) {
    // Example: intDigits "00123" with exponent 2 gives 5 - 2 - 1 + 2 = 4, that is 1.23E+04;
    // fraction "0005" with exponent -400 gives -404.
    size_t k = 0;
    while (k < p.intDigits.size() && p.intDigits[k] == '0') ++k;
    if (k < p.intDigits.size()) return static_cast<long long>(p.intDigits.size() - k) - 1 + p.exponent;
    size_t f = 0;
    while (f < p.fracDigits.size() && p.fracDigits[f] == '0') ++f;
    return -static_cast<long long>(f) - 1 + p.exponent;
}

template <typename T>
T readPrefix(std::string_view text) {
    const Prefix p = scan(text);
    if (!p.found) return T(0);
    const std::string s = plainText(p);
    T v{};
    auto [ptr, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    // An out-of-range result is split by the leading exponent: "1e400" becomes infinity, "1e-400"
    // becomes zero.
    if (ec == std::errc::result_out_of_range)
        v = leadingExponent(p) >= 0 ? std::numeric_limits<T>::infinity() : T(0);
    else if (ec != std::errc())
        v = T(0);
    // The sign comes last, so "-1e400" gives minus infinity and "-0" gives -0.0.
    return p.negative ? -v : v;
}

// A finite, non-zero magnitude as significant digits and the decimal exponent
// of the first one: value = d0.d1d2... x 10^exp.
struct Digits {
    std::string d;
    int exp = 0;
};

// Example: "1.2345000e+03" gives digits "12345" and exp 3; "4e-05" gives "4" and -5, since
// from_chars takes the "-" itself but not a "+".
Digits fromScientific(const char* first, const char* last) {
    Digits r;
    const char* p = first;
    for (; p < last && *p != 'e'; ++p)
        if (isDigit(*p)) r.d += *p;
    if (p < last) {
        int e = 0;
        std::from_chars(p + 1 + (p[1] == '+' ? 1 : 0), last, e);
        r.exp = e;
    }
    while (r.d.size() > 1 && r.d.back() == '0') r.d.pop_back();
    return r;
}

// General number form: fixed notation for exponents from -4 up to
// fixedLimit - 1, otherwise "d.dddE+XX".
std::string general(const Digits& g, bool negative, int fixedLimit) {
    // Examples: digits "15", exp 7, limit 7 give "1.5E+07"; "15" with exp 3 gives "1500"; "12345"
    // with exp 2 gives "123.45"; "12" with exp -2 gives "0.012".
    std::string out = negative ? "-" : "";
    if (g.exp < -4 || g.exp >= fixedLimit) {
        out += g.d[0];
        if (g.d.size() > 1) out += "." + g.d.substr(1);
        out += g.exp < 0 ? "E-" : "E+";
        const int a = g.exp < 0 ? -g.exp : g.exp;
        // The exponent is padded to two digits; three-digit ones such as E+308 are written as they
        // are.
        if (a < 10) out += '0';
        out += std::to_string(a);
        return out;
    }
    if (g.exp >= 0) {
        const size_t intLen = static_cast<size_t>(g.exp) + 1;
        if (g.d.size() <= intLen) return out + g.d + std::string(intLen - g.d.size(), '0');
        return out + g.d.substr(0, intLen) + "." + g.d.substr(intLen);
    }
    return out + "0." + std::string(static_cast<size_t>(-g.exp - 1), '0') + g.d;
}

// A format pattern such as "0.000" or "#0.0 mA": the text around the digits,
// the least integer digits, the most and the least decimals.
struct Pattern {
    std::string prefix, suffix;
    int minInt = 0, maxDec = 0, minDec = 0;
};

// Example: "#0.0 mA" gives no prefix, suffix " mA", minInt 1, maxDec 1, minDec 1; "0.####" gives
// minInt 1, maxDec 4, minDec 0. A second "." or one after the suffix began goes into the text.
Pattern parsePattern(std::string_view pattern) {
    Pattern p;
    bool started = false, inDecimals = false;
    for (char c : pattern) {
        if (c == '0' || c == '#') {
            started = true;
            if (inDecimals) {
                ++p.maxDec;
                if (c == '0') p.minDec = p.maxDec;
            } else if (c == '0') {
                ++p.minInt;
            }
        } else if (c == '.' && !inDecimals && p.suffix.empty()) {
            started = true;
            inDecimals = true;
        } else {
            (started ? p.suffix : p.prefix) += c;
        }
    }
    return p;
}

// A magnitude's significant digits kept to maxDec decimals, and how many of
// them stand before the decimal point.
struct Rounded {
    std::string kept;
    int pointPos = 1;
};

// Example: 2.675 prints as "2.67500000000000e+00", so digits "2675", pointPos 1; with maxDec 2,
// keep is 3 and the fourth digit "5" rounds "267" up to "268". For 9.996 the carry runs through
// "999" to "1000" and pointPos becomes 2, giving 10.00.
Rounded roundTo(double value, int maxDec) {
    // 15 significant digits, the precision a double is shown with.
    std::string digits = "0";
    Rounded r;
    const double mag = std::fabs(value);
    if (mag != 0) {
        char buf[64];
        auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, 14);
        Digits g = fromScientific(buf, res.ptr);
        digits = g.d;
        r.pointPos = g.exp + 1;
    }

    // A half rounds away from zero.
    const long long keep = static_cast<long long>(r.pointPos) + maxDec;
    // Too small to reach the last shown place: 0.0006 with two decimals leaves kept empty, which
    // format shows as zeros.
    if (keep < 0) return r;
    if (keep >= static_cast<long long>(digits.size())) {
        r.kept = digits;
        return r;
    }
    // With keep 0 the rounding can still add a digit: 0.006 with two decimals gives kept "1" at
    // pointPos -1, shown as 0.01.
    r.kept = digits.substr(0, static_cast<size_t>(keep));
    if (digits[static_cast<size_t>(keep)] >= '5') {
        int i = static_cast<int>(r.kept.size()) - 1;
        while (i >= 0 && r.kept[static_cast<size_t>(i)] == '9') r.kept[static_cast<size_t>(i--)] = '0';
        if (i >= 0) {
            ++r.kept[static_cast<size_t>(i)];
        } else {
            r.kept.insert(r.kept.begin(), '1');
            ++r.pointPos;
        }
    }
    return r;
}

std::string noNumberText(double v) {
    if (std::isnan(v)) return "NaN";
    return v < 0 ? "-Inf" : "Inf";
}

}  // namespace

double val(std::string_view text) { return readPrefix<double>(text); }

float valSingle(std::string_view text) { return readPrefix<float>(text); }

bool isNumber(std::string_view text) {
    const Prefix p = scan(text);
    if (!p.found) return false;
    for (size_t i = p.end; i < text.size(); ++i)
        if (!isBlank(text[i])) return false;
    return true;
}

bool isPlainDecimal(std::string_view text) {
    size_t i = 0, end = text.size();
    while (i < end && isBlank(text[i])) ++i;
    while (end > i && isBlank(text[end - 1])) --end;
    if (i < end && text[i] == '-') ++i;
    size_t digits = 0;
    while (i < end && isDigit(text[i])) ++i, ++digits;
    if (i < end && text[i] == '.') {
        ++i;
        while (i < end && isDigit(text[i])) ++i, ++digits;
    }
    return digits > 0 && i == end;
}

// Example: -0.004 with "0.00" rounds to an empty kept, so the integer part is padded to "0", the
// decimals are "00" and no sign is written: "0.00".
std::string format(double value, std::string_view pattern) {
    if (!std::isfinite(value)) return noNumberText(value);
    if (pattern.empty()) return generalDouble(value);

    const Pattern pat = parsePattern(pattern);
    const Rounded r = roundTo(value, pat.maxDec);
    std::string intPart, decPart;
    for (long long k = 0; k < r.pointPos; ++k)
        intPart += k < static_cast<long long>(r.kept.size()) ? r.kept[static_cast<size_t>(k)] : '0';
    for (long long k = r.pointPos; k < static_cast<long long>(r.pointPos) + pat.maxDec; ++k)
        decPart += (k >= 0 && k < static_cast<long long>(r.kept.size())) ? r.kept[static_cast<size_t>(k)] : '0';

    // Leading zeros are stripped and then refilled only up to minInt, so "#" places give no digit
    // while "0" places do.
    size_t lead = 0;
    while (lead < intPart.size() && intPart[lead] == '0') ++lead;
    intPart.erase(0, lead);
    if (static_cast<int>(intPart.size()) < pat.minInt)
        intPart.insert(0, static_cast<size_t>(pat.minInt) - intPart.size(), '0');
    while (static_cast<int>(decPart.size()) > pat.minDec && decPart.back() == '0') decPart.pop_back();

    // Zero is judged on the rounded digits, not on value, so a negative value that rounds away
    // shows no sign.
    const bool zero = r.kept.find_first_not_of('0') == std::string::npos;
    std::string out = pat.prefix;
    if (value < 0 && !zero) out += '-';
    out += intPart;
    if (!decPart.empty()) out += "." + decPart;
    return out + pat.suffix;
}

std::string formatSingle(float value, std::string_view pattern) {
    if (!std::isfinite(value)) return noNumberText(value);
    return format(val(shortestSingle(value)), pattern);
}

std::string formatText(std::string_view text, std::string_view pattern) {
    if (!isNumber(text)) return std::string(text);
    return format(val(text), pattern);
}

// The limits are plus and minus 2^63; values at or beyond them saturate rather than being
// converted to int64.
int64_t roundHalfEven(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2233720368547758e18) return std::numeric_limits<int64_t>::max();
    if (value <= -9.2233720368547758e18) return std::numeric_limits<int64_t>::min();
    const double f = std::floor(value);
    const double frac = value - f;
    double r = f;
    // Examples: -2.5 has floor -3, an odd neighbour, so it becomes -2; 3.5 has floor 3 and becomes
    // 4; 2.5 stays 2.
    if (frac > 0.5 || (frac == 0.5 && std::fmod(f, 2.0) != 0)) r = f + 1;
    return static_cast<int64_t>(r);
}

std::optional<int64_t> toWhole(double value, int64_t lo, int64_t hi) {
    if (!std::isfinite(value)) return std::nullopt;
    // Compare as doubles first: beyond int64 the integer conversion saturates.
    if (value < static_cast<double>(lo) - 1.0 || value > static_cast<double>(hi) + 1.0) return std::nullopt;
    // The one-unit margin lets values near the ends reach rounding: with hi 255, 255.4 gives 255,
    // while 255.6 rounds to 256 and is refused.
    const int64_t r = roundHalfEven(value);
    if (r < lo || r > hi) return std::nullopt;
    return r;
}

// Without a precision to_chars gives the shortest round-trip digits; more than 7 are printed again
// with 7 significant digits. Example: the float nearest 1.0000001 needs 8 digits, so it becomes
// "1".
std::string shortestSingle(float value) {
    if (!std::isfinite(value)) return noNumberText(value);
    if (value == 0) return "0";
    const float mag = std::fabs(value);
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific);
    Digits g = fromScientific(buf, res.ptr);
    if (g.d.size() > 7) {
        res = std::to_chars(buf, buf + sizeof buf, mag, std::chars_format::scientific, 6);
        g = fromScientific(buf, res.ptr);
    }
    return general(g, value < 0, 7);
}

// Example: the float nearest 1.0000001 becomes 1.0f.
float normaliseSingle(float value) {
    if (!std::isfinite(value)) return value;
    return valSingle(shortestSingle(value));
}

// With the limit 15, exponents up to 14 stay fixed: 123456789012345 prints in full, 1E+15 does
// not.
std::string generalDouble(double value) {
    if (!std::isfinite(value)) return noNumberText(value);
    if (value == 0) return "0";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
    return general(fromScientific(buf, res.ptr), value < 0, 15);
}

}  // namespace qm7rt::num
