/*
 * Tests BoardAccess, which stages values in a BoardImage and writes or reads them on a simulated
 * board through a ToolLink and an in-process bench tool. The fixture pins the link's key index and
 * records every transaction, so a test can check the tool's unscrambled command log and each
 * transaction's answer, timeout and start and end times. A write puts its bytes in the image first
 * and then sends one OWIW command with a decimal address, N set to the byte count minus one, and
 * decimal data bytes. A read sends OWIR and expects four space-separated byte values. Tests that
 * write call openBoard first, because a freshly powered board refuses writes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "bench/in_process_bench.h"
#include "board/board_access.h"
#include "board/numbers.h"
#include "codec/big_endian.h"

namespace qm7rt {
namespace {

using bench::FaultKind;

class BoardAccessTest : public ::testing::Test {
protected:
    BoardAccessTest() {
        // The key index source always returns 1, so every request uses the same index.
        link.setKeyIndexSource([] { return 1; });
        // Every completed transaction is kept in order, so tests can index the log by step.
        link.addObserver([this](const Transaction& t) { log.push_back(t); });
    }

    // The board opened for writing, and the log cleared.
    void openBoard() {
        // Unlocking with the default form goes through power-off and the unlock write; clearing
        // both logs afterwards leaves only the test's own traffic.
        board.unlock(UnlockForm{});
        log.clear();
        bench.tool.clearCommandLog();
    }
    std::vector<std::string> commands() const {
        std::vector<std::string> out;
        for (const auto& t : log) out.push_back(t.command);
        return out;
    }
    bench::BoardModel& model() { return bench.tool.board(); }

    bench::InProcessBench bench;
    ToolLink link{bench.port, bench.clock};
    BoardImage image;
    std::vector<std::string> statuses;
    // Status texts are collected in order; tests check the last one or the whole list.
    BoardAccess board{link, image, bench.clock, [this](const std::string& s) { statuses.push_back(s); }};
    std::vector<Transaction> log;
};

TEST_F(BoardAccessTest, OwiWriteSendsImageBytesInHexWithoutLeadingZero) {
    openBoard();
    // OWI_WRITE takes the address as hex text and the count minus one, so "0C" with 1 sends the
    // two bytes at 12 and 13 as D=18 E=52.
    image[0x0C] = 0x12;
    image[0x0D] = 0x34;
    EXPECT_TRUE(board.OWI_WRITE("0C", 1).ok());
    image[0x20] = 0;
    EXPECT_TRUE(board.OWI_WRITE("20", 0).ok());
    EXPECT_EQ(bench.tool.commandLog(), (std::vector<std::string>{"OWIWA=12N=1D=18E=52", "OWIWA=32N=0D=0"}));
    EXPECT_EQ(model().u8(0x0C), 0x12);
    EXPECT_EQ(model().u8(0x0D), 0x34);
    // Board writes go out with a 400 ms timeout.
    EXPECT_EQ(log[0].timeoutMs, 400);
}

TEST_F(BoardAccessTest, LockedBoardRefusesAndNothingPastFfIsSent) {
    // Fresh power-up: locked.
    bench.clock.advance(200);
    image[0x10] = 7;
    const Result<void> locked = board.OWI_WRITE("10", 0);
    ASSERT_FALSE(locked.ok());
    EXPECT_EQ(locked.kind(), FailureKind::Refused);
    // The board answered NAK, which comes back as Refused with that text as the message.
    EXPECT_EQ(locked.message(), "NAK");
    openBoard();
    image[0] = 0x55;
    // wr_int at 255 would need byte 256, FE with N=3 runs to 101, and 00 with N=4 asks for five
    // bytes; each is Invalid before anything is sent.
    for (const Result<void>& past : {board.wr_int(-1, 255), board.OWI_WRITE("FE", 3), board.OWI_WRITE("00", 4)}) {
        ASSERT_FALSE(past.ok());
        EXPECT_EQ(past.kind(), FailureKind::Invalid);
    }
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(image[0], 0x55);  // not wrapped onto 00
}

TEST_F(BoardAccessTest, TypedWritersStageBigEndianBytesAndSendThemInOneWrite) {
    openBoard();
    struct Case {
        std::function<Result<void>()> write;
        int address;
        std::vector<uint8_t> bytes;
        std::string wire;
    };
    // Values go first and addresses second; ints take two bytes, longs and floats four, chars one,
    // all most significant byte first, for example 4660 = 0x1234 as D=18 E=52.
    const std::vector<Case> cases = {
        {[&] { return board.wr_int(-1, 12); }, 0x0C, {0xFF, 0xFF}, "OWIWA=12N=1D=255E=255"},
        {[&] { return board.wr_int(4660, 12); }, 0x0C, {0x12, 0x34}, "OWIWA=12N=1D=18E=52"},
        {[&] { return board.wr_long(1, 142); }, 0x8E, {0, 0, 0, 1}, "OWIWA=142N=3D=0E=0F=0G=1"},
        {[&] { return board.wr_long(-2147483647 - 1, 142); }, 0x8E, {0x80, 0, 0, 0}, "OWIWA=142N=3D=128E=0F=0G=0"},
        {[&] { return board.wr_float(1.0f, 25); }, 0x19, {0x3F, 0x80, 0, 0}, "OWIWA=25N=3D=63E=128F=0G=0"},
        {[&] { return board.wr_char(0, 141); }, 0x8D, {0}, "OWIWA=141N=0D=0"},
        {[&] { return board.wr_char(255, 141); }, 0x8D, {255}, "OWIWA=141N=0D=255"},
    };
    for (const auto& c : cases) {
        bench.tool.clearCommandLog();
        EXPECT_TRUE(c.write().ok()) << c.wire;
        ASSERT_EQ(bench.tool.commandLog().size(), 1u) << c.wire;
        EXPECT_EQ(bench.tool.commandLog()[0], c.wire);
        for (size_t i = 0; i < c.bytes.size(); ++i) {
            // After a successful write, the local image and the board model must hold identical
            // bytes.
            EXPECT_EQ(image[c.address + static_cast<int>(i)], c.bytes[i]) << c.wire << " byte " << i;
            EXPECT_EQ(model().u8(static_cast<uint8_t>(c.address + i)), c.bytes[i]) << c.wire << " byte " << i;
        }
    }
}

TEST_F(BoardAccessTest, FloatWriterRoundsToSevenDigitsFirst) {
    openBoard();
    // wr_float rounds to seven significant digits before encoding, so the stored value equals
    // parsing "1.234568", not the original float.
    EXPECT_TRUE(board.wr_float(1.23456789f, 33).ok());
    const float want = num::valSingle("1.234568");
    EXPECT_EQ(bigendian::f32(image.get<4>(33)), want);
    EXPECT_EQ(model().f32(33), want);
    EXPECT_NE(want, 1.23456789f);
}

TEST_F(BoardAccessTest, FailedWriteLeavesNewBytesInImageOnly) {
    openBoard();
    const uint8_t before = model().u8(0x0C);
    // Only the next transaction is silent; the image already holds the new bytes when the write
    // fails, while the board keeps its old value.
    bench.tool.faults().arm(FaultKind::BoardSilent, 1);
    const Result<void> silent = board.wr_int(0x0102, 12);
    ASSERT_FALSE(silent.ok());
    EXPECT_EQ(silent.kind(), FailureKind::Refused);  // the tool answers "Err" for a silent board
    EXPECT_EQ(image[12], 0x01);
    EXPECT_EQ(image[13], 0x02);
    EXPECT_EQ(model().u8(0x0C), before);
}

TEST_F(BoardAccessTest, ImageReadersDecodeSignedAndNormalised) {
    struct IntCase { uint8_t hi, lo; int16_t want; };
    // rint reads two image bytes big-endian as a signed 16-bit value, so 0xFFFE gives -2.
    for (const IntCase c : {IntCase{0x80, 0x00, -32768}, {0xFF, 0xFE, -2}, {0x0F, 0xA0, 4000}, {0x7F, 0xFF, 32767}}) {
        image[12] = c.hi;
        image[13] = c.lo;
        EXPECT_EQ(board.rint(12), c.want);
    }
    struct FloatCase { std::array<uint8_t, 4> b; float want; };
    // rfloat maps NaN and infinity to zero and rounds to seven digits, so a float one step above
    // 1.0 reads as exactly 1.
    const FloatCase floats[] = {
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0.0f},   // NaN
        {{0x7F, 0x80, 0x00, 0x00}, 0.0f},   // infinity
        {{0x3F, 0x80, 0x00, 0x00}, 1.0f},
        {{0x41, 0x20, 0x00, 0x00}, 10.0f},
        {{0x3F, 0x80, 0x00, 0x01}, 1.0f},   // 1.0000001 needs eight digits
    };
    for (const auto& c : floats) {
        for (int i = 0; i < 4; ++i) image[25 + i] = c.b[static_cast<size_t>(i)];
        EXPECT_EQ(board.rfloat(25), c.want);
    }
    image[142] = 0xFF; image[143] = 0xFF; image[144] = 0xFF; image[145] = 0xFF;
    // rlong is signed too, so four FF bytes give -1.
    EXPECT_EQ(board.rlong(142), -1);
}

TEST(ParseBoardRead, OnlyFourByteValuesSeparatedBySingleSpaces) {
    // Exactly four decimal tokens of 0..255 separated by single spaces are accepted; a sign,
    // leading zeros, extra spaces, another count or any word gives no value.
    EXPECT_EQ(parseBoardRead("12 0 255 7"), (std::array<uint8_t, 4>{12, 0, 255, 7}));
    for (const char* bad : {"Err", "", "1 2 3", "1 2 3 4 5", "256 0 0 0", "1  2 3 4", " 1 2 3 4", "1 2 3 4 ",
                            "1 2 3 x", "-1 2 3 4", "0001 2 3 4", "NAK"})
        EXPECT_FALSE(parseBoardRead(bad).has_value()) << '"' << bad << '"';
}

TEST_F(BoardAccessTest, DrfloatReadsStoresAndShowsShortestText) {
    // drfloat reads four bytes (OWIRA=64 is 0x40, N=3) with a 500 ms timeout, stores them in the
    // image, reports read OK and returns the shortest text.
    model().setF32(0x40, 10.0f);  // 41 20 00 00
    EXPECT_EQ(board.drfloat(0x40), "10");
    EXPECT_EQ(statuses.back(), kStatusReadOk);
    EXPECT_EQ(image[0x40], 0x41);
    EXPECT_EQ(image[0x41], 0x20);
    EXPECT_EQ(bench.tool.commandLog().back(), "OWIRA=64N=3");
    EXPECT_EQ(log.back().timeoutMs, 500);

    for (int i = 0; i < 4; ++i) model().setU8(static_cast<uint8_t>(0x44 + i), 0xFF);
    // Four FF bytes come back as the text "NaN", unlike rfloat, which turns NaN into zero.
    EXPECT_EQ(board.drfloat(0x44), "NaN");
}

TEST_F(BoardAccessTest, DrfloatFailureGivesErrAndKeepsImage) {
    image[0x40] = 0xAB;
    bench.tool.faults().arm(FaultKind::BoardSilent, 1);
    // A failed read returns "ERR", reports the failure status and leaves the image bytes as they
    // were.
    EXPECT_EQ(board.drfloat(0x40), "ERR");
    EXPECT_EQ(statuses.back(), kStatusReadFailed);
    EXPECT_EQ(image[0x40], 0xAB);
}

TEST_F(BoardAccessTest, BoardCommandsLeaveTheirBytesInTheCommandBlock) {
    openBoard();
    EXPECT_FALSE(model().locked());
    // The lock command is written into the command block at 0xF0 (240), and its four bytes stay in
    // the image afterwards.
    EXPECT_TRUE(board.lockCommand().ok());
    EXPECT_TRUE(model().locked());
    EXPECT_EQ(bench.tool.commandLog().back(), "OWIWA=240N=3D=90E=165F=2G=253");
    EXPECT_EQ(image[0xF0], 0x5A);
    EXPECT_EQ(image[0xF3], 0xFD);

    openBoard();
    // The byte is set on the model directly, so the check shows that save copies the board's live
    // bytes to its saved copy.
    model().setU8(0x30, 0x77);
    EXPECT_TRUE(board.saveCommand().ok());
    EXPECT_EQ(model().saved()[0x30], 0x77);
    EXPECT_EQ(statuses.back(), kStatusSave);
    EXPECT_TRUE(board.recomputeCommand().ok());
    EXPECT_EQ(statuses.back(), kStatusRecompute);
    // The recompute command leaves its own last byte at 0xF3.
    EXPECT_EQ(image[0xF3], 0xFB);
}

TEST_F(BoardAccessTest, UnlockSequenceFormsAndWaits) {
    struct Case {
        UnlockForm form;
        std::vector<std::string> wire;
        uint64_t settle, pause;
    };
    const std::string unlock = "OWIWA=240N=3D=90E=165F=1G=254";
    // The first field sets the wait between POWER_OFF! and the unlock write; the second is full,
    // which adds the check read and the activate status; the third adds a 35 ms pause after the
    // unlock write.
    const std::vector<Case> cases = {
        {UnlockForm{120, true, true, {}}, {"POWER_OFF!", unlock, "OWIRA=0N=3"}, 120, 35},
        {UnlockForm{120, true, false, {}}, {"POWER_OFF!", unlock, "OWIRA=0N=3"}, 120, 0},
        {UnlockForm{120, false, true, {}}, {"POWER_OFF!", unlock}, 120, 35},
        {UnlockForm{110, false, false, {}}, {"POWER_OFF!", unlock}, 110, 0},
    };
    for (const auto& c : cases) {
        log.clear();
        statuses.clear();
        const uint64_t start = bench.clock.nowMs();
        EXPECT_EQ(board.unlock(c.form), UnlockResult::Done);
        ASSERT_EQ(commands(), c.wire);
        // POWER_OFF! goes out with an 800 ms timeout.
        EXPECT_EQ(log[0].timeoutMs, 800);
        EXPECT_EQ(log[1].startMs - log[0].endMs, c.settle);
        if (c.form.full) {
            EXPECT_EQ(log[2].startMs - log[1].endMs, c.pause);
            EXPECT_EQ(statuses, std::vector<std::string>{kStatusActivate});
        } else {
            EXPECT_EQ(bench.clock.nowMs() - log[1].endMs, c.pause);
            EXPECT_TRUE(statuses.empty());
        }
        EXPECT_FALSE(model().locked());
        EXPECT_GT(bench.clock.nowMs(), start);
    }
}

TEST_F(BoardAccessTest, UnlockCheckFailsOnlyOnErr) {
    // Unlock write and check read both unanswered.
    bench.tool.faults().arm(FaultKind::BoardSilent, 2);
    // With the unlock write and the check read both unanswered, unlock reports BoardSilent.
    EXPECT_EQ(board.unlock(UnlockForm{}), UnlockResult::BoardSilent);

    // Six malformed frames give the empty text, which passes.
    link.addObserver([this](const Transaction& t) {
        if (t.command.rfind("OWIW", 0) == 0) bench.tool.faults().arm(FaultKind::Malformed, 6);
    });
    log.clear();
    EXPECT_EQ(board.unlock(UnlockForm{}), UnlockResult::Done);
    EXPECT_EQ(log.back().answer, "");

    // The read form does not check at all.
    bench.tool.faults().clear();
    // With full off there is no check read, so unlock reports Done even with five silent
    // transactions armed.
    bench.tool.faults().arm(FaultKind::BoardSilent, 5);
    UnlockForm readForm;
    readForm.full = false;
    EXPECT_EQ(board.unlock(readForm), UnlockResult::Done);
}

TEST_F(BoardAccessTest, AfterPowerOffHookRunsBeforeTheSettleWait) {
    uint64_t hookAt = 0;
    UnlockForm form;
    form.afterPowerOff = [&] { hookAt = bench.clock.nowMs(); };
    board.unlock(form);
    // The hook runs at the moment the POWER_OFF! transaction ends, before any settle time passes.
    EXPECT_EQ(hookAt, log[0].endMs);
}

// Several bytes of the image at once wrap past FF as a single byte does.
TEST(BoardImageBytes, WrapPastFFAsOneByteDoes) {
    BoardImage image;
    // Writing four bytes at 0xFE fills FE and FF, then wraps to 00 and 01.
    image.put(0xFE, std::array<uint8_t, 4>{1, 2, 3, 4});
    EXPECT_EQ(image[0xFE], 1);
    EXPECT_EQ(image[0xFF], 2);
    EXPECT_EQ(image[0x00], 3);
    EXPECT_EQ(image[0x01], 4);
    EXPECT_EQ(image.get<4>(0xFE), (std::array<uint8_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(image.get<2>(0xFF), (std::array<uint8_t, 2>{2, 3}));
}

}  // namespace
}  // namespace qm7rt
