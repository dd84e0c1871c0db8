// A board swapped under the station: every operation that writes reads the
// board's identity after its unlock and stops before its first write when the
// board on the tool is not the one the window's values came from.
#include <cctype>
#include <functional>
#include <string>
#include <vector>

#include "board/board_identity.h"
#include "context/unlock.h"
#include "params/params.h"
#include "sets/set_ops.h"
#include "station_fixture.h"

namespace qm7rt::testing {
namespace {

using bench::BoardModel;
using bench::FaultKind;
using Preset = BoardModel::Preset;

const BoardIdentity kFactory = identityOf(BoardModel::presetImage(Preset::Factory));

class BoardSwap : public StationTest {
public:
    void readAllOk() {
        readAll();
        ASSERT_EQ(f().status(), "数据读取更新完毕。");
        forget();
        msgbox.shown.clear();
    }
    BoardIdentity onTool() { return identityOf(model().memory()); }
    bool anyWriteOutsideTheCommandBlock() const {
        for (const auto& s : sent) {
            const int a = parseWrite(s.command).address;
            if (a >= 0 && a != 0xF0) return true;
        }
        return false;
    }
};

// The four operations that write to the board, each as the user starts it,
// and how the window looks when one was stopped or has gone through.
struct Operation {
    const char* name;
    std::function<void(BoardSwap&)> prepare;  // after the read-all
    std::function<void(BoardSwap&)> click;
    std::function<void(BoardSwap&)> stoppedState;
    std::function<bool(BoardSwap&)> done;
};

// Write-all ends with its read-back; the others with the save.
bool saved(BoardSwap& t) {
    return t.f().status() == kStatusSave || t.f().status() == sets::kStatusVerified ||
           t.f().status() == params::hardwareApplied(t.values(), true);
}

const std::vector<Operation>& operations() {
    static const std::vector<Operation> ops = {
        {"write-all", [](BoardSwap& t) { t.type(t.f().Text_gain, "1.25"); },
         [](BoardSwap& t) { t.click(t.f().Command_write_all); },
         [](BoardSwap& t) { EXPECT_FALSE(saved(t)); }, saved},
        {"apply", [](BoardSwap& t) { t.pick(t.f().ComboBox_pga, 6); },
         [](BoardSwap& t) { t.click(t.f().Command_yjcs_en); },
         [](BoardSwap& t) { EXPECT_TRUE(t.f().Command_yjcs_en.enabled()); }, saved},
        {"DAC calibration", [](BoardSwap&) {}, [](BoardSwap& t) { t.click(t.f().Command_dac_jz); },
         [](BoardSwap& t) {
             EXPECT_EQ(t.f().Command_dac_jz.backColor(), form::kButtonFace);
             EXPECT_EQ(t.f().progressBar.value(), 0);
         },
         saved},
        {"calibration mode", [](BoardSwap&) {}, [](BoardSwap& t) { t.click(t.f().Command_jz_en); },
         [](BoardSwap& t) {
             EXPECT_FALSE(t.f().Timer_adc.running());
             EXPECT_EQ(t.f().Command_jz_en.backColor(), form::kButtonFace);
         },
         [](BoardSwap& t) {
             const bool on = t.f().Timer_adc.running();
             if (on) t.click(t.f().Command_jz_en);  // off again
             return on;
         }},
    };
    return ops;
}

class SwappedBoard : public BoardSwap, public ::testing::WithParamInterface<size_t> {};

TEST_P(SwappedBoard, StopsBeforeTheFirstWrite) {
    const Operation& op = operations()[GetParam()];
    struct Swap {
        const char* what;
        std::function<void(BoardSwap&)> swap;
        bool sameId;
        bool programmed;  // a blank board has nothing the operations could work with
    };
    const Swap swaps[] = {
        {"another factory board", [](BoardSwap& t) { t.bench.tool.swapBoard(Preset::Factory, 20417); }, false, true},
        // Fresh from the factory boards can share an ID; their DAC codes differ.
        {"a board with the same ID", [](BoardSwap& t) { t.bench.tool.swapBoard(Preset::Factory, 12345); }, true, true},
        {"a blank board", [](BoardSwap& t) { t.bench.tool.swapBoard(Preset::Blank); }, false, false},
        {"a temperature board", [](BoardSwap& t) { t.bench.tool.swapBoard(Preset::Temperature, 777); }, false, true},
    };
    for (const Swap& s : swaps) {
        SCOPED_TRACE(std::string(op.name) + " on " + s.what);
        readAllOk();
        op.prepare(*this);
        s.swap(*this);
        const BoardModel::Memory savedBefore = model().saved();
        const BoardIdentity swapped = onTool();
        ASSERT_NE(swapped, kFactory);
        forget();
        op.click(*this);

        EXPECT_EQ(msgbox.shown, std::vector<std::string>{swappedBoardMessage(kFactory, swapped)});
        // Unlock, read-back, the identity: then nothing more.
        EXPECT_EQ(commands(), (std::vector<std::string>{kPowerOff, kUnlockWire, kCheckRead, kIdRead, kDacCodesRead}));
        EXPECT_FALSE(anyWriteOutsideTheCommandBlock());
        EXPECT_EQ(model().saved(), savedBefore);
        op.stoppedState(*this);
        // The message names both boards; the same ID shows the codes too.
        ASSERT_EQ(msgbox.shown.size(), 1u);
        const std::string& m = msgbox.shown.front();
        EXPECT_NE(m.find("ID " + std::to_string(swapped.id)), std::string::npos) << m;
        EXPECT_NE(m.find("ID 12345"), std::string::npos) << m;
        EXPECT_NE(m.find("全部读取更新"), std::string::npos) << m;
        EXPECT_EQ(m.find("DAC ") != std::string::npos, s.sameId) << m;

        // Once the new board has been read, the same operation goes ahead.
        if (s.programmed) {
            readAllOk();
            op.prepare(*this);
            op.click(*this);
            EXPECT_TRUE(msgbox.shown.empty()) << msgbox.shown.front();
            EXPECT_TRUE(op.done(*this));
        }
        model().load(Preset::Factory);
    }
}

std::string operationName(const ::testing::TestParamInfo<size_t>& info) {
    std::string name;
    for (char c : std::string(operations()[info.param].name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryWritingOperation, SwappedBoard, ::testing::Range<size_t>(0, operations().size()),
                         operationName);

TEST_F(BoardSwap, TheSameBoardPassesWithTwoReadsMore) {
    readAllOk();
    click(f().Command_write_all);
    EXPECT_TRUE(msgbox.shown.empty());
    EXPECT_EQ(f().status(), sets::kStatusVerified);
    ASSERT_GE(sent.size(), 5u);
    EXPECT_EQ(sent[3].command, kIdRead);
    EXPECT_EQ(sent[3].answer, "0 0 48 57");
    EXPECT_EQ(sent[4].command, kDacCodesRead);
    // The identity reads leave the window's copy of the board alone.
    EXPECT_EQ(station.board.reference, kFactory);
}

TEST_F(BoardSwap, ASavedNewIdIsTheBoardsIdentityFromThenOn) {
    readAllOk();
    type(f().Text_id, "777");
    click(f().Command_write_all);
    ASSERT_EQ(f().status(), sets::kStatusVerified);
    ASSERT_TRUE(msgbox.shown.empty());
    // A second write-all to the same board is not refused.
    forget();
    type(f().Text_gain, "1.5");
    click(f().Command_write_all);
    EXPECT_TRUE(msgbox.shown.empty()) << msgbox.shown.front();
    EXPECT_EQ(f().status(), sets::kStatusVerified);
    EXPECT_EQ(BoardModel::f32Of(model().saved(), 113), 1.5f);
    // The board it was before the save is another board now.
    bench.tool.swapBoard(Preset::Factory, 12345);
    const BoardIdentity other = onTool();
    forget();
    click(f().Command_write_all);
    EXPECT_EQ(msgbox.shown,
              std::vector<std::string>{swappedBoardMessage(BoardIdentity{777, 3779, 18812}, other)});
}

TEST_F(BoardSwap, AWriteAllWhoseSaveFailedLeavesTheIdentityWhereItWas) {
    readAllOk();
    type(f().Text_id, "777");
    // The save command goes unanswered: the board keeps ID 12345.
    station.link.addObserver([this](const Transaction& t) {
        if (parseWrite(t.command).address == 150) bench.tool.faults().arm(FaultKind::NoAnswer, 1);
    });
    click(f().Command_write_all);
    ASSERT_EQ(msgbox.shown, std::vector<std::string>{kMsgWriteFailed});
    bench.tool.faults().clear();
    EXPECT_EQ(station.board.reference, kFactory);
    // The next operation power-cycles the board back to what it saved: the same board.
    forget();
    msgbox.shown.clear();
    pick(f().ComboBox_pga, 5);
    click(f().Command_yjcs_en);
    EXPECT_TRUE(msgbox.shown.empty()) << msgbox.shown.front();
    EXPECT_EQ(commands().back(), kSaveWire);
}

TEST_F(BoardSwap, ABlankBoardJustReadIsItsOwnReferenceAndTheDacCalibrationMovesIt) {
    model().load(Preset::Blank);
    readAllOk();
    EXPECT_EQ(station.board.reference, (BoardIdentity{-1, -1, -1}));
    type(f().Text_dbsl, "4");
    type(f().Text_dbsh, "20");
    click(f().Command_dac_jz);
    ASSERT_TRUE(msgbox.shown.empty()) << msgbox.shown.front();
    ASSERT_EQ(f().status(), kStatusSave);
    const BoardIdentity calibrated{-1, BoardModel::i16Of(model().saved(), 12), BoardModel::i16Of(model().saved(), 14)};
    EXPECT_EQ(station.board.reference, calibrated);
    // The board keeps its new codes: calibration mode finds the same board.
    forget();
    click(f().Command_jz_en);
    EXPECT_TRUE(msgbox.shown.empty()) << msgbox.shown.front();
    EXPECT_TRUE(f().Timer_adc.running());
    click(f().Command_jz_en);
    // Another blank board has no codes of its own yet: it is not this one.
    bench.tool.swapBoard(Preset::Blank);
    forget();
    click(f().Command_dac_jz);
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{swappedBoardMessage(calibrated, BoardIdentity{-1, -1, -1})});
}

TEST_F(BoardSwap, AFailedIdentityReadStopsAsASilentBoard) {
    readAllOk();
    std::string before;  // the silent board strikes the transaction after this one
    station.link.addObserver([this, &before](const Transaction& t) {
        if (t.command == before) bench.tool.faults().arm(FaultKind::BoardSilent, 1);
    });
    for (const std::string& read : {kIdRead, kDacCodesRead}) {
        SCOPED_TRACE(read);
        forget();
        msgbox.shown.clear();
        before = read == kIdRead ? kCheckRead : kIdRead;
        click(f().Command_write_all);
        EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgBoardSilent});
        EXPECT_EQ(commands().back(), read);
        EXPECT_FALSE(anyWriteOutsideTheCommandBlock());
    }
}

TEST_F(BoardSwap, NothingIsWrittenToABoardTheWindowNeverRead) {
    // Only code can get here: the buttons stay disabled until a read-all.
    type(f().Text_dbsl, "4");
    type(f().Text_dbsh, "20");
    run(f().Command_dac_jz);
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{unreadBoardMessage(kFactory)});
    EXPECT_FALSE(anyWriteOutsideTheCommandBlock());
}

}  // namespace
}  // namespace qm7rt::testing
