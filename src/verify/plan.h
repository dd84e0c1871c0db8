// The plain rules of the page "校验记录": its test points, the texts it
// reads and the texts it writes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "records/grading.h"
#include "records/record.h"

namespace qm7rt::verify {

struct PlannedPoint {
    double percent = 0;  // of the calibration range
    bool down = false;   // on the way down again
    bool operator==(const PlannedPoint&) const = default;
};

// The test points as typed: numbers from 0 to 100 separated by blanks or
// commas, in the order to take them; with hysteresis the same points down
// again, the last one (the turning point) not twice. None for any other text.
std::optional<std::vector<PlannedPoint>> parsePlan(const std::string& text, bool hysteresis);

// A day typed as yyyy-mm-dd, as UTC milliseconds at its start.
std::optional<records::UtcMs> parseDay(const std::string& text);
// The day and time of a UTC time as "2024-03-01 08:30".
std::string dayTimeText(records::UtcMs ms);

// A value at the calibration range's decimal point ("0.000"), in the unit.
std::string valueText(double v, const std::string& decimals);
// An error in % of span with its sign: "+0.0123".
std::string errorText(double percent);

}  // namespace qm7rt::verify
