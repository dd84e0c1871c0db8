// Every operation that talks to the tool, against every fault the bench can
// commit, struck at the first, a middle and the last transaction that fault
// can hit. Each cell runs on a fresh station and checks that
// - the struck transaction failed the way that fault fails (its answer, the
//   transaction layer's own message, how often the request went out);
// - the operation reacted to the answers it got by its own failure rules: the
//   transactions it made, its message boxes, the message panel, the window;
// - the board's saved memory moved only through a save sent after every write
//   of the operation was answered "OK", and then holds what was written;
// - the station still works: a read-all afterwards succeeds and shows what the
//   board kept.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <tuple>
#include <vector>

#include "common/map_counts.h"
#include "board/board_access.h"
#include "board/numbers.h"
#include "calib/dac.h"
#include "calib/linearization.h"
#include "calib/normalization.h"
#include "common/station_on_bench.h"
#include "context/unlock.h"
#include "params/params.h"
#include "protocol/kw21_protocol.h"
#include "toolmeter/toolmeter.h"

namespace qm7rt::testing {
namespace {

using bench::BoardModel;
using bench::FaultKind;

const std::string kVersion{protocol::kVersionAnswer};
const std::string kConnected = "当前端口bench0与调试器连接成功！";
const std::string kReadAllNext = "请继续点击 全部读取更新 ";
const std::string kNothingFound = "没有找见可用端口和KW21调试工具，本次操作退出。";
const std::string kConnectFailed = "连接失败，请检查端口是否正确，调试器是否正常！";
const std::string kCaptionStart = "QM-7RT校准软件V1.1";
const std::string kCaptionConnected = "/已建立连接!";
constexpr int kCommandBlock = 0xF0;
constexpr int kToolMeterPage = 0;

// --- the wire -------------------------------------------------------------------

bool isBoardRead(const std::string& wire) { return wire.rfind("OWIR", 0) == 0; }
bool isBoardWrite(const std::string& wire) { return wire.rfind("OWIW", 0) == 0; }
int writeAddress(const std::string& wire) {
    int a = -1;
    return std::sscanf(wire.c_str(), "OWIWA=%d", &a) == 1 ? a : -1;
}

// What a transaction is, whatever values it carries: a board write's address
// and count, any other command as it stands.
std::string shape(const std::string& wire) { return isBoardWrite(wire) ? wire.substr(0, wire.find("D=")) : wire; }

// A board read answer a reader can use: four byte values.
bool fourBytes(const std::string& answer) {
    static const std::regex re("(\\d{1,3}) (\\d{1,3}) (\\d{1,3}) (\\d{1,3})");
    std::smatch m;
    if (!std::regex_match(answer, m, re)) return false;
    for (size_t i = 1; i <= 4; ++i)
        if (std::stoi(m[i].str()) > 255) return false;
    return true;
}

// --- the faults -----------------------------------------------------------------

const FaultKind kFaults[] = {FaultKind::NoAnswer,      FaultKind::BadChecksum,   FaultKind::Malformed,
                             FaultKind::Chunked,       FaultKind::ChunkedReset,  FaultKind::TrailingBytes,
                             FaultKind::LateAnswer,    FaultKind::BoardSilent,   FaultKind::BoardLocked};

// Line faults can hit any request; a silent board only board reads and writes;
// a locked board only writes outside the command block.
bool canStrike(FaultKind kind, const std::string& wire) {
    switch (kind) {
    case FaultKind::BoardSilent: return isBoardRead(wire) || isBoardWrite(wire);
    case FaultKind::BoardLocked: return isBoardWrite(wire) && writeAddress(wire) != kCommandBlock;
    default: return true;
    }
}

// How a struck transaction ends.
struct Strike {
    std::optional<std::string> answer;  // nothing: the healthy answer all the same
    std::vector<std::string> linkMessages;
    size_t requests = 1;
    bool toolActs = true;  // whether the tool and the board carried the command out
};

Strike strikeOf(FaultKind kind) {
    switch (kind) {
    case FaultKind::NoAnswer: return {"Err", {kStatusTimeout}, 1, false};
    case FaultKind::BadChecksum: return {"Err", {}, 1, true};
    case FaultKind::Malformed: return {std::nullopt, {kStatusMalformed}, 2, true};
    case FaultKind::Chunked: return {std::nullopt, {}, 1, true};
    case FaultKind::ChunkedReset: return {std::nullopt, {}, 1, true};
    case FaultKind::TrailingBytes: return {"Err", {kStatusTimeout}, 1, true};
    case FaultKind::LateAnswer: return {"Err", {kStatusTimeout}, 1, true};
    case FaultKind::BoardSilent: return {"Err", {}, 1, false};
    case FaultKind::BoardLocked: return {"NAK", {}, 1, false};
    case FaultKind::WriteLost: return {"OK", {}, 1, false};
    }
    return {};
}

enum class Place { First, Middle, Last };

const char* placeName(Place p) {
    switch (p) {
    case Place::First: return "First";
    case Place::Middle: return "Middle";
    case Place::Last: return "Last";
    }
    return "";
}

// --- a station on the bench -------------------------------------------------------

// The station on the bench given as its one --port, with what the transaction
// layer showed during each transaction of the operation under test.
class Rig : public StationOnBench {
public:
    Rig() : StationOnBench(2, {bench::InProcessBench::kPortName}) {
        station.link.setStatusSink([this](const std::string& s) {
            pendingLink_.push_back(s);
            station.form.status(s);
        });
        station.link.addObserver([this](const Transaction& t) { onTransaction(t); });
        // The matrix holds write-all's own transactions to each fault; the
        // question before it and the read-back after it have tests of their own.
        station.sets.confirmWriteAll = false;
        station.sets.verifyAfterWrite = false;
        bench.clock.advance(500);  // the board has booted
    }

