// `qm7rt-cli records …`: the records from the command line.
//
//   records list [--id N] [--serial S] [--since DATE] [--until DATE] [--result pass|fail|none|changed] [--limit N]
//   records show RECORD
//   records export RECORD [--pdf FILE] [--csv FILE]
//
// RECORD is a record's uuid or a prefix of it that names one record. DATE is
// yyyy-mm-dd or yyyy-mm-ddThh:mm[:ss], UTC. The store is the one the station
// uses: station.ini's [records] settings in configDir, the data folder's file.
#pragma once

#include <iosfwd>
#include <map>
#include <string>
#include <vector>

namespace qm7rt::records {

// args: the words after "records". Exit 0, 1 when the store or a file failed,
// 2 for a usage error. Needs a QGuiApplication for --pdf.
int recordsCommand(const std::vector<std::string>& args, const std::string& configDir, std::ostream& out,
                   std::ostream& err);

extern const char* const kRecordsUsage;

// The options of a verb: --name VALUE or --name=VALUE anywhere, the flags
// (no value) given; the rest stays positional. An option unknown, given twice,
// a flag with a value or a value missing: false, and why in error.
bool splitOptions(const std::vector<std::string>& args, const std::vector<std::string>& known,
                  std::map<std::string, std::string>& options, std::vector<std::string>& positional,
                  std::string& error, const std::vector<std::string>& flags = {});

}  // namespace qm7rt::records
