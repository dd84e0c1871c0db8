#include "shell/shell.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>
#include <vector>

#include "board/numbers.h"
#include "codec/utf8.h"
#include "ini/ini_file.h"
#include "os/system.h"

namespace fs = std::filesystem;

namespace qm7rt {
namespace shell {
namespace {

// ---- layout scaling ----

// The tags use the default number-to-text form ("-75000", "1320", "10.5").
std::string numberText(double v) { return num::generalDouble(v); }

// The toolkit refuses a move to no number or to a negative extent.
bool movable(const form::Geometry& g) {
    return std::isfinite(g.x) && std::isfinite(g.y) && std::isfinite(g.w) && std::isfinite(g.h) && g.w >= 0 &&
           g.h >= 0;
}

void rescaleFont(form::Control& c, double ratio) {
    if (!c.hasFont()) return;
    std::vector<std::string> fields;
    std::istringstream in(c.tag);
    std::string field;
    while (std::getline(in, field, ' ')) fields.push_back(field);
    if (fields.size() < 5 || !num::isNumber(fields[4])) return;
    const double pt = num::val(fields[4]) * ratio;
    if (!std::isfinite(pt) || pt <= 0) return;
    c.setFontSize(pt);
}

void rescaleGeometry(form::Control& c, double hr, double vr, double clientWidth, double clientHeight) {
    if (c.tag.empty() || !c.hasGeometry()) return;
    // Each field runs up to the next space; one without a space after it counts as 0.
    double v[4] = {0, 0, 0, 0};
    size_t pos = 0;
    for (double& value : v) {
        const size_t space = c.tag.find(' ', pos);
        if (space == std::string::npos) break;
        value = num::val(std::string_view(c.tag).substr(pos, space - pos));
        pos = space + 1;
    }
    form::Geometry g{v[0] * hr, v[1] * vr, v[2] * hr, v[3] * vr};
    if (c.kind() == form::Kind::StatusBar) {
        // Docked to the bottom edge at full width; only its height follows the window.
        g = {0, clientHeight - g.h, clientWidth, g.h};
    }
    if (movable(g)) c.setGeometry(g);
}

// ---- pifu.csv ----

using os::pathOf;
using os::utf8Of;

// The first line of a file (its end-of-line kept), read no further than
// limit bytes; nothing when the file cannot be read or the line runs longer.
std::optional<std::string> readFirstLine(const fs::path& path, size_t limit) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string head(limit + 1, '\0');
    in.read(head.data(), static_cast<std::streamsize>(head.size()));
    if (in.bad()) return std::nullopt;
    head.resize(static_cast<size_t>(in.gcount()));
    const size_t end = head.find_first_of("\r\n");
    if (end == std::string::npos && head.size() > limit) return std::nullopt;
    return end == std::string::npos ? head : head.substr(0, end + 1);
}

// ---- the skin list ----

void serviceCheck(Context& ctx, const std::string& code) {
    form::ComboBox& list = ctx.form.ComboBox_pifu;
    if (list.text() != code) return;
    ctx.form.Frame0[0].setEnabled(true);
    ctx.form.Frame0[1].setEnabled(true);
    // The code is not left standing in the list: it shows the skin in force again.
    const auto& items = list.items();
    const auto skin = std::find(items.begin(), items.end(), ctx.attachedSkin);
    list.showWithoutEvents(skin == items.end() ? -1 : static_cast<int>(skin - items.begin()));
}

void applySkin(Context& ctx) {
    const form::ComboBox& list = ctx.form.ComboBox_pifu;
    const int i = list.selectedIndex();
    if (i < 0 || i >= list.count()) return;
    const std::string name = list.items()[static_cast<size_t>(i)];
    ctx.attachedSkin = name;
    if (ctx.attachSkin) ctx.attachSkin(name);
    // A choice that cannot be kept is still applied for this run.
    if (!writeSkinChoice(ctx, name)) ctx.status(kStatusSkinNotKept);
}

}  // namespace

std::string referenceTag(const form::Control& c) {
    if (!c.hasGeometry()) return {};
    const form::Geometry& g = c.geometry();
    std::string tag = numberText(g.x) + " " + numberText(g.y) + " " + numberText(g.w) + " " + numberText(g.h) + " ";
    if (c.hasFont()) tag += numberText(c.font().pointSize);
    return tag;
}

std::optional<ClientSize> referenceClientSize(const form::Form& form) {
    const std::string& tag = form.frmTest.tag;
    const size_t space = tag.find(' ');
    if (space == std::string::npos) return std::nullopt;
    return ClientSize{static_cast<int>(num::val(tag.substr(0, space))),
                      static_cast<int>(num::val(tag.substr(space + 1)))};
}

void windowResized(form::Form& form, double clientWidthTwips, double clientHeightTwips) {
    rescaleLayout(form, clientWidthTwips, clientHeightTwips);
    form.pageSwitch(form.SSTab1.current());
}

std::string firstField(std::string_view content) {
    size_t i = 0;
    while (i < content.size() && content[i] == ' ') ++i;
    if (i < content.size() && content[i] == '"') {
        const size_t close = content.find_first_of("\"\r\n", i + 1);
        return std::string(content.substr(i + 1, close == std::string_view::npos ? close : close - i - 1));
    }
    const size_t end = content.find_first_of(",\r\n", i);
    std::string_view field = content.substr(i, end == std::string_view::npos ? end : end - i);
    while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
    return std::string(field);
}

std::string skinFileText(const std::string& name) { return "\"" + name + "\"\r\n"; }

std::optional<std::string> readSkinChoice(const Context& ctx) {
    // A copy left in a program folder that can no longer be written is stale:
    // every later choice went to the configuration folder.
    const bool programFirst = os::writableFolder(ctx.programDir);
    for (const std::string& dir : programFirst ? std::vector{ctx.programDir, ctx.configDir}
                                               : std::vector{ctx.configDir, ctx.programDir}) {
        if (dir.empty()) continue;
        const fs::path path = pathOf(dir) / kSkinFile;
        std::error_code ec;
        if (!fs::exists(path, ec)) continue;
        // The first folder that has the file holds the choice, readable or not.
        std::optional<std::string> line = readFirstLine(path, kSkinFileHead);
        if (!line || line->find('\0') != std::string::npos) return std::nullopt;
        if (line->rfind("\xEF\xBB\xBF", 0) == 0) line->erase(0, 3);
        return firstField(*line);
    }
    return std::nullopt;
}

std::optional<std::string> writeSkinChoice(const Context& ctx, const std::string& name) {
    const std::string text = skinFileText(name);
    if (os::writeWhole(ctx.programDir, kSkinFile, text)) return utf8Of(pathOf(ctx.programDir) / kSkinFile);
    if (!ctx.configDir.empty()) {
        std::error_code ec;
        fs::create_directories(pathOf(ctx.configDir), ec);
        if (os::writeWhole(ctx.configDir, kSkinFile, text)) return utf8Of(pathOf(ctx.configDir) / kSkinFile);
    }
    return std::nullopt;
}

bool blank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const std::optional<utf8::Character> ch = utf8::characterAt(text, i);
        if (!ch) return false;
        const char32_t c = ch->code;
        // Unicode's white space: the ASCII controls and space, NEL, and the separators.
        const bool space = (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
                           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
                           c == 0x205F || c == 0x3000;
        if (!space) return false;
        i = ch->end;
    }
    return true;
}

