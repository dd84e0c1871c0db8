/*
 * Simulates the board around one 256-byte memory held in three copies. mem_ is the working memory
 * that link reads and writes touch. saved_ is what powerCycle restores and what the save command
 * fills. inUse_ is what recompute copies in, and it is the only copy the measurement chain and the
 * output read. The chain goes from sensor input through rawFor to ADC counts, two-point
 * normalization, linearization through the stored points, and then gain, offset and clear.
 * outputCode maps the result to a current and then to a DAC code. Every multi-byte value is
 * big-endian.
 */
#include "bench/board_model.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "protocol/kw21_protocol.h"

namespace qm7rt::bench {

namespace {

constexpr double kGains[] = {1, 2, 4, 8, 16, 32, 64, 128, 256};
constexpr double kVrefs[] = {3, 1.5, 2.0, 2.4, 3.0};
constexpr double kExcitationMa[] = {0.5, 0.3};

// Front-end values behind the stored list indices; an index beyond a list (an
// unprogrammed board) runs with the firmware's defaults.
double gainOf(uint8_t index) { return index < std::size(kGains) ? kGains[index] : 128.0; }
double vrefOf(uint8_t index) { return index < std::size(kVrefs) ? kVrefs[index] : 2.0; }
double excitationOf(uint8_t index) { return index < std::size(kExcitationMa) ? kExcitationMa[index] : 0.5; }

// The pressure cell: ADC counts at gain 128 and 2.0 V reference, with a slight
// bow so that the linearization has something to correct.
double pressureCountsAtFactorySettings(double mpa) {
    // Worked values: 0 MPa gives 20000 counts and 1.6 MPa (x=1, bow 0) gives 400000. At 0.8 MPa,
    // x=0.5 and the bow adds 0.001, giving 20000+380000·0.501 = 210380.
    const double x = mpa / 1.6;
    return 20000.0 + 380000.0 * (x + 0.004 * x * (1.0 - x));
}

// The Pt100 sits in a bridge against 80 Ω, fed with the excitation current.
constexpr double kBridgeOhm = 80.0;

double round1(double v) { return std::round(v * 10.0) / 10.0; }

// Compares the four bytes F0..F3 of the memory with a command.
bool sameCommand(const BoardModel::Memory& m, const protocol::BoardCommand& c) {
    return m[0xF0] == c[0] && m[0xF1] == c[1] && m[0xF2] == c[2] && m[0xF3] == c[3];
}

// Piecewise-linear through the first n (collected -> standard) points; the end
// segments are extended. Works for rising and falling collected values.
double linearize(double v, const BoardModel::Memory& m, int n) {
    auto cj = [&](int i) { return static_cast<double>(BoardModel::f32Of(m, addr::kCollected0 + 4 * i)); };
    auto ds = [&](int i) { return static_cast<double>(BoardModel::f32Of(m, addr::kStandard0 + 4 * i)); };
    // With a single point, the input is only shifted by that point's offset.
    if (n <= 1) return ds(0) + (v - cj(0));
    auto along = [&](int i) {
        const double c0 = cj(i), c1 = cj(i + 1);
        // A segment whose two collected values are equal gives the standard value instead of
        // dividing by zero.
        if (c1 == c0) return ds(i);
        return ds(i) + (v - c0) * (ds(i + 1) - ds(i)) / (c1 - c0);
    };
    for (int i = 0; i + 1 < n; ++i) {
        const double lo = std::min(cj(i), cj(i + 1));
        const double hi = std::max(cj(i), cj(i + 1));
        // The first non-degenerate segment that contains v wins.
        if (v >= lo && v <= hi && lo != hi) return along(i);
    }
    const double dir = cj(n - 1) - cj(0);
    // Outside every segment: a value beyond point 0, on the side away from the others, extends the
    // first segment, and anything else extends the last. For rising points from 0 to 100000, v=-50
    // gives (-50)·100000 < 0 and so uses along(0).
    if ((v - cj(0)) * dir < 0 || (dir == 0 && v < cj(0))) return along(0);
    return along(n - 2);
}

}  // namespace

BoardModel::BoardModel(Preset preset) { load(preset); }

int16_t BoardModel::i16Of(const Memory& m, uint8_t a) {
    // Casting a+1 to uint8_t wraps address 0xFF to 0x00, so an access never leaves the array; the
    // other accessors do the same.
    return static_cast<int16_t>(static_cast<uint16_t>((m[a] << 8) | m[static_cast<uint8_t>(a + 1)]));
}

float BoardModel::f32Of(const Memory& m, uint8_t a) {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u = (u << 8) | m[static_cast<uint8_t>(a + i)];
    return std::bit_cast<float>(u);
}

void BoardModel::putI16(Memory& m, uint8_t a, int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    m[a] = static_cast<uint8_t>(u >> 8);
    m[static_cast<uint8_t>(a + 1)] = static_cast<uint8_t>(u & 0xFF);
}

void BoardModel::putF32(Memory& m, uint8_t a, float v) {
    const auto u = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) m[static_cast<uint8_t>(a + i)] = static_cast<uint8_t>(u >> (24 - 8 * i));
}

