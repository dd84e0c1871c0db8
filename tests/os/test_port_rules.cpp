// Port names as each system has them: what the station lists, opens and
// reports, and what a port refused as "permission denied" means.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/ports.h"

namespace qm7rt::os {
namespace {

using Names = std::vector<std::string>;

TEST(WindowsPortNames, ComOneToTwoHundredFiftySixWithTheDeviceFormFromTen) {
    struct Case {
        const char* given;
        std::optional<int> number;
        const char* name;  // as listed, opened and reported
    } cases[] = {
        {"COM1", 1, "COM1"},
        {"com3", 3, "COM3"},
        {"Com9", 9, "COM9"},
        {"COM10", 10, "\\\\.\\COM10"},
        {"com12", 12, "\\\\.\\COM12"},
        {"\\\\.\\COM12", 12, "\\\\.\\COM12"},
        {"\\\\.\\com7", 7, "COM7"},
        {"COM99", 99, "\\\\.\\COM99"},
        {"COM100", 100, "\\\\.\\COM100"},
        {"COM256", 256, "\\\\.\\COM256"},
        // Not a port's name: kept as the user wrote it.
        {"COM0", std::nullopt, "COM0"},
        {"COM257", std::nullopt, "COM257"},
        {"COM1000", std::nullopt, "COM1000"},
        {"COM03", std::nullopt, "COM03"},
        {"COM", std::nullopt, "COM"},
        {"COM1x", std::nullopt, "COM1x"},
        {"COM-1", std::nullopt, "COM-1"},
        {" COM1", std::nullopt, " COM1"},
        {"LPT1", std::nullopt, "LPT1"},
        {"\\\\.\\CNCA0", std::nullopt, "\\\\.\\CNCA0"},
        {"//./COM12", std::nullopt, "//./COM12"},
        {"", std::nullopt, ""},
    };
    const PortRules& rules = windowsPortRules();
    for (const Case& c : cases) {
        EXPECT_EQ(WindowsPortRules::comNumber(c.given), c.number) << c.given;
        EXPECT_EQ(rules.portName(c.given), c.name) << c.given;
    }
}

TEST(WindowsPortNames, TheDeviceOfAComPortIsAlwaysInTheDeviceNamespace) {
    const PortRules& rules = windowsPortRules();
    EXPECT_EQ(rules.devicePath("COM3"), "\\\\.\\COM3");
    EXPECT_EQ(rules.devicePath("\\\\.\\COM12"), "\\\\.\\COM12");
    EXPECT_EQ(rules.devicePath("\\\\.\\CNCA0"), "\\\\.\\CNCA0");
}

TEST(PosixPortNames, NamesStayAsGivenAndTheirDevicesLieUnderDev) {
    const PortRules& rules = posixPortRules();
    for (const char* name : {"ttyUSB0", "pts/3", "/dev/pts/3", "/tmp/kw21", "COM3", "com12"})
        EXPECT_EQ(rules.portName(name), name);
    EXPECT_EQ(rules.devicePath("ttyUSB0"), "/dev/ttyUSB0");
    EXPECT_EQ(rules.devicePath("pts/3"), "/dev/pts/3");
    EXPECT_EQ(rules.devicePath("/tmp/kw21"), "/tmp/kw21");
}

// Qt says "permission denied" for a port another program holds as well.
TEST(PortRefusal, APermissionRefusalIsABusyPortUnlessTheAccountMayNotUseTheDevice) {
    EXPECT_TRUE(posixPortRules().refusalMeansBusy(true));
    EXPECT_FALSE(posixPortRules().refusalMeansBusy(false));
    // No group to join on Windows: a refused port is held by another program.
    EXPECT_TRUE(windowsPortRules().refusalMeansBusy(true));
    EXPECT_TRUE(windowsPortRules().refusalMeansBusy(false));
}

TEST(PortCandidates, TheSystemsPortsThenTheNamedOnesEachOnceWhereItFirstComes) {
    EXPECT_EQ(windowsPortRules().candidates({"COM1", "COM3", "COM12", "COM256"},
                                            {"com3", "\\\\.\\com15", "COM15", "COM12", "\\\\.\\CNCA0"}),
              (Names{"COM1", "COM3", "\\\\.\\COM12", "\\\\.\\COM256", "\\\\.\\COM15", "\\\\.\\CNCA0"}));
    EXPECT_EQ(posixPortRules().candidates({"ttyS1", "ttyS0", "ttyS0"}, {"/dev/pts/7", "ttyS0", "/dev/pts/7"}),
              (Names{"ttyS1", "ttyS0", "/dev/pts/7"}));
    EXPECT_EQ(posixPortRules().candidates({}, {}), Names{});
}

TEST(PortCandidates, TheSystemsListIsSortedNaturally) {
    Names windows{"COM10", "COM3", "COM256", "COM1", "COM2"};
    sortNaturally(windows);
    EXPECT_EQ(windows, (Names{"COM1", "COM2", "COM3", "COM10", "COM256"}));
    Names posix{"ttyUSB0", "ttyS10", "ttyS2", "ttyACM0", "ttyS"};
    sortNaturally(posix);
    EXPECT_EQ(posix, (Names{"ttyACM0", "ttyS", "ttyS2", "ttyS10", "ttyUSB0"}));
    // A number longer than any counter still orders, and does not overflow.
    Names longRun{"ttyX12345678901234567890", "ttyX2"};
    sortNaturally(longRun);
    EXPECT_EQ(longRun.front(), "ttyX2");
}

}  // namespace
}  // namespace qm7rt::os
