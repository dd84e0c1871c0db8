/*
 * Tests the write-all command of a station against a simulated board, driven through the form. The
 * fixture reads the board into the form and clears the record of sent transactions. Each test then
 * edits form fields, clicks the write-all button and checks four things: the transactions that
 * went out (order, timing, timeouts, progress), the bytes the board saved, the form's state
 * afterwards and any message box shown. Invalid or unstorable values must be refused in one
 * message before any transaction is sent. A board fault mid-write must stop the run without a
 * save.
 */
#include <cstring>

#include "common/map_counts.h"
#include "board/numbers.h"
#include "context/unlock.h"
#include "parammap/param_map.h"
#include "params/params.h"
#include "sets/set_ops.h"
#include "station_fixture.h"

namespace qm7rt::testing {
namespace {

using bench::BoardModel;
using bench::FaultKind;

// The fixture reads the board first, so every field holds a storable value. Each test then changes
// only what it is about.
class WriteAllTest : public StationTest {
public:
    // `readAll` fills the form from the board. `forget` then empties `sent`, so `sent` holds only
    // the transactions that write-all sends.
    WriteAllTest() {
        readAll();
        forget();
    }
    // Write-all runs only as the button's click handler, just as a user would trigger it.
    void writeAll() { click(f().Command_write_all); }
    // Reads a big-endian 16-bit value from the saved memory, high byte at `a`. For example, bytes
    // 0x0E, 0xD8 give 0x0ED8 (3800).
    uint16_t savedU16(int a) { return static_cast<uint16_t>((model().saved()[a] << 8) | model().saved()[a + 1]); }
    // The address is narrowed to `uint8_t`, matching the byte-addressed memory that `f32Of` takes.
    float savedFloat(int a) { return BoardModel::f32Of(model().saved(), static_cast<uint8_t>(a)); }
};

// Address and byte count of every write, in write-all's order.
const std::vector<WireWrite> kWriteOrder = {
    {12, 2}, {14, 2},
    {33, 4}, {53, 4}, {37, 4}, {57, 4}, {41, 4}, {61, 4}, {45, 4}, {65, 4}, {49, 4}, {69, 4},
    {113, 4}, {77, 4}, {73, 4}, {25, 4}, {29, 4}, {117, 4}, {121, 4}, {125, 4},
    {141, 1}, {3, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {24, 1}, {21, 1}, {22, 1}, {23, 1}, {20, 1},
    {130, 1}, {132, 2}, {134, 2},
    {89, 4}, {93, 4}, {81, 4}, {85, 4}, {142, 4}, {136, 1}, {137, 1}, {148, 2}, {150, 2},
};

// Before the writes: power cycle, unlock, its read-back, the board's ID and DAC codes.
constexpr size_t kBeforeWrites = 5;
// Then every written parameter and the save.
constexpr size_t kWriteAll = kBeforeWrites + kWrittenParameters + 1;
// After the save, the read-back: a whole read.
constexpr size_t kReadBack = kReadAllTransactions;

// Keeps the table below in step with the parameter map: every parameter marked written must appear
// in it exactly once, by count.
TEST(WriteAllOrder, WritesEveryParameterTheMapMarksWritten) { EXPECT_EQ(kWriteOrder.size(), kWrittenParameters); }

// The expected count is `kWriteAll + kReadBack`. With 43 entries in the write order, `kWriteAll`
// is 5 + 43 + 1 = 49.
TEST_F(WriteAllTest, FortyNineTransactionsInOrderWithProgressAndWaits) {
    writeAll();
    ASSERT_EQ(sent.size(), kWriteAll + kReadBack);
    EXPECT_EQ(sent[0].command, "POWER_OFF!");
    EXPECT_EQ(sent[1].command, kUnlockWire);
    EXPECT_EQ(sent[2].command, "OWIRA=0N=3");
    // The board needs 120 ms after power-off before it takes the unlock. It needs another 35 ms
    // before the check read.
    EXPECT_EQ(sent[1].startMs - sent[0].endMs, 120u);
    EXPECT_EQ(sent[2].startMs - sent[1].endMs, 35u);
    // Then the board's identity, right away.
    EXPECT_EQ(sent[3].command, kIdRead);
    EXPECT_EQ(sent[4].command, kDacCodesRead);
    EXPECT_EQ(sent[3].startMs, sent[2].endMs);
    // The DAC codes read gets 500 ms, while each parameter write below gets 400 ms.
    EXPECT_EQ(sent[4].timeoutMs, 500);
    for (size_t i = 0; i < kWriteOrder.size(); ++i) {
        // `sent[kBeforeWrites + i]` is the i-th write. The five transactions before it are
        // power-off, unlock, check read, ID read and DAC codes read.
        const WireWrite w = parseWrite(sent[kBeforeWrites + i].command);
        EXPECT_EQ(w.address, kWriteOrder[i].address) << "write " << i;
        EXPECT_EQ(w.count, kWriteOrder[i].count) << "write " << i;
        EXPECT_EQ(sent[kBeforeWrites + i].timeoutMs, 400);
        EXPECT_EQ(sent[kBeforeWrites + i].answer, "OK");
        // Progress: 0 for the points, then 30, 50, 100.
        const double want = i < 12 ? 0 : i < 20 ? 30 : i < 31 ? 50 : 100;
        EXPECT_EQ(sent[kBeforeWrites + i].progress, want) << "write " << i;
    }
    EXPECT_EQ(sent[kWriteAll - 1].command, kSaveWire);
    // A 50 ms gap after the last parameter write comes before the save command.
    EXPECT_EQ(sent[kWriteAll - 1].startMs - sent[kWriteAll - 2].endMs, 50u);
    // The read-back starts with a power-off and ends with a lock, so the board is left locked.
    EXPECT_EQ(sent[kWriteAll].command, kPowerOff);
    EXPECT_EQ(sent.back().command, kLockWire);
    EXPECT_EQ(f().status(), sets::kStatusVerified);
    EXPECT_EQ(f().progressBar.value(), 0);
    EXPECT_FALSE(f().Frame8.enabled());
    EXPECT_FALSE(f().Frame9.enabled());
    EXPECT_TRUE(msgbox.shown.empty());
}

TEST_F(WriteAllTest, EndsCalibrationModeAndDisablesItsFrames) {
    f().Command_jz_en.setBackColor(form::kGreen);
    f().Timer_adc.setInterval(500);
    f().Timer_adc.start();
    f().Frame8.setEnabled(true);
    f().Frame9.setEnabled(true);
    writeAll();
    EXPECT_FALSE(f().Timer_adc.enabled());
    EXPECT_EQ(f().Command_jz_en.backColor(), form::kButtonFace);
    EXPECT_FALSE(f().Frame8.enabled());
    EXPECT_FALSE(f().Frame9.enabled());
    // Ending calibration mode stops `Timer_adc` but leaves `Timer_amp` running.
    EXPECT_TRUE(f().Timer_amp.enabled());
}

TEST_F(WriteAllTest, SavedMemoryHoldsWhatTheFormHeldAndReadAllShowsIt) {
    type(f().Text_xfl, "3.8");
    type(f().Text_dbsh, "20.0005");
    type(f().Text_lvbo, "2.5");
    type(f().Text_gain, "1.2345");
    type(f().Text_id, "-2147483648");
    type(f().Text_ADACL, "-1");
    type(f().Text_pianyi, "-0.125");
    type(f().Text_cj[3], "51234.5");
    pick(f().ComboBox_pga, 6);   // "64"
    pick(f().ComboBox_type, 1);  // temperature: both units to ℃
    pick(f().ComboBox_xfe, 1);
    pick(f().ComboBox_outmod, -1);
    // `ComboBox_outmod` is set to no selection, and address 138 is not in the write order. So the
    // byte saved beforehand must survive unchanged.
    const uint8_t outputMode = model().saved()[138];
    writeAll();
    ASSERT_EQ(sent.size(), kWriteAll + kReadBack);

    // "3.8" is stored in thousandths: 3.8 × 1000 = 3800 = 0x0ED8.
    EXPECT_EQ(savedU16(132), 0x0ED8);  // 3800
    // "20.0005" gives 20000.5 thousandths, which rounds half to even: 20000.
    EXPECT_EQ(savedU16(150), 20000);   // the half goes to the even neighbour
    EXPECT_EQ(model().saved()[141], 2);
    EXPECT_EQ(savedFloat(113), 1.2345f);
    // "-2147483648" is stored big-endian as 0x80000000. The first byte is 0x80 and the last, at
    // 145, is 0x00.
    EXPECT_EQ(model().saved()[142], 0x80);
    EXPECT_EQ(model().saved()[145], 0x00);
    // "-1" in a two-byte field is stored in two's complement as 0xFFFF.
    EXPECT_EQ(savedU16(12), 0xFFFF);
    EXPECT_EQ(savedFloat(117), -0.125f);
    EXPECT_EQ(savedFloat(65), 51234.5f);
    EXPECT_EQ(model().saved()[8], 6);
    EXPECT_EQ(model().saved()[3], 1);
    // Picking the temperature type rewrites both unit bytes, 24 and 23, even though no unit was
    // picked directly.
    EXPECT_EQ(model().saved()[24], 20);
    EXPECT_EQ(model().saved()[23], 20);
    EXPECT_EQ(model().saved()[130], 1);
    EXPECT_EQ(model().saved()[138], outputMode);  // never written

    // Every written parameter: the saved bytes decode to the form's value.
    const params::ParamValues& values = station.values;
    // Every parameter the map marks written is checked here, not just the fields typed above.
    // Unwritten ones are skipped.
    for (params::Id id : values.parameters()) {
        const boardmap::Entry& e = values.entry(id);
        if (!e.written) continue;
        SCOPED_TRACE(std::string(e.label));
        const auto v = values.storedValue(id);
        ASSERT_TRUE(v);
        const auto a = static_cast<uint8_t>(e.address);
        switch (e.encoding) {
        case params::Encoding::Byte: EXPECT_EQ(model().saved()[a], v->whole); break;
        case params::Encoding::Int16:
        case params::Encoding::MA16: EXPECT_EQ(BoardModel::i16Of(model().saved(), a), v->whole); break;
        case params::Encoding::Int32:
            // Four bytes are assembled big-endian, most significant first, then read as signed to
            // compare with the stored whole value.
            EXPECT_EQ(static_cast<int32_t>((uint32_t{model().saved()[a]} << 24) | (uint32_t{model().saved()[a + 1]} << 16) |
                                           (uint32_t{model().saved()[a + 2]} << 8) | model().saved()[a + 3]),
                      v->whole);
            break;
        case params::Encoding::Float32: EXPECT_EQ(BoardModel::f32Of(model().saved(), a), v->single); break;
        }
    }

    // Reading back checks the round trip. For example, `Text_lvbo` "2.5" was saved as 2 (half to
    // even), so it shows "2".
    readAll();
    EXPECT_EQ(f().Text_xfl.text(), "3.800");
    EXPECT_EQ(f().Text_dbsh.text(), "20.000");
    EXPECT_EQ(f().Text_lvbo.text(), "2");
    EXPECT_EQ(f().Text_gain.text(), "1.2345");
    EXPECT_EQ(f().Text_id.text(), "-2147483648");
    EXPECT_EQ(f().Text_pianyi.text(), "-0.125");
    EXPECT_EQ(f().Text_cj[3].text(), "51234.5");
    EXPECT_EQ(f().ComboBox_pga.text(), "64");
    EXPECT_EQ(f().ComboBox_type.text(), "温度类型");
    EXPECT_EQ(f().ComboBox_uut.text(), "℃");
}

// The cases run in one fixture one after another, so each write-all also rewrites every value left
// by the earlier cases.
TEST_F(WriteAllTest, HalvesToEvenAndBoundariesAreWrittenExactly) {
    struct Case { form::TextBox* box; const char* text; int address; int bytes; uint32_t want; };
    const std::vector<Case> cases = {
        {&f().Text_lvbo, "3.5", 141, 1, 4},
        {&f().Text_lvbo, "255.4", 141, 1, 255},
        {&f().Text_ADACH, "-32768", 14, 2, 0x8000},
        {&f().Text_ADACH, "0.5", 14, 2, 0},
        {&f().Text_xfh, "32.767", 134, 2, 0x7FFF},
        {&f().Text_xfh, "-32.768", 134, 2, 0x8000},
        {&f().Text_dbsl, "4.0125", 148, 2, 4012},
        {&f().Text_dbsl, "3", 148, 2, 3000},
        {&f().Text_dbsh, "21", 150, 2, 21000},
        {&f().Text_id, "2147483647", 142, 4, 0x7FFFFFFF},
        {&f().Text_id, "2.5", 142, 4, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.box->name()) + "=" + c.text);
        type(*c.box, c.text);
        writeAll();
        EXPECT_TRUE(msgbox.shown.empty());
        uint32_t got = 0;
        // Bytes are folded big-endian into one number. For `Text_xfh` "-32.768" → -32768
        // thousandths, the result is 0x8000.
        for (int i = 0; i < c.bytes; ++i) got = (got << 8) | model().saved()[static_cast<uint8_t>(c.address + i)];
        EXPECT_EQ(got, c.want);
    }
}

// A list's typed text is read as a box's number is, the blanks around it aside.
TEST_F(WriteAllTest, AListsTypedTextIsTakenWithTheBlanksAroundItAside) {
    struct Case { form::ComboBox* list; const char* text; int address; uint8_t want; };
    const Case cases[] = {
        {&f().ComboBox_num, " 3", 20, 2},
        {&f().ComboBox_pga, "\t64 ", 8, 6},
        {&f().ComboBox_uut, " ", 23, 23},  // the blank unit is an item of its own
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.list->name()) + "=\"" + c.text + "\"");
        // Text is set inside a user event, as a typed edit would be, rather than by picking an
        // item.
        station.userEvent([&] { c.list->setText(c.text); });
        writeAll();
        // On failure, the first message is printed so the refused case can be seen.
        EXPECT_TRUE(msgbox.shown.empty()) << (msgbox.shown.empty() ? "" : msgbox.shown[0]);
        // "\t64 " saves 6, the same byte that picking item 6 ("64") saved in the test above.
        EXPECT_EQ(model().saved()[static_cast<uint8_t>(c.address)], c.want);
        // Messages are cleared so that one case's refusal is not counted against the next.
        msgbox.shown.clear();
    }
}

