#include "records/versions.h"

#ifndef QM7RT_SOFTWARE_VERSION
#error "the build names the software version"
#endif

namespace qm7rt::records {

std::string softwareVersion() { return QM7RT_SOFTWARE_VERSION; }

// Stands in until the board map carries a version constant of its own; then
// this returns that constant and nothing else changes.
std::string boardMapVersion() { return "1"; }

}  // namespace qm7rt::records
