// The binding table against the board map: it binds every entry once, each
// name to a control of the window of the right kind, and the read-all and
// write-all orders derived from its ranks fill every parameter the window
// shows and write exactly what the map marks written, each once.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "parammap/bindings.h"
#include "parammap/form_values.h"

namespace qm7rt::testing {
namespace {

using params::Id;

TEST(Bindings, BindEveryEntryOfTheMapOnceAndNothingElse) {
    std::map<Id, int> rows;
    for (const params::Binding& b : params::bindingTable().rows) ++rows[b.id];
    EXPECT_EQ(rows.size(), boardmap::kMap.size());
    for (const boardmap::Entry& e : boardmap::kMap) {
        SCOPED_TRACE(std::string(e.name));
        EXPECT_EQ(rows[e.id], 1);
    }
}

TEST(Bindings, NameControlsOfTheWindowOfTheirKindEachOnce) {
    form::Form f;
    // A name that is no control of its kind refuses the binding.
    params::FormValues values(f);
    std::set<const form::Control*> used;
    for (const boardmap::Entry& e : boardmap::kMap) {
        SCOPED_TRACE(std::string(e.name));
        const params::Binding& b = values.binding(e.id);
        // A list is shown by a list; a number by a box alone.
        EXPECT_EQ(values.list(e.id) != nullptr, e.isList());
        EXPECT_EQ(b.list.empty(), !e.isList());
        EXPECT_EQ(values.box(e.id) != nullptr, !b.box.empty());
        for (const form::Control* c : {static_cast<const form::Control*>(values.box(e.id)),
                                       static_cast<const form::Control*>(values.list(e.id))})
            if (c) EXPECT_TRUE(used.insert(c).second) << c->name() << " bound twice";
    }
}

TEST(Bindings, ANameThatIsNoControlOfItsKindIsRefused) {
    form::Form f;
    const params::Binding wrongKind[] = {{Id::Gain, "ComboBox_pga", ""}};
    const params::Binding unknown[] = {{Id::Gain, "Text_nowhere", ""}};
    EXPECT_THROW(params::FormValues(f, boardmap::kMap, {wrongKind, {}}), std::invalid_argument);
    EXPECT_THROW(params::FormValues(f, boardmap::kMap, {unknown, {}}), std::invalid_argument);
}

TEST(Orders, ReadAllFillsAndWriteAllWritesEveryParameterOfTheMapOnce) {
    form::Form f;
    const params::FormValues values(f);
    std::map<Id, int> boxFills, listFills, writes;
    for (const params::Fill& step : values.readOrder()) ++(step.selectList ? listFills : boxFills)[step.id];
    for (const params::WriteGroup& g : values.writeOrder())
        for (Id id : g.ids) ++writes[id];

    size_t shown = 0;
    for (const boardmap::Entry& e : boardmap::kMap) {
        SCOPED_TRACE(std::string(e.name));
        EXPECT_EQ(writes[e.id], e.written ? 1 : 0);
        if (e.kind == boardmap::Class::Live) {
            EXPECT_EQ(boxFills[e.id] + listFills[e.id], 0);
            continue;
        }
        ++shown;
        // A box is filled through its rules; a list without a box, or whose
        // box has no rule of its own, gets its selection directly.
        EXPECT_EQ(boxFills[e.id], values.box(e.id) ? 1 : 0);
        const bool selected = values.list(e.id) && !values.boxDrivesList(e.id);
        EXPECT_EQ(listFills[e.id], selected ? 1 : 0);
    }
    EXPECT_EQ(values.parameters().size(), shown);
}

// The ranks give the orders: ties keep the table's order, the hundreds of a
// write rank make its group, and each group starts at its progress.
TEST(Orders, FollowTheRanksOfTheTable) {
    form::Form f;
    const params::Binding rows[] = {
        {Id::Gain, "Text_pga", "ComboBox_pga", 3, 0, 201},
        {Id::Bsl, "Text_ADACL", "", 1, 0, 102},
        {Id::Bsh, "Text_ADACH", "", 2, 0, 101},
        {Id::PointCount, "", "ComboBox_num", 0, 2, 202},
    };
    const int progress[] = {-1, 40};
    const params::FormValues values(f, boardmap::kMap, {rows, progress});
    const std::vector<std::pair<Id, bool>> fills = {{Id::Bsl, false}, {Id::Bsh, false}, {Id::PointCount, true},
                                                    {Id::Gain, false}};
    std::vector<std::pair<Id, bool>> got;
    for (const params::Fill& step : values.readOrder()) got.emplace_back(step.id, step.selectList);
    EXPECT_EQ(got, fills);
    ASSERT_EQ(values.writeOrder().size(), 2u);
    EXPECT_EQ(values.writeOrder()[0].progress, std::nullopt);
    EXPECT_EQ(values.writeOrder()[0].ids, (std::vector<Id>{Id::Bsh, Id::Bsl}));
    EXPECT_EQ(values.writeOrder()[1].progress, 40);
    EXPECT_EQ(values.writeOrder()[1].ids, (std::vector<Id>{Id::Gain, Id::PointCount}));
}

}  // namespace
}  // namespace qm7rt::testing
