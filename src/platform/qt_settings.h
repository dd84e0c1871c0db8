// The settings file read by Qt's settings class, for the shell's settings reader.
#pragma once

#include <string>

#include "shell/shell.h"

namespace qm7rt {

// key from the INI file at path (UTF-8): the [General] section or no section,
// UTF-8, a byte-order mark allowed; an unquoted value with a comma is the text
// as written.
shell::SettingLookup readIniSetting(const std::string& path, const std::string& key);

}  // namespace qm7rt
