// The page "校验记录" set up from the station's [records] settings, the same
// way for the window and the command line. Header only: the callers link the
// records library, the page does not.
#pragma once

#include <QDateTime>
#include <string>

#include "records/settings.h"
#include "verify/records_page.h"

namespace qm7rt::verify {

// keeper: a StoreKeeper or a ThreadKeeper (either takes the old reference keys into the register first).
template <class K>
void useRecordsSettings(RecordsPage& page, K& keeper, const records::RecordsSettings& rs, const std::string& host) {
    keeper.beforeRegister = [rs, host](records::Store& store) {
        (void)records::importLegacyReference(store, rs, QDateTime::currentMSecsSinceEpoch(), host);
    };
    page.setKeeper(&keeper);
    Setup setup;
    setup.operatorName = rs.operatorName;
    setup.reference = rs.reference;
    setup.station = host;
    setup.referenceStandard = rs.referenceStandard.empty() ? rs.reference.serial : rs.referenceStandard;
    setup.meterStandard = rs.meterStandard;
    setup.rule = rs.decisionRule;
    setup.overdueReason = rs.overdueReason;
    page.setSetup(setup, rs.tolerancePercent, rs.problem);
}

}  // namespace qm7rt::verify
