// UTF-8 as the station's texts need it, decoded by a maintained library
// (utfcpp) rather than by hand: one character at a time, a byte that starts
// no whole, valid character (stray, overlong, surrogate, cut short) told apart.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace qm7rt::utf8 {

struct Character {
    char32_t code = 0;
    size_t end = 0;  // the offset just past it
};

// The character that starts at offset at of s, or nothing where no whole,
// valid one does (at within s).
std::optional<Character> characterAt(std::string_view s, size_t at);

}  // namespace qm7rt::utf8
