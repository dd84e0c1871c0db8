// The simulated QM-7RT board: parameter memory with a saved copy, write lock,
// board commands, power cycle, the measurement chain and the 4-20 mA output.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace qm7rt::bench {

// Addresses the board itself acts on (decimal where the parameter map counts so).
// The bench keeps this model of the memory on purpose instead of using the
// station's board map: an independent oracle catches a misunderstanding of the
// board that a shared table would hide on both sides.
namespace addr {
inline constexpr uint8_t kType = 0x03;
inline constexpr uint8_t kGain = 0x08;
inline constexpr uint8_t kRate = 0x09;
inline constexpr uint8_t kExcitation = 0x0A;
inline constexpr uint8_t kVref = 0x0B;
inline constexpr uint8_t kBsl = 12;
inline constexpr uint8_t kBsh = 14;
inline constexpr uint8_t kPointIndex = 20;
inline constexpr uint8_t kFactoryDp = 21;
inline constexpr uint8_t kUserDp = 22;
inline constexpr uint8_t kUserUnit = 23;
inline constexpr uint8_t kCalUnit = 24;
inline constexpr uint8_t kCalZero = 25;
inline constexpr uint8_t kCalFull = 29;
inline constexpr uint8_t kStandard0 = 33;   // + 4 * i
inline constexpr uint8_t kCollected0 = 53;  // + 4 * i
inline constexpr uint8_t kOutZero = 73;
inline constexpr uint8_t kOutFull = 77;
inline constexpr uint8_t kNormZeroStd = 81;
inline constexpr uint8_t kNormFullStd = 85;
inline constexpr uint8_t kNormZeroRaw = 89;
inline constexpr uint8_t kNormFullRaw = 93;
inline constexpr uint8_t kNormalized = 97;
inline constexpr uint8_t kRawAdc = 101;
inline constexpr uint8_t kCalibrated = 105;
inline constexpr uint8_t kGainCoef = 113;
inline constexpr uint8_t kOffset = 117;
inline constexpr uint8_t kClear = 121;
inline constexpr uint8_t kCutOff = 125;
inline constexpr uint8_t kLimitOn = 130;
inline constexpr uint8_t kLimitLow = 132;
inline constexpr uint8_t kLimitHigh = 134;
inline constexpr uint8_t kMainDisplay = 136;
inline constexpr uint8_t kSecondDisplay = 137;
inline constexpr uint8_t kOutputMode = 138;
inline constexpr uint8_t kFilter = 141;
inline constexpr uint8_t kId = 142;
inline constexpr uint8_t kTargetLow = 148;
inline constexpr uint8_t kTargetHigh = 150;
inline constexpr uint8_t kCommandBlock = 0xF0;
inline constexpr uint8_t kDacRegister = 0xFE;
}  // namespace addr

// The board's own DAC line: I = k * code + I0.
inline constexpr double kDacSlopeMaPerCode = 0.0010643;
inline constexpr double kDacZeroMa = -0.0214;
// The output stage cannot drive less than nothing nor more than this.
inline constexpr double kOutputMaxMa = 24.0;
// After a power cycle the board boots this long before it answers.
inline constexpr uint64_t kBootMs = 100;
// The ADC value is a signed 20-bit number; 432542 counts are the full input span.
inline constexpr double kAdcSpanCounts = 524288.0 / 1.21211;
inline constexpr double kAdcMax = 524287.0;
inline constexpr double kAdcMin = -524288.0;

class BoardModel {
public:
    enum class Preset {
        Factory,      // pressure board, 0 to 1.6 MPa, 5 points
        Blank,        // unprogrammed: every byte FF
        Temperature,  // Pt100 board, 0 to 100 °C, 5 points
    };
    // What is wired to the board's input; it comes with the preset.
    enum class Sensor { Pressure, Pt100 };
    enum class WriteResult { Ok, Refused, OutOfRange };
    using Memory = std::array<uint8_t, 256>;

    explicit BoardModel(Preset preset = Preset::Factory);

