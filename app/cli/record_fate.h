// What became of a calibration record, said on standard error as soon as it
// is known: RECORD <uuid> stored | queued: <why> | not stored: <why>.
#pragma once

#include <iostream>

#include "records/keeper.h"
#include "records/record.h"

namespace qm7rt::cli {

inline void tellRecordFate(const records::Record& r, const records::WriteResult& w) {
    std::cout.flush();
    std::cerr << "RECORD " << r.uuid;
    switch (w.delivery) {
    case records::Delivery::Stored: std::cerr << " stored"; break;
    case records::Delivery::Queued:
    case records::Delivery::Spooled: std::cerr << " queued: " << w.reason; break;
    case records::Delivery::NotStored: std::cerr << " not stored: " << w.reason; break;
    }
    std::cerr << std::endl;
}

}  // namespace qm7rt::cli
