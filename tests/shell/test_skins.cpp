// The skin list: attaching a chosen skin, keeping the choice in pifu.csv and
// restoring it at start-up; and the service code typed into the same list.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "shell/shell.h"
#include "shell_fixture.h"

namespace qm7rt {
namespace {

namespace fs = std::filesystem;
using shelltest::caseName;
using shelltest::filesIn;
using shelltest::readFile;
using shelltest::StationRun;
using shelltest::TempDir;
using shelltest::writeFile;

const std::vector<std::string> kSkins = {"china.she", "vista.she", "qq2009.she", "0020.she", "aero.she"};

// ---- the reader ----

struct FieldCase {
    const char* what;
    std::string content;
    std::string field;
};

class FirstField : public ::testing::TestWithParam<FieldCase> {};

TEST_P(FirstField, ReadsTheFirstFieldOfTheFile) { EXPECT_EQ(shell::firstField(GetParam().content), GetParam().field); }

INSTANTIATE_TEST_SUITE_P(
    Reader, FirstField,
    ::testing::Values(FieldCase{"quoted", "\"vista.she\"\r\n", "vista.she"},
                      FieldCase{"unquoted", "vista.she\r\n", "vista.she"},
                      FieldCase{"unquoted without line end", "vista.she", "vista.she"},
                      FieldCase{"spaces around", "   vista.she   \r\n", "vista.she"},
                      FieldCase{"spaces before a quote", "  \"aero.she\"\r\n", "aero.she"},
                      FieldCase{"quoted keeps its spaces", "\" aero.she \"\r\n", " aero.she "},
                      FieldCase{"comma ends a plain field", "qq2009.she , china.she\r\n", "qq2009.she"},
                      FieldCase{"comma inside quotes", "\"a,b\",c\r\n", "a,b"},
                      FieldCase{"only the first line", "\r\nvista.she\r\n", ""},
                      FieldCase{"unterminated quote ends with the line", "\"0020.she\r\nx", "0020.she"},
                      FieldCase{"empty", "", ""},
                      FieldCase{"empty quotes", "\"\"\r\n", ""}),
    caseName);

// ---- choosing a skin ----

class SkinTest : public ::testing::Test {
protected:
    std::string skinFile() const { return readFile(program.path() / "pifu.csv"); }
    bool hasSkinFile() const { return fs::exists(program.path() / "pifu.csv"); }

