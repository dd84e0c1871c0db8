// The QM-7RT board's parameter memory, described once: for every parameter its
// address, encoding, unit, how it is shown, the items of its list, its limits
// and its class. Plain data, no Qt and no window: the operations, the
// command-line front end and the files and records that store parameters all
// work from it. The bench keeps a model of its own on purpose.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <string_view>

namespace qm7rt::boardmap {

// Files and records that store parameters name the map they follow. Any change
// of a name, address, encoding or list below makes a new version.
inline constexpr int kVersion = 1;

// Read-all copies 00 to 97 (0 to 151); every parameter lies in it.
inline constexpr int kReadSpan = 152;
// The DAC output register: the raw code (int16) that drives the output in DAC mode.
inline constexpr int kDacRegister = 0xFE;

// Multi-byte values are stored most significant byte first.
enum class Encoding : uint8_t {
    Byte,     // unsigned byte; for a list, the index of the chosen item
    Int16,    // signed 16-bit
    MA16,     // int16 holding mA x 1000
    Float32,  // IEEE-754 single
    Int32,    // signed 32-bit
};

enum class Class : uint8_t {
    Identity,           // the board's ID
    BoardCalibration,   // BSL and BSH: the DAC codes of the board's own output line
    SensorCalibration,  // point count, standard and collected values, normalization pairs
    Configuration,      // everything else a technician sets
    Live,               // measurement values the board computes; read only
};

enum class Unit : uint8_t {
    None,
    MilliAmp,
    DacCode,
    AdcCount,
    CalibrationUnit,  // whatever the calibration unit (校准单位) names
};

enum class Id : uint8_t {
    ProductType,
    Gain,
    DataRate,
    Excitation,
    Reference,
    Bsl,
    Bsh,
    PointCount,
    FactoryDecimals,
    UserDecimals,
    UserUnit,
    CalibrationUnit,
    CalibrationZero,
    CalibrationFull,
    Standard1, Standard2, Standard3, Standard4, Standard5,
    Collected1, Collected2, Collected3, Collected4, Collected5,
    OutputZero,
    OutputFull,
    NormZeroStandard,
    NormFullStandard,
    NormZeroCollected,
    NormFullCollected,
    Normalized,
    RawAdc,
    Calibrated,
    GainCoefficient,
    Offset,
    ZeroClear,
    CutOff,
    Limiting,
    LimitLow,
    LimitHigh,
    MainDisplay,
    SecondDisplay,
    OutputMode,
    Filter,
    BoardId,
    TargetLow,
    TargetHigh,
};
inline constexpr size_t kCount = static_cast<size_t>(Id::TargetHigh) + 1;
inline constexpr int kPoints = 5;

// Linearization point i (0 to 4).
constexpr Id standard(int i) { return static_cast<Id>(static_cast<int>(Id::Standard1) + i); }
constexpr Id collected(int i) { return static_cast<Id>(static_cast<int>(Id::Collected1) + i); }

// In the unit shown: mA for mA16, the index for a list.
struct Limits {
    double low = 0;
    double high = 0;
};

using Items = std::span<const std::string_view>;

struct Entry {
    Id id;
    std::string_view name;   // the key files and records use
    std::string_view label;  // how the window's label names it
    int address;             // first byte
    Encoding encoding;
    Class kind;
    Unit unit = Unit::None;
    // How the station shows it: "" is the encoding's own form (decimal, the
    // shortest single); otherwise a number pattern ("0.0000").
    std::string_view pattern = {};
    Items items = {};  // a list's item texts, index 0 first; empty for a number
    Limits limits = {};
    bool written = true;  // write-all stores it