int32_t BoardModel::i32(uint8_t a) const {
    uint32_t u = 0;
    for (int i = 0; i < 4; ++i) u = (u << 8) | mem_[static_cast<uint8_t>(a + i)];
    return static_cast<int32_t>(u);
}

void BoardModel::setI32(uint8_t a, int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) mem_[static_cast<uint8_t>(a + i)] = static_cast<uint8_t>(u >> (24 - 8 * i));
}

double BoardModel::pt100Ohm(double t) {
    constexpr double A = 3.9083e-3, B = -5.775e-7, C = -4.183e-12;
    // Below 0 °C the C term is added. At 100 °C the result is 100·(1+0.39083-0.005775) = 138.5055
    // Ω.
    if (t < 0) return 100.0 * (1.0 + A * t + B * t * t + C * (t - 100.0) * t * t * t);
    return 100.0 * (1.0 + A * t + B * t * t);
}

double BoardModel::rawFor(Sensor sensor, double input, const Memory& settings) {
    const double gain = gainOf(settings[addr::kGain]);
    const double vref = vrefOf(settings[addr::kVref]);
    double counts = 0;
    if (sensor == Sensor::Pressure) {
        // Scaled from the factory front end (gain 128, 2.0 V) to the one set now.
        counts = pressureCountsAtFactorySettings(input) * gain / (64.0 * vref);
    } else {
        // Worked for the temperature preset (gain index 5 → 32, 2.0 V, 0.5 mA) at 0 °C: the signal
        // is (100-80)·0.5 = 10 mV, the span is 2000/64 = 31.25 mV, and counts are
        // 0.32·kAdcSpanCounts ≈ 138413.
        const double signalMv = (pt100Ohm(input) - kBridgeOhm) * excitationOf(settings[addr::kExcitation]);
        const double spanMv = 1000.0 * vref / (2.0 * gain);
        counts = signalMv / spanMv * kAdcSpanCounts;
    }
    // A non-finite result, such as one from a non-finite input, reads as 0. Anything else is
    // rounded and held to the signed 20-bit range.
    if (!std::isfinite(counts)) return 0;
    return std::clamp(std::round(counts), kAdcMin, kAdcMax);
}

BoardModel::Memory BoardModel::presetImage(Preset preset) {
    Memory m{};
    if (preset == Preset::Blank) {
        // A blank image returns before any setting or calibration is written.
        m.fill(0xFF);
        return m;
    }
    const bool temperature = preset == Preset::Temperature;
    const Sensor sensor = temperature ? Sensor::Pt100 : Sensor::Pressure;

    m[addr::kType] = temperature ? 1 : 0;
    m[addr::kGain] = temperature ? 5 : 7;  // "32" / "128"
    m[addr::kRate] = 2;                    // "10Hz"
    m[addr::kExcitation] = 0;              // "0.5mA"
    m[addr::kVref] = 2;                    // "2.0"
    // DAC codes of 4 and 20 mA on this board's DAC line.
    putI16(m, addr::kBsl, static_cast<int16_t>(std::lround((4.0 - kDacZeroMa) / kDacSlopeMaPerCode)));
    putI16(m, addr::kBsh, static_cast<int16_t>(std::lround((20.0 - kDacZeroMa) / kDacSlopeMaPerCode)));
    m[addr::kPointIndex] = 4;  // five points
    m[addr::kFactoryDp] = temperature ? 2 : 3;
    m[addr::kUserDp] = m[addr::kFactoryDp];
    m[addr::kCalUnit] = temperature ? 20 : 0;  // "℃" / "Mpa"
    m[addr::kUserUnit] = m[addr::kCalUnit];
    const float full = temperature ? 100.0f : 1.6f;
    putF32(m, addr::kCalZero, 0.0f);
    putF32(m, addr::kCalFull, full);
    putF32(m, addr::kOutZero, 0.0f);
    putF32(m, addr::kOutFull, full);

    // This must follow the front-end bytes, because rawFor reads gain, reference and excitation
    // from m.
    putSensorCalibration(m, sensor, full);
    putUserSettings(m);
    return m;
}

