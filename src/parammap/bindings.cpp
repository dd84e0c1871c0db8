#include "parammap/bindings.h"

#include <array>

namespace qm7rt::params {

namespace {

// Read ranks are read-all's fills in turn; a write rank's hundreds are its
// group, the group's progress below.
constexpr Binding kRows[] = {
    {Id::ProductType, "", "ComboBox_type", 0, 16, 302},
    {Id::Gain, "Text_pga", "ComboBox_pga", 12, 0, 303},
    {Id::DataRate, "Text_odr", "ComboBox_odr", 13, 0, 304},
    {Id::Excitation, "Text_si", "ComboBox_si", 14, 0, 305},
    {Id::Reference, "Text_vref", "ComboBox_vref", 15, 0, 306},
    {Id::Bsl, "Text_ADACL", "", 40, 0, 101},
    {Id::Bsh, "Text_ADACH", "", 41, 0, 102},
    {Id::PointCount, "", "ComboBox_num", 0, 27, 311},
    {Id::FactoryDecimals, "Text_fdp", "ComboBox_fdp", 19, 0, 308},
    {Id::UserDecimals, "Text_udp", "ComboBox_udp", 20, 0, 309},
    {Id::UserUnit, "Text_unit", "ComboBox_uut", 22, 0, 310},
    {Id::CalibrationUnit, "Text_funit", "ComboBox_fut", 21, 0, 307},
    {Id::CalibrationZero, "Text_dsl", "", 2, 0, 204},
    {Id::CalibrationFull, "Text_dsh", "", 3, 0, 205},
    // The five points, each standard before its collected value.
    {Id::Standard1, "Text_ds(0)", "", 28, 0, 103},
    {Id::Standard2, "Text_ds(1)", "", 30, 0, 105},
    {Id::Standard3, "Text_ds(2)", "", 32, 0, 107},
    {Id::Standard4, "Text_ds(3)", "", 34, 0, 109},
    {Id::Standard5, "Text_ds(4)", "", 36, 0, 111},
    {Id::Collected1, "Text_cj(0)", "", 29, 0, 104},
    {Id::Collected2, "Text_cj(1)", "", 31, 0, 106},
    {Id::Collected3, "Text_cj(2)", "", 33, 0, 108},
    {Id::Collected4, "Text_cj(3)", "", 35, 0, 110},
    {Id::Collected5, "Text_cj(4)", "", 37, 0, 112},
    {Id::OutputZero, "Text_iul", "", 17, 0, 203},
    {Id::OutputFull, "Text_iuh", "", 18, 0, 202},
    {Id::NormZeroStandard, "Text_gyhdsl", "", 25, 0, 503},
    {Id::NormFullStandard, "Text_gyhdsh", "", 26, 0, 504},
    {Id::NormZeroCollected, "Text_gyhcjl", "", 23, 0, 501},
    {Id::NormFullCollected, "Text_gyhcjh", "", 24, 0, 502},
    // The live readout's boxes: neither read-all nor write-all.
    {Id::Normalized, "Text_gyh", ""},
    {Id::RawAdc, "Text_adc", ""},
    {Id::Calibrated, "Text_dsp", ""},
    {Id::GainCoefficient, "Text_gain", "", 4, 0, 201},
    {Id::Offset, "Text_pianyi", "", 5, 0, 206},
    {Id::ZeroClear, "Text_clear", "", 6, 0, 207},
    {Id::CutOff, "Text_pingbi", "", 7, 0, 208},
    {Id::Limiting, "Text_xf_en", "ComboBox_xfe", 8, 0, 401},
    {Id::LimitLow, "Text_xfl", "", 9, 0, 402},
    {Id::LimitHigh, "Text_xfh", "", 10, 0, 403},
    // The display modes' boxes have no rule of their own: read-all fills
    // them first and chooses their lists at the end.
    {Id::MainDisplay, "Text_pvmod", "ComboBox_pvmod", 1, 42, 506},
    {Id::SecondDisplay, "Text_svmod", "ComboBox_svmod", 11, 43, 507},
    {Id::OutputMode, "", "ComboBox_outmod", 0, 44, 0},
    {Id::Filter, "Text_lvbo", "", 39, 0, 301},
    {Id::BoardId, "Text_id", "", 38, 0, 505},
    {Id::TargetLow, "Text_dbsl", "", 45, 0, 508},
    {Id::TargetHigh, "Text_dbsh", "", 46, 0, 509},
};

// Before the first group none: it follows the reset to 0.
constexpr int kGroupProgress[] = {-1, 30, 50, 100, 100};

}  // namespace

BindingTable bindingTable() { return {kRows, kGroupProgress}; }

}  // namespace qm7rt::params
