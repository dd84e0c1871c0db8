/*
 * Runs read-all through the station fixture against the bench board model and checks every side of
 * it: the wire traffic with its waits, the window state it leaves, and what each control shows,
 * decoded from board memory without the station's codecs. It also checks stored values at their
 * edges, a blank board, and failures partway through. Each test reads the fixture's shared state:
 * the `sent` log, `model()`, the station's copy `station.board`, the form `f()` and
 * `msgbox.shown`. Faults are armed by transaction count with `faultAfter` before `readAll()` runs.
 */
#include <algorithm>
#include <functional>

#include "common/map_counts.h"
#include "board/numbers.h"
#include "context/unlock.h"
#include "parammap/param_map.h"
#include "params/params.h"
#include "station_fixture.h"

namespace qm7rt::testing {
namespace {

using bench::BoardModel;
using bench::FaultKind;
using params::Encoding;

class ReadAllTest : public StationTest {};

// Builds the expected traffic: power-off, unlock, one `N=3` block read for every fourth address
// below `kReadSpan`, then lock. With blocks at 0, 4, 8, …, block n reads address 4·(n−1), so block
// 20 reads 76.
std::vector<std::string> expectedReadAllTraffic() {
    std::vector<std::string> want = {"POWER_OFF!", kUnlockWire};
    for (int a = 0; a < boardmap::kReadSpan; a += 4) want.push_back("OWIRA=" + std::to_string(a) + "N=3");
    want.push_back(kLockWire);
    return want;
}

TEST_F(ReadAllTest, FortyOneTransactionsInOrderWithTheirWaits) {
    readAll();
    ASSERT_EQ(commands(), expectedReadAllTraffic());
    EXPECT_EQ(sent.size(), kReadAllTransactions);
    // Power-off waits up to 800 ms. Unlock starts 120 ms after power-off ends, and the first block
    // starts 35 ms after unlock ends. Each block then waits up to 500 ms.
    EXPECT_EQ(sent[0].timeoutMs, 800);
    EXPECT_EQ(sent[1].startMs - sent[0].endMs, 120u);
    EXPECT_EQ(sent[2].startMs - sent[1].endMs, 35u);
    for (size_t i = 2; i < 2 + kReadBlocks; ++i) EXPECT_EQ(sent[i].timeoutMs, 500);
    // The progress bar shows the address of each block as it arrives.
    for (size_t i = 3; i < 2 + kReadBlocks; ++i) EXPECT_EQ(sent[i].progress, static_cast<double>(4 * (i - 3)));

    // A finished read leaves the bar empty with maximum 150, relocks the board, opens write-all
    // and the frames, and keeps the amp timer on but the ADC timer off.
    EXPECT_EQ(f().status(), params::kStatusReadAllDone);
    EXPECT_EQ(f().progressBar.maximum(), 150);
    EXPECT_EQ(f().progressBar.value(), 0);
    EXPECT_TRUE(model().locked());
    EXPECT_TRUE(f().Command_write_all.enabled());
    for (form::Frame* fr : {&f().Frame6, &f().Frame5, &f().Frame4, &f().Frame7, &f().Frame11, &f().Frame14,
                            &f().Frame10, &f().Frame15})
        EXPECT_TRUE(fr->enabled()) << fr->name();
    EXPECT_TRUE(f().Timer_amp.enabled());
    EXPECT_FALSE(f().Timer_adc.enabled());
    EXPECT_EQ(f().Text_AMP.text(), kAmpPlaceholder);
    EXPECT_TRUE(msgbox.shown.empty());
    // The station's copy must match the board at every read address except 97 to 108, which this
    // comparison leaves out.
    for (int a = 0; a < boardmap::kReadSpan; ++a) {
        if (a < 97 || a > 108) {
            EXPECT_EQ(station.board[a], model().memory()[static_cast<uint8_t>(a)]) << a;
        }
    }
}

// A green `Command_jz_en` with a running ADC timer is calibration mode. Read-all must turn both
// off before it reads.
TEST_F(ReadAllTest, EndsCalibrationModeFirst) {
    f().Command_jz_en.setBackColor(form::kGreen);
    f().Timer_adc.setInterval(500);
    f().Timer_adc.start();
    readAll();
    EXPECT_FALSE(f().Timer_adc.enabled());
    EXPECT_EQ(f().Command_jz_en.backColor(), form::kButtonFace);
}

// What each control must show, decoded from the board's memory independently
// of the station's codecs.
std::string storedText(const boardmap::Entry& e, const BoardModel::Memory& m) {
    const auto a = static_cast<uint8_t>(e.address);
    const std::string pattern(e.pattern);
    switch (e.encoding) {
    case Encoding::Byte: return std::to_string(m[a]);
    case Encoding::Int16: return std::to_string(BoardModel::i16Of(m, a));
    case Encoding::MA16: return num::format(BoardModel::i16Of(m, a) / 1000.0, "0.000");
    case Encoding::Int32: {
        const uint32_t u = (uint32_t{m[a]} << 24) | (uint32_t{m[a + 1]} << 16) | (uint32_t{m[a + 2]} << 8) | m[a + 3];
        return std::to_string(static_cast<int32_t>(u));
    }
    case Encoding::Float32: {
        const float v = BoardModel::f32Of(m, a);
        return pattern.empty() ? num::shortestSingle(v) : num::format(std::stod(num::shortestSingle(v)), pattern);
    }
    }
    // Reached only for an encoding the switch does not list.
    return {};
}

// A box must show the decoded text. A list's selected index must equal the raw byte at the entry's
// address, so a byte with no item leaves nothing selected.
void expectFormShowsBoard(const params::FormValues& values, const BoardModel::Memory& m) {
    for (params::Id id : values.parameters()) {
        const boardmap::Entry& e = values.entry(id);
        SCOPED_TRACE(std::string(e.label));
        if (values.box(id)) {
            EXPECT_EQ(values.box(id)->text(), storedText(e, m));
        }
        if (values.list(id)) {
            EXPECT_EQ(values.list(id)->selectedIndex(), m[static_cast<uint8_t>(e.address)]);
        }
    }
}

// The expected values come from the model's saved image. The planted values differ from what the
// rules would derive, so they survive only if each stored value is filled after the rules that
// touch it.
TEST_F(ReadAllTest, EveryControlShowsItsStoredValueWhateverTheRulesDid) {
    for (auto preset : {BoardModel::Preset::Factory, BoardModel::Preset::Temperature}) {
        model().load(preset);
        // Values that rules would overwrite if the fill order were wrong.
        storeFloat(73, 0.25f);          // output range differs from the calibration range
        storeFloat(77, 1.5f);
        storeFloat(33 + 4 * 4, 9.75f);  // a standard value off the even layout
        store(22, {5});                 // user decimal point "自动"
        store(23, {3});                 // user unit "bar"
        store(20, {2});                 // three points
        readAll();
        SCOPED_TRACE(static_cast<int>(preset));
        expectFormShowsBoard(station.values, model().saved());
    }
}

// `arrange` changes the board before the read; `check` then inspects the window.
struct EdgeCase {
    const char* name;
    std::function<void(ReadAllTest&)> arrange;
    std::function<void(form::Form&)> check;
};

TEST_F(ReadAllTest, EdgeCasesOfTheStoredValues) {
    const std::vector<EdgeCase> cases = {
        {"id 12345", [](ReadAllTest& t) { t.store(142, {0x00, 0x00, 0x30, 0x39}); },
         [](form::Form& fm) { EXPECT_EQ(fm.Text_id.text(), "12345"); }},
        {"id minimum", [](ReadAllTest& t) { t.store(142, {0x80, 0, 0, 0}); },
         [](form::Form& fm) { EXPECT_EQ(fm.Text_id.text(), "-2147483648"); }},
        {"id -1", [](ReadAllTest& t) { t.store(142, {0xFF, 0xFF, 0xFF, 0xFF}); },
         [](form::Form& fm) { EXPECT_EQ(fm.Text_id.text(), "-1"); }},
        {"mA16", [](ReadAllTest& t) { t.store(132, {0x0F, 0xA0, 0xFF, 0xFF}); },
         [](form::Form& fm) {
             EXPECT_EQ(fm.Text_xfl.text(), "4.000");
             EXPECT_EQ(fm.Text_xfh.text(), "-0.001");
         }},
        {"gain and offset", [](ReadAllTest& t) { t.storeFloat(113, 1.0f); t.storeFloat(117, 1.0f); },
         [](form::Form& fm) {
             EXPECT_EQ(fm.Text_gain.text(), "1.0000");
             EXPECT_EQ(fm.Text_pianyi.text(), "1");
         }},
        {"gain rounds to four decimals", [](ReadAllTest& t) { t.storeFloat(113, 0.99995f); },
         [](form::Form& fm) { EXPECT_EQ(fm.Text_gain.text(), "1.0000"); }},
        {"reference 4", [](ReadAllTest& t) { t.store(11, {4}); },
         [](form::Form& fm) { EXPECT_EQ(fm.ComboBox_vref.text(), "3.0"); }},
        {"reference 0", [](ReadAllTest& t) { t.store(11, {0}); },
         [](form::Form& fm) { EXPECT_EQ(fm.ComboBox_vref.text(), "3"); }},
        {"temperature with user unit bar", [](ReadAllTest& t) { t.store(3, {1}); t.store(23, {3}); t.store(24, {0}); },
         [](form::Form& fm) {
             EXPECT_EQ(fm.ComboBox_type.text(), "温度类型");
             EXPECT_EQ(fm.ComboBox_uut.text(), "bar");
             EXPECT_EQ(fm.ComboBox_fut.text(), "Mpa");
             EXPECT_EQ(fm.Text_unit.text(), "3");
         }},
        {"decimal points 2 and 5", [](ReadAllTest& t) { t.store(21, {2, 5}); },
         [](form::Form& fm) {
             EXPECT_EQ(fm.ComboBox_fdp.text(), "000.00");
             EXPECT_EQ(fm.ComboBox_udp.text(), "自动");
         }},
        {"limiting on", [](ReadAllTest& t) { t.store(130, {1}); },
         [](form::Form& fm) {
             EXPECT_EQ(fm.ComboBox_xfe.text(), "打开");
             EXPECT_TRUE(fm.Text_xfl.enabled());
         }},
        {"display modes set directly", [](ReadAllTest& t) { t.store(136, {2, 1, 0}); },
         [](form::Form& fm) {
             EXPECT_EQ(fm.ComboBox_pvmod.text(), "百分比");
             EXPECT_EQ(fm.ComboBox_svmod.text(), "不显示");
             EXPECT_EQ(fm.ComboBox_outmod.text(), "线性输出");
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Reloading the factory preset for each case keeps one case's stored bytes from reaching
        // the next.
        model().load(BoardModel::Preset::Factory);
        c.arrange(*this);
        readAll();
        c.check(f());
        EXPECT_TRUE(msgbox.shown.empty());
    }
}

// Blank memory leaves every list unselected, while boxes show the raw bytes. For example, a byte
// of 255 shows "255", and an ID of all 0xFF bytes shows "-1". Read-all still ends with the lock
// and reports no message.
TEST_F(ReadAllTest, UnprogrammedBoardLeavesListsEmptyAndGoesOn) {
    model().load(BoardModel::Preset::Blank);
    readAll();
    EXPECT_EQ(f().status(), params::kStatusReadAllDone);
    EXPECT_TRUE(f().Command_write_all.enabled());
    EXPECT_EQ(commands().back(), kLockWire);
    for (form::ComboBox* list : {&f().ComboBox_type, &f().ComboBox_pga, &f().ComboBox_odr, &f().ComboBox_si,
                                 &f().ComboBox_vref, &f().ComboBox_fdp, &f().ComboBox_udp, &f().ComboBox_fut,
                                 &f().ComboBox_uut, &f().ComboBox_xfe, &f().ComboBox_pvmod, &f().ComboBox_svmod,
                                 &f().ComboBox_outmod}) {
        EXPECT_EQ(list->selectedIndex(), -1) << list->name();
        EXPECT_EQ(list->text(), "") << list->name();
    }
    EXPECT_EQ(f().Text_pga.text(), "255");
    EXPECT_EQ(f().Text_id.text(), "-1");
    EXPECT_EQ(f().Text_dsl.text(), "0");  // NaN pattern reads as 0
    EXPECT_EQ(f().Text_xfl.text(), "-0.001");
    EXPECT_TRUE(msgbox.shown.empty());
}

TEST_F(ReadAllTest, FailureAtTheTwentiethBlockStopsWhereItIs) {
    // 0xAA marks bytes the read never reached.
    for (int a = 0; a < 256; ++a) station.board[a] = 0xAA;
    f().Text_gain.setText("untouched");
    // Transactions 1 and 2 are power-off and unlock; block 20 is transaction 22.
    faultAfter(21, FaultKind::BoardSilent);
    readAll();

    // Transaction 22 is the 20th block, at address 76, so addresses 0 to 75 arrive and 76 to 151
    // keep the marker. The bar stays at 72, the address of the last block that arrived.
    ASSERT_EQ(sent.size(), 22u);
    EXPECT_EQ(sent.back().command, "OWIRA=76N=3");
    EXPECT_EQ(f().status(), kStatusReadFailed);
    EXPECT_TRUE(msgbox.shown.empty());
    for (int a = 0; a < 76; ++a) EXPECT_EQ(station.board[a], model().memory()[static_cast<uint8_t>(a)]) << a;
    for (int a = 76; a < 152; ++a) EXPECT_EQ(station.board[a], 0xAA) << a;
    EXPECT_EQ(station.board[0xF0], 0x5A);
    EXPECT_EQ(station.board[0xF3], 0xFE);  // the unlock command stays in the block
    EXPECT_EQ(f().Text_gain.text(), "untouched");
    EXPECT_EQ(f().ComboBox_pga.selectedIndex(), -1);
    EXPECT_EQ(f().progressBar.value(), 72);
    // With no lock sent the board stays unlocked. Write-all and the frames stay closed, so nothing
    // half-read can be written.
    EXPECT_FALSE(model().locked());
    EXPECT_FALSE(f().Command_write_all.enabled());
    EXPECT_FALSE(f().Frame4.enabled());
    EXPECT_TRUE(f().Timer_amp.enabled());
    EXPECT_FALSE(f().Timer_adc.enabled());
}

// Transaction 3 is the first block, so no block arrives and the bar keeps the 40 set before the
// read.
TEST_F(ReadAllTest, FirstBlockFailureKeepsTheEarlierProgress) {
    f().progressBar.setValue(40);
    faultAfter(2, FaultKind::BoardSilent);
    readAll();
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(f().progressBar.value(), 40);
}

// Transactions 3 to 6 are blocks 1 to 4, so the empty answer comes at the block for address 12.
// Read-all stops there as a failed read.
TEST_F(ReadAllTest, AnswerOfAnotherShapeCountsAsAFailedRead) {
    // A block answered with an empty frame (the text after six malformed frames).
    faultAfter(5, FaultKind::Malformed, 6);
    readAll();
    EXPECT_EQ(sent.size(), 6u);
    EXPECT_EQ(sent.back().answer, "");
    EXPECT_EQ(f().status(), kStatusReadFailed);
    EXPECT_FALSE(f().Command_write_all.enabled());
}

}  // namespace
}  // namespace qm7rt::testing
