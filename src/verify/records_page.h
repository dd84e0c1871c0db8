// The page "校验记录": the verification run, the live record, the board's
// history and its certificates. Plain C++ on the form like the designed
// pages; the window adds the points table, the history list and the drift
// chart from what this class holds.
//
// A run takes the test points one after the other: the technician applies
// the input the page asks for (or types the one applied), presses 记录, and
// the point is taken as soon as the ammeter's current and the board's
// calibrated value have both settled (their spread over the last 3 s inside
// the band), or at once with 强制记录. Each point is graded against the
// board's own mapping as it stands in the station's copy of the board. A run
// finished before the board was adjusted is the record's as-found run, one
// finished after it the as-left run; a run stopped early is not recorded.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "context/context.h"
#include "records/grading.h"
#include "records/keeper.h"
#include "records/record.h"
#include "stability/stability.h"
#include "verify/collector.h"
#include "verify/page_controls.h"
#include "verify/plan.h"
#include "verify/standard_choice.h"

namespace qm7rt::verify {

// Why a run does not start.
inline constexpr const char* kMsgNoBoard = "请先点击“全部读取更新”读取板卡，再开始校验。";
inline constexpr const char* kMsgDacMode =
    "板卡处于DAC输出模式（DAC校准或输出查看之后），输出电流不跟随测量，校验读数没有意义。"
    "请先点击“全部读取更新”：板卡重新上电后回到测量状态。";
inline constexpr const char* kMsgUnsavedHead = "以下参数改动还没有写入板卡并保存：";
inline constexpr const char* kMsgUnsavedTail =
    "。板卡的测量与窗口中的参数不一致，校验读数没有意义。请先点击“全部写入保存”（或“全部读取更新”放弃改动）。";
inline constexpr const char* kMsgBadPlan = "测试点无效：请填写0到100之间的百分数，用空格分开，例如“0 25 50 75 100”。";
inline constexpr const char* kMsgBadTolerance = "允差无效：请填写大于0的百分数，例如“0.1”。";
inline constexpr const char* kMsgNoSpan =
    "板卡的量程设置无法用于校验：校准零位与校准满度、变送零位与变送满度、电流L与电流H都不能相等。";
// Why a point is not taken.
inline constexpr const char* kMsgBadApplied = "施加值无效：请填写实际施加的输入值。";
inline constexpr const char* kMsgReadingFailed = "读数失败（电流表或板卡没有回答），本点没有记录。请检查接线后再记录。";
inline constexpr const char* kMsgNothingToExport = "没有可导出的记录：请先查询，或在“记录”框中填写记录编号。";
inline constexpr const char* kMsgNoStore = "记录库不可用。";
// A record that could be kept nowhere: said at once, and asked about before the program ends.
inline constexpr const char* kMsgUnkeptHead = "校验记录 ";
inline constexpr const char* kMsgUnkeptTail =
    "没有保存：记录库和暂存文件夹都无法写入，本程序关闭后这条记录将丢失。";
inline constexpr const char* kAskExportUnkept = "现在把它导出到文件吗？（导出的文件放入暂存文件夹即可收入记录库。）";
inline constexpr const char* kAskExportBeforeEnd =
    "以下校验记录没有保存（记录库和暂存文件夹都无法写入），关闭程序后将丢失。现在导出到文件吗？";
inline constexpr const char* kAskLoseRecords = "不导出就关闭，这些校验记录将丢失。仍然关闭吗？";
inline constexpr const char* kAnswerExport = "导出到文件…";
inline constexpr const char* kAnswerNotNow = "暂不导出";
inline constexpr const char* kAnswerNoExport = "不导出";
inline constexpr const char* kAnswerCloseAnyway = "关闭并丢弃";
inline constexpr const char* kAnswerStay = "不关闭";
// While a certificate is being made, and while the program waits at its end
// for the records still on their way to the store.
inline constexpr const char* kExporting = "正在导出证书…";
inline constexpr const char* kStatusKeeping = "正在保存校验记录，请稍候…";

inline constexpr int kHistoryLimit = 200;
// Records loaded whole for the drift chart.
inline constexpr int kDriftRecords = 50;

class RecordsPage {
public:
    // Puts the page's controls on the form (before start-up records the
    // layout) and becomes the context's journal.
    explicit RecordsPage(Context& ctx);
    RecordsPage(const RecordsPage&) = delete;
    RecordsPage& operator=(const RecordsPage&) = delete;
    ~RecordsPage();

    PageControls c;
    Collector collector;

    // Hangs the page's rules on its controls (after the window's own page switch).
    void wire();

    // What the front end supplies: the store (none: records are not kept),
    // the settings, a file chooser for certificates (none: the certificates
    // folder), and whether an operation runs now (messages then wait for its end).
    void setKeeper(records::Keeper* keeper) { keeper_ = keeper; }
    void setSetup(const Setup& setup, double tolerancePercent, const std::string& problem = {});
    std::function<std::optional<std::string>(const std::string& suggestedName, records::CertificateKind)> chooseFile;
    // Where a record that could be kept nowhere is exported (none: it cannot
    // be, and nothing is asked).
    std::function<std::optional<std::string>(const std::string& suggestedName)> chooseRecordFile;
    std::function<bool()> busy;
    double bandPercent = stability::kDefaultBandPercent;
    // Told what became of each record closed, and of a record kept later
    // after it could be kept nowhere first.
    std::function<void(const records::Record&, const records::WriteResult&)> stored;

