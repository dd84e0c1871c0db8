// This system's own calls: the environment, the program's folder, folders
// that can be written and files written whole, port hang-ups.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <stdlib.h>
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

// Reads in binary mode so the "\r\n" line endings are compared byte for byte, with no translation
// on Windows.
std::string contentOf(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Directory order is unspecified, so the tests compare this list only where the folder should hold
// a single name.
std::vector<std::string> namesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(utf8Of(e.path().filename()));
    return names;
}

// Set the way the system's own programs see it.
void setVariable(const char* name, const std::string& utf8) {
#if defined(_WIN32)
    // The first call, with no buffer, returns how many wide characters are needed. Because the
    // length is passed explicitly, no terminator is counted, and the second call fills exactly
    // that many.
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring value(static_cast<size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), value.data(), n);
    // Widens the name one byte at a time. This holds only for ASCII names, like the ones these
    // tests use.
    const std::wstring wideName(name, name + std::char_traits<char>::length(name));
    ASSERT_EQ(_wputenv_s(wideName.c_str(), value.c_str()), 0);
#else
    // Overwrite flag 1 replaces any value left in the environment by an earlier run.
    ASSERT_EQ(setenv(name, utf8.c_str(), 1), 0);
#endif
}

TEST(SystemEnvironment, ValuesComeAsUtf8AndAMissingOneEmpty) {
    setVariable("QM7RT_TEST_FOLDER", "C:\\Users\\" + kChinese);
    // The value holds non-ASCII characters, so it must come back as the same UTF-8 bytes that were
    // set.
    EXPECT_EQ(environment("QM7RT_TEST_FOLDER"), "C:\\Users\\" + kChinese);
    EXPECT_EQ(environment("QM7RT_TEST_NOT_SET_ANYWHERE"), "");
}

TEST(SystemProgramFolder, IsTheFolderOfTheRunningProgram) {
    const std::string folder = programFolder();
    ASSERT_FALSE(folder.empty());
    std::error_code ec;
    // `equivalent` compares file identity, so a different spelling of the same folder still
    // matches. The error_code overload returns false instead of throwing, and the message is
    // printed with the failure.
    EXPECT_TRUE(fs::equivalent(pathOf(folder), fs::path(QM7RT_TEST_PROGRAM_DIR), ec))
        << folder << " is not " << QM7RT_TEST_PROGRAM_DIR << ec.message();
}

TEST(SystemFolders, OnlyAnExistingFolderIsWritable) {
    TempDir dir;
    EXPECT_TRUE(writableFolder(utf8Of(dir.path())));
    EXPECT_FALSE(writableFolder(utf8Of(dir.path() / "missing")));
    std::ofstream(dir.path() / "file") << "x";
    EXPECT_FALSE(writableFolder(utf8Of(dir.path() / "file")));
    // An empty string counts as no folder at all.
    EXPECT_FALSE(writableFolder(""));
    // Asking leaves nothing behind.
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});
}

#if !defined(_WIN32)
TEST(SystemFolders, AFolderWithoutWriteAccessIsNotWritable) {
    // Root bypasses permission bits, so the folder would still appear writable.
    if (geteuid() == 0) GTEST_SKIP() << "root may write anywhere";
    TempDir dir;
    fs::permissions(dir.path(), fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(writableFolder(utf8Of(dir.path())));
    // Gives write access back so the temporary folder and its contents can be removed afterwards.
    fs::permissions(dir.path(), fs::perms::owner_all);
}
#endif

TEST(SystemFiles, WrittenWholeOverTheOldFileWithNothingLeftBeside) {
    TempDir dir;
    // The folder name is non-ASCII, so `writeWhole` must handle a UTF-8 folder path.
    const std::string folder = utf8Of(dir.path() / pathOf(kChinese));
    fs::create_directories(pathOf(folder));
    ASSERT_TRUE(writeWhole(folder, "pifu.csv", "\"china\"\r\n"));
    EXPECT_EQ(contentOf(pathOf(folder) / "pifu.csv"), "\"china\"\r\n");
    ASSERT_TRUE(writeWhole(folder, "pifu.csv", "\"vista\"\r\n"));
    EXPECT_EQ(contentOf(pathOf(folder) / "pifu.csv"), "\"vista\"\r\n");
    // After both writes only the target remains: no temporary or backup file beside it.
    EXPECT_EQ(namesIn(pathOf(folder)), std::vector<std::string>{"pifu.csv"});
}

TEST(SystemFiles, NothingIsWrittenWhereThereIsNoFolder) {
    TempDir dir;
    EXPECT_FALSE(writeWhole(utf8Of(dir.path() / "missing"), "pifu.csv", "x"));
    EXPECT_FALSE(writeWhole("", "pifu.csv", "x"));
    std::ofstream(dir.path() / "file") << "x";
    // A path that names a file, not a folder, is refused like a missing one.
    EXPECT_FALSE(writeWhole(utf8Of(dir.path() / "file"), "pifu.csv", "x"));
    EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{"file"});
}

