#include "verify/collector.h"

#include <algorithm>
#include <chrono>
#include <limits>

#include "board/numbers.h"

namespace qm7rt::verify {

namespace {

// The first address of a board write that went out to the parameter memory
// (00 … 97; not the command block or the DAC register); none for anything else.
std::optional<int> parameterWrite(const Transaction& t) {
    if (t.requests.empty()) return std::nullopt;
    const auto board = tool::boardBytes(t);
    if (!board || !board->write || board->address >= static_cast<int>(records::kBoardBytes)) return std::nullopt;
    return board->address;
}


}  // namespace

Collector::Collector(Context& ctx) : ctx_(ctx) {
    utcNow = [] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
            .count();
    };
    ctx_.journal = this;
    ctx_.link.addObserver([this](const Transaction& t) { transaction(t); });
}

Collector::~Collector() {
    if (ctx_.journal == this) ctx_.journal = nullptr;
}

void Collector::transaction(const Transaction& t) {
    // Whatever the tool says its version is, the record keeps.
    const tool::Command* command = tool::find(t.command);
    if (command == &tool::kVersion && !t.answer.empty() && t.answer != kAnswerErr) {
        toolVersion_ = t.answer;
        if (record_ && record_->toolVersion.empty()) record_->toolVersion = toolVersion_;
    }
    // Switched off and on, the board measures again.
    if (command == &tool::kPowerOff && t.answer == kAnswerOk) dacMode_ = false;
    // Whatever writes the board after its as-left run (taken or not: a write
    // that timed out may still have landed), the run no longer vouches for it.
    if (record_ && record_->asLeft && !record_->changedAfterVerification && parameterWrite(t)) {
        record_->changedAfterVerification = true;
        changed();
    }
}

void Collector::keepAfter() {
    record_->bytesAfter = boardBytes();
    // The board leaves as what it now holds: a new ID is its name from now on.
    if (const auto id = records::boardIdFromBytes(record_->bytesAfter)) record_->boardId = *id;
}

std::vector<uint8_t> Collector::boardBytes() const {
    return {ctx_.board.bytes.begin(), ctx_.board.bytes.begin() + records::kBoardBytes};
}

void Collector::markSaved(const std::vector<params::Id>& ids) {
    for (params::Id id : ids) saved_[id] = ctx_.values.valueText(id);
}

void Collector::markAllSaved() {
    for (params::Id id : ctx_.values.parameters()) saved_[id] = ctx_.values.valueText(id);
}

std::vector<std::string> Collector::unsaved() const {
    std::vector<std::string> out;
    for (params::Id id : ctx_.values.parameters()) {
        auto it = saved_.find(id);
        const std::string now = ctx_.values.valueText(id);
        if (it != saved_.end() && it->second == now) continue;
        // "0" read from the board and "0.000" laid out by a rule are the same value.
        if (it != saved_.end() && num::isNumber(it->second) && num::isNumber(now) &&
            num::val(it->second) == num::val(now))
            continue;
        out.push_back(ctx_.values.label(id));
    }
    return out;
}

void Collector::changed() {
    for (auto& f : listeners_) f();
}

void Collector::boardEvent() {
    for (auto& f : boardEvents_) f();
}

void Collector::openRecord() {
    record_ = records::openRecord(utcNow());
    const std::vector<uint8_t> bytes = boardBytes();
    record_->boardId = records::boardIdFromBytes(bytes).value_or(0);
    record_->unit = ctx_.values.text(params::Id::CalibrationUnit);
    record_->bytesBefore = bytes;
    record_->toolVersion = toolVersion_;
    identity_ = ctx_.board.reference;
    adjusted_ = false;
}

void Collector::closeRecord() {
    if (!record_) return;
    records::Record r = std::move(*record_);
    record_.reset();
    identity_.reset();
    adjusted_ = false;
    const bool holdsWork =
        r.asFound || r.asLeft || !r.dacFits.empty() || !r.collects.empty() || !r.bytesAfter.empty();
    if (!holdsWork) return;
    r.endedMs = utcNow();
    r.operatorName = setup.operatorName;
    r.reference = setup.reference;
    for (const records::StandardUsed& u : r.standards)
        if (u.role == records::StandardUsed::Role::Reference)
            r.reference = {u.standard.name, u.standard.serial, u.standard.due};
    r.station = setup.station;
    if (closed) closed(r);
}

void Collector::boardRead() {
    const bool sameBoard = record_ && identity_ && ctx_.board.reference && *identity_ == *ctx_.board.reference;
    if (sameBoard) {
        // Read again: what the board now holds is what it leaves with.
        keepAfter();
    } else {
        closeRecord();
        openRecord();
    }
    dacMode_ = false;
    markAllSaved();
    boardEvent();
    changed();
}

void Collector::boardSaved(Saved what) {
    if (what == Saved::WriteAll)
        markAllSaved();
    else
        markSaved(params::hardwareOrder());
    if (record_) {
        adjusted_ = true;
        keepAfter();
        // A new ID written is the board's identity from now on.
        identity_ = ctx_.board.reference;
    }
    boardEvent();
    changed();
}

void Collector::dacMode() {
    dacMode_ = true;
    boardEvent();
}

void Collector::dacCalibrated(const DacReport& report) {
    if (report.saved) markSaved({params::Id::Bsl, params::Id::Bsh});
    if (record_) {
        records::DacFit fit;
        for (const DacReport::Probe& p : report.probes) {
            // A reading the ammeter did not give is kept as no number.
            const double ma = num::isNumber(p.reading) ? num::val(p.reading) : std::numeric_limits<double>::quiet_NaN();
            fit.probes.push_back({p.code, ma});
        }
        fit.targetLowMa = report.targetLowMa;
        fit.targetHighMa = report.targetHighMa;
        fit.bsl = report.codeLow;
        fit.bsh = report.codeHigh;
        fit.saved = report.saved;
        fit.outcome = report.outcome;
        fit.atMs = utcNow();
        record_->dacFits.push_back(fit);
        // A run that saved nothing leaves the board as it was found.
        if (report.saved) {
            adjusted_ = true;
            keepAfter();
            identity_ = ctx_.board.reference;
        }
    }
    boardEvent();
    changed();
}

void Collector::collected(const CollectReport& c) {
    if (record_) {
        records::Collect taken = c;
        taken.atMs = utcNow();
        record_->collects.push_back(taken);
        adjusted_ = true;
    }
    boardEvent();
    changed();
}

void Collector::otherBoard() {
    closeRecord();
    boardEvent();
    changed();
}

void Collector::setSerial(const std::string& serial) {
    if (!record_ || record_->serial == serial) return;
    record_->serial = serial;
    changed();
}

void Collector::setAmbient(std::optional<double> celsius) {
    if (!record_ || record_->ambientC == celsius) return;
    record_->ambientC = celsius;
    changed();
}

void Collector::putRun(const records::VerificationRun& run, bool asLeft,
                       const std::vector<records::StandardUsed>& standards) {
    if (!record_) return;
    (asLeft ? record_->asLeft : record_->asFound) = run;
    for (const records::StandardUsed& u : standards) {
        auto& all = record_->standards;
        const bool known = std::any_of(all.begin(), all.end(), [&](const records::StandardUsed& k) {
            return k.role == u.role && k.standard.serial == u.standard.serial;
        });
        if (!known) all.push_back(u);
    }
    // A new as-left run vouches for the board as it is now.
    if (asLeft) record_->changedAfterVerification = false;
    changed();
}

void Collector::close() {
    if (!record_) return;
    closeRecord();
    changed();
}

}  // namespace qm7rt::verify
