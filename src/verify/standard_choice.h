// Which reference standards a verification run is measured with: the one
// chosen from the register for the input, and the register's entry for the
// tool's ammeter. A standard past its due date is refused, unless the
// station's settings allow it with a reason, which the record then keeps.
#pragma once

#include <string>
#include <vector>

#include "outcome/result.h"
#include "records/record.h"
#include "records/store.h"
#include "verify/collector.h"

namespace qm7rt::verify {

inline constexpr const char* kMsgChooseStandard = "请选择本次校验使用的标准器（标准器登记表中的一台）。";
inline constexpr const char* kMsgRegisterPending = "正在读取标准器登记表，请稍候再开始校验。";
inline constexpr const char* kNoStandards = "（登记表中没有标准器）";
// The register's kind for the tool's ammeter.
inline constexpr const char* kAmmeterKind = "ammeter";

// How the page lists an entry: "R-7781  压力校验仪 CPC-1".
std::string standardItem(const records::RegisterEntry& e);

// Past its due date at nowMs (the due day itself still counts, in UTC); a
// due date that is not given or cannot be read is not past.
bool pastDue(const records::Standard& s, records::UtcMs nowMs);

struct RunStandards {
    std::vector<records::StandardUsed> used;
    std::string note;  // for the message panel: an overdue standard used by the settings, a meter not registered
};

// The standards of a run: reference (a serial from the register; "" when the
// register is empty) and the setup's meter, or else the register's one entry
// of kind "ammeter" when it has exactly one. Invalid, naming the standard and
// its due date, for one past due that the settings do not allow.
Result<RunStandards> standardsForRun(const std::vector<records::RegisterEntry>& reg, const std::string& reference,
                                     const Setup& setup, records::UtcMs nowMs);

}  // namespace qm7rt::verify