// Normalization from zero and full-scale input to 0 and 100000; standard
// values as the station lays them out (for Pt100 on whole 10 Ω steps),
// collected values as the station collects them, to one decimal.
void BoardModel::putSensorCalibration(Memory& m, Sensor sensor, float full) {
    putF32(m, addr::kNormZeroStd, 0.0f);
    putF32(m, addr::kNormFullStd, 100000.0f);
    const double rawZero = rawFor(sensor, 0.0, m);
    const double rawFull = rawFor(sensor, full, m);
    putF32(m, addr::kNormZeroRaw, static_cast<float>(rawZero));
    putF32(m, addr::kNormFullRaw, static_cast<float>(rawFull));

    const float pressurePoints[5] = {0.0f, 0.4f, 0.8f, 1.2f, 1.6f};
    const float temperaturePoints[5] = {0.0256f, 25.7098f, 51.592f, 77.6769f, 103.9691f};
    for (int i = 0; i < 5; ++i) {
        const float ds = sensor == Sensor::Pt100 ? temperaturePoints[i] : pressurePoints[i];
        putF32(m, static_cast<uint8_t>(addr::kStandard0 + 4 * i), ds);
        const double raw = rawFor(sensor, ds, m);
        // Zero input maps to 0 and full scale to 100000. For pressure at 0.8:
        // (210380-20000)·100000/380000 = 50100.0, stored against the standard value 0.8, which
        // shows the bow the linearization corrects.
        const double norm = (raw - rawZero) * 100000.0 / (rawFull - rawZero);
        putF32(m, static_cast<uint8_t>(addr::kCollected0 + 4 * i), static_cast<float>(round1(norm)));
    }
}

// The technician's settings as a board leaves the factory, its ID and target currents.
void BoardModel::putUserSettings(Memory& m) {
    putF32(m, addr::kGainCoef, 1.0f);
    putF32(m, addr::kOffset, 0.0f);
    putF32(m, addr::kClear, 0.0f);
    putF32(m, addr::kCutOff, 0.0f);
    m[addr::kLimitOn] = 0;
    putI16(m, addr::kLimitLow, 3800);
    putI16(m, addr::kLimitHigh, 20500);
    m[addr::kMainDisplay] = 1;    // "压力/温度"
    m[addr::kSecondDisplay] = 0;  // "百分比"
    m[addr::kOutputMode] = 0;
    m[addr::kFilter] = 10;
    // Writes the ID 12345 big-endian into four bytes, just as setI32 does.
    for (int i = 0; i < 4; ++i) m[addr::kId + i] = static_cast<uint8_t>(12345u >> (24 - 8 * i));
    putI16(m, addr::kTargetLow, 4000);
    putI16(m, addr::kTargetHigh, 20000);
}

void BoardModel::load(Preset preset, int32_t id, double dacSlopeMaPerCode, double dacZeroMa) {
    // The one-argument load resets everything first; only the DAC line is then replaced. A blank
    // board returns here with every byte still FF and no ID.
    load(preset);
    dacSlope_ = dacSlopeMaPerCode;
    dacZero_ = dacZeroMa;
    if (preset == Preset::Blank) return;
    // After the codes and ID are rewritten, saved_ and inUse_ are copied again so all three
    // memories agree.
    putI16(mem_, addr::kBsl, static_cast<int16_t>(std::lround((4.0 - dacZero_) / dacSlope_)));
    putI16(mem_, addr::kBsh, static_cast<int16_t>(std::lround((20.0 - dacZero_) / dacSlope_)));
    setI32(addr::kId, id);
    saved_ = mem_;
    inUse_ = mem_;
}

void BoardModel::load(Preset preset) {
    preset_ = preset;
    dacSlope_ = kDacSlopeMaPerCode;
    dacZero_ = kDacZeroMa;
    sensor_ = preset == Preset::Temperature ? Sensor::Pt100 : Sensor::Pressure;
    mem_ = presetImage(preset);
    saved_ = mem_;
    inUse_ = mem_;
    locked_ = true;
    dacMode_ = false;
    silentUntilMs_ = 0;
}

void BoardModel::powerCycle(uint64_t atMs) {
    // Unsaved writes are lost. The board stays silent until atMs + kBootMs.
    mem_ = saved_;
    inUse_ = mem_;
    locked_ = true;
    dacMode_ = false;
    silentUntilMs_ = atMs + kBootMs;
}

BoardModel::WriteResult BoardModel::write(uint8_t address, const std::vector<uint8_t>& bytes) {
    const size_t count = bytes.size();
    // The sum is done in size_t, so it cannot wrap. Address 0xFE with 2 bytes fits exactly; with 3
    // bytes it is out of range.
    if (count == 0 || address + count > mem_.size()) return WriteResult::OutOfRange;
    const size_t last = address + count - 1;
    if (locked_) {
        // While locked, only a write lying wholly inside F0..F3 is accepted. For example, 2 bytes
        // at 0xEF are refused.
        const bool onlyCommandBlock = address >= addr::kCommandBlock && last <= addr::kCommandBlock + 3u;
        if (!onlyCommandBlock) return WriteResult::Refused;
    }
    std::copy(bytes.begin(), bytes.end(), mem_.begin() + address);
    // The fourth byte completes a command.
    if (address <= addr::kCommandBlock + 3u && last >= addr::kCommandBlock + 3u) runCommand();
    return WriteResult::Ok;
}

