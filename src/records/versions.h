// The versions a record names, each kept in one place.
#pragma once

#include <string>

namespace qm7rt::records {

// The program's version (the project's own).
std::string softwareVersion();
// The version of the board map the station reads and writes boards with.
std::string boardMapVersion();

}  // namespace qm7rt::records
