// A parameter found by its map id: every shown entry has its binding, and a
// live value, which no control holds, is refused rather than read past the table.
#include <gtest/gtest.h>

#include <stdexcept>

#include "parammap/param_map.h"

namespace qm7rt::testing {
namespace {

TEST(ParamLookup, EveryShownEntryIsFoundAndALiveValueIsRefused) {
    int live = 0;
    for (const boardmap::Entry& e : boardmap::kMap) {
        SCOPED_TRACE(std::string(e.name));
        if (e.kind == boardmap::Class::Live) {
            ++live;
            EXPECT_EQ(params::findParam(e.id), nullptr);
            EXPECT_THROW(params::param(e.id), std::out_of_range);
            continue;
        }
        ASSERT_NE(params::findParam(e.id), nullptr);
        EXPECT_EQ(params::param(e.id).entry, &e);
    }
    EXPECT_GT(live, 0);
}

}  // namespace
}  // namespace qm7rt::testing