// A disk that fills up part way through a file: the old file stays as it
// was, nothing is left beside it, and the reason is the system's.
class FullDisk : public ::testing::Test {
protected:
    // Clears the simulated limit even when an assertion ends the test early, so later tests are
    // not left with a full disk.
    void TearDown() override { simulateFullDisk(std::nullopt); }
    TempDir dir;
    // Members initialise in declaration order, so `dir` exists before `file` uses its path.
    const fs::path file = dir.path() / pathOf(kChinese + ".csv");
};

TEST_F(FullDisk, AReplacedFileIsWholeOrAsItWas) {
    const std::string old = "t_ms,time,value\r\n1,2,3\r\n";
    ASSERT_TRUE(replaceFile(utf8Of(file), old));
    const std::string bigger(10000, 'x');
    // Every room here is smaller than the 10000 bytes of `bigger`, so each attempt runs out part
    // way through the write.
    for (uint64_t room : {0u, 1u, 4096u, 9999u}) {
        SCOPED_TRACE(room);
        simulateFullDisk(room);
        std::string why;
        EXPECT_FALSE(replaceFile(utf8Of(file), bigger, &why));
        EXPECT_EQ(why, std::strerror(ENOSPC));
        EXPECT_EQ(contentOf(file), old);
        // Only the target's own name is in the folder: a failed replace leaves no partial file
        // beside it.
        EXPECT_EQ(namesIn(dir.path()), std::vector<std::string>{utf8Of(file.filename())});
    }
    // Room equal to the new content's 10000 bytes is enough for the replace to succeed.
    simulateFullDisk(10000);
    EXPECT_TRUE(replaceFile(utf8Of(file), bigger));
    EXPECT_EQ(contentOf(file), bigger);
    // pifu.csv the same way.
    simulateFullDisk(std::nullopt);
    ASSERT_TRUE(writeWhole(utf8Of(dir.path()), "pifu.csv", "\"china\"\r\n"));
    // Three bytes is less than the 9 bytes of the new content, so this write fails part way.
    simulateFullDisk(3);
    EXPECT_FALSE(writeWhole(utf8Of(dir.path()), "pifu.csv", "\"vista\"\r\n"));
    EXPECT_EQ(contentOf(dir.path() / "pifu.csv"), "\"china\"\r\n");
}

TEST_F(FullDisk, ALineAppendedGoesOnWholeOrNotAtAll) {
    AppendFile log;
    ASSERT_TRUE(log.open(utf8Of(file), false));
    ASSERT_TRUE(log.append("{\"seq\":1}\n"));
    // Five bytes is far short of the second line's length, so that append cannot complete.
    simulateFullDisk(5);
    std::string why;
    EXPECT_FALSE(log.append("{\"seq\":2,\"text\":\"OWIRA=97N=3\"}\n", &why));
    EXPECT_EQ(why, std::strerror(ENOSPC));
    log.close();
    EXPECT_EQ(contentOf(file), "{\"seq\":1}\n");
    // Room again: it appends where the last whole line ended.
    simulateFullDisk(std::nullopt);
    ASSERT_TRUE(log.open(utf8Of(file), false));
    // 10 is the length of "{\"seq\":1}\n", the one line that went on whole; the failed append left
    // nothing behind.
    EXPECT_EQ(log.size(), 10u);
    ASSERT_TRUE(log.append("{\"seq\":3}\n"));
    log.close();
    EXPECT_EQ(contentOf(file), "{\"seq\":1}\n{\"seq\":3}\n");
}