    constexpr bool isList() const { return !items.empty(); }
};

// ---- the lists ----
inline constexpr std::array<std::string_view, 2> kTypeItems{"压力类型", "温度类型"};
inline constexpr std::array<std::string_view, 9> kGainItems{"1", "2", "4", "8", "16", "32", "64", "128", "256"};
inline constexpr std::array<std::string_view, 8> kRateItems{"2.5Hz", "5Hz",  "10Hz",  "20Hz",
                                                            "40Hz",  "80Hz", "160Hz", "320Hz"};
inline constexpr std::array<std::string_view, 2> kExcitationItems{"0.5mA", "0.3mA"};
// "3" and "3.0" are both 3 V; the board tells them apart by index.
inline constexpr std::array<std::string_view, 5> kReferenceItems{"3", "1.5", "2.0", "2.4", "3.0"};
inline constexpr std::array<std::string_view, 5> kPointItems{"1", "2", "3", "4", "5"};
inline constexpr std::array<std::string_view, 5> kFactoryDecimalItems{"00000", "0000.0", "000.00", "00.000", "0.0000"};
inline constexpr std::array<std::string_view, 6> kUserDecimalItems{"00000",  "0000.0", "000.00",
                                                                   "00.000", "0.0000", "自动"};
inline constexpr std::array<std::string_view, 24> kUnitItems{
    "Mpa", "Kpa", "Pa", "bar", "mbar", "PSI", "mH2O", "mmH2O", "inH2O", "ftH2O", "mHg", "mmHg",
    "inHg", "Kgcm2", "atm", "Torr", "m", "cm", "mm", "KG", "℃", "PH", "℉", " "};
inline constexpr std::array<std::string_view, 2> kLimitingItems{"关闭", "打开"};
inline constexpr std::array<std::string_view, 3> kMainDisplayItems{"电流显示", "压力/温度", "百分比"};
inline constexpr std::array<std::string_view, 2> kSecondDisplayItems{"百分比", "不显示"};
inline constexpr std::array<std::string_view, 1> kOutputModeItems{"线性输出"};

// The index of text in items; -1 when it is none of them.
constexpr int indexOf(Items items, std::string_view text) {
    for (size_t i = 0; i < items.size(); ++i)
        if (items[i] == text) return static_cast<int>(i);
    return -1;
}
inline constexpr int kTemperatureType = indexOf(kTypeItems, "温度类型");
inline constexpr int kCelsius = indexOf(kUnitItems, "℃");

// What each encoding can hold, in the unit shown.
constexpr Limits encodingLimits(Encoding e) {
    switch (e) {
    case Encoding::Byte: return {0, 255};
    case Encoding::Int16: return {-32768, 32767};
    case Encoding::MA16: return {-32.768, 32.767};
    case Encoding::Int32:
        return {static_cast<double>(std::numeric_limits<int32_t>::min()),
                static_cast<double>(std::numeric_limits<int32_t>::max())};
    case Encoding::Float32:
        return {-static_cast<double>(std::numeric_limits<float>::max()),
                static_cast<double>(std::numeric_limits<float>::max())};
    }
    return {};
}

constexpr int width(Encoding e) {
    switch (e) {
    case Encoding::Byte: return 1;
    case Encoding::Int16:
    case Encoding::MA16: return 2;
    case Encoding::Float32:
    case Encoding::Int32: return 4;
    }
    return 1;
}

namespace detail {

constexpr Entry number(Id id, std::string_view name, std::string_view label, int address, Encoding e, Class c,
                       Unit unit = Unit::None, std::string_view pattern = {}) {
    return {id, name, label, address, e, c, unit, pattern, {}, encodingLimits(e), c != Class::Live};
}

constexpr Entry list(Id id, std::string_view name, std::string_view label, int address, Class c, Items items,
                     bool written = true) {
    return {id,    name, label, address, Encoding::Byte, c, Unit::None, {}, items,
            {0, static_cast<double>(items.size()) - 1}, written};
}

constexpr Entry milliAmps(Id id, std::string_view name, std::string_view label, int address, Limits limits) {
    return {id, name, label, address, Encoding::MA16, Class::Configuration, Unit::MilliAmp, "0.000", {}, limits, true};
}

using C = Class;
using E = Encoding;
using U = Unit;

}  // namespace detail

// Every parameter, in the order of Id (which is address order): one table,
// kept whole so that a row sits beside its neighbours in memory.
inline constexpr std::array<Entry, kCount> kMap = [] {
    using namespace detail;
    constexpr Limits ma = encodingLimits(E::MA16);
    return std::array<Entry, kCount>{{
        list(Id::ProductType, "product_type", "产品类型", 3, C::Configuration, kTypeItems),
        list(Id::Gain, "gain", "放大倍数", 8, C::Configuration, kGainItems),
        list(Id::DataRate, "data_rate", "采集速率", 9, C::Configuration, kRateItems),
        list(Id::Excitation, "excitation", "恒 流 源", 10, C::Configuration, kExcitationItems),
        list(Id::Reference, "reference", "基准电压", 11, C::Configuration, kReferenceItems),
        number(Id::Bsl, "bsl", "BSL", 12, E::Int16, C::BoardCalibration, U::DacCode),
        number(Id::Bsh, "bsh", "BSH", 14, E::Int16, C::BoardCalibration, U::DacCode),
        list(Id::PointCount, "point_count", "采集点数", 20, C::SensorCalibration, kPointItems),
        list(Id::FactoryDecimals, "factory_decimals", "工厂小数点", 21, C::Configuration, kFactoryDecimalItems),
        list(Id::UserDecimals, "user_decimals", "用户小数点", 22, C::Configuration, kUserDecimalItems),
        list(Id::UserUnit, "user_unit", "用户单位", 23, C::Configuration, kUnitItems),
        list(Id::CalibrationUnit, "calibration_unit", "校准单位", 24, C::Configuration, kUnitItems),
        number(Id::CalibrationZero, "calibration_zero", "校准零位", 25, E::Float32, C::Configuration, U::CalibrationUnit),
        number(Id::CalibrationFull, "calibration_full", "校准满度", 29, E::Float32, C::Configuration, U::CalibrationUnit),
        number(Id::Standard1, "standard_1", "标准值1", 33, E::Float32, C::SensorCalibration, U::CalibrationUnit),
        number(Id::Standard2, "standard_2", "标准值2", 37, E::Float32, C::SensorCalibration, U::CalibrationUnit),
        number(Id::Standard3, "standard_3", "标准值3", 41, E::Float32, C::SensorCalibration, U::CalibrationUnit),
        number(Id::Standard4, "standard_4", "标准值4", 45, E::Float32, C::SensorCalibration, U::CalibrationUnit),
        number(Id::Standard5, "standard_5", "标准值5", 49, E::Float32, C::SensorCalibration, U::CalibrationUnit),
        number(Id::Collected1, "collected_1", "采集值1", 53, E::Float32, C::SensorCalibration),
        number(Id::Collected2, "collected_2", "采集值2", 57, E::Float32, C::SensorCalibration),
        number(Id::Collected3, "collected_3", "采集值3", 61, E::Float32, C::SensorCalibration),
        number(Id::Collected4, "collected_4", "采集值4", 65, E::Float32, C::SensorCalibration),
        number(Id::Collected5, "collected_5", "采集值5", 69, E::Float32, C::SensorCalibration),
        number(Id::OutputZero, "output_zero", "变送零位", 73, E::Float32, C::Configuration, U::CalibrationUnit),
        number(Id::OutputFull, "output_full", "变送满度", 77, E::Float32, C::Configuration, U::CalibrationUnit),
        number(Id::NormZeroStandard, "norm_zero_standard", "零位标准值", 81, E::Float32, C::SensorCalibration),
        number(Id::NormFullStandard, "norm_full_standard", "满度标准值", 85, E::Float32, C::SensorCalibration),
        number(Id::NormZeroCollected, "norm_zero_collected", "零位采集", 89, E::Float32, C::SensorCalibration,
               U::AdcCount),
        number(Id::NormFullCollected, "norm_full_collected", "满度采集", 93, E::Float32, C::SensorCalibration,
               U::AdcCount),
        number(Id::Normalized, "normalized", "归一化", 97, E::Float32, C::Live, U::None, "0.0"),
        number(Id::RawAdc, "raw_adc", "板卡ADC", 101, E::Float32, C::Live, U::AdcCount, "0"),
        // Shown with the factory decimal point's item as its pattern.
        number(Id::Calibrated, "calibrated", "校准值", 105, E::Float32, C::Live, U::CalibrationUnit),
        number(Id::GainCoefficient, "gain_coefficient", "增益系数", 113, E::Float32, C::Configuration, U::None,
               "0.0000"),
        number(Id::Offset, "offset", "偏移值", 117, E::Float32, C::Configuration, U::CalibrationUnit),
        number(Id::ZeroClear, "zero_clear", "清零值", 121, E::Float32, C::Configuration, U::CalibrationUnit),
        number(Id::CutOff, "cut_off", "小信号切除", 125, E::Float32, C::Configuration),
        list(Id::Limiting, "limiting", "限幅使能", 130, C::Configuration, kLimitingItems),
        milliAmps(Id::LimitLow, "limit_low", "限幅零位", 132, ma),
        milliAmps(Id::LimitHigh, "limit_high", "限幅满度", 134, ma),
        list(Id::MainDisplay, "main_display", "主屏显示", 136, C::Configuration, kMainDisplayItems),
        list(Id::SecondDisplay, "second_display", "付屏显示", 137, C::Configuration, kSecondDisplayItems),
        // Shown, never written.
        list(Id::OutputMode, "output_mode", "输出模式", 138, C::Configuration, kOutputModeItems, false),
        number(Id::Filter, "filter", "滤波系数", 141, E::Byte, C::Configuration),
        number(Id::BoardId, "id", "ID", 142, E::Int32, C::Identity),
        // The DAC calibration's targets: it refuses a low end outside 3 to 20
        // mA and a high end outside 3 to 21 mA, and so do write-all and a
        // file, so that no board holds targets its own calibration refuses.
        milliAmps(Id::TargetLow, "target_low", "电流L", 148, {3, 20}),
        milliAmps(Id::TargetHigh, "target_high", "电流H", 150, {3, 21}),
    }};
}();

constexpr const Entry& entry(Id id) { return kMap[static_cast<size_t>(id)]; }
constexpr int address(Id id) { return entry(id).address; }

// A number's own limits lie inside what its encoding holds (the DAC targets).
constexpr bool narrowerThanEncoding(const Entry& e) {
    const Limits all = encodingLimits(e.encoding);
    return !e.isList() && (e.limits.low > all.low || e.limits.high < all.high);
}
// A value, as read or typed (before any rounding), within the entry's own
// limits; always true where they are the encoding's, which the rounding to
// what is stored judges.
constexpr bool withinLimits(const Entry& e, double value) {
    return !narrowerThanEncoding(e) || (value >= e.limits.low && value <= e.limits.high);
}

const char* encodingName(Encoding e);  // "byte", "int16", "mA16", "float32", "int32"
const char* className(Class c);        // "identity", "board calibration", ...
const char* unitName(Unit u);          // "", "mA", "DAC code", "ADC count", "calibration unit"

// How a chart's axis or a certificate writes a unit of the unit lists: its
// proper symbol ("Mpa" is MPa, "Kpa" kPa, the blank item none); any other
// text as it is. The lists themselves keep the board's own item texts.
std::string unitSymbol(std::string_view item);

// One line for an entry: address in hex, encoding, class, name, label, and
// unit, pattern, limits or items ("items=[关闭|打开]") where it has them.
std::string describe(const Entry& e);

}  // namespace qm7rt::boardmap