SettingLookup readIniSetting(const std::string& path, const std::string& key) {
    using Outcome = SettingLookup::Outcome;
    const ini::FileRead file = ini::readFile(path);
    switch (file.status) {
    case ini::FileRead::Status::NoFile: return {Outcome::NoFile};
    case ini::FileRead::Status::Unreadable: return {Outcome::Unreadable, {}, file.why};
    case ini::FileRead::Status::Read: break;
    }
    const ini::Entry* e = file.document.find("", key);
    if (!e) return {Outcome::NoKey};
    if (!e->unreadable.empty()) return {Outcome::Refused, {}, e->unreadable};
    return {Outcome::Found, e->value};
}

std::string settingsFileProblems(const std::string& configDir) {
    if (configDir.empty()) return {};
    const ini::FileRead file = ini::readFile(utf8Of(pathOf(configDir) / kSettingsFile));
    const std::vector<ini::Problem>& problems = file.document.problems();
    if (problems.empty()) return {};
    // The panel holds one message: the first problem in full, the lines of the others by number.
    std::vector<int> others;
    for (const ini::Problem& p : problems)
        if (p.line != problems.front().line && (others.empty() || others.back() != p.line)) others.push_back(p.line);
    std::string text = ini::describe(problems.front(), kSettingsFile);
    for (size_t i = 0; i < others.size(); ++i) text += (i == 0 ? "另见第" : "、") + std::to_string(others[i]);
    if (!others.empty()) text += "行。";
    return text;
}