TEST_F(WriteAllTest, FailureAtTheEighthFloatWriteStopsWithoutSaving) {
    // The saved memory is copied first. Comparing with it later shows no save reached the board.
    const BoardModel::Memory savedBefore = model().saved();
    type(f().Text_cj[3], "777.5");
    f().Frame8.setEnabled(true);
    // Power-off, unlock, check read, identity, two int16 writes, seven floats: then the eighth.
    faultAfter(14, FaultKind::BoardSilent);
    writeAll();
    // Nothing goes out after the failed transaction: not the rest of the writes, not the save, not
    // the read-back.
    ASSERT_EQ(sent.size(), 15u);
    EXPECT_EQ(parseWrite(sent.back().command).address, 65);
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgWriteFailed});
    EXPECT_EQ(f().progressBar.value(), 0);
    for (const auto& t : sent) EXPECT_NE(t.command, kSaveWire);
    EXPECT_EQ(model().saved(), savedBefore);
    // The failed value is in the image only; later ones are nowhere.
    EXPECT_EQ(BoardModel::f32Of(station.board.bytes, 65), 777.5f);
    EXPECT_NE(BoardModel::f32Of(model().memory(), 65), 777.5f);
    // A failed run leaves `Frame8` as it was; only a completed write-all disables it.
    EXPECT_TRUE(f().Frame8.enabled());
}

