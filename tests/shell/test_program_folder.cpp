#include <gtest/gtest.h>

#include "shell/shell.h"

namespace qm7rt::shell {
namespace {

// An installed program keeps its skin choice per user; a built or unpacked one
// beside itself.
TEST(SkinProgramFolder, SystemFoldersAreNotUsed) {
    struct Case { const char* dir; const char* used; };
    const Case cases[] = {
        {"/usr/bin", ""},
        {"/usr/local/bin/", ""},
        {"/bin", ""},
        {"/opt/qm7rt/bin", ""},
        {"/home/tech/qm7rt/build/app/station", "/home/tech/qm7rt/build/app/station"},
        {"/usrdata/station", "/usrdata/station"},
        {"C:\\Program Files\\qm7rt", "C:\\Program Files\\qm7rt"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(skinProgramFolder(c.dir), c.used) << c.dir;
}

}  // namespace
}  // namespace qm7rt::shell
