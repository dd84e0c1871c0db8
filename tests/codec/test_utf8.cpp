// One character at a time: a whole, valid character gives its code and its
// end; every kind of broken sequence gives nothing, so the caller can show or
// count that one byte.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "codec/utf8.h"

namespace qm7rt::testing {
namespace {

struct Case {
    const char* what;
    std::string bytes;
    size_t at;
    std::optional<char32_t> code;  // nothing: no whole, valid character there
    size_t end;
};

TEST(Utf8, CharacterAtTellsWholeCharactersFromBrokenOnes) {
    const Case cases[] = {
        {"ASCII", "a", 0, U'a', 1},
        {"two bytes", "\xC2\xA0", 0, U'\u00A0', 2},
        {"three bytes", "\xE6\xA0\xA1", 0, U'\u6821', 3},
        {"four bytes", "\xF0\x9F\x98\x80", 0, U'\U0001F600', 4},
        {"after another", "a\xE3\x80\x80", 1, U'\u3000', 4},
        {"stray continuation", "\x80", 0, std::nullopt, 0},
        {"overlong space", "\xC0\xA0", 0, std::nullopt, 0},
        {"overlong three", "\xE0\x80\x80", 0, std::nullopt, 0},
        {"surrogate", "\xED\xA0\x80", 0, std::nullopt, 0},
        {"past U+10FFFF", "\xF4\x90\x80\x80", 0, std::nullopt, 0},
        {"cut short", "\xE6\xA0", 0, std::nullopt, 0},
        {"cut by ASCII", "\xE6" "a", 0, std::nullopt, 0},
        {"never a lead", "\xFF", 0, std::nullopt, 0},
        {"past the end", "a", 1, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto ch = utf8::characterAt(c.bytes, c.at);
        ASSERT_EQ(ch.has_value(), c.code.has_value());
        if (!ch) continue;
        EXPECT_EQ(ch->code, *c.code);
        EXPECT_EQ(ch->end, c.end);
    }
}

}  // namespace
}  // namespace qm7rt::testing
