// The few calls writeWhole needs from each system (system_posix.cpp,
// system_windows.cpp); not for use outside this library.
#pragma once

#include <cstdio>
#include <filesystem>

namespace qm7rt::os::detail {

std::FILE* openForWrite(const std::filesystem::path& p);
bool syncToDisk(std::FILE* f);

}  // namespace qm7rt::os::detail