SettingLookup stationSetting(const std::string& configDir, const SettingsReader& read, const std::string& key) {
    if (configDir.empty() || !read) return {};
    return read(utf8Of(pathOf(configDir) / kSettingsFile), key);
}

ServiceCode serviceCode(const std::string& configDir, const SettingsReader& read) {
    using Problem = ServiceCode::Problem;
    const ServiceCode factory{kDefaultServiceCode};
    const SettingLookup found = stationSetting(configDir, read, "service_code");
    switch (found.outcome) {
    case SettingLookup::Outcome::NoFile:
    case SettingLookup::Outcome::NoKey: return factory;
    case SettingLookup::Outcome::Unreadable: return {kDefaultServiceCode, Problem::SettingsUnreadable};
    case SettingLookup::Outcome::Refused: return {kDefaultServiceCode, Problem::CodeRefused};
    case SettingLookup::Outcome::Found: break;
    }
    if (blank(found.value)) return {kDefaultServiceCode, Problem::CodeRefused};
    for (const char* skin : form::Form::kSkinNames)
        if (found.value == skin) return {kDefaultServiceCode, Problem::CodeRefused};
    return {found.value};
}

}  // namespace shell

// The window has no record of its own; its tag keeps the client size the
// controls' tags were recorded at.
void recordReferenceLayout(form::Form& form) {
    const form::Geometry& client = form.frmTest.geometry();
    const bool known = form.frmTest.hasGeometry();
    const long w = std::lround(known ? client.w : shell::kDesignClientWidth);
    const long h = std::lround(known ? client.h : shell::kDesignClientHeight);
    form.frmTest.tag = std::to_string(w) + " " + std::to_string(h);
    for (form::Control* c : form.controls()) {
        if (c == &form.frmTest || !c->hasGeometry()) continue;
        c->tag = shell::referenceTag(*c);
    }
}

void rescaleLayout(form::Form& form, double clientWidthTwips, double clientHeightTwips) {
    const std::optional<shell::ClientSize> ref = shell::referenceClientSize(form);
    if (!ref) return;
    const double hr = clientWidthTwips / ref->width;
    const double vr = clientHeightTwips / ref->height;
    // Fonts follow the smaller ratio: by the height alone a window wider in
    // proportion than the design (1024x768) would make texts outgrow controls
    // that only grew with the width.
    const double fr = std::min(hr, vr);
    for (form::Control* c : form.controls()) {
        if (c == &form.frmTest) continue;
        shell::rescaleFont(*c, fr);
        shell::rescaleGeometry(*c, hr, vr, clientWidthTwips, clientHeightTwips);
    }
}

void wireShell(Context& ctx, const shell::SettingsReader& read) {
    const shell::ServiceCode service = shell::serviceCode(ctx.configDir, read);
    switch (service.problem) {
    case shell::ServiceCode::Problem::None: break;
    case shell::ServiceCode::Problem::SettingsUnreadable: ctx.status(shell::kStatusSettingsUnreadable); break;
    case shell::ServiceCode::Problem::CodeRefused: ctx.status(shell::kStatusServiceCodeRefused); break;
    }
    // After the code's own message: it names the line and why.
    if (read) {
        const std::string problems = shell::settingsFileProblems(ctx.configDir);
        if (!problems.empty()) ctx.status(problems);
    }
    ctx.form.ComboBox_pifu.onTextChange([&ctx, code = service.code] { shell::serviceCheck(ctx, code); });
    ctx.form.ComboBox_pifu.onSelect([&ctx] { shell::applySkin(ctx); });
}

void restoreSkin(Context& ctx) {
    const std::optional<std::string> name = shell::readSkinChoice(ctx);
    if (!name || name->empty()) return;
    ctx.form.ComboBox_pifu.setText(*name);
}

}  // namespace qm7rt
