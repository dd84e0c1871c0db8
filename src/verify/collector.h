// The live calibration record: opened by itself when a board is read whole,
// filled with what the technician does to that board (the DAC calibrations,
// the collects, the saves, the verification runs), and closed when another
// board is read, when an operation finds another board on the tool, or when
// the program ends. A closed record that holds anything done goes to the
// store and never changes; a board that was only read leaves none. The record
// names the board by the ID it leaves with; a write to the board after its
// as-left run marks the record changed after verification.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "board/board_access.h"
#include "board/board_identity.h"
#include "context/context.h"
#include "context/journal.h"
#include "parammap/param_map.h"
#include "records/record.h"

namespace qm7rt::verify {

// What a record names that is not on the board: settings and the machine.
struct Setup {
    std::string operatorName;
    records::Reference reference;  // from before the register: named when the register names none
    std::string station;           // host name
    std::string referenceStandard;  // the register's serial a run uses unless another is chosen
    std::string meterStandard;      // the register's entry for the tool's ammeter
    records::DecisionRule rule = records::DecisionRule::Simple;
    std::string overdueReason;  // empty: a standard past its due date is refused
};

class Collector : public Journal {
public:
    // Becomes the context's journal and watches the link (tool version, power cycles).
    explicit Collector(Context& ctx);
    ~Collector() override;
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    Setup setup;
    // Wall-clock time, UTC milliseconds (the station's own clock is a tick count).
    std::function<records::UtcMs()> utcNow;
    // A record that closed holding something done.
    std::function<void(const records::Record&)> closed;
    // Told when a record opens, changes or closes.
    void onChange(std::function<void()> f) { listeners_.push_back(std::move(f)); }
    // Told when something changed the board or its mode (a run going on means nothing then).
    void onBoardEvent(std::function<void()> f) { boardEvents_.push_back(std::move(f)); }

    // The record open now; none before a board was read and after it closed.
    const records::Record* open() const { return record_ ? &*record_ : nullptr; }
    // Something was done to the board since its record opened: a verification
    // run now finds it as left, no longer as found.
    bool adjusted() const { return adjusted_; }
    // The board's output follows a DAC code, not its measurement (until it is
    // switched off and on again).
    bool inDacMode() const { return dacMode_; }
    // The window's parameters whose values the board has not saved (typed
    // and not written, or collected into its working memory only), by their
    // labels, in the board's order.
    std::vector<std::string> unsaved() const;

    // The technician's entries on the page, for the open record.
    void setSerial(const std::string& serial);
    void setAmbient(std::optional<double> celsius);
    // A finished verification run into the open record (replacing one of its kind).
    // standards: what the run was measured with, added to the record's.
    void putRun(const records::VerificationRun& run, bool asLeft,
                const std::vector<records::StandardUsed>& standards = {});
    // The program ends: the open record closes.
    void close();

    // Journal
    void boardRead() override;
    void boardSaved(Saved what) override;
    void dacMode() override;
    void dacCalibrated(const DacReport& r) override;
    void collected(const CollectReport& c) override;
    void otherBoard() override;

private:
    void transaction(const Transaction& t);
    void openRecord();
    void closeRecord();
    // The board's bytes now are what the record's board leaves with.
    void keepAfter();
    // The image's bytes as read-all reads them.
    std::vector<uint8_t> boardBytes() const;
    // Remembers the values the window shows for these parameters as the board saved them.
    void markSaved(const std::vector<params::Id>& ids);
    void markAllSaved();
    void changed();
    void boardEvent();

    Context& ctx_;
    std::optional<records::Record> record_;
    std::optional<BoardIdentity> identity_;  // the board the open record belongs to
    bool adjusted_ = false;
    bool dacMode_ = false;
    std::string toolVersion_;
    std::map<params::Id, std::string> saved_;
    std::vector<std::function<void()>> listeners_;
    std::vector<std::function<void()>> boardEvents_;
};

}  // namespace qm7rt::verify