TEST_F(WriteAllTest, SilentBoardStopsAtTheCheckRead) {
    // With the fault armed at 2, the third transaction (the check read after unlock) gets no
    // answer. So exactly three are sent.
    bench.tool.faults().arm(FaultKind::BoardSilent, 2);
    f().Command_dac_jz.setBackColor(form::kGreen);
    f().progressBar.setValue(70);
    writeAll();
    EXPECT_EQ(sent.size(), 3u);
    EXPECT_EQ(msgbox.shown, std::vector<std::string>{kMsgBoardSilent});
    // Even an early failure resets the DAC calibration button's colour and the progress bar.
    EXPECT_EQ(f().Command_dac_jz.backColor(), form::kButtonFace);
    EXPECT_EQ(f().progressBar.value(), 0);
}

// A case for the refusal test. `arrange` puts one bad value in the form, and `message` must appear
// inside the shown text.
struct BadValue {
    std::function<void(WriteAllTest&, form::Form&)> arrange;
    std::string message;  // the line naming the field
};

TEST_F(WriteAllTest, ValuesThatCannotBeStoredStopEverythingBeforeTheFirstTransaction) {
    const std::vector<BadValue> cases = {
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_gain, "abc"); }, "增益系数：“abc”不是数值"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_gain, ""); }, "增益系数：没有数值"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_gain, "1.5x"); }, "增益系数：“1.5x”不是数值"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_lvbo, "256"); }, "滤波系数：“256”超出范围 0～255"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_lvbo, "-0.6"); }, "滤波系数：“-0.6”超出范围 0～255"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_xfl, "32.768"); },
         "限幅零位：“32.768”超出范围 -32.768～32.767"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_ADACH, "32767.5"); },
         "BSH：“32767.5”超出范围 -32768～32767"},
        // The DAC targets within the limits the DAC calibration takes them in, as typed.
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_dbsl, "1"); }, "电流L：“1”超出范围 3～20"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_dbsl, "20.0004"); }, "电流L：“20.0004”超出范围 3～20"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_dbsh, "21.5"); }, "电流H：“21.5”超出范围 3～21"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_dbsh, "-4"); }, "电流H：“-4”超出范围 3～21"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_dsl, "1e39"); }, "校准零位：“1e39”超出单精度数的范围"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_cj[3], "ERR"); }, "采集值4：“ERR”不是数值"},
        {[](WriteAllTest& t, form::Form& fm) { t.station.userEvent([&] { fm.ComboBox_type.setText("xyz"); }); },
         "产品类型：“xyz”不是列表中的选项"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_pvmod, "7"); }, "主屏显示：“7”不是列表中的选项"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_pga, "9"); }, "放大倍数：没有选择"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        // Each case starts from the board's values, so only the arranged field is bad.
        readAll();  // a clean form
        forget();
        msgbox.shown.clear();
        f().Command_jz_en.setBackColor(form::kGreen);
        f().Timer_adc.setInterval(500);
        f().Timer_adc.start();
        c.arrange(*this, f());
        writeAll();
        // Validation runs before the first transaction: not even the power-off is sent.
        EXPECT_TRUE(sent.empty());
        ASSERT_EQ(msgbox.shown.size(), 1u);
        EXPECT_NE(msgbox.shown[0].find(c.message), std::string::npos) << msgbox.shown[0];
        // Nothing happened at all: calibration mode is still on.
        EXPECT_TRUE(f().Timer_adc.enabled());
        // The timer and button colour are reset so the next case starts from the same state.
        f().Timer_adc.stop();
        f().Command_jz_en.setBackColor(form::kButtonFace);
    }
}

