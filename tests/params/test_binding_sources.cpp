// No source of the programs touches a parameter's control but the form's own
// layout and the binding table: everything else goes through the parameter
// values by map id. A use is the control's member reached on a form
// (".Text_dsl", "->Text_dsl", "::Text_dsl") or its name looked up ("Text_dsl").
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "parammap/bindings.h"

namespace qm7rt::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = QM7RT_SOURCE_DIR;

// The form's layout and the binding table name the controls on purpose.
const std::set<fs::path> kAllowed = {"src/form/form.h", "src/form/form.cpp", "src/parammap/bindings.cpp"};

// The members the binding names: "Text_ds(2)" is the array Text_ds.
std::set<std::string> boundMembers() {
    std::set<std::string> names;
    for (const params::Binding& b : params::bindingTable().rows)
        for (std::string_view n : {b.box, b.list})
            if (!n.empty()) names.insert(std::string(n.substr(0, n.find('('))));
    return names;
}

std::regex useOf(const std::set<std::string>& names) {
    std::string alternatives;
    for (const std::string& n : names) alternatives += (alternatives.empty() ? "" : "|") + n;
    return std::regex("(\\.|->|::|\")(" + alternatives + ")\\b");
}

// Each use in the file as "path:line: text".
std::vector<std::string> usesIn(const fs::path& file, const std::regex& use) {
    std::vector<std::string> found;
    std::ifstream in(file);
    std::string line;
    for (int n = 1; std::getline(in, line); ++n)
        if (std::regex_search(line, use))
            found.push_back(fs::relative(file, kSource).generic_string() + ":" + std::to_string(n) + ": " + line);
    return found;
}

TEST(BindingSources, NoSourceButTheLayoutAndTheBindingTouchesAParametersControl) {
    // A cross-built run (Windows under Wine) may not see the source tree.
    if (!fs::is_directory(kSource / "src")) GTEST_SKIP() << "no sources at " << kSource;
    const std::regex use = useOf(boundMembers());
    std::vector<std::string> found;
    size_t files = 0;
    for (const char* top : {"src", "app"}) {
        for (const auto& f : fs::recursive_directory_iterator(kSource / top)) {
            const fs::path ext = f.path().extension();
            if (!f.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            ++files;
            if (kAllowed.count(fs::relative(f.path(), kSource))) continue;
            for (const std::string& u : usesIn(f.path(), use)) found.push_back(u);
        }
    }
    EXPECT_GT(files, 100u) << "the sources were not found under " << kSource;
    std::ostringstream list;
    for (const std::string& u : found) list << "\n  " << u;
    EXPECT_TRUE(found.empty()) << "a parameter's control used outside the binding:" << list.str();
}

// The check finds what it looks for: the layout places every bound control.
TEST(BindingSources, TheCheckFindsTheLayoutsUses) {
    if (!fs::is_directory(kSource / "src")) GTEST_SKIP() << "no sources at " << kSource;
    const std::set<std::string> names = boundMembers();
    std::set<std::string> placed;
    std::ifstream in(kSource / "src/form/form.cpp");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    for (const std::string& n : names)
        if (std::regex_search(text, std::regex("\\.(" + n + ")\\b"))) placed.insert(n);
    EXPECT_EQ(placed, names);
    EXPECT_FALSE(usesIn(kSource / "src/form/form.cpp", useOf(names)).empty());
}

}  // namespace
}  // namespace qm7rt::testing
