// This system's own calls, behind the rules of ports.h and folders.h: one
// implementation for POSIX (system_posix.cpp), one for Windows
// (system_windows.cpp). Names and paths are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace qm7rt::os {

// A path from UTF-8 (a user's folder may have a Chinese name), and back.
std::filesystem::path pathOf(const std::string& utf8);
std::string utf8Of(const std::filesystem::path& p);

// An environment variable's value, "" when it is not set (an Environment).
std::string environment(const char* name);

// The folder of the running program, "" when the system does not say.
std::string programFolder();

// A folder this account may create files in.
bool writableFolder(const std::string& dir);

// Replaces the file at path (UTF-8) whole or not at all: written beside it
// first, flushed to the disk, then renamed over it, so that neither a reader
// nor a full disk ever leaves half a file. A file named through a link is
// replaced where the link leads, and keeps its permissions. False, with the
// system's reason in why, when it could not be written; the old file is as it
// was then, and nothing is left beside it.
bool replaceFile(const std::string& path, std::string_view content, std::string* why = nullptr);
// The same for name in the folder dir, which must exist.
bool writeWhole(const std::string& dir, const std::string& name, const std::string& content);

// A file that grows a line at a time (a log): each piece goes on whole or not
// at all. When the disk fills in the middle of one, the file is cut back to
// where that piece began, so it ends with the last whole one.
class AppendFile {
public:
    AppendFile() = default;
    ~AppendFile() { close(); }
    AppendFile(const AppendFile&) = delete;
    AppendFile& operator=(const AppendFile&) = delete;

    // Opens path (UTF-8) to append to it, or emptied first; false with the system's reason.
    bool open(const std::string& path, bool empty, std::string* why = nullptr);
    bool isOpen() const { return fd_ >= 0; }
    void close();
    // Bytes in the file.
    uint64_t size() const { return size_; }
    bool append(std::string_view text, std::string* why = nullptr);

private:
    int fd_ = -1;
    uint64_t size_ = 0;
};

// For tests: from now on the disk takes only freeBytes more of what this
// program writes through replaceFile, writeWhole and AppendFile; a write
// beyond fails as on a full disk (ENOSPC). Nothing: the disk as it is.
void simulateFullDisk(std::optional<uint64_t> freeBytes);

// Holds the device a port's path reaches, whatever name reaches it (a link,
// /dev/serial/by-id/..., /dev/pts/N), against every other holder, also in
// this program; released when destroyed. On Windows the system itself opens
// a COM port for one program only, so nothing is held.
class DeviceLock {
public:
    enum class Outcome {
        Locked,   // held until release()
        Busy,     // another holds it
        NotHeld,  // nothing to hold there (no such device, or it cannot be opened): the port's opening says why
    };
    DeviceLock() = default;
    ~DeviceLock() { release(); }
    DeviceLock(const DeviceLock&) = delete;
    DeviceLock& operator=(const DeviceLock&) = delete;

    Outcome acquire(const std::string& path, std::string* why = nullptr);
    void release();
    bool held() const { return handle_ >= 0; }

private:
    std::intptr_t handle_ = -1;
};

// Whether this account may read and write a device (serial port diagnostics).
bool deviceReadWritable(const std::string& path);

// An open port whose device has hung up (the adapter pulled, the far end of a
// pseudo-terminal gone), by the serial library's native handle.
bool hungUp(std::intptr_t handle);

}  // namespace qm7rt::os
