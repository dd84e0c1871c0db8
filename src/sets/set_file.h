// The parameter-set file: versioned, human-readable JSON (written and read
// with Qt's JSON classes; nothing of Qt in this header).
//
//   {
//     "format": "qm7rt-parameter-set",
//     "version": 1,                      the file format's version
//     "board_map_version": 1,            the board map the bytes and names follow
//     "board_id": 12345,                 for people and indexes; the bytes decide
//     "type": "压力类型",
//     "date": "2026-03-01T08:15:00Z",    UTC, when the file was written
//     "tool_version": "KW21V1.04",       the tool's version answer ("" unknown)
//     "software_version": "1.1.0",
//     "bytes": ["00 00 00 00 …", …],      00 to 97: 152 bytes in hex, 16 a row
//     "parameters": [                    every parameter of the map, address order
//       {"name": "calibration_full", "label": "校准满度", "class": "configuration",
//        "value": 1.6, "unit": "Mpa"},
//       {"name": "gain", …, "value": "128"},         a list: its item
//       {"name": "standard_1", …, "value": null}     the bytes hold no valid value
//     ]
//   }
//
// Floats are written as their shortest text. On reading, a parameter's value
// wins over the bytes where they disagree (and a note says so); label, class
// and unit are for people. A file that is not JSON, of another format or
// version, with a value outside its range or list, a name the map does not
// know or bytes of another length is refused whole, naming the file and the
// field.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "outcome/result.h"
#include "sets/parameter_set.h"

namespace qm7rt::sets {

inline constexpr const char* kFormatName = "qm7rt-parameter-set";
inline constexpr int kFormatVersion = 1;

// Now, UTC, ISO 8601 to the second.
std::string utcNow();

// The file's text. An empty date is stamped with utcNow().
std::string toJson(const ParameterSet& set);
// name: how messages name the file.
ReadResult fromJson(const std::string& text, const std::string& name);

ReadResult readSetFile(const std::string& path);
// Writes the whole file or nothing (a temporary file renamed over it); a
// Storage failure naming the file and the reason when it cannot.
Result<void> writeSetFile(const std::string& path, const ParameterSet& set);

}  // namespace qm7rt::sets
