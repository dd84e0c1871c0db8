// The tool's command set and its two meters.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "bench/kw21_tool.h"
#include "bench_test_util.h"

namespace qm7rt::bench {
namespace {

using testutil::ToolBench;

// Formats with printf's "%.*f", so an expected answer has exactly the tool's fixed number of
// decimals; for example, fixed(3.99951, 4) gives "3.9995".
std::string fixed(double v, int decimals) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, v);
    return buf;
}

// Turns a board DAC code into milliamps with the header's slope and zero, so the ammeter checks
// follow those constants instead of a hard-coded reading.
double dacMa(int code) { return kDacSlopeMaPerCode * code + kDacZeroMa; }

TEST(ToolCommands, FixedAnswers) {
    struct Case {
        const char* command;
        const char* answer;
    };
    // Matching is exact and case-sensitive, so lower case, a trailing space, the empty text, a
    // bare OWIR, a W_ write sent as a query and a query with "=5" all answer "Err".
    const Case cases[] = {
        {"VER", "KW21V1.04"},    {"AVS_MA0", "OK"},      {"A_V_SAVE!", "SAVE OK"}, {"POWER_OFF!", "OK"},
        {"A_ADL", "6553"},       {"A_ADH", "58982"},     {"A_DSL", "2.000"},       {"A_DSH", "18.000"},
        {"V_ADL", "4096"},       {"V_ADH", "61440"},     {"V_DSL", "1.000"},       {"V_DSH", "30.000"},
        {"V_ADP", "24.000"},     {"ver", "Err"},         {"VER ", "Err"},          {"", "Err"},
        {"OWIR", "Err"},         {"W_A_ADL", "Err"},     {"A_ADL=5", "Err"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        // A fresh bench per case, so no earlier command can change an answer.
        ToolBench b;
        EXPECT_EQ(b.ask(c.command), c.answer);
    }
}

TEST(ToolCommands, AmmeterReadsTheBoardOutputAndMapsItBackToRaw) {
    ToolBench b;
    // Factory board at zero input: 4 mA through its DAC code.
    const int code = b.tool.board().i16(addr::kBsl);
    // The factory code converts to 3.9995 mA, which is what the literal check after the formatted
    // one pins.
    const double ma = dacMa(code);
    EXPECT_EQ(b.ask("A_ADP"), fixed(ma, 4));
    EXPECT_EQ(b.ask("A_ADP"), "3.9995");
    // The raw count maps DSL..DSH milliamps linearly onto ADL..ADH counts: with the defaults,
    // 2..18 mA onto 6553..58982, a span of 16 mA over 52429 counts.
    EXPECT_EQ(b.ask("A_ADC"), std::to_string(std::lround(6553 + (ma - 2.0) * (58982 - 6553) / 16.0)));

    // A rewritten point moves the raw value, not the reading.
    EXPECT_EQ(b.ask("W_A_DSL=2.5"), "OK");
    // The point reads back as the text that was written, "2.5", not a reformatted "2.500".
    EXPECT_EQ(b.ask("A_DSL"), "2.5");
    EXPECT_EQ(b.ask("A_ADP"), "3.9995");
    // Only the milliamp span changes, from 18 - 2 = 16 to 18 - 2.5 = 15.5, so the same reading
    // lands on a smaller count.
    EXPECT_EQ(b.ask("A_ADC"), std::to_string(std::lround(6553 + (ma - 2.5) * (58982 - 6553) / 15.5)));
}

TEST(ToolCommands, VoltmeterReadsTheSupply) {
    ToolBench b;
    EXPECT_EQ(b.ask("V_ADC"), "49576");  // 4096 + 23 V * 57344 / 29 V
    // With 12.5 V the supply sits 11.5 V above the 1 V V_DSL point; raising V_ADH to 60000
    // stretches the count span to 55904 over the same 29 V.
    b.tool.setSupplyVolts(12.5);
    EXPECT_EQ(b.ask("V_ADP"), "12.500");
    EXPECT_EQ(b.ask("W_V_ADH=60000"), "OK");
    EXPECT_EQ(b.ask("V_ADC"), std::to_string(std::lround(4096 + 11.5 * (60000 - 4096) / 29.0)));
}

TEST(ToolCommands, PointWritesKeepANumberTextAndRefuseAnythingElse) {
    struct Case {
        const char* value;
        bool accepted;
    };
    // Accepted texts are plain or exponent numbers with no surrounding spaces and no lone sign;
    // the 21-digit text is refused as well.
    const Case cases[] = {
        {"2.5", true},   {"-1", true},    {"1e3", true},    {"6553", true},  {".5", true},
        {"", false},     {"abc", false},  {"Err", false},   {"1.2.3", false}, {" 5", false},
        {"5 ", false},   {"1e", false},   {"+", false},     {"123456789012345678901", false},
    };
    const char* names[] = {"A_ADL", "A_ADH", "A_DSL", "A_DSH", "V_ADL", "V_ADH", "V_DSL", "V_DSH"};
    // Each point name is tried with each case on a fresh bench; a refused write must leave the
    // read-back text exactly as it was before.
    for (const char* name : names) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(name) + "=" + c.value);
            ToolBench b;
            const std::string before = b.ask(name);
            EXPECT_EQ(b.ask(std::string("W_") + name + "=" + c.value), c.accepted ? "OK" : "Err");
            EXPECT_EQ(b.ask(name), c.accepted ? std::string(c.value) : before);
        }
    }
}

TEST(ToolCommands, PowerOffSwitchesTheOutputOffWhileTheBoardBoots) {
    ToolBench b;
    EXPECT_EQ(b.ask("POWER_OFF!"), "OK");
    // Right after POWER_OFF! the output is off, so the meter reads zero milliamps.
    EXPECT_EQ(b.ask("A_ADP"), "0.0000");
    EXPECT_EQ(b.ask("A_ADC"), "0");  // no negative counts below the 2 mA point
    EXPECT_FALSE(b.tool.boardAnswering());
    // Moving the bench clock by the boot time is enough for the board to answer again and the
    // output to return to the factory 4 mA reading.
    b.now += kBootMs;
    EXPECT_TRUE(b.tool.boardAnswering());
    EXPECT_EQ(b.ask("A_ADP"), "3.9995");
}

}  // namespace
}  // namespace qm7rt::bench