// Both refusals are collected into one message rather than the first one stopping the check.
TEST_F(WriteAllTest, AllBadValuesAreNamedInOneMessage) {
    type(f().Text_gain, "abc");
    type(f().Text_dbsl, "40");
    writeAll();
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_NE(msgbox.shown[0].find("增益系数：“abc”不是数值"), std::string::npos);
    EXPECT_NE(msgbox.shown[0].find("电流L：“40”超出范围"), std::string::npos);
    EXPECT_TRUE(sent.empty());
}

// Spans the board divides by, or limits it cannot use, are refused in the one
// message with the values that cannot be stored, before anything is sent; the
// first refused box gets the focus.
TEST_F(WriteAllTest, ZeroSpansAreRefusedBeforeAnythingIsSent) {
    // `lines` must all appear in the one message. `focus` names the box that must receive the
    // focus.
    struct Case {
        std::function<void(WriteAllTest&, form::Form&)> arrange;
        std::vector<std::string> lines;
        std::string focus;
    };
    const std::vector<Case> cases = {
        // The range change copies the calibration range into the output range: both are named.
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_dsh, "0"); },
         {"校准零位与校准满度相同（“0”），跨度为零", "变送零位与变送满度相同（“0”），跨度为零"},
         "Text_dsl"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_iuh, "0.0"); },
         {"变送零位与变送满度相同（“0”），跨度为零"}, "Text_iul"},
        {[](WriteAllTest& t, form::Form& fm) { t.type(fm.Text_gyhcjh, fm.Text_gyhcjl.text() + "e0"); },
         {"零位采集与满度采集相同"}, "Text_gyhcjl"},
        // Equal as stored: both are 4000 µA.
        {[](WriteAllTest& t, form::Form& fm) {
             // As stored, both become 4000 µA: 4000.1 and 4000.4 thousandths both round to 4000.
             t.type(fm.Text_dbsl, "4.0001");
             t.type(fm.Text_dbsh, "4.0004");
         },
         {"电流L与电流H相同（“4.0001”），跨度为零"}, "Text_dbsl"},
        {[](WriteAllTest& t, form::Form& fm) {
             // Limiting is switched on with item 1 first; only then is a low limit above the high
             // one refused.
             t.pick(fm.ComboBox_xfe, 1);
             t.type(fm.Text_xfl, "20.5");
             t.type(fm.Text_xfh, "3.8");
         },
         {"限幅零位（“20.5”）大于限幅满度，限幅无法使用"}, "Text_xfl"},
        // A refused text and a zero span in one message; the focus on the first in write order.
        {[](WriteAllTest& t, form::Form& fm) {
             t.type(fm.Text_iuh, "0");
             t.type(fm.Text_gain, "1,5");
         },
         {"增益系数：“1,5”不是数值", "变送零位与变送满度相同"}, "Text_gain"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines.front());
        readAll();  // a clean form
        forget();
        msgbox.shown.clear();
        const BoardModel::Memory savedBefore = model().saved();
        c.arrange(*this, f());
        writeAll();
        EXPECT_TRUE(sent.empty());
        ASSERT_EQ(msgbox.shown.size(), 1u);
        // `rfind` with position 0 checks that the message starts with this header.
        EXPECT_EQ(msgbox.shown[0].rfind("下列数据无法写入板卡，本次没有写入任何数据：", 0), 0u) << msgbox.shown[0];
        for (const auto& line : c.lines) EXPECT_NE(msgbox.shown[0].find(line), std::string::npos) << msgbox.shown[0];
        EXPECT_EQ(f().focusRequested(), c.focus);
        // The board's saved memory is untouched because nothing was sent.
        EXPECT_EQ(model().saved(), savedBefore);
    }
}

