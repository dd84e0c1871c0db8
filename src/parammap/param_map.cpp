#include "parammap/param_map.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

#include "board/numbers.h"

namespace qm7rt::params {

namespace {

using form::Form;
using H = Holder;

// Accessors of the form's members: a misspelt member does not compile.
template <auto Member>
form::TextBox& box(Form& f) {
    return f.*Member;
}
template <auto Array, size_t I>
form::TextBox& boxAt(Form& f) {
    return (f.*Array)[I];
}
template <auto Member>
form::ComboBox& list(Form& f) {
    return f.*Member;
}

constexpr Param text(Id id, form::TextBox& (*b)(Form&)) { return {&boardmap::entry(id), H::Text, b, nullptr}; }
constexpr Param mirror(Id id, form::TextBox& (*b)(Form&), form::ComboBox& (*l)(Form&), bool drives = true) {
    return {&boardmap::entry(id), H::Mirror, b, l, drives};
}
constexpr Param listed(Id id, form::ComboBox& (*l)(Form&)) { return {&boardmap::entry(id), H::List, nullptr, l}; }

template <size_t... I>
constexpr std::array<Param, sizeof...(I)> points(std::index_sequence<I...>) {
    return {text(boardmap::standard(I), boxAt<&Form::Text_ds, I>)...};
}
template <size_t... I>
constexpr std::array<Param, sizeof...(I)> collects(std::index_sequence<I...>) {
    return {text(boardmap::collected(I), boxAt<&Form::Text_cj, I>)...};
}

constexpr std::array kBefore = {
    listed(Id::ProductType, list<&Form::ComboBox_type>),
    mirror(Id::Gain, box<&Form::Text_pga>, list<&Form::ComboBox_pga>),
    mirror(Id::DataRate, box<&Form::Text_odr>, list<&Form::ComboBox_odr>),
    mirror(Id::Excitation, box<&Form::Text_si>, list<&Form::ComboBox_si>),
    mirror(Id::Reference, box<&Form::Text_vref>, list<&Form::ComboBox_vref>),
    text(Id::Bsl, box<&Form::Text_ADACL>),
    text(Id::Bsh, box<&Form::Text_ADACH>),
    listed(Id::PointCount, list<&Form::ComboBox_num>),
    mirror(Id::FactoryDecimals, box<&Form::Text_fdp>, list<&Form::ComboBox_fdp>),
    mirror(Id::UserDecimals, box<&Form::Text_udp>, list<&Form::ComboBox_udp>),
    mirror(Id::UserUnit, box<&Form::Text_unit>, list<&Form::ComboBox_uut>),
    mirror(Id::CalibrationUnit, box<&Form::Text_funit>, list<&Form::ComboBox_fut>),
    text(Id::CalibrationZero, box<&Form::Text_dsl>),
    text(Id::CalibrationFull, box<&Form::Text_dsh>),
};
constexpr auto kStandards = points(std::make_index_sequence<boardmap::kPoints>());
constexpr auto kCollects = collects(std::make_index_sequence<boardmap::kPoints>());
constexpr std::array kAfter = {
    text(Id::OutputZero, box<&Form::Text_iul>),
    text(Id::OutputFull, box<&Form::Text_iuh>),
    text(Id::NormZeroStandard, box<&Form::Text_gyhdsl>),
    text(Id::NormFullStandard, box<&Form::Text_gyhdsh>),
    text(Id::NormZeroCollected, box<&Form::Text_gyhcjl>),
    text(Id::NormFullCollected, box<&Form::Text_gyhcjh>),
    text(Id::GainCoefficient, box<&Form::Text_gain>),
    text(Id::Offset, box<&Form::Text_pianyi>),
    text(Id::ZeroClear, box<&Form::Text_clear>),
    text(Id::CutOff, box<&Form::Text_pingbi>),
    mirror(Id::Limiting, box<&Form::Text_xf_en>, list<&Form::ComboBox_xfe>),
    text(Id::LimitLow, box<&Form::Text_xfl>),
    text(Id::LimitHigh, box<&Form::Text_xfh>),
    mirror(Id::MainDisplay, box<&Form::Text_pvmod>, list<&Form::ComboBox_pvmod>, false),
    mirror(Id::SecondDisplay, box<&Form::Text_svmod>, list<&Form::ComboBox_svmod>, false),
    listed(Id::OutputMode, list<&Form::ComboBox_outmod>),
    text(Id::Filter, box<&Form::Text_lvbo>),
    text(Id::BoardId, box<&Form::Text_id>),
    text(Id::TargetLow, box<&Form::Text_dbsl>),
    text(Id::TargetHigh, box<&Form::Text_dbsh>),
};

// Every entry of the map but the live values, in the map's order.
constexpr auto kParams = [] {
    std::array<Param, kBefore.size() + 2 * boardmap::kPoints + kAfter.size()> all{};
    auto out = std::copy(kBefore.begin(), kBefore.end(), all.begin());
    out = std::copy(kStandards.begin(), kStandards.end(), out);
    out = std::copy(kCollects.begin(), kCollects.end(), out);
    std::copy(kAfter.begin(), kAfter.end(), out);
    return all;
}();

constexpr bool bindsEveryShownEntry() {
    size_t k = 0;
    for (const boardmap::Entry& e : boardmap::kMap) {
        if (e.kind == boardmap::Class::Live) continue;
        const Param& p = kParams[k++];
        if (p.entry != &e || (p.holder == H::Text) == e.isList()) return false;
    }
    return k == kParams.size();
}
static_assert(bindsEveryShownEntry());

}  // namespace

const form::Control& Param::visibleOn(const form::Form& f) const {
    if (holder == H::Text) return boxOn(f);
    return listOn(f);
}

std::span<const Param> parameters() { return kParams; }

const Param* findParam(Id id) {
    const auto it = std::find_if(kParams.begin(), kParams.end(), [id](const Param& p) { return p.id() == id; });
    return it == kParams.end() ? nullptr : &*it;
}

const Param& param(Id id) {
    if (const Param* p = findParam(id)) return *p;
    throw std::out_of_range("no control holds the live value " + std::string(boardmap::entry(id).name));
}

std::span<const Fill> readAllOrder() {
    static constexpr Fill order[] = {
        {Id::MainDisplay, false},
        {Id::CalibrationZero, false},   {Id::CalibrationFull, false},
        {Id::GainCoefficient, false},
        {Id::Offset, false},            {Id::ZeroClear, false},          {Id::CutOff, false},
        {Id::Limiting, false},          {Id::LimitLow, false},           {Id::LimitHigh, false},
        {Id::SecondDisplay, false},
        {Id::Gain, false},              {Id::DataRate, false},           {Id::Excitation, false},
        {Id::Reference, false},
        {Id::ProductType, true},
        {Id::OutputZero, false},        {Id::OutputFull, false},
        {Id::FactoryDecimals, false},   {Id::UserDecimals, false},
        {Id::CalibrationUnit, false},   {Id::UserUnit, false},
        {Id::NormZeroCollected, false}, {Id::NormFullCollected, false},
        {Id::NormZeroStandard, false},  {Id::NormFullStandard, false},
        {Id::PointCount, true},
        {Id::Standard1, false},         {Id::Collected1, false},
        {Id::Standard2, false},         {Id::Collected2, false},
        {Id::Standard3, false},         {Id::Collected3, false},
        {Id::Standard4, false},         {Id::Collected4, false},
        {Id::Standard5, false},         {Id::Collected5, false},
        {Id::BoardId, false},
        {Id::Filter, false},
        {Id::Bsl, false},               {Id::Bsh, false},
        {Id::MainDisplay, true},        {Id::SecondDisplay, true},       {Id::OutputMode, true},
        {Id::TargetLow, false},         {Id::TargetHigh, false},
    };
    return order;
}

const std::vector<WriteGroup>& writeAllOrder() {
    static const std::vector<WriteGroup> order = {
        {std::nullopt,
         {Id::Bsl, Id::Bsh, Id::Standard1, Id::Collected1, Id::Standard2, Id::Collected2, Id::Standard3,
          Id::Collected3, Id::Standard4, Id::Collected4, Id::Standard5, Id::Collected5}},
        {30,
         {Id::GainCoefficient, Id::OutputFull, Id::OutputZero, Id::CalibrationZero, Id::CalibrationFull, Id::Offset,
          Id::ZeroClear, Id::CutOff}},
        {50,
         {Id::Filter, Id::ProductType, Id::Gain, Id::DataRate, Id::Excitation, Id::Reference, Id::CalibrationUnit,
          Id::FactoryDecimals, Id::UserDecimals, Id::UserUnit, Id::PointCount}},
        {100, {Id::Limiting, Id::LimitLow, Id::LimitHigh}},
        {100,
         {Id::NormZeroCollected, Id::NormFullCollected, Id::NormZeroStandard, Id::NormFullStandard, Id::BoardId,
          Id::MainDisplay, Id::SecondDisplay, Id::TargetLow, Id::TargetHigh}},
    };
    return order;
}

const std::vector<Id>& hardwareOrder() {
    static const std::vector<Id> order = {Id::Gain, Id::DataRate, Id::Excitation, Id::Reference};
    return order;
}

namespace {

// A list of a board value reads typed text as a box reads its number.
void fill(form::ComboBox& c, boardmap::Items items) {
    c.blanksAside = true;
    c.clear();
    for (std::string_view s : items) c.addItem(std::string(s));
}

void fillAll(Form& f, std::initializer_list<Id> ids) {
    for (Id id : ids) fill(param(id).list(f), boardmap::entry(id).items);
}

}  // namespace

void fillLists(Form& f) {
    fillAll(f, {Id::PointCount, Id::Gain, Id::DataRate, Id::Excitation, Id::Reference, Id::FactoryDecimals,
                Id::UserDecimals, Id::ProductType, Id::CalibrationUnit, Id::UserUnit, Id::Limiting});
}

void fillDisplayLists(Form& f) { fillAll(f, {Id::MainDisplay, Id::SecondDisplay, Id::OutputMode}); }

std::string displayText(const boardmap::Entry& e, const BoardAccess& board) {
    const BoardImage& img = board.image();
    switch (e.encoding) {
    case Encoding::Byte: return std::to_string(img[e.address]);
    case Encoding::Int16: return std::to_string(board.rint(e.address));
    case Encoding::MA16: return num::format(board.rint(e.address) / 1000.0, std::string(e.pattern));
    case Encoding::Int32: return std::to_string(board.rlong(e.address));
    case Encoding::Float32: {
        const float v = board.rfloat(e.address);
        return e.pattern.empty() ? num::shortestSingle(v) : num::formatSingle(v, std::string(e.pattern));
    }
    }
    return {};
}

std::optional<Stored> storedFromText(Encoding e, const std::string& text, Refusal* why) {
    const auto refuse = [why](Refusal r) -> std::optional<Stored> {
        if (why) *why = r;
        return std::nullopt;
    };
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
    if (!whole) return refuse(Refusal::OutOfRange);
    s.whole = *whole;
    return s;
}

std::optional<Stored> storedValue(const Form& f, const Param& p, Problem* problem) {
    const auto refuse = [&](Refusal why, const std::string& text) -> std::optional<Stored> {
        if (problem) *problem = {&p.visibleOn(f), p.label(), why, text, p.encoding(), {}};
        return std::nullopt;
    };
    if (p.holder == H::Text) {
        const std::string& t = p.boxOn(f).text();
        Refusal why{};
        const auto v = storedFromText(p.encoding(), t, &why);
        if (!v) return refuse(why, t);
        if (!boardmap::withinLimits(*p.entry, num::val(t))) {
            refuse(Refusal::OutsideLimits, t);
            if (problem) problem->limits = p.entry->limits;
            return std::nullopt;
        }
        return v;
    }
    const form::ComboBox& list = p.listOn(f);
    if (list.selectedIndex() < 0)
        return refuse(list.text().empty() ? Refusal::NoSelection : Refusal::NotAnItem, list.text());
    Stored s;
    if (p.holder == H::List) {
        s.whole = list.selectedIndex();
        return s;
    }
    // The mirror is what gets stored; it must name an item of its list.
    const std::string& t = p.boxOn(f).text();
    const auto index = num::isNumber(t) ? num::toWhole(num::val(t), 0, list.count() - 1) : std::nullopt;
    if (!index) return refuse(Refusal::NotAnItem, t);
    s.whole = *index;
    return s;
}

std::vector<Problem> checkWritable(const Form& f, const std::vector<Id>& ids) {
    std::vector<Problem> problems;
    for (Id id : ids) {
        Problem pr;
        if (!storedValue(f, param(id), &pr)) problems.push_back(pr);
    }
    return problems;
}

namespace {

struct Span {
    Id low;
    Id high;
    bool limits;  // 限幅: the low end may not lie above the high end, and only while limiting is on
};

constexpr Span kSpans[] = {
    {Id::CalibrationZero, Id::CalibrationFull, false}, {Id::OutputZero, Id::OutputFull, false},
    {Id::NormZeroCollected, Id::NormFullCollected, false}, {Id::TargetLow, Id::TargetHigh, false},
    {Id::LimitLow, Id::LimitHigh, true},
};

bool contains(const std::vector<Id>& ids, Id id) { return std::find(ids.begin(), ids.end(), id) != ids.end(); }

// A stored value as one number: µA and indices as they are, a single as it is written.
double asNumber(const Param& p, const Stored& s) {
    return p.encoding() == Encoding::Float32 ? static_cast<double>(num::normaliseSingle(s.single))
                                             : static_cast<double>(s.whole);
}

}  // namespace

Problem equalSpan(const form::Control& control, std::string lowLabel, std::string highLabel, std::string lowText) {
    return {&control, std::move(lowLabel), Refusal::EqualSpan, std::move(lowText), Encoding::Float32,
            std::move(highLabel)};
}

std::vector<Problem> checkSpans(const Form& f, const std::vector<Id>& ids) {
    std::vector<Problem> problems;
    for (const Span& span : kSpans) {
        if (!contains(ids, span.low) || !contains(ids, span.high)) continue;
        const Param& low = param(span.low);
        const Param& high = param(span.high);
        const auto a = storedValue(f, low);
        const auto b = storedValue(f, high);
        if (!a || !b) continue;
        const std::string& lowText = low.boxOn(f).text();
        if (!span.limits) {
            if (asNumber(low, *a) == asNumber(high, *b))
                problems.push_back(equalSpan(low.visibleOn(f), low.label(), high.label(), lowText));
            continue;
        }
        const auto limiting = storedValue(f, param(Id::Limiting));
        if (limiting && limiting->whole != 0 && a->whole > b->whole)
            problems.push_back(
                {&low.visibleOn(f), low.label(), Refusal::LimitsCrossed, lowText, low.encoding(), high.label()});
    }
    return problems;
}

std::string writeStored(BoardAccess& board, const boardmap::Entry& e, const Stored& v) {
    switch (e.encoding) {
    case Encoding::Byte: return board.wr_char(static_cast<uint8_t>(v.whole), e.address);
    case Encoding::Int16:
    case Encoding::MA16: return board.wr_int(static_cast<int16_t>(v.whole), e.address);
    case Encoding::Int32: return board.wr_long(static_cast<int32_t>(v.whole), e.address);
    case Encoding::Float32: return board.wr_float(v.single, e.address);
    }
    return kAnswerErr;
}

}  // namespace qm7rt::params
