// The window's shell without widgets: proportional layout scaling from the
// recorded design layout, the skin choice kept in pifu.csv, and the service
// code that opens the tool-meter frames.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "form/form.h"
#include "station/context.h"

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

// pifu.csv of the program's folder, or of the user's configuration folder when
// the program's folder has none. Nothing when neither can be read.
std::optional<std::string> readSkinChoice(const Context& ctx);
// Writes the choice whole (temporary file, then rename) to the program's
// folder, or to the configuration folder where the program's folder cannot be
// written. Returns the file written, or "" when neither could be.
std::string writeSkinChoice(const Context& ctx, const std::string& name);

// The program's folder as the place for pifu.csv: "" for a folder the whole
// system shares (/usr/bin and the like), where one account's choice, written
// by root, would override every other user's.
std::string skinProgramFolder(const std::string& executableDir);

// ---- service mode ----

inline constexpr const char* kSettingsFile = "station.ini";
inline constexpr const char* kDefaultServiceCode = "KPTRW";

// service_code from station.ini in the configuration folder; the default
// when the file or the key is missing or the value is empty.
std::string serviceCode(const std::string& configDir);

}  // namespace qm7rt::shell
