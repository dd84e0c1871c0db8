// A parameter added with nothing but its three parts — a row of (a copy of)
// the board map, its box on the window and its row of (a copy of) the binding
// table — is read, refused, written, kept in a saved set and shown again from
// one: no operation, no set and no order names it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "bench/in_process_bench.h"
#include "codec/big_endian.h"
#include "parammap/bindings.h"
#include "station/station.h"

namespace qm7rt::testing {
namespace {

using boardmap::Entry;
using params::Id;

// An id past the map's, a float in the free bytes between 校准值 and 增益系数.
constexpr Id kTrim = static_cast<Id>(boardmap::kCount);
constexpr int kTrimAddress = 109;

std::vector<Entry> mapWithTrim() {
    std::vector<Entry> map(boardmap::kMap.begin(), boardmap::kMap.end());
    const Entry trim{kTrim, "trim", "微调", kTrimAddress, boardmap::Encoding::Float32, boardmap::Class::Configuration,
                     boardmap::Unit::None, {}, {}, boardmap::encodingLimits(boardmap::Encoding::Float32), true};
    auto at = map.begin();
    while (at != map.end() && at->address < kTrimAddress) ++at;
    map.insert(at, trim);
    return map;
}

// Read last, written last.
std::vector<params::Binding> rowsWithTrim() {
    const params::BindingTable table = params::bindingTable();
    std::vector<params::Binding> rows(table.rows.begin(), table.rows.end());
    int read = 0, write = 0;
    for (const params::Binding& b : rows) {
        read = std::max({read, b.read, b.select});
        write = std::max(write, b.write);
    }
    rows.push_back({kTrim, "Text_trim", "", read + 1, 0, write + 1});
    return rows;
}

class NewParameterTest : public ::testing::Test {
protected:
    NewParameterTest() {
        StationOptions options;
        options.map = map;
        options.bindings = {rows, params::bindingTable().groupProgress};
        options.addControls = [this](form::Form& f) { box = std::make_unique<form::TextBox>("Text_trim", &f.Frame10); };
        station.emplace(bench.port, bench.clock, msgbox, std::move(options));
        station->link.setKeyIndexSource([] { return 2; });
        station->startUp();
        bench.clock.advance(500);  // the board has booted
    }

    void click(form::Button& b) { station->userEvent([&b] { b.click(); }); }
    void type(const std::string& text) { station->userEvent([&] { box->setText(text); }); }
    float boardTrim() { return bench::BoardModel::f32Of(bench.tool.board().saved(), kTrimAddress); }
    // Big-endian, as the board keeps a float.
    static float trimIn(const sets::Bytes& bytes) {
        return bigendian::f32({bytes[kTrimAddress], bytes[kTrimAddress + 1], bytes[kTrimAddress + 2], bytes[kTrimAddress + 3]});
    }

    const std::vector<Entry> map = mapWithTrim();
    const std::vector<params::Binding> rows = rowsWithTrim();
    bench::InProcessBench bench;
    RecordingMessageBox msgbox;
    std::unique_ptr<form::TextBox> box;  // outlives the station that binds it
    std::optional<Station> station;
};

TEST_F(NewParameterTest, IsReadWrittenKeptInASetAndShown) {
    auto& model = bench.tool.board();
    bench::BoardModel::putF32(model.saved(), kTrimAddress, 2.5f);
    bench::BoardModel::putF32(model.memory(), kTrimAddress, 2.5f);
    form::Form& f = station->form;

    // Read: its box shows the board's value.
    click(f.Command_read_all);
    ASSERT_TRUE(station->board.lastRead);
    EXPECT_EQ(box->text(), "2.5");
    EXPECT_EQ(station->values.text(kTrim), "2.5");

    // Refused by the number rule like any box, named by its label, focused.
    type("abc");
    click(f.Command_write_all);
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_NE(msgbox.shown[0].find("微调：“abc”不是数值"), std::string::npos) << msgbox.shown[0];
    EXPECT_EQ(f.focusRequested(), "Text_trim");
    EXPECT_EQ(boardTrim(), 2.5f);

    // Written: the board saves what the box holds.
    type("3.75");
    station->sets.confirmWriteAll = false;
    click(f.Command_write_all);
    EXPECT_EQ(boardTrim(), 3.75f);
    EXPECT_EQ(station->sets.verify, sets::SetsState::Verify::Passed);

    // Kept in a set: the board as read, and the window's values as a set.
    std::optional<sets::ParameterSet> saved;
    station->sets.files.write = [&](const std::string&, const sets::ParameterSet& s) -> Result<void> {
        saved = s;
        return {};
    };
    ASSERT_TRUE(sets::saveBoard(station->ctx, station->sets, "board.json"));
    ASSERT_TRUE(saved);
    EXPECT_EQ(trimIn(saved->bytes), 3.75f);
    type("-1.5");
    const auto window = sets::windowBytes(station->values, *station->board.lastRead);
    ASSERT_TRUE(window);
    EXPECT_EQ(trimIn(*window), -1.5f);

    // Shown from a set: loaded, the box holds the set's value, marked where
    // it differs from the board.
    bool loaded = false;
    station->userEvent([&] { loaded = sets::loadSet(station->ctx, station->sets, *saved, sets::Classes{}); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(box->text(), "3.75");
    EXPECT_FALSE(station->values.marked(kTrim));
    sets::ParameterSet other = *saved;
    const auto b = bigendian::bytes(6.25f);
    std::copy(b.begin(), b.end(), other.bytes.begin() + kTrimAddress);
    station->userEvent([&] { loaded = sets::loadSet(station->ctx, station->sets, other, sets::Classes{}); });
    ASSERT_TRUE(loaded);
    EXPECT_EQ(box->text(), "6.25");
    EXPECT_EQ(sets::markedParameters(station->values), std::vector<Id>{kTrim});
    EXPECT_EQ(box->backColor(), sets::kChangedMark);
}

}  // namespace
}  // namespace qm7rt::testing
