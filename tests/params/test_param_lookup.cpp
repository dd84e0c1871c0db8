// A parameter found by its map id: every entry of the map, live values too,
// is found with its binding, and an id the map or the table does not hold is
// refused rather than read past the end of either.
#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "parammap/bindings.h"
#include "parammap/form_values.h"

namespace qm7rt::testing {
namespace {

using params::Id;

TEST(ParamLookup, EveryEntryOfTheMapIsFoundWithItsBinding) {
    form::Form f;
    const params::FormValues values(f);
    int live = 0;
    for (const boardmap::Entry& e : boardmap::kMap) {
        SCOPED_TRACE(std::string(e.name));
        if (e.kind == boardmap::Class::Live) ++live;
        ASSERT_TRUE(values.has(e.id));
        EXPECT_EQ(&values.entry(e.id), &e);
        EXPECT_EQ(values.binding(e.id).id, e.id);
    }
    EXPECT_GT(live, 0);
}

TEST(ParamLookup, AnIdTheMapOrTheTableDoesNotHoldIsRefused) {
    form::Form f;
    // The last entry of the map left out of a copy, and its binding row with it.
    const boardmap::Entry& last = boardmap::kMap.back();
    const std::vector<boardmap::Entry> shorter(boardmap::kMap.begin(), boardmap::kMap.end() - 1);
    std::vector<params::Binding> rows;
    for (const params::Binding& b : params::bindingTable().rows)
        if (b.id != last.id) rows.push_back(b);
    const params::FormValues values(f, shorter, {rows, params::bindingTable().groupProgress});
    EXPECT_FALSE(values.has(last.id));
    EXPECT_THROW(values.entry(last.id), std::out_of_range);
    EXPECT_THROW(values.binding(last.id), std::out_of_range);
    EXPECT_THROW(values.text(last.id), std::out_of_range);
    // An id past every id there is.
    const Id beyond = static_cast<Id>(boardmap::kCount + 5);
    EXPECT_THROW(values.entry(beyond), std::out_of_range);

    // A table that binds an entry the map does not hold is refused whole.
    EXPECT_THROW(params::FormValues(f, shorter, params::bindingTable()), std::invalid_argument);
}

}  // namespace
}  // namespace qm7rt::testing
