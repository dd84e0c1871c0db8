/*
 * Hands out the two version strings a record names: the build's, and the board map's number.
 */
#include "records/versions.h"

#include "boardmap/board_map.h"

#ifndef QM7RT_SOFTWARE_VERSION
#error "the build names the software version"
#endif

namespace qm7rt::records {

std::string softwareVersion() { return QM7RT_SOFTWARE_VERSION; }

std::string boardMapVersion() { return std::to_string(boardmap::kVersion); }

}  // namespace qm7rt::records
