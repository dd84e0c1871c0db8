// The session's parameter-set lines: the file a user would pick in a dialog is
// named on the line.
#include "session/session.h"
#include "sets/set_ops.h"

namespace qm7rt {

bool SessionRunner::answer(const std::string& word, int lineNo) {
    if (word != "yes" && word != "no") return usage(lineNo, "answer needs yes or no");
    station_.ctx.msgbox.answerNext(word == "yes");
    return true;
}

bool SessionRunner::save(const std::string& file) {
    station_.userEvent([&] { sets::saveBoard(station_.ctx, station_.sets, file); });
    return true;
}

bool SessionRunner::load(const std::string& file, const std::string& classesText, int lineNo) {
    sets::Classes classes;
    if (!classesText.empty()) {
        std::string why;
        const auto parsed = sets::parseClasses(classesText, &why);
        if (!parsed) return usage(lineNo, "load: " + why);
        classes = *parsed;
    }
    station_.userEvent([&] { sets::loadFile(station_.ctx, station_.sets, file, classes); });
    return true;
}

}  // namespace qm7rt
