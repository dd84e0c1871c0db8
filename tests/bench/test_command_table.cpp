// The station's table of the tool's commands against the bench, which keeps a
// list of its own: every command the table names is one the tool knows and
// answers the way the table says; and what the link makes of each answer.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "bench/in_process_bench.h"
#include "bench/kw21_tool.h"
#include "link/tool_commands.h"
#include "link/tool_link.h"
#include "protocol/kw21_protocol.h"

namespace qm7rt::bench {
namespace {

// The arguments each command goes out with in the station's own use.
std::string argumentsOf(const tool::Command& c) {
    if (&c == &tool::kBoardRead) return "A=0N=3";
    if (&c == &tool::kBoardWrite) return "A=240N=3D=90E=165F=1G=254";  // the unlock command
    if (c.name.back() == '=') return "2.5";
    return "";
}

TEST(CommandTable, EachCommandOnceAndFoundByItsWireText) {
    std::set<std::string_view> names;
    for (const tool::Command* c : tool::commands()) {
        SCOPED_TRACE(std::string(c->name));
        EXPECT_TRUE(names.insert(c->name).second) << "named twice";
        EXPECT_GT(c->timeoutMs, 0);
        const std::string wire = std::string(c->name) + argumentsOf(*c);
        EXPECT_EQ(tool::find(wire), c);
        EXPECT_EQ(tool::traceName(wire), c->name);
    }
    EXPECT_EQ(names.size(), 5u + 2 * (2 + 4 + 4));
    // Texts the table does not know, and near misses of those it does.
    for (const char* wire : {"VERX", "VE", "A_ADL=3", "OWIR", "OWIRX=1", "W_X_ADL=1", "", "A_V_SAVE"})
        EXPECT_EQ(tool::find(wire), nullptr) << wire;
}

TEST(CommandTable, ItsTimeOutsAreTheStepsOwn) {
    EXPECT_EQ(tool::kVersion.timeoutMs, 400);  // the scan gives its own 600
    EXPECT_EQ(tool::kPowerOff.timeoutMs, 800);
    EXPECT_EQ(tool::kMetersToBoard.timeoutMs, 800);
    EXPECT_EQ(tool::kBoardRead.timeoutMs, 500);
    EXPECT_EQ(tool::kBoardWrite.timeoutMs, 400);
    EXPECT_EQ(tool::kAmmeter.point[0].timeoutMs, 300);  // the ammeter's first read, the short one
    EXPECT_EQ(tool::kVoltmeter.point[0].timeoutMs, 400);
}

struct TableOnBench : ::testing::Test {
    InProcessBench b;
    ToolLink link{b.port, b.clock};
};

// The bench answers every command of the table, and as the table says.
TEST_F(TableOnBench, TheToolKnowsEveryCommandAndAnswersByItsKind) {
    for (const tool::Command* c : tool::commands()) {
        SCOPED_TRACE(std::string(c->name));
        const Result<std::string> r = link.ask(*c, argumentsOf(*c));
        ASSERT_TRUE(r.ok()) << r.message();
        switch (c->answer) {
        case tool::Answer::OkNak: EXPECT_EQ(*r, kAnswerOk); break;
        case tool::Answer::Value: EXPECT_NE(r->find_first_of("0123456789"), std::string::npos) << *r; break;
        case tool::Answer::Text: EXPECT_FALSE(r->empty()); break;
        }
        EXPECT_EQ(b.tool.commandLog().back(), std::string(c->name) + argumentsOf(*c));
        // Switched off and on, the board is silent for a while.
        if (c == &tool::kPowerOff) b.clock.sleepMs(120);
    }
    EXPECT_EQ(*link.ask(tool::kVersion), protocol::kVersionAnswer);
    EXPECT_EQ(*link.ask(tool::kMeterSave), tool::kMeterSaved);
}

// Only the link reads the answer texts: a caller gets a value or a failure of a kind.
TEST_F(TableOnBench, AnswersBecomeAValueOrAFailureOfItsKind) {
    link.setKeyIndexSource([] { return 0; });
    auto& f = b.tool.faults();
    struct Case {
        const char* what;
        FaultKind fault;
        int times;
        FailureKind kind;
        const char* message;
    };
    const Case cases[] = {
        {"no answer", FaultKind::NoAnswer, 1, FailureKind::NoAnswer, "Err"},
        {"a wrong checksum", FaultKind::BadChecksum, 1, FailureKind::NoAnswer, "Err"},
        {"six malformed frames", FaultKind::Malformed, 6, FailureKind::NoAnswer, ""},
        {"a board that does not answer", FaultKind::BoardSilent, 1, FailureKind::Refused, "Err"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        f.arm(c.fault, c.times);
        const Result<std::string> r = link.ask(tool::kBoardRead, "A=0N=3");
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.kind(), c.kind);
        EXPECT_EQ(r.message(), c.message);
        // The line in step again: the next read has its bytes.
        EXPECT_EQ(link.ask(tool::kBoardRead, "A=0N=3").valueOr("failed"), "0 0 0 0");
    }
    // A locked board refuses a write: "NAK".
    (void)link.ask(tool::kPowerOff);
    b.clock.sleepMs(120);
    const Result<std::string> locked = link.ask(tool::kBoardWrite, "A=8N=0D=4");
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.kind(), FailureKind::Refused);
    EXPECT_EQ(locked.message(), "NAK");
    // The tool's own words for a command it does not take.
    const Result<std::string> bad = link.ask(tool::kAmmeter.setPoint[0], "x");
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.kind(), FailureKind::Refused);
    EXPECT_EQ(ToolLink::spoken(bad), "Err");
}

}  // namespace
}  // namespace qm7rt::bench