    // Replaces the whole board (both memories, sensor) and powers it up.
    void load(Preset preset);
    // Another board of a preset's kind: its own ID and DAC line (I = slope ·
    // code + zero), its DAC codes calibrated for that line. A blank board keeps
    // every byte FF.
    void load(Preset preset, int32_t id, double dacSlopeMaPerCode, double dacZeroMa);
    double dacSlope() const { return dacSlope_; }
    double dacZero() const { return dacZero_; }
    Preset preset() const { return preset_; }
    Sensor sensor() const { return sensor_; }
    void setSensor(Sensor s) { sensor_ = s; }

    // The factory image of a preset, as it leaves the bench's "factory".
    static Memory presetImage(Preset preset);

    // Working memory and the saved copy; tests may poke them directly.
    Memory& memory() { return mem_; }
    const Memory& memory() const { return mem_; }
    Memory& saved() { return saved_; }
    const Memory& saved() const { return saved_; }

    // Sensor input: pressure in the calibration unit, or temperature in °C.
    void setSensorInput(double value) { input_ = value; }
    double sensorInput() const { return input_; }

    bool locked() const { return locked_; }
    bool dacMode() const { return dacMode_; }
    // False during the boot time after a power cycle at atMs.
    bool answersAt(uint64_t atMs) const { return atMs >= silentUntilMs_; }
    bool answersAt(double atMs) const { return atMs >= static_cast<double>(silentUntilMs_); }

    // Switches off and on: working memory from the saved copy, locked, DAC mode
    // off, silent for kBootMs from atMs.
    void powerCycle(uint64_t atMs);

    // Board link access (the tool checks answersAt first). A write that touches
    // F3 completes a board command in F0..F3 and runs it.
    WriteResult write(uint8_t address, const std::vector<uint8_t>& bytes);
    std::optional<std::vector<uint8_t>> read(uint8_t address, size_t count);

    // The measurement chain on the values taken into use (power-up, recompute).
    struct Measurement {
        double raw = 0;         // ADC counts (101)
        double normalized = 0;  // 97
        double calibrated = 0;  // 105
    };
    Measurement measure() const;
    // Stores the live values at 97, 101 and 105 of the working memory.
    void updateLiveValues();
    // The output current in mA while the board is powered.
    double outputCurrentMa() const;
    // The DAC code the output is driven with right now.
    int outputCode() const;
    // Takes the working memory's values into the measurement chain.
    void recompute() { inUse_ = mem_; }

    // Big-endian accessors on the working memory: a codec of the bench's own,
    // not the station's, so that a misreading the two shared would show.
    uint8_t u8(uint8_t a) const { return mem_[a]; }
    int16_t i16(uint8_t a) const { return i16Of(mem_, a); }
    int32_t i32(uint8_t a) const;
    float f32(uint8_t a) const { return f32Of(mem_, a); }
    void setU8(uint8_t a, uint8_t v) { mem_[a] = v; }
    void setI16(uint8_t a, int16_t v) { putI16(mem_, a, v); }
    void setI32(uint8_t a, int32_t v);
    void setF32(uint8_t a, float v) { putF32(mem_, a, v); }

    static int16_t i16Of(const Memory& m, uint8_t a);
    static float f32Of(const Memory& m, uint8_t a);
    static void putI16(Memory& m, uint8_t a, int16_t v);
    static void putF32(Memory& m, uint8_t a, float v);

    // The sensor model: raw ADC counts for an input under given front-end settings.
    static double rawFor(Sensor sensor, double input, const Memory& settings);
    // Pt100 resistance at t °C (Callendar-Van Dusen).
    static double pt100Ohm(double t);

private:
    void runCommand();
    static void putSensorCalibration(Memory& m, Sensor sensor, float full);
    static void putUserSettings(Memory& m);

    Preset preset_ = Preset::Factory;
    Sensor sensor_ = Sensor::Pressure;
    Memory mem_{};
    Memory saved_{};
    Memory inUse_{};  // the values the chain and the output work with
    double dacSlope_ = kDacSlopeMaPerCode;
    double dacZero_ = kDacZeroMa;
    double input_ = 0;
    bool locked_ = true;
    bool dacMode_ = false;
    uint64_t silentUntilMs_ = 0;
};

}  // namespace qm7rt::bench