TEST(SystemFiles, AReplacedFileKeepsItsLinkAndItsPermissions) {
#if defined(_WIN32)
    GTEST_SKIP() << "no links or modes to keep here";
#else
    TempDir dir;
    const fs::path target = dir.path() / "certificate.csv";
    const fs::path link = dir.path() / "latest.csv";
    std::ofstream(target) << "old";
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(target, link);
    // Replacing through the link must write to the target and keep the link itself a symlink.
    ASSERT_TRUE(replaceFile(utf8Of(link), "new"));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(contentOf(target), "new");
    // Masking with `perms::all` compares only the nine permission bits, leaving out the set-id and
    // sticky bits.
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // A folder is not a file to replace.
    std::string why;
    // Only a non-empty reason is checked; its exact wording is not.
    EXPECT_FALSE(replaceFile(utf8Of(dir.path()), "x", &why));
    EXPECT_FALSE(why.empty());
#endif
}

#if !defined(_WIN32)
// The same pseudo-terminal reached by its own name and through links: whoever
// holds it first holds it against every name, in this program as in another.
TEST(SystemPorts, ADeviceIsHeldWhateverNameReachesIt) {
    // Opens a pseudo-terminal master. `grantpt` and `unlockpt` must succeed before the slave
    // device named by `ptsname` can be opened; the name is copied into a string at once.
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master, 0);
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    const std::string device = ::ptsname(master);
    TempDir dir;
    const fs::path link1 = dir.path() / "ttyUSB0", link2 = dir.path() / "tool";
    fs::create_symlink(device, link1);
    // `link2` points at `link1`, so reaching the device through it follows a chain of two links.
    fs::create_symlink(link1, link2);

    DeviceLock first;
    EXPECT_EQ(first.acquire(link1.string()), DeviceLock::Outcome::Locked);
    // Covers the device's own name, the two-link chain, and the very link that `first` used.
    for (const std::string& name : {device, link2.string(), link1.string()}) {
        SCOPED_TRACE(name);
        DeviceLock second;
        std::string why;
        EXPECT_EQ(second.acquire(name, &why), DeviceLock::Outcome::Busy);
        // The reason names the resolved device path, whatever name was passed in.
        EXPECT_NE(why.find(device), std::string::npos) << why;
        EXPECT_FALSE(second.held());
    }
    first.release();
    DeviceLock again;
    // Once released, the device can be held again by a different name.
    EXPECT_EQ(again.acquire(device), DeviceLock::Outcome::Locked);
    EXPECT_TRUE(again.held());
    ::close(master);

    // Nothing there to hold: left to the opening, which says why.
    DeviceLock none;
    // A missing path is neither Busy nor Locked: the result is NotHeld.
    EXPECT_EQ(none.acquire((dir.path() / "missing").string()), DeviceLock::Outcome::NotHeld);
}

TEST(SystemPorts, AHungUpDeviceIsSeenAndALiveOneIsNot) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    // The write end is still open, so the read end is not hung up.
    EXPECT_FALSE(hungUp(fds[0]));
    close(fds[1]);
    // Closing the only write end is what makes the read end report a hang-up.
    EXPECT_TRUE(hungUp(fds[0]));
    close(fds[0]);
    // An invalid descriptor reports false rather than hung up.
    EXPECT_FALSE(hungUp(-1));
}

TEST(SystemPorts, ADeviceNodeThatCannotBeOpenedIsNotReadWritable) {
    TempDir dir;
    // An empty regular file is enough to be readable and writable; a missing path is not.
    std::ofstream(dir.path() / "tty") << "";
    EXPECT_TRUE(deviceReadWritable((dir.path() / "tty").string()));
    EXPECT_FALSE(deviceReadWritable((dir.path() / "missing").string()));
}
#endif

}  // namespace
}  // namespace qm7rt::os
