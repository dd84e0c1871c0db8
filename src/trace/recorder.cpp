/*
 * Turns link transactions and port events into numbered entries stamped with wall-clock time:
 * watch(), transaction() and portEvent() all lead into add(). add() keeps a bounded history,
 * writes each entry to the rotating file when one is set, and tells every listener.
 */
#include "trace/recorder.h"

#include <chrono>

namespace qm7rt::trace {

// A keep of 0 becomes 1, so the newest entry always stays in entries().
Recorder::Recorder(Clock& clock, size_t keep) : clock_(clock), keep_(keep == 0 ? 1 : keep) {
    wall_ = [] {
        using namespace std::chrono;
        return static_cast<int64_t>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
    };
}

void Recorder::watch(ToolLink& link) {
    link.addObserver([this, &link](const Transaction& t) { transaction(t, link.port().portName()); });
}

void Recorder::transaction(const Transaction& t, const std::string& port) {
    Entry e;
    e.kind = EventKind::Transaction;
    e.ms = t.startMs;
    e.port = port;
    e.tx = t;
    e.board = decodeBoard(t);
    add(std::move(e));
}

void Recorder::portEvent(EventKind kind, const std::string& port, bool ok, const std::string& error) {
    Entry e;
    e.kind = kind;
    e.ms = clock_.nowMs();
    e.port = port;
    e.ok = ok;
    e.error = error;
    add(std::move(e));
}

void Recorder::add(Entry e) {
    e.seq = ++seq_;
    // The wall clock is read now; the entry's moment may lie a transaction's length back.
    const uint64_t now = clock_.nowMs();
    // Example: an entry that started at clock ms 1000 and is added at 1250 gets the current wall
    // time minus 250 ms; a start later than now subtracts nothing.
    e.wallMs = wall_() - static_cast<int64_t>(now >= e.ms ? now - e.ms : 0);
    auto shared = std::make_shared<const Entry>(std::move(e));
    // The failure listener hears only of the first failed write; writeTo() clears the flag when a
    // new file is set.
    if (file_ && !file_->writeLine(jsonLine(*shared)) && !fileFailureTold_) {
        fileFailureTold_ = true;
        if (fileFailed_) fileFailed_(file_->path(), file_->failure());
    }
    entries_.push_back(shared);
    while (entries_.size() > keep_) entries_.pop_front();
    for (const Listener& l : listeners_) l(shared);
}

bool Recorder::writeTo(const std::string& path, std::string* error, uint64_t maxBytes, int keepFiles) {
    auto file = std::make_unique<RotatingFile>(path, maxBytes, keepFiles);
    if (!file->open(error)) return false;
    file_ = std::move(file);
    fileFailureTold_ = false;
    return true;
}

}  // namespace qm7rt::trace
