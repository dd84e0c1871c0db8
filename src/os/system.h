// This system's own calls, behind the rules of ports.h and folders.h: one
// implementation for POSIX (system_posix.cpp), one for Windows
// (system_windows.cpp). Names and paths are UTF-8.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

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

// Writes a file whole: beside it first, flushed to the disk, then renamed over
// it, so that a reader never meets half a file. False when it could not be
// written; nothing is left behind then.
bool writeWhole(const std::string& dir, const std::string& name, const std::string& content);

// Whether this account may read and write a device (serial port diagnostics).
bool deviceReadWritable(const std::string& path);

// An open port whose device has hung up (the adapter pulled, the far end of a
// pseudo-terminal gone), by the serial library's native handle.
bool hungUp(std::intptr_t handle);

}  // namespace qm7rt::os
