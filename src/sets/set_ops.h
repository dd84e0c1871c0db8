// Parameter sets in the window: the board as last read as a set, a set loaded
// into the window as read-all fills it, the difference shown before write-all,
// the read-back after it, and a batch of boards written from one set. Plain
// C++ on the operations' context; files come through SetFiles, which the
// programs give (set_file.h).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "context/context.h"
#include "parammap/form_values.h"
#include "sets/parameter_set.h"

namespace qm7rt::sets {

// The tab of the parameter-file page, after the other pages.
inline constexpr const char* kSetsPage = "参数文件";
inline constexpr const char* kMsgReadBoardFirst = "请先全部读取板卡，再载入参数文件。";
inline constexpr const char* kMsgNothingRead = "还没有读取板卡，没有可保存的数据。请先全部读取。";
inline constexpr const char* kAskWriteChanges = "全部写入保存将改动以下参数（板卡上次读取的值 → 写入的值）。写入吗？";
inline constexpr const char* kAskWriteNoChange =
    "没有改动：窗口中的值与板卡上次读取的相同。仍然全部写入保存吗？";
inline constexpr const char* kStatusNotWritten = "没有写入。";
inline constexpr const char* kStatusVerified = "写入后回读校验一致，新数据已生效。";
inline constexpr const char* kMsgVerifyReadFailed =
    "写入已保存，但回读校验读不到板卡：不能确认板卡保存的值。请检查接线后全部读取。";
inline constexpr const char* kMsgNotTaken = "回读校验：板卡没有保存以下参数（写入的值 → 回读的值）：";
inline constexpr const char* kMsgNotHeld =
    "参数文件不能载入，什么也没有改动。窗口不能如实显示以下的值（全部写入保存写的是窗口中的值）：";
inline constexpr const char* kStatusNotLoaded = "没有载入参数文件。";
inline constexpr const char* kWarnOneBoard =
    "传感器校准、板卡校准和ID只属于一块板卡：只应载入从同一块板卡保存的文件。";
// A value that differs from the board as last read, after a load: the mark
// of the binding (dark text on amber).
inline constexpr form::Rgb kChangedMark = params::kMarkedBack;
inline constexpr form::Rgb kChangedMarkText = params::kMarkedText;

// Reads and writes set files: the programs give Qt's, tests their own.
struct SetFiles {
    std::function<ReadResult(const std::string& path)> read;
    std::function<Result<void>(const std::string& path, const ParameterSet& set)> write;
};

// What the parameter sets keep between operations.
struct SetsState {
    // Shows the difference before write-all; a production line turns it off
    // (station.ini: confirm_write_all=false).
    bool confirmWriteAll = true;
    // Reads the board back after write-all's save (station.ini:
    // verify_after_write=false turns it off).
    bool verifyAfterWrite = true;
    SetFiles files;
    // The last write-all's read-back.
    enum class Verify { None, Passed, NotTaken, ReadFailed };
    Verify verify = Verify::None;
    std::vector<Change> notTaken;
    // Write-all reached its save (cleared when a write-all starts).
    bool saved = false;
    // The parameters a load marked, and where.
    std::vector<boardmap::Id> marks;
    params::ParamValues* markedIn = nullptr;
};

// Hangs the question before write-all and the read-back after it, and the
// clearing of the load marks after read-all; adds the page's tab, with every
// tab in one row.
void wireSets(Context& ctx, SetsState& state);

// The board as last read as a set (tool and software versions filled, the
// date left to the file); nothing before the first read-all.
std::optional<ParameterSet> boardSet(const Context& ctx);

// The window's values as write-all would store them, over base (which keeps
// the bytes no written parameter names); nothing when a value cannot be stored.
std::optional<Bytes> windowBytes(const params::ParamValues& values, const Bytes& base);

// What write-all would change on the board as last read, as the board stores it.
std::vector<Change> pendingChanges(const Context& ctx);

// The question before write-all (a difference, or none).
Question writeQuestion(const std::vector<Change>& changes);

// The set is of another product type than the board bytes (both hold one).
bool ofAnotherType(const Bytes& board, const Bytes& set);
// The question before a set of another product type is loaded: both types,
// and the type and units that would change.
Question otherTypeQuestion(const Bytes& board, const Bytes& set, const Classes& classes);

// Fills the window from the set as read-all fills it, for the classes taken;
// every control of a class not taken is put back as it was. Touches neither
// the board nor the board image. Values that differ from the board as last
// read get kChangedMark. False (and the message box) before a read-all, and
// when a value of a class taken would not show as the set holds it (a gain
// coefficient of 1.23456 shows as 1.2346, and write-all would write that) or
// lies outside the map's limits: the message names them, nothing changes. A
// set of another product type is loaded only when the question is answered yes.
bool loadSet(Context& ctx, SetsState& state, const ParameterSet& set, const Classes& classes);

// The parameters that carry the load mark now.
std::vector<boardmap::Id> markedParameters(const params::ParamValues& values);
// Takes the load marks off (after a read-all, after a write-all's read-back).
void clearMarks(SetsState& state);

// Reads the board back after write-all's save and compares what it stores
// with what was written; reports each parameter it did not take.
void verifyAfterWrite(Context& ctx, SetsState& state);

// One board of a batch: read it whole, load the set's configuration, give it
// id, write it all (asking as write-all asks). True when it was written and
// its read-back matched.
bool writeBatchBoard(Context& ctx, SetsState& state, const ParameterSet& set, int32_t id);

// The ID after id in a batch going up by step (1 or more); nothing when it
// would pass the largest ID a board holds: the range is used up.
std::optional<int32_t> nextBatchId(int32_t id, int step);
// Why a batch whose range is used up writes no more boards; last: the last ID given.
std::string idsUsedUpMessage(int32_t last);

// Saves the board as last read to path; the message box says why not.
bool saveBoard(Context& ctx, const SetsState& state, const std::string& path);
// Reads path and loads it; the message box shows a refused file, the notes
// of one taken go to the message panel.
bool loadFile(Context& ctx, SetsState& state, const std::string& path, const Classes& classes);

}  // namespace qm7rt::sets
