// The records' settings in station.ini, section [records]:
//
//   server_host=db.line.local        (a host, host:port, or the server's socket folder)
//   server_database=qm7rt
//   server_user=station3
//   operator=王工
//   reference_name=…  reference_serial=…  reference_due=yyyy-mm-dd
//   tolerance=0.1                    (% of span)
//   reference_standard=SERIAL        the register's standard a run uses unless the run names another
//   meter_standard=SERIAL            the register's entry for the tool's ammeter
//   decision_rule=simple|guard_band
//   allow_overdue_standard=REASON    a standard past its due date may be used; the record keeps why
//
// reference_name, reference_serial and reference_due are from before the
// register: the station takes them into it once (importLegacyReference).
//
// Each value is the whole text after "=" (ini/ini_file.h): "Zhang, Wei" is one
// name, and a value that cannot be read is said in `problem`, not used.
// The server is used only when host, database and user are all given. Its
// password is never read from here: libpq takes it from the user's own
// PostgreSQL password file (~/.pgpass, or the file PGPASSFILE names).
#pragma once

#include <optional>
#include <string>

#include "records/record.h"
#include "records/store.h"

namespace qm7rt::records {

struct RecordsSettings {
    std::optional<ServerSettings> server;
    std::string operatorName;
    Reference reference;
    double tolerancePercent = kDefaultTolerancePercent;
    std::string referenceStandard;
    std::string meterStandard;
    DecisionRule decisionRule = DecisionRule::Simple;
    std::string overdueReason;  // empty: a standard past its due date is refused
    std::string problem;  // what in the file was not taken, for the technician; empty when all was
};

RecordsSettings readRecordsSettings(const std::string& iniPath);
// The same from a station's configuration folder (its station.ini); the
// defaults when the folder is not known.
RecordsSettings readStationRecordsSettings(const std::string& configDir);
// The store they name: the local file in the user's data folder, and the server when one is named.
StoreOptions storeOptionsFor(const RecordsSettings& settings);

// The standard the old keys name, added to the register when its serial is
// not there yet (no uncertainty: its certificate's figures are for the user to
// add). The serial the station should use by default: reference_standard when
// given, else the old key's serial; empty when neither. What failed, in `problem`.
std::string importLegacyReference(Store& store, const RecordsSettings& settings, UtcMs nowMs,
                                  const std::string& station, std::string* problem = nullptr);

// "host", "host:port", "[v6]:port" or a socket folder; none for a bad port.
std::optional<ServerSettings> parseServerHost(const std::string& text);

}  // namespace qm7rt::records
