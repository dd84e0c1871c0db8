// What the technician's work did to the board, told as it happens to
// whoever keeps a record of it (the calibration record). Operations tell
// facts only; they never ask the journal anything, and without one nothing
// is told.
#pragma once

#include "records/record.h"

#include <optional>
#include <string>
#include <vector>

namespace qm7rt {

// One automatic DAC calibration as far as it went: the probe codes with the
// ammeter's readings as shown, the codes fitted, whether the board confirmed
// the save, and the station's closing text (its success status or the message
// that stopped it).
struct DacReport {
    struct Probe {
        int code = 0;
        std::string reading;  // "4.123", or "Err" as the ammeter answered
    };
    double targetLowMa = 0;
    double targetHighMa = 0;
    std::vector<Probe> probes;
    std::optional<int> codeLow;
    std::optional<int> codeHigh;
    bool saved = false;
    std::string outcome;
};

// A value a collect button wrote to the board, as a record keeps it; whoever
// keeps the record gives it its time.
using CollectReport = records::Collect;

class Journal {
public:
    virtual ~Journal() = default;
    // Read-all read the whole board: the image holds its bytes, the window its values.
    virtual void boardRead() {}
    // Write-all, or "应用参数" outside calibration mode, and the board confirmed the save.
    enum class Saved { WriteAll, Hardware };
    virtual void boardSaved(Saved) {}
    // The board was put into DAC mode: its output follows a code, not the measurement.
    virtual void dacMode() {}
    // A DAC calibration ended, however (it had put the board into DAC mode).
    virtual void dacCalibrated(const DacReport&) {}
    virtual void collected(const CollectReport&) {}
    // An operation stopped because the board on the tool is not the window's board.
    virtual void otherBoard() {}
};

}  // namespace qm7rt