    void event(const std::function<void()>& fn) { station.userEvent(fn); }

    // The answer of the operation's transaction i.
    std::string answer(size_t i) const { return i < log.size() ? log[i].answer : "<not sent>"; }
    // The last message the transaction layer showed during transactions [from, to).
    std::optional<std::string> lastLinkMessage(size_t from, size_t to) const {
        std::optional<std::string> last;
        for (size_t i = from; i < to && i < linkMessages.size(); ++i)
            if (!linkMessages[i].empty()) last = linkMessages[i].back();
        return last;
    }

    // States before an operation.
    void connect() {
        event([this] { f().Command1_find_com.runHandler(); });
        ASSERT_TRUE(f().caption().ends_with(kCaptionConnected));
    }
    void readAll() {
        event([this] { f().Command_read_all.runHandler(); });
        ASSERT_EQ(f().status(), params::kStatusReadAllDone);
    }
    void calibrationModeOn() {
        event([this] { f().Command_jz_en.runHandler(); });
        ASSERT_TRUE(f().Timer_adc.running());
    }

    // Runs the operation as one event, with the fault armed to strike at the
    // operation's transaction `at` (counted from 0) or at the first one after
    // it that the fault can hit.
    void runOperation(const std::function<void(Rig&)>& op, std::optional<FaultKind> fault, size_t at) {
        savedBefore = model().saved();
        frame9Before = f().Frame9.enabled();
        msgbox.shown.clear();
        log.clear();
        linkMessages.clear();
        statusAfter.clear();
        fault_ = fault;
        armAt_ = at;
        recording_ = true;
        if (fault && at == 0) bench.tool.faults().arm(*fault, 1);
        event([&] { op(*this); });
        recording_ = false;
    }

    // With the bench healthy again, any late reply in the buffer and the board
    // booted, a read-all works and shows what the board kept.
    void expectReadAllStillWorks() {
        bench.tool.faults().clear();
        bench.clock.advance(2000);
        msgbox.shown.clear();
        event([this] { f().Command_read_all.runHandler(); });
        EXPECT_EQ(f().status(), params::kStatusReadAllDone) << "read-all afterwards";
        EXPECT_TRUE(msgbox.shown.empty());
        for (int a = 0; a < boardmap::kReadSpan; ++a) {
            if (a >= 97 && a < 109) continue;  // live values, recomputed by the board
            EXPECT_EQ(station.board[a], model().saved()[static_cast<size_t>(a)]) << "byte " << a << " after read-all";
        }
    }

    // The operation's transactions, what the transaction layer showed during
    // each, and the message panel when each ended.
    std::vector<Transaction> log;
    std::vector<std::vector<std::string>> linkMessages;
    std::vector<std::string> statusAfter;
    BoardModel::Memory savedBefore{};
    bool frame9Before = false;

private:
    void onTransaction(const Transaction& t) {
        // After a failure the link asks the tool's version before the next
        // command (tests/link): not one of the operation's transactions; what
        // it showed counts with the command it went ahead of.
        if (t.probe) return;
        std::vector<std::string> messages;
        messages.swap(pendingLink_);
        if (!recording_) return;
        log.push_back(t);
        linkMessages.push_back(std::move(messages));
        statusAfter.push_back(f().status());
        if (fault_ && armAt_ > 0 && log.size() == armAt_) bench.tool.faults().arm(*fault_, 1);
    }

