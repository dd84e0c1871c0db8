/*
 * Turns Problem records into the user's message lines, one message-box text, and a move of the
 * focus. problemLine builds the reason from the Refusal, quoting the refused text. problemsMessage
 * joins the lines under a heading that names the target. showProblems shows the box and then
 * focuses the first problem, and refuseValues runs the number and span checks together.
 */
#include "parammap/refusal.h"

#include "board/numbers.h"
#include "form/form.h"
#include "form/message_box.h"

namespace qm7rt {

namespace {

// What a whole number had to fit, in the unit typed.
std::string rangeText(params::Encoding e) {
    // MA16 values are typed in mA, so its int16 range is written directly in mA instead of being
    // taken from encodingLimits.
    if (e == params::Encoding::MA16) return "-32.768～32.767";
    const boardmap::Limits r = boardmap::encodingLimits(e);
    return std::to_string(static_cast<int64_t>(r.low)) + "～" + std::to_string(static_cast<int64_t>(r.high));
}

}  // namespace

std::string problemLine(const params::Problem& p) {
    using params::Refusal;
    // The text is quoted once here; Blank and NoSelection do not use it.
    const std::string quoted = quoteValue(p.text);
    std::string why;
    switch (p.why) {
    case Refusal::Blank: why = "没有数值"; break;
    case Refusal::NotANumber: why = quoted + "不是数值"; break;
    case Refusal::BeyondSingle: why = quoted + "超出单精度数的范围"; break;
    case Refusal::OutOfRange: why = quoted + "超出范围 " + rangeText(p.encoding); break;
    case Refusal::OutsideLimits:
        why = quoted + "超出范围 " + num::generalDouble(p.limits.low) + "～" + num::generalDouble(p.limits.high);
        break;
    case Refusal::NotDecimal: why = quoted + "不是普通的小数（不能用指数，不能带“+”号）"; break;
    case Refusal::NoSelection: why = "没有选择"; break;
    case Refusal::NotAnItem: why = quoted + "不是列表中的选项"; break;
    // The two span cases name both fields and return at once, without the label-and-colon prefix
    // the other cases get.
    case Refusal::EqualSpan: return p.label + "与" + p.otherLabel + "相同（" + quoted + "），跨度为零";
    case Refusal::LimitsCrossed: return p.label + "（" + quoted + "）大于" + p.otherLabel + "，限幅无法使用";
    }
    return p.label + "：" + why;
}

std::string problemsMessage(const std::vector<params::Problem>& problems, const std::string& target) {
    std::string text = "下列数据无法写入" + target + "，本次没有写入任何数据：";
    for (const params::Problem& p : problems) text += "\n" + problemLine(p);
    return text;
}

void showProblems(Context& ctx, const std::vector<params::Problem>& problems, const std::string& target) {
    if (problems.empty()) return;
    ctx.msgbox.show(problemsMessage(problems, target));
    // After the box: a modal box hands the focus back to where it was when it closes.
    const params::Problem& first = problems.front();
    // A parameter is preferred over a raw control. A problem with neither leaves the focus where
    // the message box put it back.
    if (first.param)
        ctx.values.focus(*first.param);
    else if (first.control)
        ctx.form.requestFocus(*first.control);
}

bool refuseValues(Context& ctx, const std::vector<params::Id>& ids) {
    std::vector<params::Problem> problems = params::checkWritable(ctx.values, ids);
    const std::vector<params::Problem> spans = params::checkSpans(ctx.values, ids);
    // Number problems come before span problems, so the focus goes to a refused value ahead of a
    // bad span.
    problems.insert(problems.end(), spans.begin(), spans.end());
    showProblems(ctx, problems);
    return !problems.empty();
}

}  // namespace qm7rt
