// Read-all's fill order and write-all's write order against the board map:
// no parameter is left out, none is named twice, and what write-all writes is
// exactly what the map marks written.
#include <gtest/gtest.h>

#include <map>

#include "parammap/param_map.h"

namespace qm7rt::testing {
namespace {

using params::Holder;
using params::Id;

TEST(Orders, ReadAllFillsAndWriteAllWritesEveryParameterOfTheMapOnce) {
    std::map<Id, int> boxFills, listFills, writes;
    for (const params::Fill& step : params::readAllOrder()) ++(step.selectList ? listFills : boxFills)[step.id];
    for (const params::WriteGroup& g : params::writeAllOrder())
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
        const params::Param& p = params::param(e.id);
        // A box is filled through its rules; a list without a box, or whose
        // box has no rule of its own, gets its selection directly.
        EXPECT_EQ(boxFills[e.id], p.holder == Holder::List ? 0 : 1);
        const bool selected = p.holder == Holder::List || (p.holder == Holder::Mirror && !p.mirrorDrivesList);
        EXPECT_EQ(listFills[e.id], selected ? 1 : 0);
    }
    EXPECT_EQ(params::parameters().size(), shown);
}

}  // namespace
}  // namespace qm7rt::testing
