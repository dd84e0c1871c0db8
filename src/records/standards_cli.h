// `qm7rt-cli standards …`: the register of reference standards from the
// command line, in the store the station uses (station.ini's [records]).
//
//   standards add --name N --serial S --certificate C --calibrated DATE --due DATE
//                 --uncertainty STATEMENT --k K [--resolution R] [--kind KIND]
//   standards list [--all]
//   standards show SERIAL
//   standards retire SERIAL
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "records/record.h"

namespace qm7rt::records {

// args: the words after "standards". Exit 0; 1 when the store failed, the
// serial is not in the register, or the register refused the change (a
// serial there already, a standard retired already, a field it does not
// take); 2 for a usage error. today: yyyy-mm-dd, the day a due date is
// measured against; station: who writes the register's rows.
int standardsCommand(const std::vector<std::string>& args, const std::string& configDir, const std::string& today,
                     UtcMs nowMs, const std::string& station, std::ostream& out, std::ostream& err);

extern const char* const kStandardsUsage;

}  // namespace qm7rt::records
