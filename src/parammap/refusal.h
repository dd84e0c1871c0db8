// Values refused by the number rule or the span rules, shown to the user: the
// one place their problems become the message's words.
#pragma once

#include <string>
#include <vector>

#include "context/context.h"
#include "parammap/param_map.h"

namespace qm7rt {

// One line for a problem, naming the field by its label and quoting the text
// ("增益系数：“abc”不是数值").
std::string problemLine(const params::Problem& problem);
// One message box text for a list of problems; target is what was not written to.
std::string problemsMessage(const std::vector<params::Problem>& problems, const std::string& target = "板卡");

// Values refused by the number rule or the span rules: one message box naming
// them all ("下列数据无法写入<target>…"), then the focus on the first.
void showProblems(Context& ctx, const std::vector<params::Problem>& problems, const std::string& target = "板卡");
// The parameters in ids checked by the number rule and the span rules
// (checkWritable, checkSpans); true, with the message shown, when any is refused.
bool refuseValues(Context& ctx, const std::vector<params::Id>& ids);

}  // namespace qm7rt
