/*
 * Tests the number helpers the station uses to read and show board values. They cover parsing the
 * leading number of a text into a double or a float, checking that a whole text is one number, and
 * formatting against digit patterns. They also cover half-even rounding to integers, range-checked
 * conversion to whole numbers, and the shortest text of a single-precision value. Most tests run a
 * table of cases through one function and print the input on a failure. The round-trip test ties
 * normaliseSingle, shortestSingle and valSingle together: a normalised float's text must read back
 * as that same float.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

#include "board/numbers.h"

namespace qm7rt::num {
namespace {

// val reads the longest prefix that forms a number, after leading spaces. "1.6MPa" gives 1.6, "1e"
// and "1e+" stop before the incomplete exponent and give 1, and "1,5" stops at the comma. Text
// with no digits at all, such as "-" or ".", gives 0.
TEST(Val, LongestNumericPrefix) {
    struct Case { const char* text; double want; };
    const Case cases[] = {
        {"12", 12},          {"  -3.5", -3.5},   {"+7", 7},          {"1.6MPa", 1.6},
        {".5", 0.5},         {"5.", 5},          {"1e3", 1000},      {"2.5E-2", 0.025},
        {"1e", 1},           {"1e+", 1},         {"3-4", 3},         {"12 34", 12},
        {"", 0},             {"abc", 0},         {"-", 0},           {".", 0},
        {"ERR", 0},          {"---------", 0},   {"1,5", 1},         {"-0.001", -0.001},
        {"2147483648", 2147483648.0},
    };
    for (const auto& c : cases) EXPECT_DOUBLE_EQ(val(c.text), c.want) << '"' << c.text << '"';
    // An exponent too large gives an infinity of the text's sign, while one too small underflows
    // to zero rather than failing.
    EXPECT_TRUE(std::isinf(val("1e400")));
    EXPECT_LT(val("-1e400"), 0);
    EXPECT_EQ(val("1e-400"), 0);
}

// 16777217 lies halfway between the floats 16777216 and 16777218, and the tie goes to 16777216.
// 1e39 is beyond the largest float and becomes infinity.
TEST(Val, SingleIsRoundedOnceFromTheDigits) {
    EXPECT_EQ(valSingle("0.1"), 0.1f);
    EXPECT_EQ(valSingle("16777217"), 16777216.0f);
    EXPECT_TRUE(std::isinf(valSingle("1e39")));
    EXPECT_EQ(valSingle("x"), 0.0f);
}

// Only a text that is one number as a whole, apart from surrounding spaces, is accepted. Prefixes,
// a lone sign or point, a decimal comma, an inner space and the words NaN and Inf are all refused.
TEST(IsNumber, WholeTextMustBeOneNumber) {
    for (const char* t : {"12", " 12 ", "-0.5", "1E+07", ".5", "5.", "+3"}) EXPECT_TRUE(isNumber(t)) << t;
    for (const char* t : {"", " ", "12abc", "ERR", "1,5", "-", ".", "1 2", "NaN", "Inf"}) EXPECT_FALSE(isNumber(t)) << t;
}

// In these patterns 0 is a forced digit, # an optional one, and trailing text such as "mV" is
// copied through. The double 2.675 is stored slightly below 2.675, yet it gives "2.68", so the
// half is judged on the decimal digits. 0.99995 carries into "1.0000", and -0.0004 rounds to
// "0.000" with no sign. An empty pattern gives the plain number.
TEST(Format, PatternsRoundHalvesAwayFromZero) {
    struct Case { double v; const char* pattern; const char* want; };
    const Case cases[] = {
        {4.0, "0.000", "4.000"},       {-0.001, "0.000", "-0.001"},   {2.675, "0.00", "2.68"},
        {-2.675, "0.00", "-2.68"},     {0.0005, "0.000", "0.001"},    {-0.0004, "0.000", "0.000"},
        {1.0, "0.0000", "1.0000"},     {0.99995, "0.0000", "1.0000"}, {1.5, "00.000", "01.500"},
        {1.5, "00000", "00002"},       {2.5, "0", "3"},               {-2.5, "0", "-3"},
        {12.345, "0000.0", "0012.3"},  {12.35, "0.0", "12.4"},        {138.50553, "##0.0000", "138.5055"},
        {0.0, "##0.0000", "0.0000"},   {99.96, "0.0", "100.0"},       {123456.0, "0", "123456"},
        {1e20, "0", "100000000000000000000"},                         {51.592, "0.####", "51.592"},
        {25.70981, "0.####", "25.7098"},                              {3.0, "0.####", "3"},
        {0.5, "#.00", ".50"},          {12.3, "0.0mV", "12.3mV"},     {7.0, "", "7"},
    };
    for (const auto& c : cases) EXPECT_EQ(format(c.v, c.pattern), c.want) << c.v << " " << c.pattern;
    // Widened single values are judged on their 15 digits: 0.0125f is a hair above the half.
    EXPECT_EQ(format(0.0125f, "0.000"), "0.013");
    // NaN and the infinities skip the pattern and come out as the words "NaN" and "-Inf".
    EXPECT_EQ(format(std::numeric_limits<double>::quiet_NaN(), "0.0"), "NaN");
    EXPECT_EQ(format(-std::numeric_limits<double>::infinity(), "0.0"), "-Inf");
}

TEST(Format, SingleValuesAreJudgedOnTheirShortestText) {
    // 0.99995f is 0.99994999..., but it shows as 0.99995 everywhere else.
    EXPECT_EQ(format(0.99995f, "0.0000"), "0.9999");
    EXPECT_EQ(formatSingle(0.99995f, "0.0000"), "1.0000");
    EXPECT_EQ(formatSingle(1.0f, "0.0000"), "1.0000");
    EXPECT_EQ(formatSingle(-1.00005f, "0.0000"), "-1.0001");
    EXPECT_EQ(formatSingle(std::numeric_limits<float>::quiet_NaN(), "0.0000"), "NaN");
}

// formatText applies the pattern only when the text is a number as a whole, so "ERR" and the empty
// text come back as they were.
TEST(Format, TextThatIsNoNumberPassesUnchanged) {
    EXPECT_EQ(formatText("ERR", "0.0"), "ERR");
    EXPECT_EQ(formatText("", "0.0"), "");
    EXPECT_EQ(formatText("51234.46", "0.0"), "51234.5");
}

// Exact halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4, and -2.5 gives -2. The product
// 20.0005 * 1000 gives 20000 whichever side of 20000.5 the double lands, since half-even of
// 20000.5 is also 20000.
TEST(RoundHalfEven, HalvesGoToTheEvenNeighbour) {
    struct Case { double v; int64_t want; };
    const Case cases[] = {
        {2.5, 2},   {3.5, 4},    {-2.5, -2}, {-3.5, -4}, {0.5, 0},   {1.5, 2},
        {2.4999, 2}, {2.5001, 3}, {-0.4, 0},  {20000.5, 20000},      {20001.5, 20002},
        {20.0005 * 1000, 20000}, {3.8 * 1000, 3800},
    };
    for (const auto& c : cases) EXPECT_EQ(roundHalfEven(c.v), c.want) << c.v;
    // Values beyond the int64 range saturate at its maximum, and NaN gives 0.
    EXPECT_EQ(roundHalfEven(1e30), std::numeric_limits<int64_t>::max());
    EXPECT_EQ(roundHalfEven(std::nan("")), 0);
}

// toWhole rounds half-even first and then refuses a result outside [low, high] with nullopt. It
// neither clamps nor wraps. 255.5 becomes 256 and is refused, -0.5 becomes 0 and is kept, and
// 4294967295 would wrap to -1 as an int32 but is refused.
TEST(ToWhole, NeverWrapsOrClips) {
    EXPECT_EQ(toWhole(255.4, 0, 255), 255);
    EXPECT_EQ(toWhole(255.5, 0, 255), std::nullopt);  // 256, not clipped to 255
    EXPECT_EQ(toWhole(-0.5, 0, 255), 0);  // -0.5 rounds to the even 0
    EXPECT_EQ(toWhole(-0.6, 0, 255), std::nullopt);
    EXPECT_EQ(toWhole(32767.5, -32768, 32767), std::nullopt);
    EXPECT_EQ(toWhole(-32768.5, -32768, 32767), -32768);
    EXPECT_EQ(toWhole(2147483647.0, INT32_MIN, INT32_MAX), 2147483647);
    EXPECT_EQ(toWhole(4294967295.0, INT32_MIN, INT32_MAX), std::nullopt);
    EXPECT_EQ(toWhole(1e300, INT32_MIN, INT32_MAX), std::nullopt);
    EXPECT_EQ(toWhole(std::numeric_limits<double>::infinity(), 0, 255), std::nullopt);
}

// The text has the fewest digits that read back, at most seven, so 8- and 9-digit floats lose
// digits. 1234567 stays fixed-point while 1e7 and 0.00001 switch to exponent form. Negative zero
// is written as "0".
TEST(ShortestSingle, ShortestTextThatReadsBack) {
    struct Case { float v; const char* want; };
    const Case cases[] = {
        {1.0f, "1"},           {10.0f, "10"},          {-0.5f, "-0.5"},       {0.1f, "0.1"},
        {1.6f, "1.6"},         {0.0f, "0"},            {-0.0f, "0"},          {12345.67f, "12345.67"},
        {1234567.0f, "1234567"}, {1e7f, "1E+07"},      {1.5e7f, "1.5E+07"},   {0.0001f, "0.0001"},
        {0.00001f, "1E-05"},   {-2.5e-6f, "-2.5E-06"}, {51234.5f, "51234.5"}, {3.4028235e38f, "3.402823E+38"},
        // 8 and 9 digit floats get their 7 digits.
        {16777215.0f, "1.677722E+07"}, {0.123456789f, "0.1234568"}, {1.0000001f, "1"},
    };
    for (const auto& c : cases) EXPECT_EQ(shortestSingle(c.v), c.want) << c.v;
    EXPECT_EQ(shortestSingle(std::numeric_limits<float>::quiet_NaN()), "NaN");
    EXPECT_EQ(shortestSingle(-std::numeric_limits<float>::infinity()), "-Inf");
}

// normaliseSingle moves a float to the one its seven-digit text reads as, so the shown text and
// the stored value agree.
TEST(ShortestSingle, NormalisedValueReadsBackFromItsText) {
    // A float needing more than seven digits moves to the nearest seven-digit one.
    EXPECT_EQ(normaliseSingle(1.0000001f), 1.0f);
    EXPECT_EQ(normaliseSingle(0.123456789f), valSingle("0.1234568"));
    for (float f : {0.1f, 1.6f, -273.15f, 1e-30f, 3.3e33f, 12345.67f}) {
        EXPECT_EQ(normaliseSingle(f), f) << f;
        EXPECT_EQ(valSingle(shortestSingle(normaliseSingle(f))), normaliseSingle(f)) << f;
    }
    // Every text the station shows reads back as the value it shows.
    for (uint32_t bits = 0x3F800000u; bits < 0x3F800000u + 5000u; bits += 7) {
        // The loop visits 715 bit patterns upward from 1.0f, every seventh, and checks the round
        // trip of each normalised value.
        const float f = normaliseSingle(std::bit_cast<float>(bits));
        EXPECT_EQ(valSingle(shortestSingle(f)), f);
    }
    EXPECT_TRUE(std::isnan(normaliseSingle(std::numeric_limits<float>::quiet_NaN())));
}

// generalDouble uses as many digits as reading back needs: 0.1 + 0.2 needs 17, and 1e15 is written
// with an exponent.
TEST(GeneralDouble, ShortestRoundTrip) {
    EXPECT_EQ(generalDouble(0.1), "0.1");
    EXPECT_EQ(generalDouble(-1806.0), "-1806");
    EXPECT_EQ(generalDouble(1e15), "1E+15");
    EXPECT_EQ(generalDouble(0.1 + 0.2), "0.30000000000000004");
}

}  // namespace
}  // namespace qm7rt::num
