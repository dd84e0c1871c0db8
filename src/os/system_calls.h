// The few calls the file writers (files.cpp) and the device lock need from
// each system (system_posix.cpp, system_windows.cpp); not for use outside
// this library. Files are reached by a descriptor, -1 for none; a failed call
// leaves the system's reason in errno.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>

namespace qm7rt::os::detail {

// Opens for writing, creating the file: emptied first, or appended to.
int openForWrite(const std::filesystem::path& p, bool append);
// Bytes written (maybe fewer than n), or -1.
long long writeSome(int fd, const char* data, size_t n);
bool syncToDisk(int fd);
bool truncateTo(int fd, uint64_t size);
bool closeFile(int fd);
// The file's size now; -1 when it cannot be told.
long long sizeOf(int fd);
// Gives the file at fd the permissions of the file at from (a replaced file keeps them).
void keepPermissions(const std::filesystem::path& from, int fd);

}  // namespace qm7rt::os::detail
