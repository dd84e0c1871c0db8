// A log file that never grows past a size: when the next line would take it
// over maxBytes, FILE becomes FILE.1, FILE.1 becomes FILE.2 ... and the oldest
// beyond FILE.<keep> is removed; writing goes on in a new FILE. Every line is
// in it whole or not at all: a full disk stops it after its last whole line.
#pragma once

#include <cstdint>
#include <string>

#include "os/system.h"

namespace qm7rt::trace {

inline constexpr uint64_t kRotateBytes = 50ull * 1024 * 1024;
inline constexpr int kKeepFiles = 5;

class RotatingFile {
public:
    RotatingFile(std::string path, uint64_t maxBytes = kRotateBytes, int keep = kKeepFiles);

    // Opens FILE to append to it; false with the system's reason.
    bool open(std::string* error = nullptr);
    bool isOpen() const { return out_.isOpen(); }
    // Writes the line and a line end, handed to the system at once; rotates
    // first when it would not fit. False once the file cannot be written (a
    // full disk, a folder gone): that line is not in it, nor any later one.
    bool writeLine(const std::string& line);

    const std::string& path() const { return path_; }
    // FILE.n (FILE for 0).
    std::string rotated(int n) const;
    const std::string& failure() const { return failure_; }

private:
    bool rotate();

    std::string path_;
    uint64_t maxBytes_;
    int keep_;
    os::AppendFile out_;
    std::string failure_;
};

}  // namespace qm7rt::trace
