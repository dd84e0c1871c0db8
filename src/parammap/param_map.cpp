#include "parammap/param_map.h"

#include <cmath>
#include <limits>

#include "board/numbers.h"
#include "form/message_box.h"

namespace qm7rt::params {

namespace {

using E = Encoding;
using H = Holder;

std::vector<Param> buildMap() {
    std::vector<Param> m = {
        {"ComboBox_type", "ComboBox_type", 3, E::Byte, H::List, "", "产品类型", true},
        {"Text_pga", "ComboBox_pga", 8, E::Byte, H::Mirror, "", "放大倍数", true},
        {"Text_odr", "ComboBox_odr", 9, E::Byte, H::Mirror, "", "采集速率", true},
        {"Text_si", "ComboBox_si", 10, E::Byte, H::Mirror, "", "恒 流 源", true},
        {"Text_vref", "ComboBox_vref", 11, E::Byte, H::Mirror, "", "基准电压", true},
        {"Text_ADACL", "", 12, E::Int16, H::Text, "", "BSL", true},
        {"Text_ADACH", "", 14, E::Int16, H::Text, "", "BSH", true},
        {"ComboBox_num", "ComboBox_num", 20, E::Byte, H::List, "", "采集点数", true},
        {"Text_fdp", "ComboBox_fdp", 21, E::Byte, H::Mirror, "", "工厂小数点", true},
        {"Text_udp", "ComboBox_udp", 22, E::Byte, H::Mirror, "", "用户小数点", true},
        {"Text_unit", "ComboBox_uut", 23, E::Byte, H::Mirror, "", "用户单位", true},
        {"Text_funit", "ComboBox_fut", 24, E::Byte, H::Mirror, "", "校准单位", true},
        {"Text_dsl", "", 25, E::Float32, H::Text, "", "校准零位", true},
        {"Text_dsh", "", 29, E::Float32, H::Text, "", "校准满度", true},
    };
    for (int i = 0; i < 5; ++i)
        m.push_back({"Text_ds(" + std::to_string(i) + ")", "", 33 + 4 * i, E::Float32, H::Text, "",
                     "标准值" + std::to_string(i + 1), true});
    for (int i = 0; i < 5; ++i)
        m.push_back({"Text_cj(" + std::to_string(i) + ")", "", 53 + 4 * i, E::Float32, H::Text, "",
                     "采集值" + std::to_string(i + 1), true});
    const std::vector<Param> rest = {
        {"Text_iul", "", 73, E::Float32, H::Text, "", "变送零位", true},
        {"Text_iuh", "", 77, E::Float32, H::Text, "", "变送满度", true},
        {"Text_gyhdsl", "", 81, E::Float32, H::Text, "", "零位标准值", true},
        {"Text_gyhdsh", "", 85, E::Float32, H::Text, "", "满度标准值", true},
        {"Text_gyhcjl", "", 89, E::Float32, H::Text, "", "零位采集", true},
        {"Text_gyhcjh", "", 93, E::Float32, H::Text, "", "满度采集", true},
        {"Text_gain", "", 113, E::Float32, H::Text, "0.0000", "增益系数", true},
        {"Text_pianyi", "", 117, E::Float32, H::Text, "", "偏移值", true},
        {"Text_clear", "", 121, E::Float32, H::Text, "", "清零值", true},
        {"Text_pingbi", "", 125, E::Float32, H::Text, "", "小信号切除", true},
        {"Text_xf_en", "ComboBox_xfe", 130, E::Byte, H::Mirror, "", "限幅使能", true},
        {"Text_xfl", "", 132, E::MA16, H::Text, "", "限幅零位", true},
        {"Text_xfh", "", 134, E::MA16, H::Text, "", "限幅满度", true},
        {"Text_pvmod", "ComboBox_pvmod", 136, E::Byte, H::Mirror, "", "主屏显示", true},
        {"Text_svmod", "ComboBox_svmod", 137, E::Byte, H::Mirror, "", "付屏显示", true},
        {"ComboBox_outmod", "ComboBox_outmod", 138, E::Byte, H::List, "", "输出模式", false},
        {"Text_lvbo", "", 141, E::Byte, H::Text, "", "滤波系数", true},
        {"Text_id", "", 142, E::Int32, H::Text, "", "ID", true},
        {"Text_dbsl", "", 148, E::MA16, H::Text, "", "电流L", true},
        {"Text_dbsh", "", 150, E::MA16, H::Text, "", "电流H", true},
    };
    m.insert(m.end(), rest.begin(), rest.end());
    return m;
}

std::vector<Fill> buildReadOrder() {
    std::vector<Fill> o = {
        {"Text_pvmod", false},
        {"Text_dsl", false},    {"Text_dsh", false},
        {"Text_gain", false},
        {"Text_pianyi", false}, {"Text_clear", false}, {"Text_pingbi", false},
        {"Text_xf_en", false},  {"Text_xfl", false},   {"Text_xfh", false},
        {"Text_svmod", false},
        {"Text_pga", false},    {"Text_odr", false},   {"Text_si", false},   {"Text_vref", false},
        {"ComboBox_type", true},
        {"Text_iul", false},    {"Text_iuh", false},
        {"Text_fdp", false},    {"Text_udp", false},
        {"Text_funit", false},  {"Text_unit", false},
        {"Text_gyhcjl", false}, {"Text_gyhcjh", false}, {"Text_gyhdsl", false}, {"Text_gyhdsh", false},
        {"ComboBox_num", true},
    };
    for (int i = 0; i < 5; ++i) {
        o.push_back({"Text_ds(" + std::to_string(i) + ")", false});
        o.push_back({"Text_cj(" + std::to_string(i) + ")", false});
    }
    const std::vector<Fill> rest = {
        {"Text_id", false},
        {"Text_lvbo", false},
        {"Text_ADACL", false},  {"Text_ADACH", false},
        {"Text_pvmod", true},   {"Text_svmod", true},  {"ComboBox_outmod", true},
        {"Text_dbsl", false},   {"Text_dbsh", false},
    };
    o.insert(o.end(), rest.begin(), rest.end());
    return o;
}

std::vector<WriteGroup> buildWriteOrder() {
    WriteGroup points{std::nullopt, {"Text_ADACL", "Text_ADACH"}};
    for (int i = 0; i < 5; ++i) {
        points.params.push_back("Text_ds(" + std::to_string(i) + ")");
        points.params.push_back("Text_cj(" + std::to_string(i) + ")");
    }
    return {
        points,
        {30, {"Text_gain", "Text_iuh", "Text_iul", "Text_dsl", "Text_dsh", "Text_pianyi", "Text_clear", "Text_pingbi"}},
        {50, {"Text_lvbo", "ComboBox_type", "Text_pga", "Text_odr", "Text_si", "Text_vref", "Text_funit", "Text_fdp",
              "Text_udp", "Text_unit", "ComboBox_num"}},
        {100, {"Text_xf_en", "Text_xfl", "Text_xfh"}},
        {100, {"Text_gyhcjl", "Text_gyhcjh", "Text_gyhdsl", "Text_gyhdsh", "Text_id", "Text_pvmod", "Text_svmod",
               "Text_dbsl", "Text_dbsh"}},
    };
}

struct Range {
    int64_t lo, hi;
};

Range rangeOf(Encoding e) {
    switch (e) {
    case E::Byte: return {0, 255};
    case E::Int16:
    case E::MA16: return {-32768, 32767};
    case E::Int32: return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    case E::Float32: break;
    }
    return {0, 0};
}

// The control a user corrects: a mirror is never seen, its list is.
const std::string& visibleControl(const Param& p) { return p.holder == H::Text ? p.control : p.list; }

std::optional<Stored> fail(Problem* problem, const Param& p, const std::string& why) {
    if (problem) *problem = {visibleControl(p), p.label + "：" + why};
    return std::nullopt;
}

}  // namespace

std::optional<Stored> storedFromText(const Param& p, const std::string& text, Problem* problem) {
    if (text.find_first_not_of(" \t\r\n") == std::string::npos) return fail(problem, p, "没有数值");
    if (!num::isNumber(text)) return fail(problem, p, quoteValue(text) + "不是数值");
    Stored s;
    if (p.encoding == E::Float32) {
        s.single = num::valSingle(text);
        if (!std::isfinite(s.single)) return fail(problem, p, quoteValue(text) + "超出单精度数的范围");
        return s;
    }
    const Range r = rangeOf(p.encoding);
    const double v = p.encoding == E::MA16 ? num::val(text) * 1000.0 : num::val(text);
    const auto whole = num::toWhole(v, r.lo, r.hi);
    if (!whole) {
        const std::string range = p.encoding == E::MA16 ? "-32.768～32.767"
                                                         : std::to_string(r.lo) + "～" + std::to_string(r.hi);
        return fail(problem, p, quoteValue(text) + "超出范围 " + range);
    }
    s.whole = *whole;
    return s;
}

const std::vector<Param>& parameterMap() {
    static const std::vector<Param> map = buildMap();
    return map;
}

const Param* findParam(const std::string& name) {
    for (const Param& p : parameterMap())
        if (p.control == name || p.list == name) return &p;
    return nullptr;
}

int byteCount(Encoding e) {
    switch (e) {
    case E::Byte: return 1;
    case E::Int16:
    case E::MA16: return 2;
    case E::Float32:
    case E::Int32: return 4;
    }
    return 1;
}

const char* encodingName(Encoding e) {
    switch (e) {
    case E::Byte: return "byte";
    case E::Int16: return "int16";
    case E::MA16: return "mA16";
    case E::Float32: return "float32";
    case E::Int32: return "int32";
    }
    return "";
}

const std::vector<Fill>& readAllOrder() {
    static const std::vector<Fill> order = buildReadOrder();
    return order;
}

const std::vector<WriteGroup>& writeAllOrder() {
    static const std::vector<WriteGroup> order = buildWriteOrder();
    return order;
}

const std::vector<std::string>& hardwareOrder() {
    static const std::vector<std::string> order = {"Text_pga", "Text_odr", "Text_si", "Text_vref"};
    return order;
}

std::string displayText(const Param& p, const BoardAccess& board) {
    const BoardImage& img = board.image();
    switch (p.encoding) {
    case E::Byte: return std::to_string(img[p.address]);
    case E::Int16: return std::to_string(board.rint(p.address));
    case E::MA16: return num::format(board.rint(p.address) / 1000.0, "0.000");
    case E::Int32: return std::to_string(board.rlong(p.address));
    case E::Float32: {
        const float f = board.rfloat(p.address);
        return p.pattern.empty() ? num::shortestSingle(f) : num::formatSingle(f, p.pattern);
    }
    }
    return {};
}

form::TextBox* textBox(form::Form& f, const std::string& name) {
    form::Control* c = f.find(name);
    return c && c->kind() == form::Kind::TextBox ? static_cast<form::TextBox*>(c) : nullptr;
}

form::ComboBox* comboBox(form::Form& f, const std::string& name) {
    form::Control* c = f.find(name);
    return c && c->kind() == form::Kind::ComboBox ? static_cast<form::ComboBox*>(c) : nullptr;
}

const form::TextBox* textBox(const form::Form& f, const std::string& name) {
    return textBox(const_cast<form::Form&>(f), name);
}

const form::ComboBox* comboBox(const form::Form& f, const std::string& name) {
    return comboBox(const_cast<form::Form&>(f), name);
}

std::optional<Stored> storedValue(const form::Form& f, const Param& p, Problem* problem) {
    if (p.holder == H::Text) {
        const form::TextBox* box = textBox(f, p.control);
        if (!box) return fail(problem, p, "找不到控件");
        return storedFromText(p, box->text(), problem);
    }
    const form::ComboBox* list = comboBox(f, p.list);
    if (!list) return fail(problem, p, "找不到控件");
    if (list->selectedIndex() < 0) {
        if (list->text().empty()) return fail(problem, p, "没有选择");
        return fail(problem, p, quoteValue(list->text()) + "不是列表中的选项");
    }
    Stored s;
    if (p.holder == H::List) {
        s.whole = list->selectedIndex();
        return s;
    }
    // The mirror is what gets stored; it must name an item of its list.
    const form::TextBox* mirror = textBox(f, p.control);
    if (!mirror) return fail(problem, p, "找不到控件");
    const std::string& t = mirror->text();
    const auto index = num::isNumber(t) ? num::toWhole(num::val(t), 0, list->count() - 1) : std::nullopt;
    if (!index) return fail(problem, p, quoteValue(t) + "不是列表中的选项");
    s.whole = *index;
    return s;
}

std::vector<Problem> checkWritable(const form::Form& f, const std::vector<std::string>& names) {
    std::vector<Problem> problems;
    for (const std::string& name : names) {
        const Param* p = findParam(name);
        if (!p) {
            problems.push_back({name, name + "：找不到控件"});
            continue;
        }
        Problem pr;
        if (!storedValue(f, *p, &pr)) problems.push_back(pr);
    }
    return problems;
}

namespace {

struct Span {
    const char* low;
    const char* high;
    bool limits;  // 限幅: the low end may not lie above the high end, and only while limiting is on
};

const Span kSpans[] = {
    {"Text_dsl", "Text_dsh", false},   {"Text_iul", "Text_iuh", false}, {"Text_gyhcjl", "Text_gyhcjh", false},
    {"Text_dbsl", "Text_dbsh", false}, {"Text_xfl", "Text_xfh", true},
};

bool contains(const std::vector<std::string>& names, const char* name) {
    for (const std::string& n : names)
        if (n == name) return true;
    return false;
}

// A stored value as one number: µA and indices as they are, a single as it is written.
double asNumber(const Param& p, const Stored& s) {
    return p.encoding == E::Float32 ? static_cast<double>(num::normaliseSingle(s.single)) : static_cast<double>(s.whole);
}

}  // namespace

Problem equalSpan(const Param& low, const Param& high, const std::string& lowText) {
    return {visibleControl(low), low.label + "与" + high.label + "相同（" + quoteValue(lowText) + "），跨度为零"};
}

std::vector<Problem> checkSpans(const form::Form& f, const std::vector<std::string>& names) {
    std::vector<Problem> problems;
    for (const Span& span : kSpans) {
        if (!contains(names, span.low) || !contains(names, span.high)) continue;
        const Param* low = findParam(span.low);
        const Param* high = findParam(span.high);
        const form::TextBox* lowBox = low ? textBox(f, low->control) : nullptr;
        if (!lowBox || !high) continue;
        const auto a = storedValue(f, *low);
        const auto b = storedValue(f, *high);
        if (!a || !b) continue;
        if (!span.limits) {
            if (asNumber(*low, *a) == asNumber(*high, *b)) problems.push_back(equalSpan(*low, *high, lowBox->text()));
            continue;
        }
        const Param* on = findParam("Text_xf_en");
        const auto limiting = on ? storedValue(f, *on) : std::nullopt;
        if (limiting && limiting->whole != 0 && a->whole > b->whole)
            problems.push_back({visibleControl(*low), low->label + "（" + quoteValue(lowBox->text()) + "）大于" +
                                                          high->label + "，限幅无法使用"});
    }
    return problems;
}

std::string problemsMessage(const std::vector<Problem>& problems, const std::string& target) {
    std::string text = "下列数据无法写入" + target + "，本次没有写入任何数据：";
    for (const Problem& p : problems) text += "\n" + p.message;
    return text;
}

std::string parameterListing(const form::Form& f) {
    std::string out;
    for (const Param& p : parameterMap()) {
        std::string value;
        if (p.holder == H::List) {
            if (const form::ComboBox* list = comboBox(f, p.list)) value = std::to_string(list->selectedIndex());
        } else if (const form::TextBox* box = textBox(f, p.control)) {
            value = box->text();
        }
        out += hex2(p.address) + " " + encodingName(p.encoding) + " " + p.control + "=" + value + " " + p.label + "\n";
    }
    return out;
}

std::string writeStored(BoardAccess& board, const Param& p, const Stored& v) {
    switch (p.encoding) {
    case E::Byte: return board.wr_char(static_cast<uint8_t>(v.whole), p.address);
    case E::Int16:
    case E::MA16: return board.wr_int(static_cast<int16_t>(v.whole), p.address);
    case E::Int32: return board.wr_long(static_cast<int32_t>(v.whole), p.address);
    case E::Float32: return board.wr_float(v.single, p.address);
    }
    return kAnswerErr;
}

}  // namespace qm7rt::params
