// Parameter sets in the station, against the in-process bench: the board as
// last read, loads with each class choice, the question before write-all, the
// read-back after it, and a batch.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <sstream>
#include <utility>

#include "common/map_counts.h"
#include "bench/board_model.h"
#include "context/unlock.h"
#include "common/no_port_station.h"
#include "params/station_fixture.h"
#include "parammap/param_map.h"
#include "session/session.h"
#include "sets/set_file.h"
#include "sets/set_ops.h"

namespace qm7rt::testing {
namespace {

using bench::BoardModel;
using bench::FaultKind;
using boardmap::Class;
using boardmap::Id;
using sets::Bytes;
using sets::Classes;

class SetsTest : public StationTest {
public:
    sets::SetsState& state() { return station.sets; }
    Context& ctx() { return station.ctx; }
    // What the board keeps (its live values move on by themselves).
    Bytes boardBytes() { return sets::readSpanOf(model().saved()); }
    static bool sameSettings(const Bytes& a, const Bytes& b) { return sets::difference(a, b).empty(); }
    // The stored encodings of the window's values, over the board as last read.
    Bytes windowBytes() {
        auto b = sets::windowBytes(station.values, *station.board.lastRead);
        EXPECT_TRUE(b);
        return b.value_or(Bytes{});
    }
    bool load(const sets::ParameterSet& set, const Classes& classes) {
        bool ok = false;
        station.userEvent([&] { ok = sets::loadSet(ctx(), state(), set, classes); });
        return ok;
    }
    std::vector<std::string> boardWrites() const {
        std::vector<std::string> w;
        for (const auto& s : sent)
            if (parseWrite(s.command).address >= 0) w.push_back(s.command);
        return w;
    }
};

// A set unlike the factory board in every class.
sets::ParameterSet otherSet(Bytes bytes) {
    sets::ParameterSet s;
    auto put = [&](Id id, const sets::NamedValue& v) { EXPECT_EQ(sets::storeValue(boardmap::entry(id), v, bytes), ""); };
    using K = sets::NamedValue::Kind;
    put(Id::CalibrationFull, {K::Number, 2.5, {}});
    put(Id::OutputFull, {K::Number, 2.5, {}});
    put(Id::Gain, {K::Item, 0, "64"});
    put(Id::CalibrationUnit, {K::Item, 0, "bar"});
    put(Id::UserUnit, {K::Item, 0, "bar"});
    put(Id::LimitLow, {K::Number, 3.9, {}});
    put(Id::Filter, {K::Number, 9, {}});
    put(Id::Standard2, {K::Number, 0.7, {}});
    put(Id::Collected3, {K::Number, 0.55, {}});
    put(Id::NormFullCollected, {K::Number, 61234, {}});
    put(Id::Bsl, {K::Number, 3700, {}});
    put(Id::Bsh, {K::Number, 18900, {}});
    put(Id::BoardId, {K::Number, 777, {}});
    s.bytes = bytes;
    return s;
}

TEST_F(SetsTest, TheBoardAsLastReadStaysApartFromAFailedWrite) {
    EXPECT_FALSE(station.board.lastRead);
    readAll();
    ASSERT_TRUE(station.board.lastRead);
    EXPECT_TRUE(sameSettings(*station.board.lastRead, boardBytes()));
    const Bytes read = *station.board.lastRead;

    type(f().Text_pianyi, "0.25");
    type(f().Text_lvbo, "9");
    // The board refuses the filter, the first byte write: the floats before it are staged and sent.
    station.link.addObserver([this](const Transaction& t) {
        if (parseWrite(t.command).address == 125) bench.tool.faults().arm(FaultKind::BoardLocked, 1);
    });
    click(f().Command_write_all);
    ASSERT_EQ(msgbox.shown, std::vector<std::string>{kMsgWriteFailed});
    EXPECT_NE(sets::readSpanOf(station.board.bytes), read);  // staged writes
    EXPECT_EQ(*station.board.lastRead, read);
    const auto set = sets::boardSet(ctx());
    ASSERT_TRUE(set);
    EXPECT_EQ(set->bytes, read);
    // What write-all would change is still measured against the board.
    std::vector<Id> changed;
    for (const auto& c : sets::pendingChanges(ctx())) changed.push_back(c.entry->id);
    EXPECT_EQ(changed, (std::vector<Id>{Id::Offset, Id::Filter}));
}

TEST_F(SetsTest, LoadingNeedsABoardReadFirst) {
    EXPECT_FALSE(load(otherSet(boardBytes()), Classes{}));
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{sets::kMsgReadBoardFirst});
    EXPECT_EQ(f().Text_dsh.text(), "");
    EXPECT_TRUE(sent.empty());
}

// Every class choice: the classes taken show the set's values as the board
// stores them; every control of a class not taken holds what it held, even
// where the change rules overwrote it on the way.
TEST_F(SetsTest, LoadTakesTheClassesChosenAndPutsTheOthersBack) {
    const struct {
        Classes classes;
    } cases[] = {
        {Classes{}},
        {Classes{true, true, false, false}},
        {Classes{false, true, false, false}},
        {Classes{false, false, true, true}},
        {Classes{true, true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(sets::classesText(c.classes));
        readAll();
        type(f().Text_pianyi, "0.25");  // an edit not yet written: a class not taken keeps it
        const sets::ParameterSet set = otherSet(boardBytes());
        std::vector<std::string> before;
        for (params::Id id : station.values.parameters())
            before.push_back(SessionRunner::valueText(station.values.visible(id)));
        forget();
        ASSERT_TRUE(load(set, c.classes));
        EXPECT_TRUE(sent.empty());  // the board is not touched
        EXPECT_TRUE(sameSettings(sets::readSpanOf(station.board.bytes), boardBytes()));

        const Bytes window = windowBytes();
        size_t i = 0;
        std::vector<Id> differ;
        for (params::Id id : station.values.parameters()) {
            const auto& e = station.values.entry(id);
            if (c.classes.takes(e.kind)) {
                EXPECT_TRUE(sets::sameStored(e, window, set.bytes)) << e.name;
            } else {
                EXPECT_EQ(SessionRunner::valueText(station.values.visible(id)), before[i]) << e.name;
            }
            if (!sets::sameStored(e, window, *station.board.lastRead)) differ.push_back(e.id);
            ++i;
        }
        // Marked: exactly what differs from the board as last read.
        EXPECT_EQ(sets::markedParameters(station.values), differ);
        EXPECT_EQ(std::count(differ.begin(), differ.end(), Id::Gain) == 1, c.classes.configuration);
        EXPECT_EQ(std::count(differ.begin(), differ.end(), Id::Bsl) == 1, c.classes.boardCalibration);
    }
}

TEST_F(SetsTest, AReadAllTakesTheMarksOff) {
    readAll();
    const form::Rgb back = f().Text_dsh.backColor(), fore = f().Text_dsh.foreColor();
    ASSERT_TRUE(load(otherSet(boardBytes()), Classes{}));
    EXPECT_FALSE(sets::markedParameters(station.values).empty());
    EXPECT_EQ(f().Text_dsh.backColor(), sets::kChangedMark);
    readAll();
    EXPECT_TRUE(sets::markedParameters(station.values).empty());
    EXPECT_EQ(f().Text_dsh.backColor(), back);
    EXPECT_EQ(f().Text_dsh.foreColor(), fore);
}

// A value the window would show otherwise than the file holds it would be
// written as the window shows it, and read back alike: such a file is refused
// whole, naming each value, for the classes taken only.
TEST_F(SetsTest, ALoadRefusesValuesTheWindowCannotHoldAsTheFileHoldsThem) {
    using K = sets::NamedValue::Kind;
    const auto number = [](Id id, double v) {
        return [id, v](Bytes& b) { ASSERT_EQ(sets::storeValue(boardmap::entry(id), {K::Number, v, {}}, b), ""); };
    };
    // A single as it is: the double it widens to stores back as the same bits.
    const auto single = [number](Id id, float v) { return number(id, static_cast<double>(v)); };
    struct Case {
        const char* what;
        std::function<void(Bytes&)> edit;
        Classes classes;
        const char* line;  // nullptr: loaded
    } cases[] = {
        {"four decimals shown", number(Id::GainCoefficient, 1.23456), Classes{},
         "增益系数 (gain_coefficient): 文件中为 1.23456，窗口中只能显示为 1.2346"},
        {"a single of nine digits", single(Id::Offset, std::nextafter(0.1f, 1.0f)), Classes{},
         "偏移值 (offset): 文件中为 0.10000001 Mpa，窗口中只能显示为 0.1"},
        {"a DAC target below its limits", [](Bytes& b) { b[148] = 0x03; b[149] = 0xE8; }, Classes{},
         "电流L (target_low): 文件中为 1.000 mA，超出范围 3～20"},
        {"as many decimals as shown", number(Id::GainCoefficient, 1.2346), Classes{}, nullptr},
        {"a class not taken", single(Id::Standard2, std::nextafter(0.4f, 1.0f)), Classes{}, nullptr},
        {"the same taken", single(Id::Standard2, std::nextafter(0.4f, 1.0f)), Classes{false, true, false, false},
         "标准值2 (standard_2): 文件中为 0.40000004"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        readAll();
        type(f().Text_pianyi, "0.25");
        msgbox.shown.clear();
        sets::ParameterSet set;
        set.bytes = boardBytes();
        c.edit(set.bytes);
        std::vector<std::string> before;
        for (params::Id id : station.values.parameters())
            before.push_back(SessionRunner::valueText(station.values.visible(id)));
        const bool loaded = load(set, c.classes);
        EXPECT_EQ(loaded, c.line == nullptr);
        if (!c.line) continue;
        ASSERT_EQ(msgbox.shown.size(), 1u);
        EXPECT_EQ(msgbox.shown[0].rfind(sets::kMsgNotHeld, 0), 0u) << msgbox.shown[0];
        EXPECT_NE(msgbox.shown[0].find("\n" + std::string(c.line)), std::string::npos) << msgbox.shown[0];
        size_t i = 0;
        for (params::Id id : station.values.parameters())
            EXPECT_EQ(SessionRunner::valueText(station.values.visible(id)), before[i++]) << station.values.entry(id).name;
        EXPECT_TRUE(sets::markedParameters(station.values).empty());
    }
    // Loaded, the value the window shows is the file's.
    sets::ParameterSet set;
    set.bytes = boardBytes();
    number(Id::GainCoefficient, 1.2346)(set.bytes);
    ASSERT_TRUE(load(set, Classes{}));
    EXPECT_EQ(f().Text_gain.text(), "1.2346");
}

// A temperature board's file on a pressure board would give it another type
// and unit: it is loaded only when a question of its own is answered yes.
TEST_F(SetsTest, AFileOfAnotherProductTypeIsLoadedOnlyWhenTheQuestionIsAnsweredYes) {
    using K = sets::NamedValue::Kind;
    readAll();
    sets::ParameterSet set;
    set.bytes = boardBytes();
    for (auto [id, item] : {std::pair{Id::ProductType, "温度类型"}, {Id::CalibrationUnit, "℃"}, {Id::UserUnit, "℃"}})
        ASSERT_EQ(sets::storeValue(boardmap::entry(id), {K::Item, 0, item}, set.bytes), "");
    EXPECT_TRUE(sets::ofAnotherType(*station.board.lastRead, set.bytes));
    // A board never programmed holds no type to differ from.
    Bytes blank;
    blank.fill(0xFF);
    EXPECT_FALSE(sets::ofAnotherType(blank, set.bytes));
    EXPECT_FALSE(sets::ofAnotherType(set.bytes, blank));

    msgbox.answer = false;
    EXPECT_FALSE(load(set, Classes{}));
    ASSERT_EQ(msgbox.asked.size(), 1u);
    const Question& q = msgbox.asked[0];
    EXPECT_EQ(q.text, "参数文件是另一种板卡的：文件为温度类型，板卡为压力类型。仍然载入吗？");
    EXPECT_EQ(q.lines, (std::vector<std::string>{"产品类型 (product_type): 压力类型 → 温度类型",
                                                 "用户单位 (user_unit): Mpa → ℃", "校准单位 (calibration_unit): Mpa → ℃"}));
    EXPECT_EQ(q.no, "不载入");
    EXPECT_EQ(f().ComboBox_type.text(), "压力类型");
    EXPECT_EQ(f().ComboBox_fut.text(), "Mpa");
    EXPECT_TRUE(sets::markedParameters(station.values).empty());
    EXPECT_EQ(f().status(), sets::kStatusNotLoaded);

    msgbox.answer = true;
    EXPECT_TRUE(load(set, Classes{}));
    EXPECT_EQ(msgbox.asked.size(), 2u);
    EXPECT_EQ(f().ComboBox_type.text(), "温度类型");
    EXPECT_EQ(f().ComboBox_fut.text(), "℃");
    // A file of the board's own type asks nothing.
    readAll();
    EXPECT_TRUE(load(otherSet(boardBytes()), Classes{}));
    EXPECT_EQ(msgbox.asked.size(), 2u);
}

TEST(SetsBatch, TheNextIdStopsAtTheTopOfTheRange) {
    struct Case { int32_t id; int step; std::optional<int32_t> next; } cases[] = {
        {7000, 5, 7005},
        {2147483646, 1, 2147483647},
        {2147483647, 1, std::nullopt},
        {2147483000, 1000, std::nullopt},
        {-2147483648, 1000000, -2146483648},
    };
    for (const Case& c : cases) EXPECT_EQ(sets::nextBatchId(c.id, c.step), c.next) << c.id << " + " << c.step;
}

TEST_F(SetsTest, WriteAllShowsTheDifferenceAndWritesNothingWhenDeclined) {
    readAll();
    type(f().Text_pianyi, "0.25");
    type(f().Text_dbsh, "20.0005");  // stored as 20.000: no change
    forget();
    msgbox.answer = false;
    click(f().Command_write_all);
    ASSERT_EQ(msgbox.asked.size(), 1u);
    const Question& q = msgbox.asked[0];
    EXPECT_EQ(q.text, sets::kAskWriteChanges);
    EXPECT_EQ(q.lines, std::vector<std::string>{"偏移值 (offset): 0 Mpa → 0.25 Mpa"});
    ASSERT_EQ(q.rows.size(), 1u);
    EXPECT_EQ(q.rows[0], (std::vector<std::string>{"偏移值", "offset", "0 Mpa", "0.25 Mpa"}));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(f().status(), sets::kStatusNotWritten);
    EXPECT_TRUE(sameSettings(boardBytes(), *station.board.lastRead));
}

TEST_F(SetsTest, NoChangeSaysSoAndYesStillWritesEverythingInOrder) {
    readAll();
    forget();
    click(f().Command_write_all);
    ASSERT_EQ(msgbox.asked.size(), 1u);
    EXPECT_EQ(msgbox.asked[0].text, sets::kAskWriteNoChange);
    EXPECT_TRUE(msgbox.asked[0].rows.empty());
    // Every parameter, as ever, then the read-back.
    // Every written value between the unlock and the save; the read-back's unlock and lock.
    EXPECT_EQ(boardWrites().size(), 1u + kWrittenParameters + 1u + 2u);
    EXPECT_EQ(state().verify, sets::SetsState::Verify::Passed);
    EXPECT_EQ(f().status(), sets::kStatusVerified);
}

TEST_F(SetsTest, TheSettingTurnsTheQuestionOff) {
    readAll();
    state().confirmWriteAll = false;
    type(f().Text_dsh, "2.5");
    click(f().Command_write_all);
    EXPECT_TRUE(msgbox.asked.empty());
    EXPECT_FLOAT_EQ(BoardModel::f32Of(model().saved(), 29), 2.5f);
}

TEST_F(SetsTest, TheReadBackCatchesABoardThatDidNotTakeAValue) {
    readAll();
    type(f().Text_lvbo, "9");
    type(f().Text_dsh, "2.5");
    // The write of the filter is answered OK, but the board keeps nothing of it.
    station.link.addObserver([this](const Transaction& t) {
        if (parseWrite(t.command).address == 125) bench.tool.faults().arm(FaultKind::WriteLost, 1);
    });
    click(f().Command_write_all);
    EXPECT_EQ(state().verify, sets::SetsState::Verify::NotTaken);
    ASSERT_EQ(state().notTaken.size(), 1u);
    EXPECT_EQ(state().notTaken[0].entry->id, Id::Filter);
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_EQ(msgbox.shown[0], std::string(sets::kMsgNotTaken) + "\n滤波系数 (filter): 9 → 10");
    // The board as last read is the read-back: the next difference is true.
    EXPECT_TRUE(sameSettings(*station.board.lastRead, boardBytes()));
    std::vector<Id> changed;
    for (const auto& c : sets::pendingChanges(ctx())) changed.push_back(c.entry->id);
    EXPECT_EQ(changed, std::vector<Id>{Id::Filter});
}

TEST_F(SetsTest, TheReadBackMakesTheNewValuesTakeEffect) {
    readAll();
    type(f().Text_gain, "2");
    forget();
    click(f().Command_write_all);
    // After the save: a power cycle, then the whole read.
    const auto c = commands();
    const auto save = std::find(c.begin(), c.end(), kSaveWire);
    ASSERT_NE(save, c.end());
    ASSERT_GE(static_cast<size_t>(c.end() - save), 1 + kReadAllTransactions);
    EXPECT_EQ(*(save + 1), kPowerOff);
    EXPECT_EQ(c.back(), kLockWire);
    EXPECT_EQ(static_cast<size_t>(std::count_if(save, c.end(), [](const std::string& s) { return s.rfind("OWIRA=", 0) == 0; })),
              kReadBlocks);
    EXPECT_FLOAT_EQ(BoardModel::f32Of(model().memory(), 113), 2.0f);
}

TEST_F(SetsTest, RoundTripBoardFileLoadWriteAllReadAll) {
    readAll();
    const auto saved = sets::boardSet(ctx());
    ASSERT_TRUE(saved);
    const sets::ReadResult file = sets::fromJson(sets::toJson(*saved), "a.json");
    ASSERT_TRUE(file.ok()) << file.message();
    // Another board on the tool, read; the file loaded whole, written, read again.
    bench.tool.swapBoard(BoardModel::Preset::Temperature, 4242);
    bench.clock.advance(500);
    readAll();
    ASSERT_TRUE(load(file->set, Classes{true, true, true, true}));
    click(f().Command_write_all);
    EXPECT_EQ(state().verify, sets::SetsState::Verify::Passed);
    readAll();
    const Bytes after = boardBytes();
    int compared = 0;
    for (const auto& e : boardmap::kMap) {
        if (!e.written) continue;
        EXPECT_TRUE(sets::sameStored(e, after, file->set.bytes)) << e.name;
        ++compared;
    }
    // As many as write-all writes: the file carries every one of them.
    EXPECT_EQ(compared, static_cast<int>(station.values.written().size()));
    EXPECT_TRUE(msgbox.shown.empty());
}

TEST_F(SetsTest, ABatchOfThreeBoardsWithTheNextIds) {
    readAll();
    type(f().Text_dsh, "2.5");
    type(f().Text_lvbo, "7");
    click(f().Command_write_all);
    const sets::ParameterSet set = *sets::boardSet(ctx());
    const int32_t ids[] = {5000, 5010, 5020};
    for (int32_t id : ids) {
        SCOPED_TRACE(id);
        bench.tool.swapBoard(BoardModel::Preset::Factory);
        bench.clock.advance(500);
        const Bytes fresh = boardBytes();
        bool ok = false;
        station.userEvent([&] { ok = sets::writeBatchBoard(ctx(), state(), set, id); });
        EXPECT_TRUE(ok);
        const Bytes board = boardBytes();
        EXPECT_EQ(sets::boardId(board), id);
        for (const auto& e : boardmap::kMap) {
            if (e.kind == Class::Configuration) {
                EXPECT_TRUE(sets::sameStored(e, board, set.bytes)) << e.name;
            } else if (e.kind == Class::BoardCalibration || e.kind == Class::SensorCalibration) {
                EXPECT_TRUE(sets::sameStored(e, board, fresh)) << e.name;
            }
        }
        EXPECT_FALSE(sets::sameStored(boardmap::entry(Id::Bsl), board, set.bytes));
    }
}

// A session on the bench: its message box prints, as qm7rt-cli's does.
class SetsSessionTest : public ::testing::Test {
protected:
    SetsSessionTest() {
        station.startUp();
        bench.clock.advance(500);
    }
    std::string run(const std::string& script) {
        std::istringstream in(script);
        failed = runner.run(in);
        std::string s = out.str();
        out.str("");
        return s;
    }

    bench::InProcessBench bench;
    std::ostringstream out, err;
    StreamMessageBox msgbox{out};
    Station station{bench.port, bench.clock, msgbox, StationOptions{{bench::InProcessBench::kPortName}, {}, {}, {}}};
    SessionRunner runner{station, out, err};
    int failed = -1;
};

TEST_F(SetsSessionTest, TheQuestionPrintsAsConfirmAndAnswerNoDeclinesTheNextOne) {
    run("click Command_read_all\nset Text_pianyi 0.25\n");
    const std::string declined = run("answer no\nclick Command_write_all\nstatus\n");
    EXPECT_EQ(declined, std::string("CONFIRM: ") + sets::kAskWriteChanges +
                            "\n        偏移值 (offset): 0 Mpa → 0.25 Mpa\n" + sets::kStatusNotWritten + "\n");
    EXPECT_FLOAT_EQ(BoardModel::f32Of(bench.tool.board().saved(), 117), 0.0f);
    // Only the next question: the one after it is answered yes.
    const std::string written = run("click Command_write_all\nstatus\n");
    EXPECT_EQ(written.rfind("CONFIRM: ", 0), 0u) << written;
    EXPECT_NE(written.find(sets::kStatusVerified), std::string::npos) << written;
    EXPECT_FLOAT_EQ(BoardModel::f32Of(bench.tool.board().saved(), 117), 0.25f);
    EXPECT_EQ(failed, 0);
    run("answer maybe\nload\nload a.json dac\nsave \"a b.json\nsave a.json extra\n");
    EXPECT_EQ(failed, 5);
    EXPECT_NE(err.str().find("answer needs yes or no"), std::string::npos);
    EXPECT_NE(err.str().find("load needs a file"), std::string::npos);
    EXPECT_NE(err.str().find("no class \"dac\""), std::string::npos);
    EXPECT_NE(err.str().find("save: unclosed \""), std::string::npos) << err.str();
    EXPECT_NE(err.str().find("save: unexpected \"extra\""), std::string::npos) << err.str();
}

// A line the session did not understand: what the script meant from there on
// is unknown, so every later question is answered no, and the other lines run.
class SetsSessionMistypedTest : public SetsSessionTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(SetsSessionMistypedTest, AfterALineNotUnderstoodEveryQuestionIsAnsweredNo) {
    run("click Command_read_all\nset Text_pianyi 0.25\n");
    const std::string printed =
        run(std::string(GetParam()) + "\nclick Command_write_all\nstatus\nanswer yes\nclick Command_write_all\nstatus\n"
                                      "get Text_pianyi\n");
    const std::string declined = std::string("CONFIRM: ") + sets::kAskWriteChanges +
                                 "\n        偏移值 (offset): 0 Mpa → 0.25 Mpa\n" + sets::kStatusNotWritten + "\n";
    EXPECT_EQ(printed, declined + declined + "Text_pianyi=0.25\n");
    EXPECT_FLOAT_EQ(BoardModel::f32Of(bench.tool.board().saved(), 117), 0.0f);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(runner.usageErrors(), 1);
}

INSTANTIATE_TEST_SUITE_P(Lines, SetsSessionMistypedTest,
                         ::testing::Values("answer NO", "answer n", "answer maybe", "answer", "anwser no"));

// A file of another type: the session prints the question as CONFIRM.
TEST_F(SetsSessionTest, AFileOfAnotherTypeAsksAsConfirm) {
    run("click Command_read_all\n");
    sets::ParameterSet set = *sets::boardSet(station.ctx);
    ASSERT_EQ(sets::storeValue(boardmap::entry(Id::ProductType), {sets::NamedValue::Kind::Item, 0, "温度类型"}, set.bytes),
              "");
    station.sets.files.read = [set](const std::string&) { return sets::ReadResult{sets::ReadSet{set, {}}}; };
    EXPECT_EQ(run("answer no\nload t.json\nget ComboBox_type\n"),
              "CONFIRM: 参数文件是另一种板卡的：文件为温度类型，板卡为压力类型。仍然载入吗？\n"
              "        产品类型 (product_type): 压力类型 → 温度类型\n"
              "ComboBox_type=0|压力类型\n");
    EXPECT_EQ(run("load t.json\nget ComboBox_type\n").substr(0, 9), "CONFIRM: ");
    EXPECT_EQ(SessionRunner::valueText(station.form.ComboBox_type), "1|温度类型");
    EXPECT_EQ(failed, 0);
}

// station.ini's two switches for a production line.
TEST(SetsSettings, StationIniTurnsTheQuestionAndTheReadBackOff) {
    struct Case {
        const char* confirm;  // nullptr: no such key
        const char* verify;
        bool confirmOn, verifyOn;
        bool complaint;  // the message panel says a value was not understood
    } cases[] = {
        {nullptr, nullptr, true, true, false},   {"false", "0", false, false, false},
        {" Off ", "no", false, false, false},    {"true", "yes", true, true, false},
        {"maybe", nullptr, true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.confirm ? c.confirm : "(none)");
        shell::SettingsReader read = [&](const std::string&, const std::string& key) {
            const char* v = key == "confirm_write_all" ? c.confirm : key == "verify_after_write" ? c.verify : nullptr;
            if (!v) return shell::SettingLookup{shell::SettingLookup::Outcome::NoKey};
            return shell::SettingLookup{shell::SettingLookup::Outcome::Found, v};
        };
        NoPortStation s("/nonexistent/program", "/nonexistent/config", read);
        EXPECT_EQ(s.station.sets.confirmWriteAll, c.confirmOn);
        EXPECT_EQ(s.station.sets.verifyAfterWrite, c.verifyOn);
        EXPECT_EQ(s.station.form.status().find("confirm_write_all") != std::string::npos, c.complaint)
            << s.station.form.status();
    }
}

}  // namespace
}  // namespace qm7rt::testing
