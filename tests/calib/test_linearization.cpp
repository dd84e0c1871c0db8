// Laying out the standard values: point count, range, the Pt100 grid and the
// resistance tooltip.
#include <gtest/gtest.h>

#include <array>

#include "calib_station.h"

namespace qm7rt::testing {
namespace {

using Five = std::array<std::string, 5>;

// Fixture for the layout tests. It runs readAll first, so ComboBox_num already has a selection and
// the range boxes hold values. It then calls forget, so the later checks of sent see only each
// test's own traffic.
class Linearization : public CalibStation {
public:
    void SetUp() override {
        readAll();
        forget();
    }
    // Collects the five Text_ds texts in row order, so each case can compare a whole layout
    // against one Five.
    Five points() {
        Five p;
        for (size_t i = 0; i < 5; ++i) p[i] = f().Text_ds[i].text();
        return p;
    }
    // Counts the enabled rows. It also checks that each row's Text_cj and Command_cj follow its
    // Text_ds, and that the enabled rows form an unbroken run from row 0.
    int enabledRows() {
        int n = 0;
        for (size_t i = 0; i < 5; ++i) {
            const bool on = f().Text_ds[i].enabled();
            EXPECT_EQ(f().Text_cj[i].enabled(), on) << i;
            EXPECT_EQ(f().Command_cj[i].enabled(), on) << i;
            if (on) {
                // Example: rows 0, 1 and 3 on. At i = 3, n is still 2, so the expectation fails
                // there.
                EXPECT_EQ(static_cast<int>(i), n) << "rows are enabled from the first on";
                ++n;
            }
        }
        return n;
    }
};

TEST_F(Linearization, PointCountLaysTheValuesOutAndEnablesItsRows) {
    struct Case {
        const char* low;
        const char* high;
        int pick;
        int selected;
        Five values;
    } cases[] = {
        {"0", "100", 2, 2, {"0.000", "50.000", "100.000", "150.000", "200.000"}},
        {"0", "100", 0, 1, {"0.000", "100.000", "200.000", "300.000", "400.000"}},
        {"-10", "10", 3, 3, {"-10.000", "-3.333", "3.333", "10.000", "16.667"}},
        {"0", "1.6", 4, 4, {"0.000", "0.400", "0.800", "1.200", "1.600"}},
    };
    // The step is (high - low) / selected, and the rows past high keep stepping. For example,
    // -10..10 with three selected gives a step of 6.667, so the unused row 4 reads 16.667.
    for (const auto& c : cases) {
        type(f().Text_dsl, c.low);
        type(f().Text_dsh, c.high);
        // A pick of index 0 leaves index 1 selected, as the second case shows, and the values then
        // step over two points.
        pick(f().ComboBox_num, c.pick);
        EXPECT_EQ(f().ComboBox_num.selectedIndex(), c.selected) << c.pick;
        EXPECT_EQ(points(), c.values) << c.pick;
        // One row per point. Selected index 2 enables three rows.
        EXPECT_EQ(enabledRows(), c.selected + 1) << c.pick;
    }
    // Laying the values out talks to no board.
    EXPECT_TRUE(sent.empty());
}

// Only a chosen item is a point count. Before, any other text selected "2",
// laid the values out over two points and write-all saved two points.
TEST_F(Linearization, ATypedTextThatIsNoItemChangesNeitherTheCountNorTheValues) {
    const Five before = points();
    // Byte 20 of the saved image must not change, because each refused write-all below sends
    // nothing.
    const uint8_t savedCount = model().saved()[20];
    // None of these texts, even after trimming, equals an item's text. They include out-of-range
    // counts, a full-width digit, a decimal form and two numbers.
    for (const char* text : {"6", "0", "abc", "５", "", "5.0", "5 5"}) {
        SCOPED_TRACE(text);
        // setText inside userEvent acts as a typed change, not a pick.
        station.userEvent([&] { f().ComboBox_num.setText(text); });
        EXPECT_EQ(points(), before);
        EXPECT_EQ(enabledRows(), 5);
        forget();
        msgbox.shown.clear();
        // Write-all refuses before sending, names the point-count box and asks for focus on
        // ComboBox_num.
        ASSERT_TRUE(click(f().Command_write_all));
        EXPECT_TRUE(sent.empty());
        ASSERT_EQ(msgbox.shown.size(), 1u);
        EXPECT_NE(msgbox.shown[0].find("采集点数："), std::string::npos) << msgbox.shown[0];
        EXPECT_EQ(f().focusRequested(), "ComboBox_num");
        EXPECT_EQ(model().saved()[20], savedCount);
    }
    // Typing an item's text chooses it, as a pick does.
    station.userEvent([&] { f().ComboBox_num.setText("3"); });
    // Text "3" selects index 2. Three points over 0..1.6 give a step of 0.8, continued to 3.2.
    EXPECT_EQ(f().ComboBox_num.selectedIndex(), 2);
    EXPECT_EQ(points(), (Five{"0.000", "0.800", "1.600", "2.400", "3.200"}));
    EXPECT_EQ(enabledRows(), 3);
    // With the blanks around it aside, as every box reads its number.
    station.userEvent([&] { f().ComboBox_num.setText(" 4 "); });
    EXPECT_EQ(f().ComboBox_num.selectedIndex(), 3);
    EXPECT_EQ(enabledRows(), 4);
}

// The button overwrites hand-edited and blank boxes. It lays the 0..1.6 range over five points, a
// step of 0.4.
TEST_F(Linearization, EvenPointsButtonLaysTheValuesOutAgain) {
    type(f().Text_ds[2], "0.75");
    type(f().Text_ds[4], "");
    ASSERT_TRUE(click(f().Command_jfd));
    EXPECT_EQ(points(), (Five{"0.000", "0.400", "0.800", "1.200", "1.600"}));
    EXPECT_EQ(enabledRows(), 5);
}

TEST_F(Linearization, RangeChangeRunsOnEveryKeystrokeAndTheOutputRangeFollows) {
    std::vector<std::string> iul;
    // Records each change of Text_iul, so three edits of Text_dsl give three entries, the empty
    // one included.
    f().Text_iul.onChange([&] { iul.push_back(f().Text_iul.text()); });
    type(f().Text_dsl, "");
    type(f().Text_dsl, "2");
    type(f().Text_dsl, "25");
    EXPECT_EQ(iul, (std::vector<std::string>{"", "2", "25"}));
    EXPECT_EQ(f().Text_iul.text(), "25");
    EXPECT_EQ(f().Text_iuh.text(), "1.6");
    // A low above the high gives a negative step: (1.6 - 25) / 4 = -5.85.
    EXPECT_EQ(points(), (Five{"25.000", "19.150", "13.300", "7.450", "1.600"}));
    // The high box drives Text_iuh in the same way. The range 25..45 gives a step of 5.
    type(f().Text_dsh, "45");
    EXPECT_EQ(f().Text_iuh.text(), "45");
    EXPECT_EQ(points(), (Five{"25.000", "30.000", "35.000", "40.000", "45.000"}));
}

TEST_F(Linearization, TemperatureBoardsGetTheResistanceGrid) {
    pick(f().ComboBox_type, 1);
    struct Case {
        const char* low;
        const char* high;
        int index;
        Five values;
    } cases[] = {
        {"0", "100", 4, {"0.0256", "25.7098", "51.592", "77.6769", "103.9691"}},
        {"-50", "150", 2, {"-50.746", "51.592", "157.1963", "266.376", "379.5207"}},
        {"0", "10", 4, {"0.000", "2.500", "5.000", "7.500", "10.000"}},
    };
    for (const auto& c : cases) {
        pick(f().ComboBox_num, c.index);
        type(f().Text_dsl, c.low);
        type(f().Text_dsh, c.high);
        // The range change alone lays the grid out.
        EXPECT_EQ(points(), c.values) << c.low << ".." << c.high;
        // The even-points button lays out the same grid as the range change did.
        ASSERT_TRUE(click(f().Command_jfd));
        EXPECT_EQ(points(), c.values) << c.low << ".." << c.high;
    }
}

// On a pressure board hovering shows no resistance.
TEST_F(Linearization, ResistanceTooltipOnlyOnTemperatureBoards) {
    type(f().Text_ds[0], "100.000");
    hover(f().Text_ds[0]);
    EXPECT_EQ(f().Text_ds[0].toolTip(), "");

    pick(f().ComboBox_type, 1);
    struct Case {
        size_t box;
        const char* value;
        const char* tip;
    } cases[] = {{0, "100.000", "138.5055"}, {1, "-250", "0.0000"}, {4, "0", "100.0000"}, {2, "", "100.0000"},
                 {3, "25", "109.7347"}};
    // The tip is T_To_R of the box's value with four decimals: 100 gives 138.5055. The value -250
    // lies outside the Pt100 range, so it gives 0.0000. A blank box shows the same tip as 0.
    for (const auto& c : cases) {
        type(f().Text_ds[c.box], c.value);
        hover(f().Text_ds[c.box]);
        EXPECT_EQ(f().Text_ds[c.box].toolTip(), c.tip) << c.value;
    }
    // Back to a pressure board: no resistance shown.
    pick(f().ComboBox_type, 0);
    hover(f().Text_ds[0]);
    EXPECT_EQ(f().Text_ds[0].toolTip(), "");
}

// No readAll, so ComboBox_num has no selection.
class LinearizationBeforeReadAll : public CalibStation {};

// Without a point count, a range change only copies the range into Text_iul and Text_iuh. The
// Text_ds rows stay as typed, also on a temperature board.
TEST_F(LinearizationBeforeReadAll, RangeChangeWithoutPointCountOnlyMovesTheOutputRange) {
    ASSERT_EQ(f().ComboBox_num.selectedIndex(), -1);
    type(f().Text_ds[0], "7");
    type(f().Text_dsl, "5");
    type(f().Text_dsh, "10");
    EXPECT_EQ(f().Text_iul.text(), "5");
    EXPECT_EQ(f().Text_iuh.text(), "10");
    EXPECT_EQ(f().Text_ds[0].text(), "7");
    EXPECT_EQ(f().Text_ds[1].text(), "");
    pick(f().ComboBox_type, 1);
    type(f().Text_dsh, "100");
    EXPECT_EQ(f().Text_ds[0].text(), "7");
    EXPECT_TRUE(sent.empty());
}

}  // namespace
}  // namespace qm7rt::testing
