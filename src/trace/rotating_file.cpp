/*
 * Keeps a size-limited log. writeLine() appends each line, and when the line would take the file
 * past maxBytes it calls rotate(), which shifts the numbered older files up one and opens FILE
 * again. Any open, rotation or append error is stored in failure_, and once failure_ is set every
 * later write returns false.
 */
#include "trace/rotating_file.h"

#include <filesystem>

namespace qm7rt::trace {

namespace fs = std::filesystem;

// A negative keep counts as 0: rotation then removes FILE itself and keeps no older files.
RotatingFile::RotatingFile(std::string path, uint64_t maxBytes, int keep)
    : path_(std::move(path)), maxBytes_(maxBytes), keep_(keep < 0 ? 0 : keep) {}

std::string RotatingFile::rotated(int n) const { return n == 0 ? path_ : path_ + "." + std::to_string(n); }

bool RotatingFile::open(std::string* error) {
    std::string why;
    if (!out_.open(path_, false, &why)) {
        failure_ = why.empty() ? "cannot be opened" : why;
        if (error) *error = failure_;
        return false;
    }
    failure_.clear();
    return true;
}

bool RotatingFile::rotate() {
    out_.close();
    std::error_code ec;
    const fs::path path = os::pathOf(path_);
    auto nth = [&](int n) { return n == 0 ? path : fs::path(path).concat("." + std::to_string(n)); };
    // The oldest goes; the rest move one up.
    fs::remove(nth(keep_), ec);
    // The loop runs highest first, so each rename lands on a name already emptied: with keep 2,
    // FILE.1 goes to FILE.2 before FILE goes to FILE.1.
    for (int n = keep_ - 1; n >= 0; --n) {
        if (fs::exists(nth(n), ec)) fs::rename(nth(n), nth(n + 1), ec);
        if (ec) {
            failure_ = ec.message();
            return false;
        }
    }
    std::string why;
    if (!out_.open(path_, true, &why)) {
        failure_ = why.empty() ? "cannot be opened again" : why;
        return false;
    }
    return true;
}

bool RotatingFile::writeLine(const std::string& line) {
    if (!out_.isOpen() || !failure_.empty()) return false;
    const uint64_t need = line.size() + 1;
    // A line longer than the limit still goes out whole, alone in its file.
    if (out_.size() > 0 && out_.size() + need > maxBytes_ && !rotate()) return false;
    std::string why;
    if (!out_.append(line + '\n', &why)) {
        failure_ = why.empty() ? "cannot be written" : why;
        return false;
    }
    return true;
}

}  // namespace qm7rt::trace
