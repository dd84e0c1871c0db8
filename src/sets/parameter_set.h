// A parameter set: the board's memory as read-all reads it (00 to 97) with
// what the file says about it, every parameter's value taken from those bytes
// and put back into them, the classes a load takes, and the difference of two
// sets compared as the board stores them. Plain C++: the window, the session
// and the command line share it; the JSON file lives in set_file.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "boardmap/board_map.h"
#include "outcome/result.h"

namespace qm7rt::sets {

using Bytes = std::array<uint8_t, boardmap::kReadSpan>;

struct ParameterSet {
    Bytes bytes{};
    int boardMapVersion = boardmap::kVersion;
    std::string date;             // UTC, ISO 8601 ("2026-03-01T08:15:00Z")
    std::string toolVersion;      // the tool's version answer; "" when unknown
    std::string softwareVersion;  // the station's
};

// A set read from a file, with what it noticed.
struct ReadSet {
    ParameterSet set;
    std::vector<std::string> notes;  // bytes and values that disagreed
};
// Or why not: "file: field: what" (Invalid), or the file unreadable (Storage).
using ReadResult = Result<ReadSet>;

// The station's own version, as files name it.
std::string softwareVersion();

// A copy of the read span out of a whole memory image.
Bytes readSpanOf(const std::array<uint8_t, 256>& memory);

// ---- values ----

// A parameter's value as a file names it: a number, a list's item text, or
// nothing (null) where the bytes hold no valid value (an unprogrammed board).
struct NamedValue {
    enum class Kind { Null, Number, Item };
    Kind kind = Kind::Null;
    double number = 0;
    std::string item;
    bool operator==(const NamedValue&) const = default;
};

// The value of e in bytes. Floats come as the double of their shortest text
// (0.1, never 0.10000000149011612); mA16 in mA; a list as its item. A number
// beyond the map's own limits is null, as an index beyond a list's items.
NamedValue namedValue(const boardmap::Entry& e, const Bytes& bytes);

// Stores v into bytes as write-all stores it (whole numbers rounded halves to
// even, mA x 1000, singles in their shortest form), within the map's limits
// as write-all takes them. Returns why it cannot: "" when stored. A null
// value leaves the bytes as they are.
std::string storeValue(const boardmap::Entry& e, const NamedValue& v, Bytes& bytes);

// The value as people read it: the list's item, a number in the entry's
// pattern ("4.000" mA) or shortest text; "—" where the bytes hold no value.
std::string valueText(const boardmap::Entry& e, const Bytes& bytes);
// The unit it is shown in: "mA", the calibration unit the bytes choose
// ("Mpa"), "DAC", "ADC"; "" for none.
std::string unitText(const boardmap::Entry& e, const Bytes& bytes);
// "1.6 Mpa", "压力类型".
std::string valueWithUnit(const boardmap::Entry& e, const Bytes& bytes);

// The stored encodings of e in a and b are the same bytes.
bool sameStored(const boardmap::Entry& e, const Bytes& a, const Bytes& b);

// The board's ID and product type as the header of a file names them.
int32_t boardId(const Bytes& bytes);
std::string typeText(const Bytes& bytes);

// ---- classes ----

// Which classes a load takes. Configuration alone by default; the others
// belong to one board.
struct Classes {
    bool configuration = true;
    bool sensorCalibration = false;
    bool boardCalibration = false;
    bool identity = false;
    bool takes(boardmap::Class c) const;
    bool operator==(const Classes&) const = default;
};

// "configuration,sensor,board,identity" (any of them, comma separated, also
// the class names of the map: "sensor calibration"); "all" for every class.
// Nothing when a word names no class; why says which.
std::optional<Classes> parseClasses(const std::string& list, std::string* why = nullptr);
std::string classesText(const Classes& c);

// A copy of to in which only the classes taken come from from; the bytes of
// the other parameters (and of the bytes no parameter names) stay to's.
Bytes takeClasses(const Bytes& to, const Bytes& from, const Classes& classes);

// ---- differences ----

struct Change {
    const boardmap::Entry* entry = nullptr;
    std::string before;  // value with unit, as valueWithUnit
    std::string after;
};

enum class Scope {
    Stored,   // every parameter but the live values
    Written,  // what write-all writes
};

// Each parameter in scope whose stored encoding differs, in address order.
std::vector<Change> difference(const Bytes& before, const Bytes& after, Scope scope = Scope::Stored);

// "校准满度 (calibration_full): 1.6 Mpa → 2.5 Mpa".
std::string changeLine(const Change& c);

// Every written parameter whose bytes in read differ from written: the
// read-back of a write that the board did not take.
std::vector<Change> notTaken(const Bytes& written, const Bytes& read);

}  // namespace qm7rt::sets
