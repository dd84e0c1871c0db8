// The board behind the tool: memory, lock, commands, power cycle, the
// measurement chain and the output current.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>

#include "bench/board_model.h"
#include "bench/kw21_tool.h"
#include "bench_test_util.h"

namespace qm7rt::bench {
namespace {

using testutil::ToolBench;

// Builds a tool read request in which N carries the byte count minus one, so owir(142) gives
// "OWIRA=142N=3" and asks for four bytes starting at 142.
std::string owir(int address, int count = 4) {
    return "OWIRA=" + std::to_string(address) + "N=" + std::to_string(count - 1);
}

// Builds a write request for one to four bytes, naming them D, E, F and G in turn, with N as the
// count minus one; owiw(8, {3}) gives "OWIWA=8N=0D=3".
std::string owiw(int address, const std::vector<int>& bytes) {
    std::string s = "OWIWA=" + std::to_string(address) + "N=" + std::to_string(bytes.size() - 1);
    const char letters[] = {'D', 'E', 'F', 'G'};
    for (size_t i = 0; i < bytes.size(); ++i) s += std::string(1, letters[i]) + "=" + std::to_string(bytes[i]);
    return s;
}

// Sends a board command by writing its four bytes to the command block at 0xF0, the only block a
// locked board takes.
std::string command(const protocol::BoardCommand& c) { return owiw(0xF0, {c[0], c[1], c[2], c[3]}); }

// Splits the float's IEEE bit pattern most significant byte first, the order readFloat
// reassembles, so floatBytes(2.0f) gives {64, 0, 0, 0}.
std::vector<int> floatBytes(float f) {
    const auto u = std::bit_cast<uint32_t>(f);
    return {int(u >> 24), int((u >> 16) & 0xFF), int((u >> 8) & 0xFF), int(u & 0xFF)};
}

// Reads a float32 through the tool.
float readFloat(ToolBench& b, int address) {
    // The reply must hold four space-separated decimals; when it does not, the failure is recorded
    // and the test goes on with the unread bytes left at zero.
    const std::string a = b.ask(owir(address));
    unsigned v[4] = {};
    EXPECT_EQ(std::sscanf(a.c_str(), "%u %u %u %u", &v[0], &v[1], &v[2], &v[3]), 4) << a;
    // Rebuilds the 32-bit pattern with the first byte read as the most significant and
    // reinterprets it as a float.
    return std::bit_cast<float>(v[0] << 24 | v[1] << 16 | v[2] << 8 | v[3]);
}

TEST(BoardFactory, HoldsAPlausiblePressureConfiguration) {
    const BoardModel board;
    EXPECT_EQ(board.u8(addr::kType), 0);
    EXPECT_EQ(board.u8(addr::kCalUnit), 0);
    EXPECT_EQ(board.u8(addr::kUserUnit), 0);
    // kPointIndex holds the index of the last calibration point in use, so 4 means all five; the
    // chain test below uses 1 for two points and 2 for three.
    EXPECT_EQ(board.u8(addr::kPointIndex), 4);
    EXPECT_EQ(board.f32(addr::kCalZero), 0.0f);
    EXPECT_EQ(board.f32(addr::kCalFull), 1.6f);
    // Standard points step 0.4 apart, 0, 0.4, 0.8, 1.2 and 1.6, spanning the whole 0 to kCalFull
    // range.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(board.f32(addr::kStandard0 + 4 * i), 0.4f * i) << i;
    EXPECT_EQ(board.f32(addr::kGainCoef), 1.0f);
    EXPECT_EQ(board.i32(addr::kId), 12345);
    // Targets and limits are in microamps: 4000 and 20000 are the 4 and 20 mA ends, the limits 0.2
    // mA below and 0.5 mA above, as the limited output cases read back 3.7994 and 20.5004 mA.
    EXPECT_EQ(board.i16(addr::kTargetLow), 4000);
    EXPECT_EQ(board.i16(addr::kTargetHigh), 20000);
    EXPECT_EQ(board.i16(addr::kLimitLow), 3800);
    EXPECT_EQ(board.i16(addr::kLimitHigh), 20500);
    EXPECT_EQ(board.u8(addr::kLimitOn), 0);
    EXPECT_EQ(board.u8(addr::kGain), 7);
    EXPECT_EQ(board.u8(addr::kVref), 2);
    // BSL and BSH drive 4 and 20 mA on the board's DAC line, to half a code.
    EXPECT_NEAR(kDacSlopeMaPerCode * board.i16(addr::kBsl) + kDacZeroMa, 4.0, kDacSlopeMaPerCode / 2);
    EXPECT_NEAR(kDacSlopeMaPerCode * board.i16(addr::kBsh) + kDacZeroMa, 20.0, kDacSlopeMaPerCode / 2);
    // The board starts locked and outside DAC mode, and with memory equal to its saved copy a
    // power cycle has nothing to discard.
    EXPECT_TRUE(board.locked());
    EXPECT_FALSE(board.dacMode());
    EXPECT_EQ(board.memory(), board.saved());
}

TEST(BoardFactory, PresetsMeasureTheirStandardValuesAtTheirPoints) {
    struct Case {
        BoardModel::Preset preset;
        uint8_t type, unit;
        float full;
    };
    const Case cases[] = {
        {BoardModel::Preset::Factory, 0, 0, 1.6f},
        {BoardModel::Preset::Temperature, 1, 20, 100.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.preset));
        BoardModel board(c.preset);
        EXPECT_EQ(board.u8(addr::kType), c.type);
        EXPECT_EQ(board.u8(addr::kCalUnit), c.unit);
        EXPECT_EQ(board.f32(addr::kCalFull), c.full);
        // The output range ends at the same value as the calibration range, so full-scale input is
        // the 20 mA end of the output.
        EXPECT_EQ(board.f32(addr::kOutFull), c.full);
        for (int i = 0; i < 5; ++i) {
            const float ds = board.f32(addr::kStandard0 + 4 * i);
            // Each standard value fed back as sensor input must read back as itself, and its
            // normalized value must sit near the collected value stored for that point.
            board.setSensorInput(ds);
            EXPECT_NEAR(board.measure().calibrated, ds, 1e-3 * c.full) << i;
            EXPECT_NEAR(board.measure().normalized, board.f32(addr::kCollected0 + 4 * i), 0.06) << i;
        }
        // Between points too, the board reads about its input.
        board.setSensorInput(c.full * 0.3);
        EXPECT_NEAR(board.measure().calibrated, c.full * 0.3, 2e-4 * c.full);
        EXPECT_NE(board.measure().raw, 0.0);
    }
}

TEST(BoardFactory, TemperatureBoardMeasuresAPt100) {
    BoardModel board(BoardModel::Preset::Temperature);
    EXPECT_EQ(board.sensor(), BoardModel::Sensor::Pt100);
    // The resistance curve is checked on both sides of zero, at plus and minus 100 degrees.
    EXPECT_NEAR(BoardModel::pt100Ohm(100), 138.5055, 1e-4);
    EXPECT_NEAR(BoardModel::pt100Ohm(-100), 60.2558, 1e-4);
    // Bridge against 80 Ω at 0.5 mA, gain 32, 2.0 V reference.
    board.setSensorInput(25);
    // Bridge voltage in millivolts: the ohms above the 80 Ω reference times 0.5 mA.
    const double mv = (BoardModel::pt100Ohm(25) - 80.0) * 0.5;
    // 31.25 mV is the full ADC span at this gain and reference, so the expected count is the
    // bridge's fraction of that span times kAdcSpanCounts, rounded.
    EXPECT_EQ(board.measure().raw, std::round(mv / 31.25 * kAdcSpanCounts));
    EXPECT_NEAR(board.measure().calibrated, 25.0, 0.02);
    // A bigger gain gives more counts.
    board.memory()[addr::kGain] = 6;
    board.recompute();
    EXPECT_EQ(board.measure().raw, std::round(mv / 15.625 * kAdcSpanCounts));
    // Far beyond the span the ADC saturates.
    board.setSensorInput(800);
    // 800 degrees puts the bridge voltage far past the span, so raw clamps at kAdcMax instead of
    // growing.
    EXPECT_EQ(board.measure().raw, kAdcMax);
}

TEST(BoardFactory, BlankBoardIsAllFF) {
    ToolBench b;
    // load() replaces the whole memory with the Blank preset, every byte 0xFF, even at the id's
    // address 142.
    b.tool.board().load(BoardModel::Preset::Blank);
    EXPECT_EQ(b.ask(owir(0)), "255 255 255 255");
    EXPECT_EQ(b.ask(owir(142)), "255 255 255 255");
    // A write outside the command block is refused with NAK, as on a locked board.
    EXPECT_EQ(b.ask(owiw(8, {1})), "NAK");
    // Nothing sensible to drive the output with.
    EXPECT_EQ(b.ask("A_ADP"), "0.0000");
}

TEST(BoardAccess, ReadsAnswerOneDecimalPerByte) {
    ToolBench b;
    // Bytes come back most significant first: "0 0 48 57" is 12345, the factory id, and "15 160"
    // at 148 is 4000, the low target.
    EXPECT_EQ(b.ask(owir(142)), "0 0 48 57");
    EXPECT_EQ(b.ask(owir(3, 1)), "0");
    EXPECT_EQ(b.ask(owir(148, 2)), "15 160");
    // 252 is the highest address a four-byte read can start at; from 253 it would run past 255 and
    // answers Err.
    EXPECT_EQ(b.ask(owir(252)), "0 0 0 0");
}

TEST(BoardAccess, CommandsTheToolCannotCarryAnswerErr) {
    // The cases cover reads past 255, N above 3, an address out of range, missing or negative,
    // trailing text, writes whose letters do not match N or skip one, a byte above 255, an empty
    // value and a trailing space.
    const char* cases[] = {
        "OWIRA=253N=3",     "OWIRA=0N=4",          "OWIRA=256N=0",        "OWIRA=0N=3X",
        "OWIRA=N=3",        "OWIRA=0",             "OWIRA=-1N=0",         "OWIWA=0N=1D=1",
        "OWIWA=8N=0D=256",  "OWIWA=254N=2D=1E=2F=3", "OWIWA=8N=0D=1E=2",   "OWIWA=8N=0",
        "OWIWA=8N=4D=1E=2F=3G=4", "OWIWA=8N=1D=1F=2", "OWIWA=8N=0D=",      "OWIWA=8N=0D=1 ",
    };
    for (const char* c : cases) {
        SCOPED_TRACE(c);
        ToolBench b;
        // Unlocking first means each Err comes from the text and not from the lock; comparing
        // memory afterwards shows nothing was partly written before the refusal.
        b.ask(command(protocol::kCmdUnlock));
        const auto before = b.tool.board().memory();
        EXPECT_EQ(b.ask(c), "Err");
        EXPECT_EQ(b.tool.board().memory(), before);
    }
}

TEST(BoardAccess, LockedBoardTakesOnlyTheCommandBlock) {
    ToolBench b;
    auto& board = b.tool.board();
    EXPECT_EQ(b.ask(owiw(8, {3})), "NAK");
    EXPECT_EQ(b.ask(owiw(0xEE, {1, 2, 3, 4})), "NAK");
    // Both refused writes left memory as it was: 7 is the factory value at 8 and 0xEE still holds
    // 0.
    EXPECT_EQ(board.u8(8), 7);
    EXPECT_EQ(board.u8(0xEE), 0);

    // Any other four bytes in the block are stored and change nothing.
    EXPECT_EQ(b.ask(owiw(0xF0, {1, 2, 3, 4})), "OK");
    EXPECT_EQ(b.ask(owir(0xF0)), "1 2 3 4");
    EXPECT_TRUE(board.locked());

    EXPECT_EQ(b.ask(command(protocol::kCmdUnlock)), "OK");
    EXPECT_FALSE(board.locked());
    EXPECT_EQ(b.ask(owiw(8, {3})), "OK");
    EXPECT_EQ(b.ask(owiw(0xEE, {1, 2, 3, 4})), "OK");
    // Only the first byte changed; the three after it keep their factory values.
    EXPECT_EQ(b.ask(owir(8)), "3 2 0 2");

    EXPECT_EQ(b.ask(command(protocol::kCmdLock)), "OK");
    EXPECT_TRUE(board.locked());
    // Locking again brings NAK back and keeps the earlier write of 3.
    EXPECT_EQ(b.ask(owiw(8, {4})), "NAK");
    EXPECT_EQ(board.u8(8), 3);
}

TEST(BoardAccess, PowerCycleReloadsTheSavedCopyLocksAndKeepsSilentForABoot) {
    ToolBench b;
    b.tool.setLatency(1.5);  // a quick tool: both requests land inside the boot
    auto& board = b.tool.board();
    b.ask(command(protocol::kCmdUnlock));
    b.ask(owiw(8, {3}));
    b.ask(command(protocol::kCmdDacMode));

    // POWER_OFF! reloads memory from the saved copy, locks the board and leaves DAC mode, so the
    // unsaved write and the DAC mode set above are gone.
    ASSERT_EQ(b.ask("POWER_OFF!"), "OK");
    EXPECT_TRUE(board.locked());
    EXPECT_FALSE(board.dacMode());
    EXPECT_EQ(board.u8(8), 7);  // never saved
    // Booting: reads and writes fail, and the tool takes its time to say so.
    const auto chunks = b.send(owir(0));
    EXPECT_EQ(testutil::parseFrame(testutil::decodeLikeStation(testutil::bytesOf(chunks),
                                                               protocol::kReplyKeyTable[2]))
                  .payload,
              "Err");
    // Commands are not taken during the boot either, so the board stays locked.
    EXPECT_EQ(b.ask(command(protocol::kCmdUnlock)), "Err");
    EXPECT_TRUE(board.locked());
    // Moving the bench clock on by kBootMs ends the silence; the read then shows the reloaded
    // factory value 7 at address 8.
    b.now += kBootMs;
    EXPECT_EQ(b.ask(owir(8)), "7 2 0 2");

    // Saved values survive the next power cycle.
    b.ask(command(protocol::kCmdUnlock));
    b.ask(owiw(8, {3}));
    // Save copies the current memory into the saved copy, which the next power cycle reloads.
    b.ask(command(protocol::kCmdSave));
    b.ask("POWER_OFF!");
    b.now += kBootMs;
    EXPECT_EQ(b.ask(owir(8)), "3 2 0 2");
    EXPECT_EQ(board.saved()[8], 3);
}

TEST(BoardAccess, SilenceLastsExactlyTheBootTime) {
    BoardModel board;
    // Powered at 5000, the board is silent from 5000 up to but not including 5100 ms, so 5099.9
    // still gets nothing and 5100 answers; answersAt takes integer and fractional times alike.
    board.powerCycle(5000);
    EXPECT_FALSE(board.answersAt(uint64_t{5000}));
    EXPECT_FALSE(board.answersAt(5099.9));
    EXPECT_TRUE(board.answersAt(uint64_t{5100}));
}

TEST(BoardOutput, DacModeDrivesTheOutputFromTheRegister) {
    ToolBench b;
    b.ask(command(protocol::kCmdUnlock));
    // Outside DAC mode the register does nothing.
    b.ask(owiw(0xFE, {0x13, 0x88}));
    EXPECT_EQ(b.ask("A_ADP"), "3.9995");
    b.ask(command(protocol::kCmdDacMode));
    EXPECT_TRUE(b.tool.board().dacMode());
    EXPECT_EQ(b.ask("A_ADP"), "5.3001");  // 0.0010643 * 5000 - 0.0214
    // 0x4A 0x38 is 19000: 0.0010643 * 19000 - 0.0214 = 20.2003 mA.
    b.ask(owiw(0xFE, {0x4A, 0x38}));
    EXPECT_EQ(b.ask("A_ADP"), "20.2003");  // code 19000
    // A negative code cannot push current backwards.
    b.ask(owiw(0xFE, {0xFF, 0x00}));
    EXPECT_EQ(b.ask("A_ADP"), "0.0000");
}

TEST(BoardOutput, MeasurementMapsOntoTheTargetsWithLimiting) {
    struct Case {
        double input;
        bool limiting;
        const char* ma;
    };
    const Case cases[] = {
        {0.0, false, "3.9995"},  {0.8, false, "11.9999"}, {1.6, false, "20.0002"},
        {-1.0, false, "0.0000"}, {2.5, false, "24.0000"},  // the output stage's own limits
        {-1.0, true, "3.7994"},  {2.5, true, "20.5004"},   {0.8, true, "11.9999"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.input << (c.limiting ? " limited" : ""));
        ToolBench b;
        if (c.limiting) {
            b.ask(command(protocol::kCmdUnlock));
            // kLimitOn takes effect only after the recompute command, like the other calibration
            // registers.
            b.ask(owiw(addr::kLimitOn, {1}));
            b.ask(command(protocol::kCmdRecompute));
        }
        b.tool.setSensorInput(c.input);
        EXPECT_EQ(b.ask("A_ADP"), c.ma);
    }
}

TEST(BoardOutput, OutputFollowsTheOutputRangeAndTargets) {
    BoardModel board;
    // Reverse output 1.6 .. 0 onto 4 .. 20 mA.
    board.setF32(addr::kOutZero, 1.6f);
    board.setF32(addr::kOutFull, 0.0f);
    board.recompute();
    board.setSensorInput(1.6);
    EXPECT_EQ(board.outputCode(), board.i16(addr::kBsl));
    board.setSensorInput(0);
    EXPECT_EQ(board.outputCode(), board.i16(addr::kBsh));
    // Targets 0 and 16 mA on the same codes: 4 mA now sits a quarter up.
    board.setF32(addr::kOutZero, 0.0f);
    board.setF32(addr::kOutFull, 1.6f);
    // Targets are in microamps, so 0 and 16000 stand for 0 and 16 mA.
    board.setI16(addr::kTargetLow, 0);
    board.setI16(addr::kTargetHigh, 16000);
    board.recompute();
    board.setSensorInput(0.4);
    // Input 0.4 is a quarter of the 0 to 1.6 range, so the code must sit a quarter of the way from
    // BSL to BSH, rounded to the nearest integer.
    const double code = board.i16(addr::kBsl) + 0.25 * (board.i16(addr::kBsh) - board.i16(addr::kBsl));
    EXPECT_EQ(board.outputCode(), std::lround(code));
}

// A chain with simple numbers: normalization 20000 -> 0 and 400000 -> 1000,
// then points, then gain 2, offset 1, clear 0.5.
struct ChainCase {
    const char* what;
    // Index of the last calibration point used: 1 uses two points, 2 three, 4 all five.
    int pointIndex;
    std::array<float, 5> collected;
    std::array<float, 5> standard;
    double input;
    double expectedLinear;  // before gain, offset and clear
};

// Inverts the test's normalization: 20000 counts map to 0 and 400000 to 1000, so 210380 gives
// 190380 * 1000 / 380000 = 501.
double normalizedFor(double raw) { return (raw - 20000.0) * 1000.0 / 380000.0; }

TEST(BoardChain, NormalizationLinearizationAndCorrections) {
    // Raw counts of the pressure cell at these inputs (factory front end).
    BoardModel probe;
    // probe is a separate factory board used only to learn the raw counts each input produces.
    auto rawAt = [&](double p) {
        probe.setSensorInput(p);
        return probe.measure().raw;
    };
    ASSERT_EQ(rawAt(0), 20000);
    ASSERT_EQ(rawAt(1.6), 400000);
    ASSERT_EQ(rawAt(0.8), 210380);  // the cell's slight bow
    const double n08 = normalizedFor(210380);  // 501
    // Inputs below zero and above full scale give normalized values outside the collected points,
    // to exercise extrapolation.
    const double nNeg = normalizedFor(rawAt(-0.16));
    const double n20 = normalizedFor(rawAt(2.0));

    // With n08 = 501 the second segment gives 5 + 101 * 5 / 600 ≈ 5.84; falling values put 501 in
    // the 1000 to 400 segment, 499 * 5 / 600 ≈ 4.16; five points put it between 300 and 600, 2 +
    // 201 / 300 = 2.67; points past pointIndex are ignored.
    const ChainCase cases[] = {
        {"zero", 2, {0, 400, 1000, 0, 0}, {0, 5, 10, 0, 0}, 0.0, 0.0},
        {"second segment", 2, {0, 400, 1000, 0, 0}, {0, 5, 10, 0, 0}, 0.8, 5 + (n08 - 400) * 5 / 600},
        {"below the first point", 2, {0, 400, 1000, 0, 0}, {0, 5, 10, 0, 0}, -0.16, nNeg * 5 / 400},
        {"beyond the last point", 2, {0, 400, 1000, 0, 0}, {0, 5, 10, 0, 0}, 2.0, 5 + (n20 - 400) * 5 / 600},
        {"two points only", 1, {0, 400, 1000, 0, 0}, {0, 5, 10, 0, 0}, 0.8, n08 * 5 / 400},
        {"falling collected values", 2, {1000, 400, 0, 0, 0}, {0, 5, 10, 0, 0}, 0.8, (n08 - 1000) * 5 / -600},
        {"five points", 4, {0, 100, 300, 600, 1000}, {0, 1, 2, 3, 4}, 0.8, 2 + (n08 - 300) / 300},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        BoardModel board;
        // Overwriting the normalization registers makes normalizedFor the board's exact mapping in
        // every case.
        board.setF32(addr::kNormZeroRaw, 20000);
        board.setF32(addr::kNormFullRaw, 400000);
        board.setF32(addr::kNormZeroStd, 0);
        board.setF32(addr::kNormFullStd, 1000);
        board.setU8(addr::kPointIndex, static_cast<uint8_t>(c.pointIndex));
        for (int i = 0; i < 5; ++i) {
            board.setF32(addr::kCollected0 + 4 * i, c.collected[i]);
            board.setF32(addr::kStandard0 + 4 * i, c.standard[i]);
        }
        board.setF32(addr::kGainCoef, 2);
        board.setF32(addr::kOffset, 1);
        board.setF32(addr::kClear, 0.5f);
        // recompute() puts all the registers written above into use; without it the board measures
        // with its previous calibration.
        board.recompute();
        board.setSensorInput(c.input);
        const auto m = board.measure();
        EXPECT_NEAR(m.normalized, normalizedFor(m.raw), 1e-3);
        // Gain 2 multiplies, then offset 1 and clear 0.5 both add, so the zero case reads 1.5 and
        // the second segment about 5.84 * 2 + 1.5 = 13.18.
        EXPECT_NEAR(m.calibrated, c.expectedLinear * 2 + 1.5, 1e-3);

        // The live values land at 97, 101 and 105.
        auto r = board.read(addr::kNormalized, 4);
        ASSERT_TRUE(r);
        // The values are stored as float32, so each compares against the measurement cast to
        // float.
        EXPECT_EQ(board.f32(addr::kNormalized), static_cast<float>(m.normalized));
        EXPECT_EQ(board.f32(addr::kRawAdc), static_cast<float>(m.raw));
        EXPECT_EQ(board.f32(addr::kCalibrated), static_cast<float>(m.calibrated));
    }
}

TEST(BoardChain, NewCalibrationValuesCountOnlyAfterRecompute) {
    ToolBench b;
    b.tool.setSensorInput(0.8);
    const float before = readFloat(b, addr::kCalibrated);
    EXPECT_NEAR(before, 0.8f, 1e-6);

    b.ask(command(protocol::kCmdUnlock));
    auto gain = floatBytes(2.0f);
    ASSERT_EQ(b.ask(owiw(addr::kGainCoef, gain)), "OK");
    // The gain is stored but not yet in use: the calibrated value and the output current keep
    // their old values.
    EXPECT_EQ(readFloat(b, addr::kCalibrated), before);
    EXPECT_EQ(b.ask("A_ADP"), "11.9999");

    // After recompute gain 2 doubles the reading, 0.8 becomes 1.6, full scale, hence 20.0002 mA.
    b.ask(command(protocol::kCmdRecompute));
    EXPECT_NEAR(readFloat(b, addr::kCalibrated), 1.6f, 1e-6);
    EXPECT_EQ(b.ask("A_ADP"), "20.0002");

    // Never saved: the power cycle brings the old gain back into use.
    b.ask("POWER_OFF!");
    b.now += kBootMs;
    // The saved copy still holds gain 1, so after the boot 0.8 reads as 0.8 again.
    EXPECT_NEAR(readFloat(b, addr::kCalibrated), 0.8f, 1e-6);
}

TEST(BoardChain, LiveValuesFollowTheInputOnEveryRead) {
    ToolBench b;
    // Each read takes the input as it is at that moment, with no recompute in between.
    b.tool.setSensorInput(0);
    EXPECT_EQ(readFloat(b, addr::kRawAdc), 20000.0f);
    b.tool.setSensorInput(1.6);
    EXPECT_EQ(readFloat(b, addr::kRawAdc), 400000.0f);
    // Under the factory normalization, full-scale raw 400000 normalizes to 100000.
    EXPECT_EQ(readFloat(b, addr::kNormalized), 100000.0f);
    EXPECT_NEAR(readFloat(b, addr::kCalibrated), 1.6f, 1e-6);
}

}  // namespace
}  // namespace qm7rt::bench
