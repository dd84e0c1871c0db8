// Values refused by the number rule or the span rules, shown to the user.
#pragma once

#include <string>
#include <vector>

#include "context/context.h"
#include "parammap/param_map.h"

namespace qm7rt {

// Values refused by the number rule or the span rules: one message box naming
// them all ("下列数据无法写入<target>…"), then the focus on the first.
void showProblems(Context& ctx, const std::vector<params::Problem>& problems, const std::string& target = "板卡");
// The parameters in names checked by the number rule and the span rules
// (checkWritable, checkSpans); true, with the message shown, when any is refused.
bool refuseValues(Context& ctx, const std::vector<std::string>& names);

}  // namespace qm7rt