    // The front end's turn: an operation has ended, or the program ends.
    void workEnded();
    // The open record closes and every record given is settled. While a
    // record can be kept nowhere the technician is asked (export it, lose it,
    // or stay); false when the program is to go on.
    bool programEnds();
    // The end waits for the store: the page, the panel and the bar say so.
    void showKeeping();

    // A record that could be kept nowhere, and why: the only copy is here.
    struct Unkept {
        records::Record record;
        std::string reason;
        bool told = false;  // the technician has been offered its export
    };
    const std::vector<Unkept>& unkept() const { return unkept_; }

    // ---- what the window draws ----
    struct LiveRun {
        records::VerificationRun run;  // points taken so far
        std::vector<PlannedPoint> plan;
        bool asLeft = false;
        size_t next = 0;  // the plan's point to take next
        bool armed = false;  // 记录 pressed: taken once settled
        std::vector<records::StandardUsed> standards;  // what the run is measured with
    };
    const std::optional<LiveRun>& live() const { return live_; }
    const records::Found& history() const { return history_; }
    // The history was asked for by board ID: its drift can be drawn.
    bool historyOfOneBoard() const { return historyOfOneBoard_; }
    void onChange(std::function<void()> f) { listeners_.push_back(std::move(f)); }

    // ---- the page's actions, as its controls run them ----
    void startOrStop();
    void take(bool insist);
    void tick();
    void query();
    void exportRecord(records::CertificateKind kind);
    // Chooses the run's reference standard by its serial; false when the register has no such standard.
    bool chooseStandard(const std::string& serial);
    // The register as the page last read it.
    const std::vector<records::RegisterEntry>& standardsRegister() const { return register_; }
    // Reads the register again (after it changed).
    void askRegister();
    // The standards the next run would be measured with, or why it cannot start (a register not
    // read yet, none chosen, one past its due date): a procedure asks before it changes the board.
    Result<RunStandards> standardsForNextRun();
    // The certificate of a record into the certificates folder, nobody asked
    // (a procedure's end); done hears the file written or why not.
    void exportCertificate(const std::string& uuid, records::CertificateKind kind,
                           std::function<void(const Result<std::string>&)> done);

private:
    // The window's factory decimal point and calibration unit, as shown.
    std::string decimals() const { return ctx_.values.text(params::Id::FactoryDecimals); }
    std::string unit() const { return ctx_.values.text(params::Id::CalibrationUnit); }

    Context& ctx_;
    bool shown() const;
    void changed();
    void message(const std::string& text);       // a message box
    void tell(const std::string& text);          // the message panel, once no operation runs
    void refreshTexts();
    void stopRun(const std::string& why);
    void finishRun();
    void resetSpread();
    // One reading of the ammeter and of the board's calibrated value; none when either failed.
    struct Reading {
        double currentMa;
        double value;
    };
    std::optional<Reading> read();
    void sample(const Reading& r);
    bool settled() const;
    std::string liveText() const;
    std::string spreadText() const;
    std::string runText() const;
    std::string resultText() const;
    std::string unsavedText() const;
    void recordClosed(const records::Record& r);
    // Hands r to the keeper; a record kept nowhere stays in unkept_.
    void keep(const records::Record& r, bool again, bool told = false);
    void keepUnkeptAgain();
    // Offers the export of every unkept record not offered yet (once no operation runs).
    void offerExport();
    // Asks for a file and writes the record there; true when written.
    bool exportUnkept(size_t index);
    void recordOpened();
    std::optional<double> tolerance() const;

    void registerRead(const Result<std::vector<records::RegisterEntry>>& found);
    // The register's standards in the list, chosen (or else the settings' default) chosen.
    void fillStandards(const std::string& chosen);
    // The serial chosen in the list; "" when none.
    std::string chosenStandard() const;

    enum class RegisterState { NotAsked, Asking, Read, Failed };
    RegisterState registerState_ = RegisterState::NotAsked;
    std::vector<records::RegisterEntry> register_;
    records::Keeper* keeper_ = nullptr;
    double defaultTolerance_ = records::kDefaultTolerancePercent;
    std::optional<LiveRun> live_;
    std::optional<Reading> last_;
    stability::Spread currentSpread_;
    stability::Spread valueSpread_;
    records::Found history_;
    bool historyOfOneBoard_ = false;
    bool historyAsked_ = false;
    std::string pendingStatus_;
    std::vector<std::function<void()>> listeners_;
    // Answers from the keeper may come after the page has gone.
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
    std::string openUuid_;  // the record the page shows
    std::string outcome_;   // how the last run ended, until the board changes
    std::string lastStored_;  // what became of the last record closed
    int64_t openBoardId_ = 0;  // the ID the open record's board had when the page last looked
    std::vector<Unkept> unkept_;
    bool offerPending_ = false;  // an export to offer once the operation has ended
    bool ending_ = false;        // settling the records at the end: no offers, no queries
    int closedCount_ = 0;        // records closed and handed on
};

}  // namespace qm7rt::verify
