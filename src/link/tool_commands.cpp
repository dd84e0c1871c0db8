#include "link/tool_commands.h"

#include <cstdlib>

#include "link/tool_link.h"

namespace qm7rt::tool {

namespace {

struct Listed {
    std::array<const Command*, 5 + 2 * 10> all;
    size_t filled;
};
constexpr Listed kListed = [] {
    Listed l{{&kVersion, &kPowerOff, &kMetersToBoard, &kBoardRead, &kBoardWrite}, 5};
    for (const MeterCommands* m : {&kAmmeter, &kVoltmeter}) {
        l.all[l.filled++] = &m->reading;
        l.all[l.filled++] = &m->raw;
        for (const Command& c : m->point) l.all[l.filled++] = &c;
        for (const Command& c : m->setPoint) l.all[l.filled++] = &c;
    }
    return l;
}();
// Counted, not compared as pointers: a sanitizer's build cannot compare addresses at compile time.
static_assert(kListed.filled == kListed.all.size());
constexpr const auto& kAll = kListed.all;

// The board's commands carry lettered fields; every other name is the whole
// text, or the text up to and with its "=" for a command that sets a value.
bool isBoard(const Command& c) { return &c == &kBoardRead || &c == &kBoardWrite; }

// The decimal number after key in a wire text; nothing when missing.
std::optional<int> field(const std::string& wire, const char* key) {
    const size_t at = wire.find(key);
    if (at == std::string::npos) return std::nullopt;
    const char* start = wire.c_str() + at + std::char_traits<char>::length(key);
    char* end = nullptr;
    const long v = std::strtol(start, &end, 10);
    if (end == start) return std::nullopt;
    return static_cast<int>(v);
}

// "12 0 255 7": exactly count numbers 0..255 with single spaces.
std::optional<std::vector<int>> answerBytes(const std::string& answer, int count) {
    std::vector<int> out;
    size_t i = 0;
    for (int k = 0; k < count; ++k) {
        if (k > 0) {
            if (i >= answer.size() || answer[i] != ' ') return std::nullopt;
            ++i;
        }
        int v = 0, digits = 0;
        while (i < answer.size() && answer[i] >= '0' && answer[i] <= '9' && digits < 4) {
            v = v * 10 + (answer[i] - '0');
            ++i;
            ++digits;
        }
        if (digits == 0 || v > 255) return std::nullopt;
        out.push_back(v);
    }
    if (i != answer.size()) return std::nullopt;
    return out;
}

}  // namespace

std::span<const Command* const> commands() { return kAll; }

const Command* find(std::string_view wire) {
    for (const Command* c : kAll) {
        if (isBoard(*c)) {
            // "OWIRA=": the name and the first field's letter.
            if (wire.substr(0, c->name.size() + 2) == std::string(c->name) + "A=") return c;
        } else if (c->name.back() == '=' ? wire.substr(0, c->name.size()) == c->name : wire == c->name) {
            return c;
        }
    }
    return nullptr;
}

std::string traceName(std::string_view wire) {
    if (const Command* c = find(wire)) return std::string(c->name);
    const size_t eq = wire.find('=');
    return std::string(eq == std::string_view::npos ? wire : wire.substr(0, eq + 1));
}

std::optional<BoardBytes> boardBytes(const Transaction& t) {
    const Command* c = find(t.command);
    if (!c || !isBoard(*c)) return std::nullopt;
    const auto address = field(t.command, "A=");
    const auto n = field(t.command, "N=");
    if (!address || !n || *n < 0 || *n > 3) return std::nullopt;
    BoardBytes b;
    b.write = c == &kBoardWrite;
    b.address = *address;
    b.count = *n + 1;
    if (b.write) {
        for (const char* key : {"D=", "E=", "F=", "G="}) {
            if (static_cast<int>(b.bytes.size()) == b.count) break;
            const auto v = field(t.command, key);
            if (!v) break;
            b.bytes.push_back(*v);
        }
    } else if (t.end == TransactionEnd::Answer) {
        if (auto bytes = answerBytes(t.answer, b.count)) b.bytes = std::move(*bytes);
    }
    return b;
}

}  // namespace qm7rt::tool