    TempDir program, config;
};

TEST_F(SkinTest, EachItemAttachesItselfAndIsWrittenWhole) {
    StationRun run(program.str(), config.str());
    run.station.startUp();
    form::ComboBox& list = run.station.form.ComboBox_pifu;
    ASSERT_EQ(list.items(), kSkins);
    std::vector<std::string> expected;
    for (int i : {1, 4, 2, 0, 3}) {
        run.station.userEvent([&] { list.setSelectedIndex(i); });
        expected.push_back(kSkins[i]);
        EXPECT_EQ(run.attached, expected);
        EXPECT_EQ(run.station.ctx.attachedSkin, kSkins[i]);
        // The whole file is replaced: a shorter name leaves nothing of a longer one.
        EXPECT_EQ(skinFile(), "\"" + kSkins[i] + "\"\r\n");
        EXPECT_EQ(filesIn(program.path()), std::vector<std::string>{"pifu.csv"});
    }
    EXPECT_FALSE(fs::exists(config.path() / "pifu.csv"));
}

TEST_F(SkinTest, TypedTextThatIsNoItemAttachesAndWritesNothing) {
    StationRun run(program.str(), config.str());
    run.station.startUp();
    form::ComboBox& list = run.station.form.ComboBox_pifu;
    for (const char* typed : {"v", "vista", "vista.sh", "Vista.she", "classic.she", " vista.she"})
        run.station.userEvent([&] { list.setText(typed); });
    EXPECT_TRUE(run.attached.empty());
    EXPECT_FALSE(hasSkinFile());

    // Typing the exact name selects the item.
    run.station.userEvent([&] { list.setText("vista.she"); });
    EXPECT_EQ(run.attached, std::vector<std::string>{"vista.she"});
    // Typing over it again leaves the skin and the file as they were.
    run.station.userEvent([&] { list.setText("vista.shex"); });
    EXPECT_EQ(run.attached, std::vector<std::string>{"vista.she"});
    EXPECT_EQ(skinFile(), "\"vista.she\"\r\n");
}

TEST_F(SkinTest, ChoiceComesBackAtTheNextStartBeforeTheWindowShows) {
    {
        StationRun first(program.str(), config.str());
        first.station.startUp();
        EXPECT_TRUE(first.attached.empty());
        first.station.userEvent([&] { first.station.form.ComboBox_pifu.setSelectedIndex(1); });
    }
    StationRun second(program.str(), config.str());
    second.station.startUp();
    EXPECT_EQ(second.attached, std::vector<std::string>{"vista.she"});
    EXPECT_EQ(second.station.form.ComboBox_pifu.text(), "vista.she");
    EXPECT_EQ(second.station.form.ComboBox_pifu.selectedIndex(), 1);
    EXPECT_EQ(skinFile(), "\"vista.she\"\r\n");
}

TEST_F(SkinTest, HeadlessStationRemembersTheAttachedName) {
    StationRun run(program.str(), config.str());
    run.station.ctx.attachSkin = nullptr;
    run.station.startUp();
    run.station.userEvent([&] { run.station.form.ComboBox_pifu.setSelectedIndex(3); });
    EXPECT_EQ(run.station.ctx.attachedSkin, "0020.she");
    EXPECT_EQ(skinFile(), "\"0020.she\"\r\n");
}

struct RestoreCase {
    const char* what;
    std::string content;  // of pifu.csv in the program's folder
    std::string text;     // in the list after start-up
    std::vector<std::string> attached;
    std::string fileAfter;
};

class Restore : public SkinTest, public ::testing::WithParamInterface<RestoreCase> {};

TEST_P(Restore, StartUpPutsTheSavedNameIntoTheList) {
    const RestoreCase& c = GetParam();
    writeFile(program.path() / "pifu.csv", c.content);
    StationRun run(program.str(), config.str());
    run.station.startUp();
    EXPECT_EQ(run.station.form.ComboBox_pifu.text(), c.text);
    EXPECT_EQ(run.attached, c.attached);
    EXPECT_EQ(skinFile(), c.fileAfter);
    EXPECT_FALSE(fs::exists(config.path() / "pifu.csv"));
}

INSTANTIATE_TEST_SUITE_P(
    Files, Restore,
    ::testing::Values(
        RestoreCase{"quoted near miss", "\"qq2009.sh\"\r\n", "qq2009.sh", {}, "\"qq2009.sh\"\r\n"},
        RestoreCase{"quoted item", "\"aero.she\"\r\n", "aero.she", {"aero.she"}, "\"aero.she\"\r\n"},
        // Written by hand: read the same, then written back in the usual form.
        RestoreCase{"unquoted", "aero.she\r\n", "aero.she", {"aero.she"}, "\"aero.she\"\r\n"},
        RestoreCase{"spaces and comma", "   china.she  ,vista.she\n", "china.she", {"china.she"}, "\"china.she\"\r\n"},
        // Not one of the five: shown, nothing attached, the file kept as it was.
        RestoreCase{"unknown name", "classic.she\r\n", "classic.she", {}, "classic.she\r\n"},
        RestoreCase{"empty", "", "", {}, ""}, RestoreCase{"empty field", ",vista.she\r\n", "", {}, ",vista.she\r\n"},
        // Saved by an editor that marks its files as UTF-8.
        RestoreCase{"byte-order mark", "\xEF\xBB\xBF\"vista.she\"\r\n", "vista.she", {"vista.she"},
                    "\"vista.she\"\r\n"},
        // Only the first line is read: what follows it, however long, is never looked at.
        RestoreCase{"first line of a long file", "\"china.she\"\r\n" + std::string(1 << 20, 'x'), "china.she",
                    {"china.she"}, "\"china.she\"\r\n"},
        // A first line longer than any name, or holding a NUL byte, is no choice.
        RestoreCase{"one long line", std::string(1 << 20, 'a'), "", {}, std::string(1 << 20, 'a')},
        RestoreCase{"line just too long", std::string(shell::kSkinFileHead + 1, 'a') + "\r\n", "", {},
                    std::string(shell::kSkinFileHead + 1, 'a') + "\r\n"},
        RestoreCase{"NUL byte", std::string("\"vista.she\"\0\r\n", 14), "", {}, std::string("\"vista.she\"\0\r\n", 14)},
        RestoreCase{"NUL inside the name", std::string("aero\0.she\r\n", 11), "", {},
                    std::string("aero\0.she\r\n", 11)}),
    caseName);

TEST_F(SkinTest, MissingFileLeavesTheListEmptyAndCreatesNothing) {
    StationRun run(program.str(), config.str());
    run.station.startUp();
    EXPECT_EQ(run.station.form.ComboBox_pifu.text(), "");
    EXPECT_EQ(run.station.form.ComboBox_pifu.selectedIndex(), -1);
    EXPECT_TRUE(run.attached.empty());
    EXPECT_TRUE(filesIn(program.path()).empty());
    EXPECT_TRUE(filesIn(config.path()).empty());
}

TEST_F(SkinTest, UnreadableFileIsTreatedAsMissing) {
    fs::create_directories(program.path() / "pifu.csv");  // a folder where the file should be
    writeFile(config.path() / "pifu.csv", "\"aero.she\"\r\n");
    StationRun run(program.str(), config.str());
    run.station.startUp();
    EXPECT_EQ(run.station.form.ComboBox_pifu.text(), "");
    EXPECT_TRUE(run.attached.empty());
}

// An installed program cannot write its own folder: the choice goes to the
// user's configuration folder and is read from there.
TEST_F(SkinTest, UnwritableProgramFolderKeepsTheChoiceInTheConfigFolder) {
    const std::string installed = (program.path() / "not-writable").string();
    // Created on first use; a user's folder may well have a Chinese name.
    const std::string userConfig = (config.path() / "qm7rt-配置").string();
    {
        StationRun first(installed, userConfig);
        first.station.startUp();
        first.station.userEvent([&] { first.station.form.ComboBox_pifu.setSelectedIndex(2); });
        EXPECT_EQ(first.attached, std::vector<std::string>{"qq2009.she"});
    }
    EXPECT_EQ(readFile(fs::path(userConfig) / "pifu.csv"), "\"qq2009.she\"\r\n");
    EXPECT_EQ(filesIn(userConfig), std::vector<std::string>{"pifu.csv"});
    StationRun second(installed, userConfig);
    second.station.startUp();
    EXPECT_EQ(second.station.form.ComboBox_pifu.text(), "qq2009.she");
    EXPECT_EQ(second.attached, std::vector<std::string>{"qq2009.she"});
}

// A copy left in a program folder that can no longer be written (the program
// was installed over, or its rights changed) must not hide the choices made
// since, which went to the configuration folder.
TEST_F(SkinTest, AStaleCopyInAnUnwritableProgramFolderHidesNoLaterChoice) {
    writeFile(program.path() / "pifu.csv", "\"china.she\"\r\n");
    writeFile(config.path() / "pifu.csv", "\"aero.she\"\r\n");
    fs::permissions(program.path(), fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                        fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    fs::permissions(config.path(), fs::perms::all);
    fs::permissions(config.path() / "pifu.csv", fs::perms::all);
    auto check = [this] {
        bool ok = true;
        {
            StationRun first(program.str(), config.str());
            first.station.startUp();
            ok = ok && first.attached == std::vector<std::string>{"aero.she"};
            first.station.userEvent([&] { first.station.form.ComboBox_pifu.setSelectedIndex(1); });
        }
        StationRun second(program.str(), config.str());
        second.station.startUp();
        ok = ok && second.attached == std::vector<std::string>{"vista.she"};
        ok = ok && readFile(program.path() / "pifu.csv") == "\"china.she\"\r\n";
        return ok;
    };
    if (geteuid() != 0) {
        EXPECT_TRUE(check());
    } else {
        // Root writes any folder: the check runs as an account that cannot.
        EXPECT_EXIT(
            {
                if (setgid(65534) != 0 || setuid(65534) != 0) std::_Exit(2);
                std::_Exit(check() ? 0 : 1);
            },
            ::testing::ExitedWithCode(0), "");
    }
    fs::permissions(program.path(), fs::perms::owner_all);
}

TEST_F(SkinTest, ProgramFolderFileComesFirst) {
    writeFile(program.path() / "pifu.csv", "\"china.she\"\r\n");
    writeFile(config.path() / "pifu.csv", "\"aero.she\"\r\n");
    StationRun run(program.str(), config.str());
    run.station.startUp();
    EXPECT_EQ(run.attached, std::vector<std::string>{"china.she"});
    EXPECT_EQ(readFile(config.path() / "pifu.csv"), "\"aero.she\"\r\n");
}

TEST(SkinFile, NeitherFolderWritableReportsNothingWritten) {
    TempDir dir;
    writeFile(dir.path() / "file", "x");
    shelltest::StationRun run((dir.path() / "file").string(), (dir.path() / "file" / "sub").string());
    EXPECT_EQ(shell::writeSkinChoice(run.station.ctx, "aero.she"), std::nullopt);
    EXPECT_EQ(shell::writeSkinChoice(run.station.ctx, "aero.she"), std::nullopt);
    // The selection still attaches the skin for this run.
    run.station.startUp();
    run.station.userEvent([&] { run.station.form.ComboBox_pifu.setSelectedIndex(4); });
    EXPECT_EQ(run.attached, std::vector<std::string>{"aero.she"});
    EXPECT_EQ(run.station.form.status(), shell::kStatusSkinNotKept);
    EXPECT_EQ(filesIn(dir.path()), std::vector<std::string>{"file"});
}

// ---- service mode ----

bool meterFramesOpen(const form::Form& f) {
    EXPECT_EQ(f.Frame0[0].enabled(), f.Frame0[1].enabled());
    return f.Frame0[0].enabled() && f.Frame0[1].enabled();
}

struct TypingCase {
    const char* what;
    std::vector<std::string> texts;  // the list's text after each keystroke
    bool open;
};

class ServiceCheck : public SkinTest, public ::testing::WithParamInterface<TypingCase> {};

TEST_P(ServiceCheck, OnlyTheExactCodeOpensTheMeterFrames) {
    StationRun run(program.str(), config.str());
    run.station.startUp();
    form::Form& f = run.station.form;
    ASSERT_FALSE(f.Frame0[0].enabled());
    ASSERT_FALSE(f.Frame0[1].enabled());
    for (const std::string& t : GetParam().texts) run.station.userEvent([&] { f.ComboBox_pifu.setText(t); });
    EXPECT_EQ(meterFramesOpen(f), GetParam().open);
    EXPECT_TRUE(run.attached.empty());
    EXPECT_FALSE(hasSkinFile());
}

INSTANTIATE_TEST_SUITE_P(
    Typing, ServiceCheck,
    ::testing::Values(TypingCase{"typed", {"K", "KP", "KPT", "KPTR", "KPTRW"}, true},
                      TypingCase{"lower case", {"k", "kp", "kpt", "kptr", "kptrw"}, false},
                      TypingCase{"leading space", {" ", " K", " KP", " KPT", " KPTR", " KPTRW"}, false},
                      TypingCase{"extra character", {"KPTRW", "KPTRWX"}, true},
                      TypingCase{"pasted with extra character", {"KPTRWX"}, false},
                      TypingCase{"extra character deleted", {"KPTRWX", "KPTRW"}, true},
                      TypingCase{"typed over afterwards", {"KPTRW", "", "vista"}, true}),
    caseName);

// Typed over the skin in force, the code opens the frames and the list shows
// that skin again, without attaching it anew or writing pifu.csv.
TEST_F(SkinTest, TheCodeTypedOverASkinGivesTheListItsSkinBack) {
    StationRun run(program.str(), config.str());
    run.station.startUp();
    form::Form& f = run.station.form;
    run.station.userEvent([&] { f.ComboBox_pifu.setSelectedIndex(1); });
    ASSERT_EQ(run.attached, std::vector<std::string>{"vista.she"});
    for (const std::string t : {"K", "KP", "KPT", "KPTR", "KPTRW"}) run.station.userEvent([&] { f.ComboBox_pifu.setText(t); });
    EXPECT_TRUE(meterFramesOpen(f));
    EXPECT_EQ(f.ComboBox_pifu.text(), "vista.she");
    EXPECT_EQ(f.ComboBox_pifu.selectedIndex(), 1);
    EXPECT_EQ(run.attached, std::vector<std::string>{"vista.she"});
    EXPECT_EQ(skinFile(), "\"vista.she\"\r\n");
}

TEST_F(SkinTest, ChoosingASkinLeavesServiceModeOn) {
    StationRun run(program.str(), config.str());
    run.station.startUp();
    form::Form& f = run.station.form;
    run.station.userEvent([&] { f.ComboBox_pifu.setText("KPTRW"); });
    run.station.userEvent([&] { f.ComboBox_pifu.setSelectedIndex(0); });
    EXPECT_TRUE(meterFramesOpen(f));
    EXPECT_EQ(run.attached, std::vector<std::string>{"china.she"});
}

TEST_F(SkinTest, CodeInPifuCsvOpensTheFramesAtStartUp) {
    writeFile(program.path() / "pifu.csv", "\"KPTRW\"\r\n");
    StationRun run(program.str(), config.str());
    run.station.startUp();
    EXPECT_TRUE(meterFramesOpen(run.station.form));
    // The code does not stand in the list for all to read.
    EXPECT_EQ(run.station.form.ComboBox_pifu.text(), "");
    EXPECT_TRUE(run.attached.empty());
    EXPECT_EQ(skinFile(), "\"KPTRW\"\r\n");
}

struct SettingCase {
    const char* what;
    std::string ini;  // station.ini in the configuration folder; "-" = none
    std::string code;
    shell::ServiceCode::Problem problem = shell::ServiceCode::Problem::None;
};

}  // namespace

namespace shell {
void PrintTo(const ServiceCode& s, std::ostream* os) {
    *os << '"' << s.code << "\" problem " << static_cast<int>(s.problem);
}
}  // namespace shell

namespace {

class ServiceCodeSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ServiceCodeSetting, ReadFromTheStationSettings) {
    TempDir config;
    if (GetParam().ini != "-") writeFile(config.path() / "station.ini", GetParam().ini);
    EXPECT_EQ(shell::serviceCode(config.str(), shell::readIniSetting),
              (shell::ServiceCode{GetParam().code, GetParam().problem}));
}

constexpr auto kRefused = shell::ServiceCode::Problem::CodeRefused;

// An ASCII text as a UTF-16 file with its byte-order mark, as some editors save it.
std::string utf16(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ServiceCodeSetting,
    ::testing::Values(SettingCase{"no file", "-", "KPTRW"}, SettingCase{"plain", "service_code=A7Q\n", "A7Q"},
                      SettingCase{"general section", "[General]\r\nservice_code = 1234 \r\n", "1234"},
                      // The value is the whole text after "=": quotes and commas belong to it.
                      SettingCase{"quoted", "service_code=\"ab cd\"\n", "\"ab cd\""},
                      SettingCase{"comma and quote", "service_code=a, \"b\n", "a, \"b"},
                      // Only a ";" after a blank starts a comment.
                      SettingCase{"comment after it", "service_code=K7   ; the line's code\n", "K7"},
                      SettingCase{"semicolon in it", "service_code=K;7\n", "K;7"},
                      SettingCase{"other key", "service=XYZ\n", "KPTRW"},
                      SettingCase{"other section", "[port]\nservice_code=XYZ\n", "KPTRW"},
                      SettingCase{"comment", "; service_code=XYZ\n", "KPTRW"},
                      // What a careless reader gets wrong.
                      SettingCase{"byte-order mark", "\xEF\xBB\xBFservice_code=B0M\r\n", "B0M"},
                      SettingCase{"byte-order mark and section", "\xEF\xBB\xBF[General]\nservice_code=S1\n", "S1"},
                      SettingCase{"after another section", "[port]\nname=x\n[General]\nservice_code=S2\n", "S2"},
                      SettingCase{"comma kept", "service_code=a,b\n", "a,b"},
                      SettingCase{"not UTF-8 ASCII", "service_code=维护\n", "维护"},
                      // Keys are matched as written.
                      SettingCase{"key in capitals", "SERVICE_CODE=XYZ\n", "KPTRW"},
                      // Codes that would open service mode too easily, or never.
                      SettingCase{"empty value", "service_code=\n", "KPTRW", kRefused},
                      SettingCase{"blank", "service_code= \t \n", "KPTRW", kRefused},
                      // White space beyond ASCII is blank too: an ideographic space, no-break spaces.
                      SettingCase{"ideographic space", "service_code=\xE3\x80\x80\n", "KPTRW", kRefused},
                      SettingCase{"no-break spaces", "service_code=\xC2\xA0\t\xC2\xA0\n", "KPTRW", kRefused},
                      SettingCase{"a skin's name", "service_code=vista.she\n", "KPTRW", kRefused},
                      // No skin is named with its quotes: a code like any other.
                      SettingCase{"a skin's name quoted", "service_code=\"aero.she\"\n", "\"aero.she\""},
                      // A code that could never be typed into the skin list.
                      SettingCase{"a NUL in it", "service_code=K" + std::string(1, '\0') + "X\n", "KPTRW", kRefused},
                      SettingCase{"a control character", "service_code=K\x1BX\n", "KPTRW", kRefused},
                      SettingCase{"not UTF-8 (GBK)", "service_code=\xCE\xAC\xBB\xA4\n", "KPTRW", kRefused},
                      // A line the class cannot parse is skipped; a file with nothing readable is said.
                      SettingCase{"a line skipped", "garbage\nservice_code=G7\n", "G7"},
                      SettingCase{"UTF-16", utf16("service_code=U16\r\n"), "KPTRW",
                                  shell::ServiceCode::Problem::SettingsUnreadable}),
    caseName);

TEST(ServiceCodeFile, WithoutASettingsReaderTheFactoryCodeHolds) {
    TempDir config;
    writeFile(config.path() / "station.ini", "service_code=Z9\n");
    EXPECT_EQ(shell::serviceCode(config.str(), {}), (shell::ServiceCode{"KPTRW"}));
}

TEST(ServiceCodeFile, BlankIsOnlyWhiteSpace) {
    const struct {
        std::string text;
        bool blank;
    } cases[] = {
        {"", true},
        {" \t\r\n\v\f", true},
        {"\xE3\x80\x80\xC2\xA0\xE2\x80\xA8\xC2\x85", true},  // U+3000, U+00A0, U+2028, U+0085
        {" a ", false},
        {"\xE7\xBB\xB4", false},          // 维
        {"\xE3\x80", false},               // a character cut short
        {"\x80 ", false},                   // a stray continuation byte
        {"\xC0\xA0", false},               // a space written overlong: no character at all
        {"\xE2\x80\x8B", false},          // U+200B, zero width but no white space
    };
    for (const auto& c : cases) EXPECT_EQ(shell::blank(c.text), c.blank) << c.text;
}

TEST(ServiceCodeFile, AFileThatCannotBeReadIsSaidAndTheDefaultHolds) {
    TempDir config;
    fs::create_directories(config.path() / "station.ini");  // a folder where the file should be
    EXPECT_EQ(shell::serviceCode(config.str(), shell::readIniSetting),
              (shell::ServiceCode{"KPTRW", shell::ServiceCode::Problem::SettingsUnreadable}));

    TempDir program;
    StationRun run(program.str(), config.str());
    run.station.startUp();
    EXPECT_EQ(run.station.form.status(), shell::kStatusSettingsUnreadable);
    run.station.userEvent([&] { run.station.form.ComboBox_pifu.setText("KPTRW"); });
    EXPECT_TRUE(run.station.form.Frame0[0].enabled());
}

// A service code that could never be typed (a NUL in it) used to lock the
// tool-meter page for good without a word: it is said, and the factory code
// opens the page.
TEST(ServiceCodeFile, ACodeThatCannotBeReadIsSaidAndTheFactoryCodeOpensThePage) {
    TempDir config;
    writeFile(config.path() / "station.ini", "[records]\noperator=Zhang, Wei\n[General]\nservice_code=K" +
                                                 std::string(1, '\0') + "X\n");
    TempDir program;
    StationRun run(program.str(), config.str());
    run.station.startUp();
    EXPECT_EQ(run.station.form.status(), "设置文件station.ini第4行的service_code无法读取（含有空字符（NUL）），未使用。");
    run.station.userEvent([&] { run.station.form.ComboBox_pifu.setText("KPTRW"); });
    EXPECT_TRUE(run.station.form.Frame0[0].enabled());
    EXPECT_TRUE(run.station.form.Frame0[1].enabled());
}

// Every line the reader could not take is said at start-up, the first in full.
TEST(ServiceCodeFile, LinesThatCannotBeTakenAreSaidAtStartUp) {
    TempDir config;
    writeFile(config.path() / "station.ini",
              "service_code KPTRX\nstability_band=0.1\n[records\noperator=A\n[General]\nstability_band=0.2\n");
    TempDir program;
    StationRun run(program.str(), config.str());
    run.station.startUp();
    EXPECT_EQ(run.station.form.status(),
              "设置文件station.ini第1行无法识别（应为“名称=值”或“[节]”），已忽略。另见第3、4、6行。");
    // The code of the line not understood opens nothing; the factory code holds.
    run.station.userEvent([&] { run.station.form.ComboBox_pifu.setText("KPTRX"); });
    EXPECT_FALSE(run.station.form.Frame0[0].enabled());
}

TEST_F(SkinTest, ASkinNameAsServiceCodeOpensNothingWhenTheSkinIsChosen) {
    writeFile(config.path() / "station.ini", "service_code=qq2009.she\n");
    StationRun run(program.str(), config.str());
    run.station.startUp();
    EXPECT_EQ(run.station.form.status(), shell::kStatusServiceCodeRefused);
    run.station.userEvent([&] { run.station.form.ComboBox_pifu.setSelectedIndex(2); });
    EXPECT_FALSE(run.station.form.Frame0[0].enabled());
    EXPECT_EQ(run.attached, std::vector<std::string>{"qq2009.she"});
}

TEST_F(SkinTest, StationHonoursTheServiceCodeSetting) {
    writeFile(config.path() / "station.ini", "service_code=Z9\n");
    StationRun run(program.str(), config.str());
    run.station.startUp();
    form::Form& f = run.station.form;
    run.station.userEvent([&] { f.ComboBox_pifu.setText("KPTRW"); });
    EXPECT_FALSE(meterFramesOpen(f));
    run.station.userEvent([&] { f.ComboBox_pifu.setText("z9"); });
    EXPECT_FALSE(meterFramesOpen(f));
    run.station.userEvent([&] { f.ComboBox_pifu.setText("Z9"); });
    EXPECT_TRUE(meterFramesOpen(f));
}

TEST_F(SkinTest, SettingCodeInPifuCsvOpensTheFramesAtStartUp) {
    writeFile(config.path() / "station.ini", "service_code=Z9\n");
    writeFile(program.path() / "pifu.csv", "Z9\r\n");
    StationRun run(program.str(), config.str());
    run.station.startUp();
    EXPECT_TRUE(meterFramesOpen(run.station.form));
}

}  // namespace
}  // namespace qm7rt
