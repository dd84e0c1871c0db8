// Parameter sets end to end: qm7rt-cli against qm7rt-bench over a real
// pseudo-terminal, as a technician copies one board's settings to the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/live_programs.h"
#include "sets/set_file.h"

namespace {

using qm7rt::boardmap::Class;
using qm7rt::boardmap::Id;
namespace sets = qm7rt::sets;

struct CliRun {
    int exitCode = -1;
    std::string out, err;
};

// One qm7rt-cli command to its end.
CliRun cli(std::vector<std::string> args) {
    args.insert(args.begin(), live::program("app/cli/qm7rt-cli"));
    live::Child child(args);
    child.closeInput();
    CliRun r;
    while (auto l = child.line(60000)) r.out += *l + "\n";
    r.exitCode = child.wait();
    r.err = child.errors();
    return r;
}

sets::ParameterSet fileSet(const std::string& path) {
    const sets::ReadResult r = sets::readSetFile(path);
    EXPECT_TRUE(r.ok()) << r.message();
    return r.ok() ? r->set : sets::ParameterSet{};
}

bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(SetsEndToEnd, OneBoardsConfigurationOnAnotherBoardItsOwnIdAndDacCodesKept) {
    live::TempDir dir;
    live::Bench bench;
    ASSERT_FALSE(bench.pty().empty());
    const std::string port = bench.pty();
    const std::string a = dir.path() + "/a.json", fresh = dir.path() + "/fresh.json", b = dir.path() + "/b.json";

    // Board A, set up as a line wants it.
    {
        live::Child session(live::cliSession(port));
        session.send("click Command_read_all\nset Text_pianyi 0.25\nselect ComboBox_pga 6\nset Text_lvbo 7\n"
                     "click Command_write_all\nstatus\n");
        EXPECT_EQ(session.lineAfterQuestion(), "写入后回读校验一致，新数据已生效。");
        session.closeInput();
        EXPECT_EQ(session.wait(), 0);
    }
    CliRun r = cli({"--port", port, "image", "read", a});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "saved " + a + ": board ID 12345, 压力类型\n");
    const sets::ParameterSet setA = fileSet(a);
    EXPECT_EQ(setA.toolVersion, "KW21V1.04");

    // The next board on the tool: its own ID and DAC.
    ASSERT_EQ(bench.ask("swap factory 20417"), "OK board swapped: factory, ID 20417");
    r = cli({"--port", port, "image", "read", fresh});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const sets::ParameterSet setFresh = fileSet(fresh);

