// The board map against the board as documented: the item texts of every list
// (the window's lists are filled from them and tests of the form derive from
// them, so this is the one place they are checked), the classes, and the
// lines the command-line front end prints.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "boardmap/board_map.h"

namespace qm7rt::boardmap {
namespace {

std::vector<std::string> texts(Items items) { return {items.begin(), items.end()}; }

TEST(BoardMap, ListsHoldTheDocumentedItemsInOrder) {
    const std::vector<std::string> units = {"Mpa", "Kpa",   "Pa",   "bar",   "mbar", "PSI", "mH2O", "mmH2O",
                                            "inH2O", "ftH2O", "mHg",  "mmHg",  "inHg", "Kgcm2", "atm", "Torr",
                                            "m",   "cm",    "mm",   "KG",    "℃",    "PH",  "℉",    " "};
    const std::map<Id, std::vector<std::string>> lists = {
        {Id::PointCount, {"1", "2", "3", "4", "5"}},
        {Id::Gain, {"1", "2", "4", "8", "16", "32", "64", "128", "256"}},
        {Id::DataRate, {"2.5Hz", "5Hz", "10Hz", "20Hz", "40Hz", "80Hz", "160Hz", "320Hz"}},
        {Id::Excitation, {"0.5mA", "0.3mA"}},
        {Id::Reference, {"3", "1.5", "2.0", "2.4", "3.0"}},
        {Id::FactoryDecimals, {"00000", "0000.0", "000.00", "00.000", "0.0000"}},
        {Id::UserDecimals, {"00000", "0000.0", "000.00", "00.000", "0.0000", "自动"}},
        {Id::ProductType, {"压力类型", "温度类型"}},
        {Id::CalibrationUnit, units},
        {Id::UserUnit, units},
        {Id::Limiting, {"关闭", "打开"}},
        {Id::MainDisplay, {"电流显示", "压力/温度", "百分比"}},
        {Id::SecondDisplay, {"百分比", "不显示"}},
        {Id::OutputMode, {"线性输出"}},
    };
    size_t listsInMap = 0;
    for (const Entry& e : kMap) {
        if (!e.isList()) continue;
        ++listsInMap;
        SCOPED_TRACE(std::string(e.name));
        ASSERT_TRUE(lists.count(e.id));
        EXPECT_EQ(texts(e.items), lists.at(e.id));
        // A list's byte is the index of its item: the limits are the indices.
        EXPECT_EQ(e.limits.low, 0);
        EXPECT_EQ(e.limits.high, static_cast<double>(lists.at(e.id).size() - 1));
    }
    EXPECT_EQ(listsInMap, lists.size());
}

TEST(BoardMap, EveryParameterHasTheClassATechnicianMeetsItIn) {
    std::map<Class, std::set<Id>> byClass;
    for (const Entry& e : kMap) byClass[e.kind].insert(e.id);
    EXPECT_EQ(byClass[Class::Identity], (std::set<Id>{Id::BoardId}));
    EXPECT_EQ(byClass[Class::BoardCalibration], (std::set<Id>{Id::Bsl, Id::Bsh}));
    EXPECT_EQ(byClass[Class::Live], (std::set<Id>{Id::Normalized, Id::RawAdc, Id::Calibrated}));
    std::set<Id> sensor = {Id::PointCount, Id::NormZeroStandard, Id::NormFullStandard, Id::NormZeroCollected,
                           Id::NormFullCollected};
    for (int i = 0; i < kPoints; ++i) sensor.insert({standard(i), collected(i)});
    EXPECT_EQ(byClass[Class::SensorCalibration], sensor);
    // The DAC calibration's target currents are set by the technician, not measured.
    EXPECT_TRUE(byClass[Class::Configuration].count(Id::TargetLow));
    EXPECT_TRUE(byClass[Class::Configuration].count(Id::TargetHigh));
    // Only what the board computes and the output mode are never written.
    for (const Entry& e : kMap) EXPECT_EQ(e.written, e.kind != Class::Live && e.id != Id::OutputMode) << e.name;
}

// Charts and certificates write a unit as units are written; the list keeps the board's text.
TEST(BoardMap, UnitsAsTheyAreWritten) {
    const std::map<std::string, std::string> proper{{"Mpa", "MPa"}, {"Kpa", "kPa"}, {"PSI", "psi"},
                                                    {"Kgcm2", "kgf/cm²"}, {"KG", "kg"}, {"PH", "pH"},
                                                    {" ", ""}};
    for (std::string_view item : kUnitItems) {
        const auto it = proper.find(std::string(item));
        EXPECT_EQ(unitSymbol(item), it == proper.end() ? std::string(item) : it->second) << item;
    }
    EXPECT_EQ(kUnitItems[0], "Mpa");
    EXPECT_EQ(unitSymbol("typed"), "typed");
}

TEST(BoardMap, NamesAreUniqueKeys) {
    std::set<std::string> names;
    for (const Entry& e : kMap) {
        EXPECT_TRUE(names.insert(std::string(e.name)).second) << e.name;
        EXPECT_EQ(e.name.find_first_not_of("abcdefghijklmnopqrstuvwxyz_0123456789"), std::string::npos) << e.name;
    }
}

TEST(BoardMap, DescribesAnEntryOnOneLine) {
    struct Case {
        Id id;
        std::string line;
    };
    const Case cases[] = {
        {Id::GainCoefficient, "71 float32 configuration gain_coefficient 增益系数 pattern=0.0000"},
        {Id::TargetLow, "94 mA16 configuration target_low 电流L unit=mA pattern=0.000 limits=3..20"},
        {Id::LimitHigh, "86 mA16 configuration limit_high 限幅满度 unit=mA pattern=0.000 limits=-32.768..32.767"},
        {Id::Bsl, "0C int16 board calibration bsl BSL unit=DAC code limits=-32768..32767"},
        {Id::BoardId, "8E int32 identity id ID limits=-2147483648..2147483647"},
        {Id::Excitation, "0A byte configuration excitation 恒 流 源 items=[0.5mA|0.3mA]"},
        {Id::OutputMode, "8A byte configuration output_mode 输出模式 items=[线性输出] read-only"},
        {Id::RawAdc, "65 float32 live raw_adc 板卡ADC unit=ADC count pattern=0 read-only"},
        {Id::Standard3, "29 float32 sensor calibration standard_3 标准值3 unit=calibration unit"},
    };
    for (const Case& c : cases) EXPECT_EQ(describe(entry(c.id)), c.line);
}

}  // namespace
}  // namespace qm7rt::boardmap
