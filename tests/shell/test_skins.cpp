// The skin list: attaching a chosen skin, keeping the choice in pifu.csv and
// restoring it at start-up; and the service code typed into the same list.
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

#include "shell_fixture.h"
#include "ui/shell/shell.h"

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
        RestoreCase{"empty", "", "", {}, ""}, RestoreCase{"empty field", ",vista.she\r\n", "", {}, ",vista.she\r\n"}),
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
    EXPECT_EQ(shell::writeSkinChoice(run.station.ctx, "aero.she"), "");
    EXPECT_EQ(shell::writeSkinChoice(run.station.ctx, "aero.she"), "");
    // The selection still attaches the skin for this run.
    run.station.startUp();
    run.station.userEvent([&] { run.station.form.ComboBox_pifu.setSelectedIndex(4); });
    EXPECT_EQ(run.attached, std::vector<std::string>{"aero.she"});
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
    EXPECT_EQ(run.station.form.ComboBox_pifu.text(), "KPTRW");
    EXPECT_TRUE(run.attached.empty());
    EXPECT_EQ(skinFile(), "\"KPTRW\"\r\n");
}

struct SettingCase {
    const char* what;
    std::string ini;  // station.ini in the configuration folder; "-" = none
    std::string code;
};

class ServiceCodeSetting : public ::testing::TestWithParam<SettingCase> {};

TEST_P(ServiceCodeSetting, ReadFromTheStationSettings) {
    TempDir config;
    if (GetParam().ini != "-") writeFile(config.path() / "station.ini", GetParam().ini);
    EXPECT_EQ(shell::serviceCode(config.str()), GetParam().code);
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ServiceCodeSetting,
    ::testing::Values(SettingCase{"no file", "-", "KPTRW"}, SettingCase{"plain", "service_code=A7Q\n", "A7Q"},
                      SettingCase{"general section", "[General]\r\nservice_code = 1234 \r\n", "1234"},
                      SettingCase{"quoted", "service_code=\"ab cd\"\n", "ab cd"},
                      SettingCase{"empty value", "service_code=\n", "KPTRW"},
                      SettingCase{"other key", "service=XYZ\n", "KPTRW"},
                      SettingCase{"other section", "[port]\nservice_code=XYZ\n", "KPTRW"},
                      SettingCase{"comment", "; service_code=XYZ\n", "KPTRW"}),
    caseName);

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