    // Without --yes: the difference, nothing written.
    r = cli({"--port", port, "image", "write", a});
    EXPECT_EQ(r.exitCode, 1) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "board ID 20417: 3 changes (configuration)\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  放大倍数 (gain): 128 → 64\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  偏移值 (offset): 0 Mpa → 0.25 Mpa\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  滤波系数 (filter): 10 → 7\n")) << r.out;
    EXPECT_TRUE(has(r.err, "give --yes to write")) << r.err;

    r = cli({"--port", port, "image", "write", a, "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "written, saved and read back alike\n")) << r.out;
    r = cli({"--port", port, "image", "write", a, "--dry-run"});
    EXPECT_EQ(r.exitCode, 3) << r.out << r.err;
    EXPECT_EQ(r.out, "board ID 20417: nothing to change\n");

    // Read back whole: A's configuration, the board's own ID, DAC codes and sensor calibration.
    r = cli({"--port", port, "image", "read", b});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const sets::ParameterSet setB = fileSet(b);
    for (const auto& e : qm7rt::boardmap::kMap) {
        if (e.kind == Class::Configuration) {
            EXPECT_TRUE(sets::sameStored(e, setB.bytes, setA.bytes)) << e.name;
        } else if (e.kind != Class::Live) {
            EXPECT_TRUE(sets::sameStored(e, setB.bytes, setFresh.bytes)) << e.name;
        }
    }
    EXPECT_EQ(sets::boardId(setB.bytes), 20417);
    for (Id id : {Id::BoardId, Id::Bsl, Id::Bsh})
        EXPECT_FALSE(sets::sameStored(qm7rt::boardmap::entry(id), setB.bytes, setA.bytes)) << int(id);

    // Side by side: what differs between A and the new board is its own.
    r = cli({"image", "diff", a, b});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.out, "3 parameters differ\n")) << r.out;
    for (const char* name : {"\nbsl ", "\nbsh ", "\nid "}) EXPECT_TRUE(has(r.out, name)) << r.out;
    r = cli({"--port", port, "image", "diff", b, "--board"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(r.out, "alike\n");

    // The ID of a series given with it.
    r = cli({"--port", port, "image", "write", a, "--next-id", "5000", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.out, "  ID (id): 20417 → 5000\n")) << r.out;
}

// What reaches the board is what the difference shows: a value the window
// would show otherwise is refused by name, a file of another product type
// needs --other-type, and a write that stops says why.
TEST(SetsEndToEnd, ImageWriteRefusesWhatItWouldNotWriteAsTheFileSaysAndSaysWhyItStopped) {
    live::TempDir dir;
    live::Bench bench;
    ASSERT_FALSE(bench.pty().empty());
    const std::string port = bench.pty();
    const std::string a = dir.path() + "/a.json", gain = dir.path() + "/gain.json", t = dir.path() + "/t.json",
                      b = dir.path() + "/b.json";
    ASSERT_EQ(cli({"--port", port, "image", "read", a}).exitCode, 0);

    // A gain coefficient of more decimals than the window shows.
    sets::ParameterSet set = fileSet(a);
    ASSERT_EQ(sets::storeValue(qm7rt::boardmap::entry(Id::GainCoefficient),
                               {sets::NamedValue::Kind::Number, 1.23456, {}}, set.bytes),
              "");
    ASSERT_TRUE(sets::writeSetFile(gain, set).ok());
    CliRun r = cli({"--port", port, "image", "write", gain, "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(has(r.err, "增益系数 (gain_coefficient): 文件中为 1.23456，窗口中只能显示为 1.2346")) << r.err;

    // A write the board refuses: the message that stopped it, not the last status.
    ASSERT_EQ(bench.ask("fault locked 1").rfind("OK", 0), 0u);
    r = cli({"--port", port, "image", "write", a, "--next-id", "777", "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "qm7rt-cli: not written: 写入数据出错了\n")) << r.err;

    // A temperature board's file on a pressure board.
    ASSERT_EQ(bench.ask("swap temperature 31000").rfind("OK board swapped: temperature", 0), 0u);
    ASSERT_EQ(cli({"--port", port, "image", "read", t}).exitCode, 0);
    ASSERT_EQ(bench.ask("swap factory 20417"), "OK board swapped: factory, ID 20417");
    for (const char* mode : {"--yes", "--dry-run"}) {
        r = cli({"--port", port, "image", "write", t, mode});
        EXPECT_EQ(r.exitCode, 1) << mode;
        EXPECT_EQ(r.out, "") << mode;
        EXPECT_TRUE(has(r.err, "qm7rt-cli: not written: " + t +
                                   " is of a 温度类型 board, the board on the tool is 压力类型; give --other-type"))
            << r.err;
    }
    ASSERT_EQ(cli({"--port", port, "image", "read", b}).exitCode, 0);
    EXPECT_EQ(sets::typeText(fileSet(b).bytes), "压力类型");
    EXPECT_FLOAT_EQ(sets::namedValue(qm7rt::boardmap::entry(Id::GainCoefficient), fileSet(b).bytes).number, 1.0);

    r = cli({"--port", port, "image", "write", t, "--other-type", "--yes"});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_TRUE(has(r.err, "CONFIRM: 参数文件是另一种板卡的：文件为温度类型，板卡为压力类型。仍然载入吗？\n")) << r.err;
    EXPECT_TRUE(has(r.out, "  产品类型 (product_type): 压力类型 → 温度类型\n")) << r.out;
    ASSERT_EQ(cli({"--port", port, "image", "read", b}).exitCode, 0);
    EXPECT_EQ(sets::typeText(fileSet(b).bytes), "温度类型");
    EXPECT_EQ(sets::boardId(fileSet(b).bytes), 20417);
}

TEST(SetsEndToEnd, AnUnprogrammedBoardIsNotWrittenAndABadFileNothingAtAll) {
    live::TempDir dir;
    live::Bench bench;
    ASSERT_FALSE(bench.pty().empty());
    const std::string port = bench.pty();
    const std::string a = dir.path() + "/a.json";
    ASSERT_EQ(cli({"--port", port, "image", "read", a}).exitCode, 0);

    // Never programmed: the sensor calibration it lacks cannot be stored, and
    // a set's configuration does not bring one.
    ASSERT_EQ(bench.ask("swap blank").rfind("OK board swapped: blank", 0), 0u);
    CliRun r = cli({"--port", port, "image", "write", a, "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, "采集点数：没有选择")) << r.err;

    // A file with a value outside its list: named, nothing done.
    const std::string bad = dir.path() + "/bad.json";
    {
        std::string text = sets::toJson(fileSet(a));
        const auto at = text.find("\"value\": \"128\"");
        ASSERT_NE(at, std::string::npos);
        text.replace(at, 14, "\"value\": \"512\"");
        std::FILE* f = std::fopen(bad.c_str(), "w");
        std::fputs(text.c_str(), f);
        std::fclose(f);
    }
    r = cli({"--port", port, "image", "write", bad, "--yes"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_TRUE(has(r.err, bad + ": parameters[1] (gain).value: “512”不是列表中的一项")) << r.err;
    EXPECT_EQ(r.out, "");
    r = cli({"image", "show", bad});
    EXPECT_EQ(r.exitCode, 1);
    r = cli({"image", "diff", a, bad});
    EXPECT_EQ(r.exitCode, 2);

    r = cli({"image", "show", a});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_TRUE(has(r.out, "board map 1, board ID 12345, 压力类型\n")) << r.out;
    EXPECT_TRUE(has(r.out, "\n08  configuration      gain                 128           放大倍数\n")) << r.out;
    r = cli({"image", "write", a});
    EXPECT_EQ(r.exitCode, 2);
    r = cli({"--port", port, "image", "write", a, "--classes", "dac"});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(has(r.err, "--classes: no class \"dac\"")) << r.err;
}

}  // namespace
