// The trace: every transaction of a link and every event of its port, kept
// for a view (the last `keep`) and written to a rotating file of JSON lines
// when one is given.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "link/clock.h"
#include "link/tool_link.h"
#include "trace/rotating_file.h"
#include "trace/trace.h"

namespace qm7rt::trace {

class Recorder {
public:
    static constexpr size_t kKeep = 10000;
    // Milliseconds since the epoch, now.
    using WallClock = std::function<int64_t()>;
    using Listener = std::function<void(const std::shared_ptr<const Entry>&)>;

    explicit Recorder(Clock& clock, size_t keep = kKeep);

    // Tests fix the wall clock; the default is the system's.
    void setWallClock(WallClock wall) { wall_ = std::move(wall); }
    // Records every transaction of the link, with the name of its port.
    void watch(ToolLink& link);

    void transaction(const Transaction& t, const std::string& port);
    void portEvent(EventKind kind, const std::string& port, bool ok, const std::string& error = {});

    // The last `keep` entries, oldest first.
    const std::deque<std::shared_ptr<const Entry>>& entries() const { return entries_; }
    size_t keep() const { return keep_; }
    uint64_t recorded() const { return seq_; }

    // Every entry from now on also goes to the file as a JSON line. False with
    // the reason when it cannot be opened.
    bool writeTo(const std::string& path, std::string* error = nullptr, uint64_t maxBytes = kRotateBytes,
                 int keepFiles = kKeepFiles);
    // The file's trouble, once writing it has failed ("" while it works).
    std::string fileFailure() const { return file_ ? file_->failure() : std::string(); }
    // The file's path ("" without one).
    std::string filePath() const { return file_ ? file_->path() : std::string(); }
    // Told once, when writing the file first fails (a full disk): the file's
    // path and the system's reason. The entries go on being kept for the view.
    using FileFailureListener = std::function<void(const std::string& path, const std::string& why)>;
    void onFileFailure(FileFailureListener l) { fileFailed_ = std::move(l); }

    // Told of every entry as it is recorded (after it joined entries()).
    void addListener(Listener l) { listeners_.push_back(std::move(l)); }

private:
    void add(Entry e);

    Clock& clock_;
    size_t keep_;
    WallClock wall_;
    uint64_t seq_ = 0;
    std::deque<std::shared_ptr<const Entry>> entries_;
    std::unique_ptr<RotatingFile> file_;
    bool fileFailureTold_ = false;
    FileFailureListener fileFailed_;
    std::vector<Listener> listeners_;
};

}  // namespace qm7rt::trace
