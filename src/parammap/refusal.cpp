#include "parammap/refusal.h"

namespace qm7rt {

void showProblems(Context& ctx, const std::vector<params::Problem>& problems, const std::string& target) {
    if (problems.empty()) return;
    ctx.msgbox.show(params::problemsMessage(problems, target));
    // After the box: a modal box hands the focus back to where it was when it closes.
    if (const form::Control* c = ctx.form.find(problems.front().control)) ctx.form.requestFocus(*c);
}

bool refuseValues(Context& ctx, const std::vector<std::string>& names) {
    std::vector<params::Problem> problems = params::checkWritable(ctx.form, names);
    const std::vector<params::Problem> spans = params::checkSpans(ctx.form, names);
    problems.insert(problems.end(), spans.begin(), spans.end());
    showProblems(ctx, problems);
    return !problems.empty();
}

}  // namespace qm7rt
