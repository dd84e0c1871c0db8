// An option's value, given as "--name=value" or as the next word: the command
// line's own options and image's read them alike.
#pragma once

#include <string>

namespace qm7rt::cli {

struct Option {
    std::string name;   // "--port"
    std::string value;  // "" when none is given
    bool hasValue = false;
};

inline Option splitOption(const std::string& arg) {
    const size_t eq = arg.find('=');
    if (eq == std::string::npos) return {arg, {}, false};
    return {arg.substr(0, eq), arg.substr(eq + 1), true};
}

// The value of option o at argv[i]: after its "=", or the next word (i moves
// on to it). False, with why, when there is none.
inline bool takeValue(int argc, char** argv, int& i, Option& o, std::string& error) {
    if (o.hasValue) return true;
    if (i + 1 >= argc) {
        error = o.name + " needs a value";
        return false;
    }
    o.value = argv[++i];
    o.hasValue = true;
    return true;
}

}  // namespace qm7rt::cli
