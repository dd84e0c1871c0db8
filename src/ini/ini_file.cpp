#include "ini/ini_file.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "os/system.h"

namespace qm7rt::ini {

namespace {

namespace fs = std::filesystem;

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
    while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
    return s;
}

// Well-formed UTF-8: no stray or missing continuation bytes, no overlong
// forms, no surrogates, nothing above U+10FFFF.
bool utf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        const size_t len = (c >= 0xC2 && c <= 0xDF) ? 2 : (c >= 0xE0 && c <= 0xEF) ? 3 : (c >= 0xF0 && c <= 0xF4) ? 4 : 0;
        if (len == 0 || i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        const auto c1 = static_cast<unsigned char>(s[i + 1]);
        if ((c == 0xE0 && c1 < 0xA0) || (c == 0xED && c1 >= 0xA0) || (c == 0xF0 && c1 < 0x90) ||
            (c == 0xF4 && c1 >= 0x90))
            return false;
        i += len;
    }
    return true;
}

// Why a text cannot be a setting's text; "" when it can. A control character
// cannot be typed where the setting is used (a NUL would end it there).
std::string unreadableText(std::string_view s) {
    for (char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == 0) return "含有空字符（NUL）";
        if ((c < 0x20 && c != '\t') || c == 0x7F) return "含有控制字符";
    }
    if (!utf8(s)) return "不是UTF-8编码的文字";
    return {};
}

// A name of a key or a section: text that can be typed, without "=", "[" or "]".
bool goodName(std::string_view s) {
    if (s.empty() || !unreadableText(s).empty()) return false;
    return s.find_first_of("=[]") == std::string_view::npos;
}

// The text up to a comment: a ";" with a blank before it.
std::string_view beforeComment(std::string_view s) {
    for (size_t i = 1; i < s.size(); ++i)
        if (s[i] == ';' && isBlank(s[i - 1])) return s.substr(0, i);
    return s;
}

}  // namespace

Document Document::parse(std::string_view text) {
    Document d;
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string section;
    bool sectionLost = false;  // under a section header that cannot be read
    int number = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        // A line ends at LF, CR LF or a lone CR.
        const size_t end = text.find_first_of("\r\n", pos);
        std::string_view raw = text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos);
        pos = end == std::string_view::npos ? text.size() : end + (text.compare(end, 2, "\r\n") == 0 ? 2 : 1);
        ++number;

        const std::string_view line = trimmed(raw);
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (line.front() == '[') {
            const std::string_view head = trimmed(beforeComment(line));
            const std::string_view name = head.size() >= 2 && head.back() == ']'
                                              ? trimmed(head.substr(1, head.size() - 2))
                                              : std::string_view{};
            sectionLost = !goodName(name);
            if (sectionLost) {
                // Its keys belong to no section that can be named: none is guessed for them.
                d.problems_.push_back({Problem::Kind::NotUnderstood, number, {}, {}, {}});
                continue;
            }
            section = name == "General" ? std::string() : std::string(name);
            continue;
        }
        if (sectionLost) {
            d.problems_.push_back({Problem::Kind::NotUnderstood, number, {}, {}, {}});
            continue;
        }
        const size_t eq = line.find('=');
        const std::string_view key = eq == std::string_view::npos ? std::string_view{} : trimmed(line.substr(0, eq));
        if (!goodName(key)) {
            d.problems_.push_back({Problem::Kind::NotUnderstood, number, section, {}, {}});
            continue;
        }
        Entry e;
        e.section = section;
        e.key = std::string(key);
        e.line = number;
        const std::string_view value = trimmed(beforeComment(line.substr(eq + 1)));
        e.unreadable = unreadableText(value);
        if (e.unreadable.empty()) e.value = std::string(value);
        else d.problems_.push_back({Problem::Kind::ValueUnreadable, number, section, e.key, e.unreadable});
        if (d.find(section, key))
            d.problems_.push_back({Problem::Kind::GivenAgain, number, section, e.key, {}});
        d.entries_.push_back(std::move(e));
    }
    return d;
}

const Entry* Document::find(std::string_view section, std::string_view key) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it)
        if (it->section == section && it->key == key) return &*it;
    return nullptr;
}

FileRead readFile(const std::string& path) {
    FileRead r;
    const fs::path p = os::pathOf(path);
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (!fs::exists(st)) return r;
    r.status = FileRead::Status::Unreadable;
    if (!fs::is_regular_file(st)) {
        r.why = "不是文件";
        return r;
    }
    std::ifstream in(p, std::ios::binary);
    if (!in) {
        r.why = "不能打开";
        return r;
    }
    std::string text(kMaxFileBytes + 1, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        r.why = "读取出错";
        return r;
    }
    text.resize(static_cast<size_t>(in.gcount()));
    if (text.size() > kMaxFileBytes) {
        r.why = "文件过大";
        return r;
    }
    // Saved as UTF-16 by an editor: every other byte a NUL, nothing to go by.
    if (text.rfind("\xFF\xFE", 0) == 0 || text.rfind("\xFE\xFF", 0) == 0) {
        r.why = "不是UTF-8编码（UTF-16）";
        return r;
    }
    r.status = FileRead::Status::Read;
    r.document = Document::parse(text);
    return r;
}

std::string describe(const Problem& p, const std::string& fileName) {
    const std::string where = "设置文件" + fileName + "第" + std::to_string(p.line) + "行";
    switch (p.kind) {
    case Problem::Kind::NotUnderstood: return where + "无法识别（应为“名称=值”或“[节]”），已忽略。";
    case Problem::Kind::ValueUnreadable: return where + "的" + p.key + "无法读取（" + p.why + "），未使用。";
    case Problem::Kind::GivenAgain: return where + "再次给出" + p.key + "，以这一行为准。";
    }
    return where;
}

}  // namespace qm7rt::ini
