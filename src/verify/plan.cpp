/*
 * Holds the page's plain text rules, with no window or board state. parsePlan turns the typed test
 * points into an ordered plan, adding the return leg when hysteresis is on. parseDay and
 * dayTimeText convert between yyyy-mm-dd days and UTC milliseconds using a civil-day count.
 * valueText and errorText format readings at the range's decimals and errors with an explicit
 * sign, and both print a dash for non-finite values.
 */
#include "verify/plan.h"

#include <chrono>
#include <cmath>
#include <cstdio>

#include "board/numbers.h"

namespace qm7rt::verify {

std::optional<std::vector<PlannedPoint>> parsePlan(const std::string& text, bool hysteresis) {
    std::vector<PlannedPoint> up;
    size_t i = 0;
    while (i < text.size()) {
        // Separators at the start of each word are skipped, including a full-width comma, so
        // "0,，25" still yields the two points 0 and 25.
        const size_t start = text.find_first_not_of(" \t,，", i);
        if (start == std::string::npos) break;
        size_t end = text.find_first_of(" \t,", start);
        // A full-width comma (3 bytes) ends a number too.
        const size_t wide = text.find("，", start);
        if (wide != std::string::npos && (end == std::string::npos || wide < end)) end = wide;
        const std::string word = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // A single word that is not a number rejects the whole plan.
        if (!num::isNumber(word)) return std::nullopt;
        const double v = num::val(word);
        // The test is written negated so that a NaN fails it as well.
        if (!(v >= 0 && v <= 100)) return std::nullopt;
        up.push_back({v, false});
        i = end == std::string::npos ? text.size() : end;
    }
    if (up.empty()) return std::nullopt;
    std::vector<PlannedPoint> plan = up;
    if (hysteresis)
        for (size_t k = up.size() - 1; k-- > 0;) plan.push_back({up[k].percent, true});
    return plan;
}

namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
int64_t daysFromCivil(int64_t y, unsigned m, unsigned d) {
    // Starts the year in March so that the leap day falls last. Check with 1970-01-01: y becomes
    // 1969, era 4, yoe 369, doy 306, doe 135080, and 4·146097 + 135080 − 719468 = 0.
    y -= m <= 2;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

std::optional<records::UtcMs> parseDay(const std::string& text) {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The sscanf call must return exactly 3: if anything follows the day, %c reads it and the
    // count becomes 4. Together with the length of 10, this rejects text such as "2024-3-1x".
    if (text.size() != 10 || std::sscanf(text.c_str(), "%4d-%2d-%2d%c", &y, &m, &d, &tail) != 3) return std::nullopt;
    if (text[4] != '-' || text[7] != '-' || m < 1 || m > 12 || d < 1) return std::nullopt;
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // The table allows 29 days for February, and this line removes the 29th in years that are not
    // leap years.
    if (d > kDays[m - 1] || (m == 2 && d == 29 && !leap)) return std::nullopt;
    return daysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d)) * 86400000;
}

std::string dayTimeText(records::UtcMs ms) {
    const std::chrono::sys_time<std::chrono::milliseconds> t{std::chrono::milliseconds(ms)};
    // floor rounds toward earlier days even for times before 1970, so the remaining minutes always
    // lie between 0 and 1439. Example: 0 ms gives "1970-01-01 00:00".
    const auto day = std::chrono::floor<std::chrono::days>(t);
    const std::chrono::year_month_day ymd{day};
    const auto minutes = std::chrono::duration_cast<std::chrono::minutes>(t - day).count();
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02u-%02u %02lld:%02lld", static_cast<int>(ymd.year()),
                  static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                  static_cast<long long>(minutes / 60), static_cast<long long>(minutes % 60));
    return buf;
}

std::string valueText(double v, const std::string& decimals) {
    if (!std::isfinite(v)) return "—";
    // The factory decimal point's list shows the pattern ("00.000"); its digits after the point count.
    const size_t dot = decimals.find('.');
    // Example: the pattern "00.000" has its dot at 2 in a string of size 6, so it gives "0.000". A
    // pattern with no dot gives "0".
    const std::string pattern = dot == std::string::npos ? "0" : "0." + std::string(decimals.size() - dot - 1, '0');
    return num::format(v, pattern);
}

std::string errorText(double percent) {
    if (!std::isfinite(percent)) return "—";
    const std::string t = num::format(percent, "0.0000");
    // Zero and positive errors get a leading "+", while a negative error keeps its own "-" from
    // the formatting.
    return t.front() == '-' ? t : "+" + t;
}

}  // namespace qm7rt::verify
