/*
 * Turns a box's text into the value a write stores, and keeps the per-id lookups and the read-all
 * and write-all orders that ParamValues serves. The constructor indexes the map and the binding
 * table by id, then derives both orders from the table's ranks. entry and binding go through at,
 * which throws for an id outside the map. storedValue reads texts through the subclass's virtual
 * accessors, then applies storedFromText and the map's limits.
 */
#include "values/param_values.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "board/numbers.h"

namespace qm7rt::params {

std::optional<Stored> storedFromText(Encoding e, const std::string& text, Refusal* why) {
    const auto refuse = [why](Refusal r) -> std::optional<Stored> {
        if (why) *why = r;
        return std::nullopt;
    };
    // Empty or all-blank text is reported as Blank; this check comes before isNumber so it keeps
    // its own reason.
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return refuse(Refusal::Blank);
    if (!num::isNumber(text)) return refuse(Refusal::NotANumber);
    Stored s;
    if (e == Encoding::Float32) {
        s.single = num::valSingle(text);
        if (!std::isfinite(s.single)) return refuse(Refusal::BeyondSingle);
        return s;
    }
    // Whole numbers in what is stored: mA16 in µA.
    const double scale = e == Encoding::MA16 ? 1000.0 : 1.0;
    const boardmap::Limits r = boardmap::encodingLimits(e);
    const auto whole = num::toWhole(num::val(text) * scale, static_cast<int64_t>(std::lround(r.low * scale)),
                                    static_cast<int64_t>(std::lround(r.high * scale)));
    // toWhole gives nothing when the value falls outside the limits; the value is refused, never
    // clipped.
    if (!whole) return refuse(Refusal::OutOfRange);
    s.whole = *whole;
    return s;
}

namespace {

size_t slot(Id id) { return static_cast<size_t>(id); }

// Each row can add two fills: a box fill at its read rank and a list choice at its select rank. A
// rank of 0 adds nothing. The stable sort keeps the table's order among equal ranks, and on a tie
// a row's box fill stays ahead of its own selection.
std::vector<Fill> deriveReadOrder(std::span<const Binding> rows) {
    std::vector<std::pair<int, Fill>> ranked;
    for (const Binding& b : rows) {
        if (b.read) ranked.push_back({b.read, {b.id, false}});
        if (b.select) ranked.push_back({b.select, {b.id, true}});
    }
    std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Fill> order;
    for (const auto& [rank, fill] : ranked) order.push_back(fill);
    return order;
}

std::vector<WriteGroup> deriveWriteOrder(const BindingTable& table) {
    std::vector<const Binding*> ranked;
    for (const Binding& b : table.rows)
        if (b.write) ranked.push_back(&b);
    std::stable_sort(ranked.begin(), ranked.end(), [](const Binding* a, const Binding* b) { return a->write < b->write; });
    std::vector<WriteGroup> groups;
    int group = 0;
    for (const Binding* b : ranked) {
        // A new group starts whenever write/100 changes in rank order, so ranks 101, 105 and 210
        // make groups 1 and 2. A group with no groupProgress entry, or with a negative one, gets
        // no progress.
        if (groups.empty() || b->write / 100 != group) {
            group = b->write / 100;
            const size_t k = static_cast<size_t>(group - 1);
            const int progress = k < table.groupProgress.size() ? table.groupProgress[k] : -1;
            groups.push_back({progress < 0 ? std::nullopt : std::optional<int>(progress), {}});
        }
        groups.back().ids.push_back(b->id);
    }
    return groups;
}

}  // namespace

ParamValues::ParamValues(std::span<const boardmap::Entry> map, BindingTable table) : map_(map), table_(table) {
    size_t ids = 0;
    // The lookup vectors are sized by the largest id plus one. Ids the map lacks stay at -1.
    for (const boardmap::Entry& e : map_) ids = std::max(ids, slot(e.id) + 1);
    entryAt_.assign(ids, -1);
    bindingAt_.assign(ids, -1);
    for (size_t i = 0; i < map_.size(); ++i) {
        entryAt_[slot(map_[i].id)] = static_cast<int>(i);
        // Live entries are indexed but left out of parameters().
        if (map_[i].kind != boardmap::Class::Live) parameters_.push_back(map_[i].id);
    }
    for (size_t i = 0; i < table_.rows.size(); ++i) {
        const Id id = table_.rows[i].id;
        if (!has(id)) throw std::invalid_argument("a binding row of a parameter the map does not hold");
        bindingAt_[slot(id)] = static_cast<int>(i);
    }
    readOrder_ = deriveReadOrder(table_.rows);
    writeOrder_ = deriveWriteOrder(table_);
}

bool ParamValues::has(Id id) const { return slot(id) < entryAt_.size() && entryAt_[slot(id)] >= 0; }

size_t ParamValues::at(Id id) const {
    if (!has(id)) throw std::out_of_range("a parameter the map does not hold");
    return static_cast<size_t>(entryAt_[slot(id)]);
}

const boardmap::Entry& ParamValues::entry(Id id) const { return map_[at(id)]; }

const Binding& ParamValues::binding(Id id) const {
    // This call is made only for its check, so that bindingAt_ is indexed only with an id the map
    // holds.
    at(id);
    const int row = bindingAt_[slot(id)];
    if (row < 0) throw std::out_of_range("a parameter without a binding row");
    return table_.rows[static_cast<size_t>(row)];
}

std::vector<Id> ParamValues::written() const {
    std::vector<Id> ids;
    for (const WriteGroup& g : writeOrder_) ids.insert(ids.end(), g.ids.begin(), g.ids.end());
    return ids;
}

bool ParamValues::boxDrivesList(Id id) const {
    const Binding& b = binding(id);
    return !b.box.empty() && !b.list.empty() && b.select == 0;
}

std::optional<Stored> ParamValues::storedValue(Id id, Refusal* why, std::string* refused) const {
    const auto refuse = [&](Refusal r, const std::string& text) -> std::optional<Stored> {
        if (why) *why = r;
        if (refused) *refused = text;
        return std::nullopt;
    };
    const boardmap::Entry& e = entry(id);
    if (!e.isList()) {
        const std::string t = valueText(id);
        Refusal r{};
        const auto v = storedFromText(e.encoding, t, &r);
        if (!v) return refuse(r, t);
        // The limits are checked against the number as typed, so mA16 is compared in mA, not µA.
        if (!boardmap::withinLimits(e, num::val(t))) return refuse(Refusal::OutsideLimits, t);
        return v;
    }
    // A list with nothing chosen is NoSelection when its text is empty, and NotAnItem otherwise.
    if (index(id) < 0) {
        const std::string shown = text(id);
        return refuse(shown.empty() ? Refusal::NoSelection : Refusal::NotAnItem, shown);
    }
    // What gets stored must name an item of the list.
    const std::string t = valueText(id);
    // With 3 items, "2" stores 2, while "3" or "x" is refused as NotAnItem.
    const auto item = num::isNumber(t) ? num::toWhole(num::val(t), 0, static_cast<int64_t>(e.items.size()) - 1)
                                       : std::nullopt;
    if (!item) return refuse(Refusal::NotAnItem, t);
    Stored s;
    s.whole = *item;
    return s;
}

}  // namespace qm7rt::params