    std::vector<std::string> pendingLink_;
    bool recording_ = false;
    std::optional<FaultKind> fault_;
    size_t armAt_ = 0;
};

// --- the operations ---------------------------------------------------------------

// How an operation ends, derived from the answers it got.
struct Expect {
    std::string outcome = "done";
    size_t transactions = 0;
    std::vector<std::string> msgbox;
    std::optional<std::string> status;  // nothing: the panel as the last transaction left it
    std::optional<size_t> save;         // the save command's transaction, when the operation sent it
};

struct Op {
    std::string name;
    size_t transactions = 0;  // on a healthy bench
    std::function<void(Rig&)> prepare;
    std::function<void(Rig&)> run;
    std::function<Expect(const Rig&)> expect;
    std::function<void(Rig&, const Expect&)> check;  // the window after each outcome
    std::function<void(Rig&)> savedValues;           // what a complete save keeps
};

Expect done(size_t n, std::optional<std::string> status = std::nullopt) { return {"done", n, {}, std::move(status), {}}; }

Expect stopped(const std::string& why, size_t n, std::vector<std::string> msgbox, std::optional<std::string> status = std::nullopt) {
    return {why, n, std::move(msgbox), std::move(status), {}};
}

// The full unlock sequence's read-back (transaction 2) stops an operation on
// "Err" only; the board's identity after it (its ID, 3, and DAC codes, 4) on
// any answer that is not four bytes.
constexpr size_t kUnlockTransactions = 5;
std::optional<Expect> unlockStop(const Rig& r);

void expectUnlockStop(Rig& r) {
    EXPECT_EQ(r.f().progressBar.value(), 0);
    EXPECT_EQ(r.f().Command_dac_jz.backColor(), form::kButtonFace);
}

// The meter boxes hold the answers of a read, as they came.
void expectMeterBoxes(Rig& r, bool ammeter, size_t first) {
    form::Form& f = r.f();
    const form::TextBox* boxes[] = {ammeter ? &f.Text_A_ADL : &f.Text_V_ADL, ammeter ? &f.Text_A_ADH : &f.Text_V_ADH,
                                    ammeter ? &f.Text_A_DSL : &f.Text_V_DSL, ammeter ? &f.Text_A_DSH : &f.Text_V_DSH,
                                    ammeter ? &f.Text_A_ADP : &f.Text_V_ADP};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(boxes[i]->text(), r.answer(first + i)) << boxes[i]->name();
}

void expectConnected(Rig& r) {
    EXPECT_EQ(r.f().Command_LJ_EVM.backColor(), form::kGreen);
    EXPECT_TRUE(r.f().Timer_amp.running());
    EXPECT_TRUE(r.f().Timer_VOT.running());
    // The second round of reads is what the boxes show.
    expectMeterBoxes(r, true, 11);
    expectMeterBoxes(r, false, 16);
}

// The ammeter's points as messages name them, and the panel after one write.
const std::string kAmmeterLabels[] = {"电流表零位采集ADL", "电流表满度采集ADH", "电流表零位显示DSL", "电流表满度显示DSH"};
std::string meterWriteStatus(const std::string& label, const std::string& answer) {
    return label + (answer == kAnswerOk ? "：写入成功。" : "：写入失败（" + answer + "）。");
}

// Connection follow-up: ten meter reads twice and "AVS_MA0"; none stops it.
constexpr size_t kConnectTransactions = 22;

std::optional<Expect> unlockStop(const Rig& r) {
    if (r.answer(2) == kAnswerErr) return stopped("unlock", 3, {kMsgBoardSilent});
    for (size_t i : {3u, 4u})
        if (!fourBytes(r.answer(i))) return stopped("unlock", i + 1, {kMsgBoardSilent});
    return std::nullopt;
}

Expect expectWriteAll(const Rig& r) {
    if (auto stop = unlockStop(r)) return *stop;
    constexpr size_t kSave = kUnlockTransactions + kWrittenParameters;
    for (size_t i = kUnlockTransactions; i < kSave; ++i)
        if (r.answer(i) != kAnswerOk) return stopped("write", i + 1, {kMsgWriteFailed});
    // A save the board did not confirm is a failed write, not "保存数据。".
    Expect e = r.answer(kSave) == kAnswerOk ? done(kSave + 1, kStatusSave) : stopped("save", kSave + 1, {kMsgWriteFailed});
    e.save = kSave;
    return e;
}

Expect expectApply(const Rig& r, bool calibrationMode) {
    if (auto stop = unlockStop(r)) return *stop;
    constexpr size_t kSave = kUnlockTransactions + 4;
    for (size_t i = kUnlockTransactions; i < kSave; ++i)
        if (r.answer(i) != kAnswerOk) return stopped("write", i + 1, {kMsgWriteFailed});
    // A recompute the board did not confirm is said, not shown as done.
    if (calibrationMode)
        return r.answer(kSave) == kAnswerOk ? done(kSave + 1, params::hardwareApplied(r.values(), false))
                                            : stopped("recompute", kSave + 1, {kMsgRecomputeFailed});
    Expect e = r.answer(kSave) == kAnswerOk ? done(kSave + 1, params::hardwareApplied(r.values(), true))
                                            : stopped("save", kSave + 1, {kMsgWriteFailed});
    e.save = kSave;
    return e;
}

void checkApply(Rig& r, const Expect& e, bool calibrationMode) {
    EXPECT_TRUE(r.f().Command_yjcs_en.enabled());
    // Only an apply in calibration mode that wrote everything resumes the readout.
    EXPECT_EQ(r.f().Timer_adc.running(), calibrationMode && (e.outcome == "done" || e.outcome == "recompute"));
    if (e.outcome == "unlock") expectUnlockStop(r);
}

// The DAC calibration's readings as shown ("0.000") and the line through them.
struct Readings {
    bool numbers = false;
    double i1 = 0, i2 = 0;
};
Readings readingsOf(const Rig& r) {
    Readings rd;
    const std::string a = r.answer(kUnlockTransactions + 2), b = r.answer(kUnlockTransactions + 4);
    rd.numbers = num::isNumber(a) && num::isNumber(b);
    if (rd.numbers) {
        rd.i1 = num::val(num::format(num::val(a), "0.000"));
        rd.i2 = num::val(num::format(num::val(b), "0.000"));
    }
    return rd;
}

Expect expectDac(const Rig& r) {
    if (auto stop = unlockStop(r)) return *stop;
    // After the unlock: DAC mode, probe, reading, probe, reading, codes twice, save.
    constexpr size_t u = kUnlockTransactions;
    // A probe code the board did not take would put a wrong line on the board.
    for (size_t probe : {u + 1, u + 3})
        if (r.answer(probe) != kAnswerOk) return stopped("probe", probe + 1, {calib::kMsgProbeWriteFailed});
    const Readings rd = readingsOf(r);
    if (!rd.numbers) return stopped("reading", u + 5, {calib::kMsgAmmeterFailed}, calib::kStatusDacCompute);
    if (rd.i1 == rd.i2) return stopped("no slope", u + 5, {calib::kMsgNoSlope}, calib::kStatusDacCompute);
    // Codes the board did not take, or a save it did not confirm, end with a message.
    for (size_t i = u + 5; i < u + 9; ++i)
        if (r.answer(i) != kAnswerOk)
            return stopped("code write", i + 1, {calib::kMsgCodesNotWritten}, calib::kStatusDacFailed);
    Expect e = r.answer(u + 9) == kAnswerOk
                   ? done(u + 10, kStatusSave)
                   : stopped("save", u + 10, {calib::kMsgCodesSaveUnconfirmed}, calib::kStatusDacFailed);
    e.save = u + 9;
    return e;
}

// The codes a healthy calibration finds on the bench's board (4 and 20 mA).
constexpr int16_t kBsl = 3779;
constexpr int16_t kBsh = 18812;
// The codes in the boxes before it, unlike those.
const std::string kCodesBefore[2] = {"3000", "17000"};

void checkDac(Rig& r, const Expect& e) {
    form::Form& f = r.f();
    EXPECT_FALSE(f.Timer_adc.running());
    EXPECT_TRUE(f.Timer_amp.enabled());
    if (e.outcome == "unlock") expectUnlockStop(r);
    if (e.outcome != "done") {
        // Not calibrated: the button is not green.
        EXPECT_EQ(f.progressBar.value(), 0);
        EXPECT_EQ(f.Command_dac_jz.backColor(), form::kButtonFace);
        EXPECT_TRUE(f.Frame9.enabled() == r.frame9Before);
    }
    if (e.outcome == "code write") {
        // No save went out: the boxes show the codes the board keeps.
        EXPECT_EQ(f.Text_ADACL.text(), kCodesBefore[0]);
        EXPECT_EQ(f.Text_ADACH.text(), kCodesBefore[1]);
    }
    if (e.outcome == "done") {
        // What is written and saved is the board's true line, whatever the bench did.
        EXPECT_EQ(f.Text_ADACL.text(), std::to_string(kBsl));
        EXPECT_EQ(f.Text_ADACH.text(), std::to_string(kBsh));
        EXPECT_EQ(f.Command_dac_jz.backColor(), form::kGreen);
        EXPECT_FALSE(f.Frame9.enabled());
        EXPECT_EQ(f.progressBar.value(), 0);
    }
}

void checkReadoutBoxes(Rig& r, const Expect&) {
    const form::TextBox* boxes[] = {&r.f().Text_adc, &r.f().Text_dsp, &r.f().Text_gyh};
    for (size_t i = 0; i < 3; ++i) {
        if (fourBytes(r.answer(i)))
            EXPECT_TRUE(num::isNumber(boxes[i]->text())) << boxes[i]->name() << " " << boxes[i]->text();
        else
            EXPECT_EQ(boxes[i]->text(), kDrfloatFailed) << boxes[i]->name();
    }
}

const std::vector<Op>& operations() {
    static const std::vector<Op> ops = [] {
        std::vector<Op> v;
        auto connected = [](Rig& r) { r.connect(); };
        auto afterReadAll = [](Rig& r) {
            r.connect();
            if (!::testing::Test::HasFatalFailure()) r.readAll();
        };
        auto inCalibrationMode = [afterReadAll](Rig& r) {
            afterReadAll(r);
            if (!::testing::Test::HasFatalFailure()) r.calibrationModeOn();
        };
        auto onToolMeterPage = [](Rig& r) {
            r.connect();
            r.event([&r] { r.f().SSTab1.setCurrent(kToolMeterPage); });
        };

        v.push_back({"PortScan", kConnectTransactions, [](Rig&) {},
                     [](Rig& r) { r.f().Command1_find_com.runHandler(); },
                     [](const Rig& r) {
                         if (r.answer(0) != kVersion) return stopped("no tool", 1, {}, kNothingFound);
                         return done(kConnectTransactions,
                                     r.lastLinkMessage(1, kConnectTransactions).value_or(kConnected) + kReadAllNext);
                     },
                     [](Rig& r, const Expect& e) {
                         if (e.outcome == "done") {
                             EXPECT_TRUE(r.f().caption().ends_with(kCaptionConnected));
                             expectConnected(r);
                         } else {
                             EXPECT_FALSE(r.bench.port.isOpen());
                             EXPECT_EQ(r.f().Com.count(), 1);
                             EXPECT_FALSE(r.f().Timer_amp.running());
                         }
                         EXPECT_EQ(r.f().progressBar.value(), 0);
                     },
                     {}});

        v.push_back({"Connect", kConnectTransactions, connected,
                     [](Rig& r) { r.f().Command_LJ_EVM.runHandler(); },
                     [](const Rig& r) {
                         if (r.answer(0) != kVersion) return stopped("no tool", 1, {}, kConnectFailed);
                         return done(kConnectTransactions, r.lastLinkMessage(1, kConnectTransactions).value_or(kConnected));
                     },
                     [](Rig& r, const Expect& e) {
                         if (e.outcome == "done") {
                             EXPECT_EQ(r.f().caption(), kCaptionStart + kCaptionConnected);
                             expectConnected(r);
                         } else {
                             EXPECT_EQ(r.f().caption(), kCaptionStart);
                             EXPECT_EQ(r.f().Command_LJ_EVM.backColor(), form::kButtonFace);
                             EXPECT_FALSE(r.f().Timer_amp.running());
                             EXPECT_FALSE(r.f().Timer_VOT.running());
                         }
                     },
                     {}});

        v.push_back({"ReadAll", 41, connected, [](Rig& r) { r.f().Command_read_all.runHandler(); },
                     [](const Rig& r) {
                         for (size_t i = 2; i < 40; ++i)
                             if (!fourBytes(r.answer(i))) return stopped("read", i + 1, {}, kStatusReadFailed);
                         // The lock command goes out after the closing text: a time-out there shows.
                         return done(41, r.lastLinkMessage(40, 41).value_or(params::kStatusReadAllDone));
                     },
                     [](Rig& r, const Expect& e) {
                         form::Form& f = r.f();
                         const bool ok = e.outcome == "done";
                         EXPECT_EQ(f.Command_write_all.enabled(), ok);
                         for (const form::Frame* frame : {&f.Frame6, &f.Frame5, &f.Frame4, &f.Frame7, &f.Frame11,
                                                          &f.Frame14, &f.Frame10, &f.Frame15})
                             EXPECT_EQ(frame->enabled(), ok) << frame->name();
                         // A failed read-all leaves the controls as they were.
                         EXPECT_EQ(f.Text_dsl.text().empty(), !ok);
                         EXPECT_TRUE(f.Timer_amp.enabled());
                         EXPECT_FALSE(f.Timer_adc.running());
                     },
                     {}});

        v.push_back({"WriteAll", kUnlockTransactions + 44,
                     [afterReadAll](Rig& r) {
                         afterReadAll(r);
                         // Edits at the first, a middle and the last write.
                         r.event([&r] {
                             r.f().Text_ADACL.setText("3800");
                             r.f().Text_gain.setText("1.25");
                             r.f().Text_dbsh.setText("20.5");
                         });
                     },
                     [](Rig& r) { r.f().Command_write_all.runHandler(); }, expectWriteAll,
                     [](Rig& r, const Expect& e) {
                         if (e.outcome == "unlock") expectUnlockStop(r);
                         if (e.outcome == "done") {
                             EXPECT_FALSE(r.f().Frame8.enabled());
                             EXPECT_FALSE(r.f().Frame9.enabled());
                             EXPECT_EQ(r.f().progressBar.value(), 0);
                         }
                         EXPECT_FALSE(r.f().Timer_adc.running());
                     },
                     [](Rig& r) {
                         EXPECT_EQ(BoardModel::i16Of(r.model().saved(), 12), 3800);
                         EXPECT_EQ(BoardModel::f32Of(r.model().saved(), 113), 1.25f);
                         EXPECT_EQ(BoardModel::i16Of(r.model().saved(), 150), 20500);
                     }});

        auto pickGain = [](Rig& r) { r.event([&r] { r.f().ComboBox_pga.setSelectedIndex(6); }); };
        v.push_back({"Apply", kUnlockTransactions + 5,
                     [afterReadAll, pickGain](Rig& r) {
                         afterReadAll(r);
                         pickGain(r);
                     },
                     [](Rig& r) { r.f().Command_yjcs_en.runHandler(); },
                     [](const Rig& r) { return expectApply(r, false); },
                     [](Rig& r, const Expect& e) { checkApply(r, e, false); },
                     [](Rig& r) { EXPECT_EQ(r.model().saved()[8], 6); }});

        v.push_back({"ApplyInCalibrationMode", kUnlockTransactions + 5,
                     [inCalibrationMode, pickGain](Rig& r) {
                         inCalibrationMode(r);
                         pickGain(r);
                     },
                     [](Rig& r) { r.f().Command_yjcs_en.runHandler(); },
                     [](const Rig& r) { return expectApply(r, true); },
                     [](Rig& r, const Expect& e) { checkApply(r, e, true); }, {}});

        v.push_back({"CalibrationModeOn", kUnlockTransactions, afterReadAll,
                     [](Rig& r) { r.f().Command_jz_en.runHandler(); },
                     [](const Rig& r) {
                         if (auto stop = unlockStop(r)) return *stop;
                         return done(kUnlockTransactions);
                     },
                     [](Rig& r, const Expect& e) {
                         form::Form& f = r.f();
                         const bool on = e.outcome == "done";
                         EXPECT_EQ(f.Timer_adc.running(), on);
                         EXPECT_EQ(f.Command_jz_en.backColor(), on ? form::kGreen : form::kButtonFace);
                         EXPECT_EQ(f.Frame8.enabled(), on);
                         EXPECT_EQ(f.Frame9.enabled(), on);
                         EXPECT_EQ(f.Timer_amp.enabled(), !on);
                         if (on) {
                             EXPECT_EQ(f.Text_AMP.text(), "-------");
                         }
                         if (!on) expectUnlockStop(r);
                     },
                     {}});

        v.push_back({"CalibrationModeOff", 1, inCalibrationMode, [](Rig& r) { r.f().Command_jz_en.runHandler(); },
                     [](const Rig&) { return done(1); },
                     [](Rig& r, const Expect&) {
                         form::Form& f = r.f();
                         EXPECT_FALSE(f.Timer_adc.running());
                         EXPECT_EQ(f.Command_jz_en.backColor(), form::kButtonFace);
                         EXPECT_TRUE(f.Timer_amp.enabled());
                         EXPECT_FALSE(f.Frame8.enabled());
                         EXPECT_FALSE(f.Frame9.enabled());
                     },
                     {}});

        v.push_back({"Collect", 2,
                     [inCalibrationMode](Rig& r) {
                         inCalibrationMode(r);
                         r.event([&r] {
                             r.f().Timer_adc.tick();
                             r.f().Text_cj[2].setText("123.4");
                         });
                         ASSERT_TRUE(num::isNumber(r.f().Text_gyh.text()));
                     },
                     [](Rig& r) { r.f().Command_cj[2].runHandler(); },
                     [](const Rig& r) {
                         // Said at once: the next readout tick replaces the panel.
                         if (r.answer(0) != kAnswerOk) return stopped("write", 1, {calib::kMsgCollectFailed});
                         if (r.answer(1) != kAnswerOk) return stopped("recompute", 2, {kMsgRecomputeFailed});
                         return done(2, kStatusRecompute);
                     },
                     [](Rig& r, const Expect& e) {
                         // A value the board did not take leaves the box as it was.
                         EXPECT_EQ(r.f().Text_cj[2].text(), e.outcome == "write" ? "123.4" : r.f().Text_gyh.text());
                         EXPECT_TRUE(r.f().Timer_adc.running());
                     },
                     {}});

        v.push_back({"NormalizationCollect", 6,
                     [inCalibrationMode](Rig& r) {
                         inCalibrationMode(r);
                         r.event([&r] { r.f().Text_gyhcjl.setText("4321.5"); });
                     },
                     [](Rig& r) { r.f().Command_gyh_cjl.runHandler(); },
                     [](const Rig& r) {
                         if (!fourBytes(r.answer(0)))
                             return stopped("read", 1, {calib::kMsgRawReadFailed}, kStatusReadFailed);
                         for (size_t i = 1; i < 5; ++i)
                             if (r.answer(i) != kAnswerOk) return stopped("write", i + 1, {calib::kMsgCollectFailed});
                         if (r.answer(5) != kAnswerOk) return stopped("recompute", 6, {kMsgRecomputeFailed});
                         return done(6, kStatusRecompute);
                     },
                     [](Rig& r, const Expect& e) {
                         EXPECT_TRUE(r.f().Timer_adc.running());
                         // Only a value the board took is shown as collected.
                         const bool taken = e.outcome == "done" || e.outcome == "recompute";
                         EXPECT_EQ(r.f().Text_gyhcjl.text() == "4321.5", !taken) << r.f().Text_gyhcjl.text();
                         EXPECT_TRUE(num::isNumber(r.f().Text_gyhcjl.text()));
                     },
                     {}});

        v.push_back({"DacCalibration", kUnlockTransactions + 10,
                     [afterReadAll](Rig& r) {
                         afterReadAll(r);
                         r.event([&r] {
                             r.f().Text_ADACL.setText(kCodesBefore[0]);
                             r.f().Text_ADACH.setText(kCodesBefore[1]);
                         });
                     },
                     [](Rig& r) { r.f().Command_dac_jz.runHandler(); }, expectDac,
                     checkDac, [](Rig& r) {
                         EXPECT_EQ(BoardModel::i16Of(r.model().saved(), 12), kBsl);
                         EXPECT_EQ(BoardModel::i16Of(r.model().saved(), 14), kBsh);
                     }});

        for (bool high : {false, true}) {
            v.push_back({high ? "OutputViewHigh" : "OutputViewLow", 4, afterReadAll,
                         [high](Rig& r) { (high ? r.f().Command_adach : r.f().Command_adacl).runHandler(); },
                         [](const Rig&) { return done(4); },
                         [high](Rig& r, const Expect&) {
                             bool allOk = true;
                             for (const auto& t : r.log) allOk = allOk && t.answer == kAnswerOk;
                             if (!allOk) return;
                             EXPECT_TRUE(r.model().dacMode());
                             EXPECT_EQ(r.model().outputCode(),
                                       static_cast<int>(num::val((high ? r.f().Text_ADACH : r.f().Text_ADACL).text())));
                         },
                         {}});
        }

        for (bool ammeter : {true, false}) {
            v.push_back({ammeter ? "AmmeterRead" : "VoltmeterRead", 5, connected,
                         [ammeter](Rig& r) { (ammeter ? r.f().Command_A_READ : r.f().Command_V_READ).runHandler(); },
                         [ammeter](const Rig& r) {
                             return done(5, meterReadText(
                                                r.f(), ammeter ? Meter::Ammeter : Meter::Voltmeter));
                         },
                         [ammeter](Rig& r, const Expect&) {
                             expectMeterBoxes(r, ammeter, 0);
                             const form::Timer& poll = ammeter ? r.f().Timer_amp : r.f().Timer_VOT;
                             EXPECT_TRUE(poll.running());
                             EXPECT_EQ(poll.interval(), ammeter ? 300 : 200);
                         },
                         {}});
        }

        v.push_back({"MeterCollect", 1, connected, [](Rig& r) { r.f().Command_CJ_A_ADH.runHandler(); },
                     [](const Rig&) { return done(1); },
                     [](Rig& r, const Expect&) { EXPECT_EQ(r.f().Text_A_ADH.text(), r.answer(0)); }, {}});

        // The tool's answer goes to the panel; the point stays in its box.
        v.push_back({"MeterWrite", 1, connected, [](Rig& r) { r.f().Command_WR_A_DSL.runHandler(); },
                     [](const Rig& r) { return done(1, meterWriteStatus(kAmmeterLabels[2], r.answer(0))); },
                     [](Rig& r, const Expect&) { EXPECT_EQ(r.f().Text_A_DSL.text(), "2.000"); }, {}});

        v.push_back({"MeterWriteAllAndSave", 5, connected, [](Rig& r) { r.f().Command_A_WRITE.runHandler(); },
                     // The first point the tool did not take stops it, before the save.
                     [](const Rig& r) {
                         for (size_t i = 0; i < 4; ++i)
                             if (r.answer(i) != kAnswerOk)
                                 return stopped("write", i + 1,
                                                {kAmmeterLabels[i] + kMsgMeterWriteFailed + r.answer(i) +
                                                 kMsgMeterWriteFailedTail},
                                                meterWriteStatus(kAmmeterLabels[i], r.answer(i)));
                         if (r.answer(4) != kMeterSaved)
                             return stopped("save", 5, {kMsgMeterSaveFailed + r.answer(4) + kMsgMeterSaveFailedTail},
                                            r.answer(4));
                         return done(5, r.answer(4));
                     },
                     [](Rig& r, const Expect&) {
                         form::Form& f = r.f();
                         const form::TextBox* boxes[] = {&f.Text_A_ADL, &f.Text_A_ADH, &f.Text_A_DSL, &f.Text_A_DSH};
                         const char* points[] = {"6553", "58982", "2.000", "18.000"};
                         for (size_t i = 0; i < 4; ++i) EXPECT_EQ(boxes[i]->text(), points[i]) << boxes[i]->name();
                     },
                     {}});

        v.push_back({"AmmeterPoll", 2, onToolMeterPage, [](Rig& r) { r.f().Timer_amp.tick(); },
                     [](const Rig&) { return done(2); },
                     [](Rig& r, const Expect&) {
                         form::Form& f = r.f();
                         EXPECT_EQ(f.Text_A_ADC.text(), r.answer(0));
                         const std::string reading = r.answer(1);
                         EXPECT_EQ(f.Text_A_ADP.text(),
                                   num::isNumber(reading) ? num::format(num::val(reading), "0.000") : reading);
                         EXPECT_EQ(f.Text_AMP.text(), f.Text_A_ADP.text());
                     },
                     {}});

        v.push_back({"VoltmeterPoll", 1, onToolMeterPage, [](Rig& r) { r.f().Timer_VOT.tick(); },
                     [](const Rig&) { return done(1); },
                     [](Rig& r, const Expect&) { EXPECT_EQ(r.f().Text_V_ADC.text(), r.answer(0)); }, {}});

        v.push_back({"ReadoutTick", 3, inCalibrationMode, [](Rig& r) { r.f().Timer_adc.tick(); },
                     [](const Rig& r) { return done(3, fourBytes(r.answer(2)) ? kStatusReadOk : kStatusReadFailed); },
                     checkReadoutBoxes, {}});
        return v;
    }();
    return ops;
}

// --- healthy runs -------------------------------------------------------------------

struct Healthy {
    std::vector<std::string> commands;
    std::vector<std::string> answers;
};

// Each operation once on a healthy bench: its transactions are where the
// faults are aimed.
const Healthy& healthy(size_t op) {
    static std::map<size_t, Healthy> runs;
    auto it = runs.find(op);
    if (it != runs.end()) return it->second;
    Rig r;
    operations()[op].prepare(r);
    r.runOperation(operations()[op].run, std::nullopt, 0);
    Healthy h;
    for (const auto& t : r.log) {
        h.commands.push_back(t.command);
        h.answers.push_back(t.answer);
    }
    return runs.emplace(op, std::move(h)).first->second;
}

// The operation's transactions the fault can hit.
std::vector<size_t> targets(const Healthy& h, FaultKind kind) {
    std::vector<size_t> out;
    for (size_t i = 0; i < h.commands.size(); ++i)
        if (canStrike(kind, h.commands[i])) out.push_back(i);
    return out;
}

// The board's parameters and the bytes around them, without the live values
// the board keeps recomputing.
void expectSavedEqualsWorking(Rig& r) {
    for (int a = 0; a < boardmap::kReadSpan; ++a) {
        if (a >= 97 && a < 109) continue;
        const auto i = static_cast<size_t>(a);
        EXPECT_EQ(r.model().saved()[i], r.model().memory()[i]) << "saved byte " << a;
    }
}

// What every cell checks once the operation has run.
void checkOperation(Rig& r, const Op& op, const Healthy& h, std::optional<FaultKind> fault, std::optional<size_t> struck) {
    const Expect e = op.expect(r);
    SCOPED_TRACE("outcome: " + e.outcome);

    EXPECT_EQ(r.log.size(), e.transactions);
    for (size_t i = 0; i < r.log.size() && i < h.commands.size(); ++i)
        EXPECT_EQ(shape(r.log[i].command), shape(h.commands[i])) << "transaction " << i;
    EXPECT_EQ(r.msgbox.shown, e.msgbox);
    const std::string panel = e.status ? *e.status : (r.statusAfter.empty() ? std::string() : r.statusAfter.back());
    EXPECT_EQ(r.f().status(), panel);
    if (op.check) op.check(r, e);

    // The saved memory moves only through a save the board carried out.
    const bool saveCarriedOut = e.save && !(struck && *struck == *e.save && !strikeOf(*fault).toolActs);
    if (saveCarriedOut) {
        expectSavedEqualsWorking(r);
        if (op.savedValues) op.savedValues(r);
    } else {
        EXPECT_EQ(r.model().saved(), r.savedBefore) << "the board's saved memory changed without a complete save";
    }
}

// --- the matrix -----------------------------------------------------------------

class HealthyBench : public ::testing::TestWithParam<size_t> {};

TEST_P(HealthyBench, RunsToItsEnd) {
    const Op& op = operations()[GetParam()];
    const Healthy& h = healthy(GetParam());
    Rig r;
    op.prepare(r);
    ASSERT_FALSE(HasFatalFailure());
    r.runOperation(op.run, std::nullopt, 0);
    EXPECT_EQ(r.log.size(), op.transactions);
    EXPECT_EQ(op.expect(r).outcome, "done");
    for (size_t i = 0; i < r.log.size() && i < h.answers.size(); ++i)
        EXPECT_EQ(r.log[i].answer, h.answers[i]) << "transaction " << i << " differs between two healthy runs";
    for (const auto& m : r.linkMessages) EXPECT_TRUE(m.empty());
    checkOperation(r, op, h, std::nullopt, std::nullopt);
    r.expectReadAllStillWorks();
}

std::string opName(const ::testing::TestParamInfo<size_t>& info) { return operations()[info.param].name; }

INSTANTIATE_TEST_SUITE_P(Operations, HealthyBench, ::testing::Range<size_t>(0, operations().size()), opName);

using CellParam = std::tuple<size_t, FaultKind, Place>;
class FaultMatrix : public ::testing::TestWithParam<CellParam> {};

// One cell: the operation with the fault struck at transaction `struck` of
// its healthy run, or armed in vain when the fault can hit none of them.
void runCell(size_t opIndex, FaultKind fault, std::optional<size_t> struck) {
    const Op& op = operations()[opIndex];
    const Healthy& h = healthy(opIndex);
    ASSERT_EQ(h.commands.size(), op.transactions);
    SCOPED_TRACE(struck ? "struck at transaction " + std::to_string(*struck) + ": " + h.commands[*struck]
                        : std::string("no transaction the fault can hit"));

    Rig r;
    op.prepare(r);
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    r.runOperation(op.run, fault, struck.value_or(0));

    if (!struck) {
        // Nothing for the fault to hit: the operation runs as on a healthy bench.
        EXPECT_EQ(r.bench.tool.faults().fired(fault), 0);
        ASSERT_EQ(r.log.size(), h.answers.size());
        for (size_t i = 0; i < r.log.size(); ++i) EXPECT_EQ(r.log[i].answer, h.answers[i]);
    } else {
        EXPECT_EQ(r.bench.tool.faults().fired(fault), 1);
        ASSERT_GT(r.log.size(), *struck) << "the operation stopped before the struck transaction";
        // Up to the fault, everything went as on a healthy bench.
        for (size_t i = 0; i < *struck; ++i) EXPECT_EQ(r.log[i].answer, h.answers[i]) << "transaction " << i;
        const Strike s = strikeOf(fault);
        const Transaction& t = r.log[*struck];
        EXPECT_EQ(t.answer, s.answer.value_or(h.answers[*struck]));
        EXPECT_EQ(r.linkMessages[*struck], s.linkMessages);
        EXPECT_EQ(t.requests.size(), s.requests);
        if (!s.answer) {
            // A reply in pieces, or one malformed frame and a resend: the
            // operation goes exactly as on a healthy bench.
            ASSERT_EQ(r.log.size(), h.answers.size());
            for (size_t i = *struck; i < r.log.size(); ++i) EXPECT_EQ(r.log[i].answer, h.answers[i]) << "transaction " << i;
            EXPECT_EQ(op.expect(r).outcome, "done");
        }
    }
    checkOperation(r, op, h, fault, struck);
    r.expectReadAllStillWorks();
}

TEST_P(FaultMatrix, EndsByItsFailureRules) {
    const auto [opIndex, fault, place] = GetParam();
    const std::vector<size_t> hits = targets(healthy(opIndex), fault);
    std::optional<size_t> struck;
    if (!hits.empty()) {
        switch (place) {
        case Place::First: struck = hits.front(); break;
        case Place::Middle: struck = hits[hits.size() / 2]; break;
        case Place::Last: struck = hits.back(); break;
        }
    }
    runCell(opIndex, fault, struck);
}

// The same checks with the fault struck at every transaction it can hit.
using SweepParam = std::tuple<size_t, FaultKind>;
class FaultSweep : public ::testing::TestWithParam<SweepParam> {};

TEST_P(FaultSweep, EveryTransaction) {
    const auto [opIndex, fault] = GetParam();
    for (size_t at : targets(healthy(opIndex), fault)) runCell(opIndex, fault, at);
}

std::string cellName(const ::testing::TestParamInfo<CellParam>& info) {
    const auto [op, fault, place] = info.param;
    return operations()[op].name + "_" + std::string(bench::faultKindName(fault)) + "_" + placeName(place);
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultMatrix,
                         ::testing::Combine(::testing::Range<size_t>(0, operations().size()),
                                            ::testing::ValuesIn(kFaults),
                                            ::testing::Values(Place::First, Place::Middle, Place::Last)),
                         cellName);

std::string sweepName(const ::testing::TestParamInfo<SweepParam>& info) {
    const auto [op, fault] = info.param;
    return operations()[op].name + "_" + std::string(bench::faultKindName(fault));
}

INSTANTIATE_TEST_SUITE_P(Cells, FaultSweep,
                         ::testing::Combine(::testing::Range<size_t>(0, operations().size()),
                                            ::testing::ValuesIn(kFaults)),
                         sweepName);

}  // namespace
}  // namespace qm7rt::testing