void BoardModel::runCommand() {
    if (sameCommand(mem_, protocol::kCmdUnlock)) {
        locked_ = false;
    } else if (sameCommand(mem_, protocol::kCmdLock)) {
        locked_ = true;
    } else if (sameCommand(mem_, protocol::kCmdDacMode)) {
        dacMode_ = true;
    } else if (sameCommand(mem_, protocol::kCmdRecompute)) {
        recompute();
    } else if (sameCommand(mem_, protocol::kCmdSave)) {
        // Save copies the working memory, not the values in use.
        saved_ = mem_;
    }
}

std::optional<std::vector<uint8_t>> BoardModel::read(uint8_t address, size_t count) {
    if (count == 0 || address + count > mem_.size()) return std::nullopt;
    // The live values are refreshed into mem_ before the copy, so a read of 97..108 returns the
    // current measurement. This is why read is not const.
    updateLiveValues();
    return std::vector<uint8_t>(mem_.begin() + address, mem_.begin() + address + count);
}

BoardModel::Measurement BoardModel::measure() const {
    Measurement r;
    // The chain reads only inUse_, so edits to working memory take effect only after recompute.
    r.raw = static_cast<float>(rawFor(sensor_, input_, inUse_));
    const double zeroRaw = f32Of(inUse_, addr::kNormZeroRaw);
    const double fullRaw = f32Of(inUse_, addr::kNormFullRaw);
    const double zeroStd = f32Of(inUse_, addr::kNormZeroStd);
    const double fullStd = f32Of(inUse_, addr::kNormFullStd);
    const double norm = fullRaw != zeroRaw ? zeroStd + (r.raw - zeroRaw) * (fullStd - zeroStd) / (fullRaw - zeroRaw)
                                           : zeroStd;
    r.normalized = static_cast<float>(norm);
    // The point index is capped at 4, so at most five points are used; a blank byte 0xFF also
    // gives five.
    const int points = std::min<int>(inUse_[addr::kPointIndex], 4) + 1;
    const double lin = linearize(r.normalized, inUse_, points);
    const double value = lin * f32Of(inUse_, addr::kGainCoef) + f32Of(inUse_, addr::kOffset) +
                         f32Of(inUse_, addr::kClear);
    r.calibrated = static_cast<float>(value);
    return r;
}

void BoardModel::updateLiveValues() {
    const Measurement m = measure();
    setF32(addr::kNormalized, static_cast<float>(m.normalized));
    setF32(addr::kRawAdc, static_cast<float>(m.raw));
    setF32(addr::kCalibrated, static_cast<float>(m.calibrated));
}

int BoardModel::outputCode() const {
    // In DAC mode the code comes directly from the register in the working memory, bypassing the
    // chain.
    if (dacMode_) return i16(addr::kDacRegister);
    const double value = measure().calibrated;
    const double outZero = f32Of(inUse_, addr::kOutZero);
    const double outFull = f32Of(inUse_, addr::kOutFull);
    const double low = i16Of(inUse_, addr::kTargetLow) / 1000.0;
    const double high = i16Of(inUse_, addr::kTargetHigh) / 1000.0;
    // With targets 4000 and 20000, a value at outZero gives 4.0 mA and one at outFull gives 20.0
    // mA.
    double current = low + (value - outZero) / (outFull - outZero) * (high - low);
    if (inUse_[addr::kLimitOn] != 0) {
        const double a = i16Of(inUse_, addr::kLimitLow) / 1000.0;
        const double b = i16Of(inUse_, addr::kLimitHigh) / 1000.0;
        current = std::clamp(current, std::min(a, b), std::max(a, b));
    }
    const double bsl = i16Of(inUse_, addr::kBsl);
    const double bsh = i16Of(inUse_, addr::kBsh);
    // The current is mapped linearly from low→BSL to high→BSH. With factory codes, 12 mA gives
    // 3778 + 0.5·15034 = 11295.
    const double code = bsl + (current - low) / (high - low) * (bsh - bsl);
    // A non-finite code, for example when outFull equals outZero or high equals low, drives code
    // 0.
    if (!std::isfinite(code)) return 0;
    return static_cast<int>(std::clamp(std::round(code), -32768.0, 32767.0));
}

double BoardModel::outputCurrentMa() const {
    const double ma = dacSlope_ * outputCode() + dacZero_;
    // The DAC line's current is held between 0 and kOutputMaxMa.
    return std::clamp(ma, 0.0, kOutputMaxMa);
}

}  // namespace qm7rt::bench
