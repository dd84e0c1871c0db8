/*
 * Decodes one character with utfcpp's next, whose end offset becomes end; any decoding exception
 * yields nothing.
 */
#include "codec/utf8.h"

#include <utf8.h>

namespace qm7rt::utf8 {

std::optional<Character> characterAt(std::string_view s, size_t at) {
    if (at >= s.size()) return std::nullopt;
    const char* it = s.data() + at;
    const char* const end = s.data() + s.size();
    try {
        const auto code = ::utf8::next(it, end);
        return Character{static_cast<char32_t>(code), static_cast<size_t>(it - s.data())};
    } catch (const ::utf8::exception&) {
        return std::nullopt;
    }
}

}  // namespace qm7rt::utf8
