#include "trace/rotating_file.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace qm7rt::trace {

namespace fs = std::filesystem;

RotatingFile::RotatingFile(std::string path, uint64_t maxBytes, int keep)
    : path_(std::move(path)), maxBytes_(maxBytes), keep_(keep < 0 ? 0 : keep) {}

std::string RotatingFile::rotated(int n) const { return n == 0 ? path_ : path_ + "." + std::to_string(n); }

bool RotatingFile::open(std::string* error) {
    std::error_code ec;
    const auto existing = fs::file_size(path_, ec);
    size_ = ec ? 0 : existing;
    errno = 0;
    out_.open(path_, std::ios::binary | std::ios::app);
    if (!out_) {
        failure_ = errno ? std::strerror(errno) : "cannot be opened";
        if (error) *error = failure_;
        return false;
    }
    failure_.clear();
    return true;
}

bool RotatingFile::rotate() {
    out_.close();
    std::error_code ec;
    // The oldest goes; the rest move one up.
    fs::remove(rotated(keep_), ec);
    for (int n = keep_ - 1; n >= 0; --n) {
        if (fs::exists(rotated(n), ec)) fs::rename(rotated(n), rotated(n + 1), ec);
        if (ec) {
            failure_ = ec.message();
            return false;
        }
    }
    out_.open(path_, std::ios::binary | std::ios::trunc);
    size_ = 0;
    if (!out_) {
        failure_ = "cannot be opened again";
        return false;
    }
    return true;
}

bool RotatingFile::writeLine(const std::string& line) {
    if (!out_.is_open() || !failure_.empty()) return false;
    const uint64_t need = line.size() + 1;
    // A line longer than the limit still goes out whole, alone in its file.
    if (size_ > 0 && size_ + need > maxBytes_ && !rotate()) return false;
    out_ << line << '\n';
    out_.flush();
    if (!out_) {
        failure_ = "cannot be written";
        return false;
    }
    size_ += need;
    return true;
}

}  // namespace qm7rt::trace