// With limiting off, the reversed pair 20.5 and 3.8 passes. With limiting on, equal limits of 12
// still pass.
TEST_F(WriteAllTest, LimitsThatWouldBeRefusedAreWrittenWhileLimitingIsOff) {
    // Off, the limits are not used: a reversed pair is kept as typed. Equal limits are a flat output, not a fault.
    type(f().Text_xfl, "20.5");
    type(f().Text_xfh, "3.8");
    writeAll();
    EXPECT_TRUE(msgbox.shown.empty());
    EXPECT_EQ(sent.size(), kWriteAll + kReadBack);
    pick(f().ComboBox_xfe, 1);
    type(f().Text_xfl, "12");
    type(f().Text_xfh, "12");
    // `sent` is cleared so the count below covers only the second write-all.
    forget();
    writeAll();
    EXPECT_TRUE(msgbox.shown.empty());
    EXPECT_EQ(sent.size(), kWriteAll + kReadBack);
}

TEST_F(WriteAllTest, AMessageQuotesOnlyTheHeadOfALongValue) {
    // 10000 sevens plus an "x" make a non-number far longer than any message should quote.
    const std::string pasted(10000, '7');
    type(f().Text_pianyi, pasted + "x");
    writeAll();
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_NE(msgbox.shown[0].find("偏移值：“" + std::string(kQuotedChars, '7') + "…”不是数值"), std::string::npos)
        << msgbox.shown[0].substr(0, 200);
    // Only `kQuotedChars` characters and an ellipsis are quoted, which keeps the whole message
    // under 200 bytes.
    EXPECT_LT(msgbox.shown[0].size(), 200u);
}

TEST_F(WriteAllTest, UnprogrammedBoardCannotBeWrittenBack) {
    // The Blank preset leaves the product type and gain lists with nothing selected after the
    // read.
    model().load(BoardModel::Preset::Blank);
    readAll();
    forget();
    const BoardModel::Memory savedBefore = model().saved();
    writeAll();
    // Both empty selections are refused before anything is sent, so the blank board stays as it
    // was.
    EXPECT_TRUE(sent.empty());
    ASSERT_EQ(msgbox.shown.size(), 1u);
    EXPECT_NE(msgbox.shown[0].find("产品类型：没有选择"), std::string::npos);
    EXPECT_NE(msgbox.shown[0].find("放大倍数：没有选择"), std::string::npos);
    EXPECT_EQ(model().saved(), savedBefore);
}

}  // namespace
}  // namespace qm7rt::testing
