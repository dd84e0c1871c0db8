// This system's own calls: the environment, the program's folder, folders
// that can be written and files written whole, port hang-ups.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "common/temp_dir.h"
#include "os/system.h"

namespace qm7rt::os {
namespace {

namespace fs = std::filesystem;
using qm7rt::testing::TempDir;

const std::string kChinese = "配置";  // UTF-8 in this file

std::string contentOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(utf8Of(e.path().filename()));
    return names;
}

// Set the way the system's own programs see it.
void setVariable(const char* name, const std::string& utf8) {
#if defined(_WIN32)
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring value(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), value.data(), n);
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    ASSERT_EQ(_wputenv_s(wideName.c_str(), value.c_str()), 0);
#else
    ASSERT_EQ(setenv(name, utf8.c_str(), 1), 0);
#endif
}

TEST(SystemEnvironment, ValuesComeAsUtf8AndAMissingOneEmpty) {
    setVariable("QM7RT_TEST_FOLDER", "C:\\Users\\" + kChinese);
    EXPECT_EQ(environment("QM7RT_TEST_FOLDER"), "C:\\Users\\" + kChinese);
    EXPECT_EQ(environment("QM7RT_TEST_NOT_SET_ANYWHERE"), "");
}

TEST(SystemProgramFolder, IsTheFolderOfTheRunningProgram) {
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    std::error_code ec;
    EXPECT_TRUE(fs::equivalent(pathOf(folder), fs::path(QM7RT_TEST_PROGRAM_DIR), ec))
        << folder << " is not " << QM7RT_TEST_PROGRAM_DIR << ec.message();
}

TEST(SystemFolders, OnlyAnExistingFolderIsWritable) {
    TempDir dir;
    EXPECT_TRUE(writableFolder(utf8Of(dir.path())));
    EXPECT_FALSE(writableFolder(utf8Of(dir.path() / "missing")));
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_FALSE(writableFolder(utf8Of(dir.path() / "file")));
    EXPECT_FALSE(writableFolder(""));
    // Asking leaves nothing behind.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});
}

#if !defined(_WIN32)
TEST(SystemFolders, AFolderWithoutWriteAccessIsNotWritable) {
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(writableFolder(utf8Of(dir.path())));
    fs::permissions(dir.path(), fs::perms::owner_all);
}
#endif

TEST(SystemFiles, WrittenWholeOverTheOldFileWithNothingLeftBeside) {
    TempDir dir;
    const std::string folder = utf8Of(dir.path() / pathOf(kChinese));
    fs::create_directories(pathOf(folder));
    ASSERT_TRUE(writeWhole(folder, "pifu.csv", "\"china\"\r\n"));
    EXPECT_EQ(contentOf(pathOf(folder) / "pifu.csv"), "\"china\"\r\n");
    ASSERT_TRUE(writeWhole(folder, "pifu.csv", "\"vista\"\r\n"));
    EXPECT_EQ(contentOf(pathOf(folder) / "pifu.csv"), "\"vista\"\r\n");
    EXPECT_EQ(namesIn(pathOf(folder)), std::vector<std::string>{"pifu.csv"});
}

TEST(SystemFiles, NothingIsWrittenWhereThereIsNoFolder) {
    TempDir dir;
    EXPECT_FALSE(writeWhole(utf8Of(dir.path() / "missing"), "pifu.csv", "x"));
    EXPECT_FALSE(writeWhole("", "pifu.csv", "x"));
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_FALSE(writeWhole(utf8Of(dir.path() / "file"), "pifu.csv", "x"));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});
}

#if !defined(_WIN32)
TEST(SystemPorts, AHungUpDeviceIsSeenAndALiveOneIsNot) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_FALSE(hungUp(fds[0]));
    close(fds[1]);
    EXPECT_TRUE(hungUp(fds[0]));
    close(fds[0]);
    EXPECT_FALSE(hungUp(-1));
}

TEST(SystemPorts, ADeviceNodeThatCannotBeOpenedIsNotReadWritable) {
    TempDir dir;
    std::ofstream(dir.path() / "tty") << "";
    EXPECT_TRUE(deviceReadWritable((dir.path() / "tty").string()));
    EXPECT_FALSE(deviceReadWritable((dir.path() / "missing").string()));
}
#endif

}  // namespace
}  // namespace qm7rt::os
