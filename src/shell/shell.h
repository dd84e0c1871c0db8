// The window's shell without widgets: proportional layout scaling from the
// recorded design layout, the skin choice kept in pifu.csv, and the service
// code that opens the tool-meter frames.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "context/context.h"
#include "form/form.h"

namespace qm7rt::shell {

// The design client area the layout was drawn on, in twips.
inline constexpr double kDesignClientWidth = 15135;
inline constexpr double kDesignClientHeight = 9090;

// ---- layout scaling ----

// The reference record a control carries in its tag: "left top width height
// fontsize", "left top width height " without a font, "" without a position.
std::string referenceTag(const form::Control& c);

// The client size (twips) the tags were recorded at; nothing before the record.
struct ClientSize {
    int width = 0;
    int height = 0;
};
std::optional<ClientSize> referenceClientSize(const form::Form& form);

// The resize handler: rescale from the record, then show the selected page.
void windowResized(form::Form& form, double clientWidthTwips, double clientHeightTwips);

// ---- skins ----

inline constexpr const char* kSkinFile = "pifu.csv";

// The first field of a pifu.csv: leading spaces skipped; "quoted" runs to the
// next quote; otherwise up to the first comma or the line's end, trailing
// spaces dropped.
std::string firstField(std::string_view content);
// The file's whole content for a skin name.
std::string skinFileText(const std::string& name);

// At most this much of pifu.csv is read: its one line is a short name.
inline constexpr size_t kSkinFileHead = 256;

// The first field of pifu.csv from the folder a choice is written to (the
// program's folder when it can be written, else the configuration folder),
// else from the other one. Only the file's first line counts, after a UTF-8
// byte-order mark; nothing when that line is longer than kSkinFileHead, holds
// a NUL byte, or no file can be read.
std::optional<std::string> readSkinChoice(const Context& ctx);
// Writes the choice whole (temporary file, then rename) to the program's
// folder, or to the configuration folder where the program's folder cannot be
// written. Returns the file written; nothing when neither could be.
std::optional<std::string> writeSkinChoice(const Context& ctx, const std::string& name);
// Said when a skin choice could be kept in neither folder.
inline constexpr const char* kStatusSkinNotKept = "界面皮肤的选择无法保存：程序文件夹和配置文件夹都不能写入。";

// ---- service mode ----

// One key of an INI settings file as the program's settings reader found it.
struct SettingLookup {
    enum class Outcome {
        NoFile,      // no such file
        Unreadable,  // not a file, not readable, too large, or UTF-16
        NoKey,       // the file holds no such key
        Refused,     // the key is there, but its value cannot be text (a control character, not UTF-8)
        Found,
    };
    Outcome outcome = Outcome::NoFile;
    std::string value = {};  // Found: the key's text, UTF-8
    std::string why = {};    // Refused: why the value cannot be taken
};
// Reads key from the INI file at path (UTF-8). The programs hand in
// readIniSetting; tests may hand in settings of their own.
using SettingsReader = std::function<SettingLookup(const std::string& path, const std::string& key)>;

// A general key (no section, or [General]) of the INI file at path, read by
// the rules of ini/ini_file.h: the value is the whole text after "=".
SettingLookup readIniSetting(const std::string& path, const std::string& key);

inline constexpr const char* kSettingsFile = "station.ini";
// key from station.ini in the configuration folder; NoFile when there is no
// folder or no reader.
SettingLookup stationSetting(const std::string& configDir, const SettingsReader& read, const std::string& key);
inline constexpr const char* kDefaultServiceCode = "KPTRW";

// Said in the message panel at start-up when station.ini cannot be used.
inline constexpr const char* kStatusSettingsUnreadable = "无法读取设置文件station.ini，使用默认设置。";
inline constexpr const char* kStatusServiceCodeRefused = "设置文件station.ini中的service_code无效，使用默认维护代码。";

// What in station.ini (in the configuration folder) could not be taken, for
// the message panel at start-up: a line that is not understood, a value that
// cannot be read, a key given twice; "" when all could be (or there is no file).
std::string settingsFileProblems(const std::string& configDir);

// Only white space, as Unicode counts it (what a settings value trimmed of it leaves empty).
bool blank(std::string_view utf8);

// The service code and, when the settings' code could not be used, why.
struct ServiceCode {
    enum class Problem {
        None,
        SettingsUnreadable,  // station.ini is there but cannot be read
        CodeRefused,         // empty, blank, or a skin's name
    };
    std::string code;
    Problem problem = Problem::None;
    bool operator==(const ServiceCode&) const = default;
};

// service_code from station.ini in the configuration folder (the [General]
// section or no section, UTF-8, a byte-order mark allowed, as the reader
// reads it), kDefaultServiceCode when the file or the key is missing, or when
// there is no reader. A file that cannot be read, and a code that is empty,
// blank, a skin's name (choosing that skin would open service mode) or cannot
// be read (a NUL could never be typed), also give the default, with the problem.
ServiceCode serviceCode(const std::string& configDir, const SettingsReader& read);

}  // namespace qm7rt::shell

namespace qm7rt {

// Hangs the skin list's rules on the form: skins, and the service code read
// through read (see shell::serviceCode). With a reader, what station.ini
// holds that cannot be taken is said in the message panel.
void wireShell(Context& ctx, const shell::SettingsReader& read);

// Start-up steps: the layout's reference record (before anything moves or
// resizes a control), and the saved skin.
void recordReferenceLayout(form::Form& form);
void restoreSkin(Context& ctx);
// Rescales every control from the reference record to a client area (twips).
void rescaleLayout(form::Form& form, double clientWidthTwips, double clientHeightTwips);

}  // namespace qm7rt
