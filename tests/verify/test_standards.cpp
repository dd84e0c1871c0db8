// The reference standards a verification run is measured with: chosen from
// the register, refused past their due date unless the settings allow it
// with a reason, and kept in the record with the readings of every point.
#include <gtest/gtest.h>

#include "records_station.h"
#include "verify/standard_choice.h"

namespace qm7rt::testing {
namespace {

using records::RegisterEntry;
using records::Standard;
using records::StandardUsed;

// 2024-06-01 12:00 UTC.
constexpr records::UtcMs kNoon = RecordsStation::kT0 + 12 * 3600 * 1000;

// Builds a register entry that differs between tests only in serial, due date and kind; the name
// is a fixed prefix plus the serial, and the certificate number is "CAL-" plus the serial.
Standard standard(const std::string& serial, const std::string& due, const std::string& kind = "reference") {
    return {"压力控制器 " + serial, kind, serial, "CAL-" + serial, "2023-06-01", due, "0.02%span", 2, 0};
}

TEST(StandardChoice, WhatARunIsMeasuredWithOrWhyItDoesNotStart) {
    // Dates are judged against kNoon, so BP-1 (due that same day) is still in date and BP-2 is one
    // day past due. The last case picks reg[0] and reg[2], so the order of these entries matters.
    const std::vector<RegisterEntry> reg{{standard("BP-1", "2024-06-01")},  // due today: still good
                                         {standard("BP-2", "2024-05-31")},  // due yesterday
                                         {standard("KW-1", "2025-01-01", "ammeter")},
                                         {standard("KW-0", "2024-01-01", "ammeter")}};
    struct Case {
        const char* name;
        std::vector<RegisterEntry> reg;
        std::string reference, meter, reason;
        std::string refused;                 // a part of the message; "" when the run may start
        std::vector<std::string> used;       // serials, reference first
        bool noted = false;                  // something for the panel
    };
    // In this table, an empty register lets the run start with no standards. A non-empty register
    // refuses a run when no reference, or an unregistered one, is chosen. A past-due standard
    // starts only with a reason, and then leaves a note. An unregistered meter is dropped with a
    // note. With no meter named, an ammeter is taken only where the register holds just one.
    const Case cases[] = {
        {"an empty register: nothing to name", {}, "", "", "", "", {}},
        {"none chosen", reg, "", "", "", verify::kMsgChooseStandard, {}},
        {"not in the register", reg, "BP-9", "", "", verify::kMsgChooseStandard, {}},
        {"due today", reg, "BP-1", "", "", "", {"BP-1"}},
        {"past its due date", reg, "BP-2", "", "", "BP-2）的校准有效期至 2024-05-31，已过期", {}},
        {"past due, allowed with a reason", reg, "BP-2", "", "送检中，借用", "", {"BP-2"}, true},
        {"with the ammeter", reg, "BP-1", "KW-1", "", "", {"BP-1", "KW-1"}},
        {"an ammeter past due", reg, "BP-1", "KW-0", "", "KW-0）的校准有效期至 2024-01-01", {}},
        {"an ammeter not registered", reg, "BP-1", "KW-7", "", "", {"BP-1"}, true},
        {"two ammeters, none named: neither", reg, "BP-1", "", "", "", {"BP-1"}},
        {"the one ammeter, none named", {reg[0], reg[2]}, "BP-1", "", "", "", {"BP-1", "KW-1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        verify::Setup setup;
        setup.meterStandard = c.meter;
        setup.overdueReason = c.reason;
        const auto got = verify::standardsForRun(c.reg, c.reference, setup, kNoon);
        // Refused cases only require the message to contain the expected fragment, so the table
        // can hold partial text.
        if (!c.refused.empty()) {
            ASSERT_FALSE(got);
            EXPECT_NE(got.message().find(c.refused), std::string::npos) << got.message();
            continue;
        }
        ASSERT_TRUE(got) << got.message();
        std::vector<std::string> serials;
        for (const StandardUsed& u : got->used) serials.push_back(u.standard.serial);
        EXPECT_EQ(serials, c.used);
        EXPECT_EQ(!got->note.empty(), c.noted) << got->note;
        for (const StandardUsed& u : got->used) {
            // The role comes from the register's kind: an ammeter entry must come back as Meter,
            // and any other kind as Reference.
            EXPECT_EQ(u.role, u.standard.kind == "ammeter" ? StandardUsed::Role::Meter : StandardUsed::Role::Reference);
            // The settings' reason is carried only by standards past due at kNoon; one in date
            // must carry an empty reason even when a reason was given.
            EXPECT_EQ(u.overdueReason, verify::pastDue(u.standard, kNoon) ? c.reason : "");
        }
    }
}

// Runs the records page on a SQLite store, with each record the page stores copied into closed so
// that tests can inspect what a run kept.
class Standards : public ::testing::Test, public RecordsStation {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(keepIn(Backend::SQLite, &why)) << why;
        page().stored = [this](const records::Record& r, const records::WriteResult&) { closed.push_back(r); };
        // The list offers these in this order, so index 1 in the combo box is BP-2, which is past
        // due.
        for (const Standard& s : {standard("BP-1", "2026-01-31"), standard("BP-2", "2024-05-01"),
                                  standard("KW-1", "2026-01-31", "ammeter")}) {
            const auto added = keeper->theStore().addStandard(s, kT0, "bench-station");
            ASSERT_TRUE(added) << added.message();
        }
    }
    // Writes the settings with the given default reference and KW-1 as the meter, then has the
    // page read the register again so the list reflects them.
    void setUp(const std::string& reference, const std::string& reason = "") {
        verify::Setup s{"王工", {}, "bench-station", reference, "KW-1", records::DecisionRule::GuardBand, reason};
        page().setSetup(s, 0.1);
        page().askRegister();
    }
    std::vector<records::Record> closed;
};

TEST_F(Standards, TheListOffersTheRegisterWithTheSettingsDefaultChosen) {
    // BP-9 is not in the register, so after this call the list has nothing selected.
    setUp("BP-9");  // a default the register does not hold chooses nothing
    ASSERT_EQ(pc().ComboBox_bzq.items().size(), 3u);
    EXPECT_EQ(pc().ComboBox_bzq.selectedIndex(), -1);
    pc().ComboBox_bzq.setSelectedIndex(1);
    // Re-reading the register must not replace a selection already made with the settings'
    // default.
    setUp("BP-1");
    EXPECT_EQ(pc().ComboBox_bzq.selectedIndex(), 1) << "the technician's choice is kept";
    EXPECT_EQ(pc().ComboBox_bzq.text(), verify::standardItem({standard("BP-2", "2024-05-01")}));
}

TEST_F(Standards, ARunKeepsItsStandardsAndEveryPointsReadings) {
    setUp("BP-1");
    connectAndRead();
    wholeRun();
    page().collector.close();
    ASSERT_EQ(closed.size(), 1u);
    const records::Record& r = closed.front();
    // Both the chosen reference and the settings' meter KW-1 are kept, reference first.
    ASSERT_EQ(r.standards.size(), 2u);
    EXPECT_EQ(r.standards[0].standard.serial, "BP-1");
    EXPECT_EQ(r.standards[0].role, StandardUsed::Role::Reference);
    EXPECT_EQ(r.standards[1].standard.serial, "KW-1");
    EXPECT_EQ(r.standards[1].role, StandardUsed::Role::Meter);
    EXPECT_EQ(r.reference.serial, "BP-1") << "the old field names the standard too";
    ASSERT_TRUE(r.asFound);
    EXPECT_EQ(r.asFound->rule, records::DecisionRule::GuardBand);
    EXPECT_GT(r.asFound->readingResolution, 0);
    for (const records::Point& p : r.asFound->points) {
        // 3 s of readings every 500 ms, the one graded the last of them.
        ASSERT_GE(p.samplesMa.size(), 6u);
        EXPECT_EQ(p.samplesMa.size(), p.samplesValue.size());
        EXPECT_EQ(p.samplesMa.back(), p.currentMa);
        EXPECT_EQ(p.samplesValue.back(), p.reading);
        // Each point is graded with the sources the record names, so both budgets exist only if
        // the standards were kept.
        const records::Grade g = records::grade(*r.asFound, p, records::sourcesOf(r));
        EXPECT_TRUE(g.outputBudget && g.readingBudget);
        EXPECT_TRUE(g.outputBudget->repeatability);
    }
}

TEST_F(Standards, AStandardPastItsDueDateIsRefusedUnlessTheSettingsAllowIt) {
    setUp("BP-2");
    connectAndRead();
    msgbox.shown.clear();
    // With BP-2 as the default and no reason set, starting is refused: the run never goes live,
    // and exactly one message names the standard and its due date.
    ASSERT_TRUE(click(pc().Command_jy));
    EXPECT_FALSE(page().live());
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_NE(msgbox.shown.back().find("压力控制器 BP-2（编号 BP-2）的校准有效期至 2024-05-01，已过期"), std::string::npos)
        << msgbox.shown.back();

    setUp("BP-2", "送检期间借用，已比对");
    // Selecting BP-2 again makes sure the past-due standard is the one checked, now with a reason.
    pc().ComboBox_bzq.setSelectedIndex(1);
    wholeRun();
    page().collector.close();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed.front().standards.front().overdueReason, "送检期间借用，已比对");
}

TEST_F(Standards, TheTechniciansChoiceIsTheRunsStandard) {
    setUp("BP-1");
    connectAndRead();
    // The technician's selection replaces the in-date default, so starting must be refused for
    // BP-2.
    pc().ComboBox_bzq.setSelectedIndex(1);  // BP-2: past due
    msgbox.shown.clear();
    ASSERT_TRUE(click(pc().Command_jy));
    EXPECT_FALSE(page().live()) << "the choice, not the default, is checked";
    // chooseStandard selects by serial and returns false for a serial the register lacks.
    ASSERT_TRUE(page().chooseStandard("BP-1"));
    EXPECT_FALSE(page().chooseStandard("nope"));
    wholeRun();
    page().collector.close();
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed.front().standards.front().standard.serial, "BP-1");
}

}  // namespace
}  // namespace qm7rt::testing
