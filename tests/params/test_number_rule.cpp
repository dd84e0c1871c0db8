// The one number rule on every path that turns a box's text into a stored
// value: each path crossed with every text that is no number and every value
// outside what the path stores. Each is refused before anything is sent, with
// write-all's message naming the field, and the box keeps what was typed.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "context/unlock.h"
#include "form/message_box.h"
#include "station_fixture.h"

namespace qm7rt::testing {
namespace {

// Texts that only start like a number, or not at all.
const std::vector<std::string> kBadTexts = {
    "4,5", "0x10", "12abc", "1 2", "5e", "nan", "NaN", "inf", "-Inf", "", "   ", "\t", "Err", "ERR",
    "OK",  "５",   "1..2",  "--1", "+",  ".",   "-",   "1e",  "1e+", "0x", "1.2.3", "12 abc", "1/2", "½",
};

struct Path {
    const char* name;
    const char* box;     // where the text is typed
    const char* button;  // what runs the path
    const char* label;   // how the message names the field
    std::vector<std::string> outOfRange;
    bool calibrationMode = false;
    bool serviceMode = false;
    const char* target = "板卡";
    // An empty box there means the board was never read: that message instead.
    const char* blankMessage = nullptr;
};

const Path kPaths[] = {
    {"WriteAllFloat", "Text_gain", "Command_write_all", "增益系数", {"1e39", "-3.5e38", "1e309"}},
    {"WriteAllInt16", "Text_ADACH", "Command_write_all", "BSH", {"40000", "-32769", "32767.5", "1e309"}},
    {"WriteAllByte", "Text_lvbo", "Command_write_all", "滤波系数", {"256", "-1", "255.5"}},
    {"WriteAllMilliamps", "Text_xfh", "Command_write_all", "限幅满度", {"33", "-32.769", "1e309"}},
    // Beyond 32 bits the ID's own rule answers while it is typed ("数据超范围").
    {"WriteAllInt32", "Text_id", "Command_write_all", "ID", {}},
    {"DacTarget", "Text_dbsl", "Command_dac_jz", "电流L", {"33", "-33", "1e309"}, false, false, "板卡",
     kMsgReadFirst},
    {"OutputViewLow", "Text_ADACL", "Command_adacl", "BSL", {"40000", "70000", "-32769", "65536"}},
    {"OutputViewHigh", "Text_ADACH", "Command_adach", "BSH", {"40000", "70000", "-32769", "1e309"}},
    {"CollectPoint", "Text_gyh", "Command_cj(2)", "采集值3", {"1e39", "-1e39", "1e309"}, true},
    {"CollectNormalization", "Text_gyhdsh", "Command_gyh_cjl", "满度标准值", {"1e39", "1e309"}, true},
    // The tool takes a point's text as it is sent: a plain decimal only.
    {"MeterPoint", "Text_A_DSL", "Command_WR_A_DSL", "电流表零位显示DSL",
     {"1e39", "1e309", "1e-50", "+5", "2E0", " +0.5 "}, false, true, "调试器"},
    {"MeterWriteAll", "Text_V_ADH", "Command_V_WRITE", "电压表满度采集ADH", {"1e39", "-1e309", "6.1e4", "+61440"},
     false, true, "调试器"},
};

void PrintTo(const Path& p, std::ostream* os) { *os << p.name; }

class NumberRule : public StationTest, public ::testing::WithParamInterface<Path> {
public:
    NumberRule() {
        readAll();
        const Path& p = GetParam();
        if (p.calibrationMode) click(f().Command_jz_en);
        if (p.serviceMode) {
            station.userEvent([this] { f().ComboBox_pifu.setText("KPTRW"); });
            click(f().Command_A_READ);
            click(f().Command_V_READ);
        }
        box = static_cast<form::TextBox*>(f().find(p.box));
        button = static_cast<form::Button*>(f().find(p.button));
    }
    form::TextBox* box = nullptr;
    form::Button* button = nullptr;
};

TEST_P(NumberRule, RefusesWithoutSendingAndNamesTheField) {
    const Path& p = GetParam();
    ASSERT_NE(box, nullptr);
    ASSERT_NE(button, nullptr);
    const std::string kept = box->text();
    const auto toolPoints = bench.tool.ammeterPoints();
    std::vector<std::string> texts = kBadTexts;
    texts.insert(texts.end(), p.outOfRange.begin(), p.outOfRange.end());
    for (const std::string& text : texts) {
        SCOPED_TRACE("\"" + text + "\"");
        type(*box, text);
        forget();
        msgbox.shown.clear();
        ASSERT_TRUE(click(*button));
        EXPECT_TRUE(sent.empty()) << sent.front();
        ASSERT_EQ(msgbox.shown.size(), 1u);
        const std::string& m = msgbox.shown[0];
        const bool blank = text.find_first_not_of(" \t") == std::string::npos;
        if (blank && p.blankMessage) {
            EXPECT_EQ(m, p.blankMessage);
        } else {
            EXPECT_EQ(m.rfind(std::string("下列数据无法写入") + p.target + "，本次没有写入任何数据：", 0), 0u) << m;
            EXPECT_NE(m.find(std::string("\n") + p.label + "："), std::string::npos) << m;
            if (!blank) {
                EXPECT_NE(m.find(quoteValue(text)), std::string::npos) << m;
            }
            EXPECT_EQ(f().focusRequested(), p.box);
        }
        EXPECT_EQ(box->text(), text);
    }
    type(*box, kept);
    EXPECT_EQ(bench.tool.ammeterPoints().dsl, toolPoints.dsl);
}

INSTANTIATE_TEST_SUITE_P(EveryPath, NumberRule, ::testing::ValuesIn(kPaths),
                         [](const ::testing::TestParamInfo<Path>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace qm7rt::testing
