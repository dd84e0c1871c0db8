// The settings file as a technician writes it: a value is the whole text after
// "=", and nothing the reader cannot take is dropped without a word.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "common/temp_dir.h"
#include "ini/ini_file.h"

namespace qm7rt::ini {
namespace {

using Kind = Problem::Kind;

struct ValueCase {
    const char* what;
    std::string text;      // the file
    std::string section;   // where the key is looked up
    std::string key;
    const char* value;     // nullptr: no such key
};

class IniValue : public ::testing::TestWithParam<ValueCase> {};

TEST_P(IniValue, IsTheWholeTextAfterTheEqualsSign) {
    const ValueCase& c = GetParam();
    // Each case parses its own text and looks the key up once; per the cases, the section "" finds
    // keys written before any section and keys under [General], while section and key names must
    // match as written.
    const Document d = Document::parse(c.text);
    const Entry* e = d.find(c.section, c.key);
    // A case expecting no key stops here, so its file is not checked for recorded problems.
    if (!c.value) {
        EXPECT_EQ(e, nullptr);
        return;
    }
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->value, c.value);
    // An empty reason means the value was taken; a value that could not be taken would come back
    // empty with a reason (see the problems test).
    EXPECT_EQ(e->unreadable, "");
    // Quotes, commas, '#', a ';' not preceded by blanks, and a second '=' must all count as plain
    // text, not as problems.
    EXPECT_TRUE(d.problems().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Texts, IniValue,
    ::testing::Values(
        ValueCase{"a name with a comma", "[records]\noperator=Zhang, Wei\n", "records", "operator", "Zhang, Wei"},
        ValueCase{"quotes", "[records]\nreference_name=6\" gauge \"B\"\n", "records", "reference_name", "6\" gauge \"B\""},
        ValueCase{"wholly quoted", "operator=\"王工\"\n", "", "operator", "\"王工\""},
        ValueCase{"blanks around", "  operator =  王 工 \t\r\n", "", "operator", "王 工"},
        ValueCase{"a comment after blanks", "server_host=db.line.local        ; a host\n", "", "server_host",
                  "db.line.local"},
        ValueCase{"a comment after a tab", "tolerance=0.1\t;% of span\n", "", "tolerance", "0.1"},
        ValueCase{"a semicolon in the text", "reference_name=CPC;6000\n", "", "reference_name", "CPC;6000"},
        ValueCase{"a hash in the text", "operator=Line #3\n", "", "operator", "Line #3"},
        ValueCase{"backslashes as written", "server_host=C:\\pg\\run\n", "", "server_host", "C:\\pg\\run"},
        ValueCase{"a second equals sign", "reference_name=a=b\n", "", "reference_name", "a=b"},
        ValueCase{"empty", "operator=\n", "", "operator", ""},
        ValueCase{"only a comment", "operator= ; nobody yet\n", "", "operator", ""},
        ValueCase{"byte-order mark", "\xEF\xBB\xBFservice_code=B0M\r\n", "", "service_code", "B0M"},
        ValueCase{"General is the general section", "[records]\nx=1\n[General]\nservice_code=S2\n", "", "service_code",
                  "S2"},
        ValueCase{"keys before any section", "service_code=S1\n[records]\noperator=A\n", "", "service_code", "S1"},
        ValueCase{"not in another section", "[records]\nservice_code=S1\n", "", "service_code", nullptr},
        ValueCase{"sections as written", "[Records]\noperator=A\n", "records", "operator", nullptr},
        ValueCase{"keys as written", "SERVICE_CODE=XYZ\n", "", "service_code", nullptr},
        ValueCase{"comment lines", "; operator=A\n# operator=B\n", "", "operator", nullptr},
        ValueCase{"a comment after a section", "[records]   ; the store\noperator=A\n", "records", "operator", "A"},
        ValueCase{"a lone CR ends a line", "a=1\rservice_code=CR\r", "", "service_code", "CR"},
        ValueCase{"no line end at the end", "service_code=END", "", "service_code", "END"}),
    [](const auto& info) {
        // gtest parameter names may hold only letters, digits and '_', so every other character
        // becomes '_': "byte-order mark" gives "byte_order_mark". The cast to unsigned char keeps
        // isalnum defined for bytes above 127.
        std::string n = info.param.what;
        for (char& ch : n)
            if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
        return n;
    });

TEST(IniProblems, WhatCannotBeTakenIsKeptWithItsLine) {
    // The NUL is appended as a char because a literal holding it would end at the NUL when turned
    // into a std::string.
    const std::string text = std::string("service_code=K") + '\0' + "X\n"  // 1: a NUL
                             + "operator Zhang\n"                          // 2: no "="
                             + "[records\n"                                // 3: a section cut short
                             + "operator=lost\n"                           // 4: under it
                             + "[records]\n"                               // 5
                             + "operator=\xCD\xF5\xB9\xA4\n"               // 6: GBK, not UTF-8
                             + "tolerance=0.1\n"                           // 7
                             + "tolerance=0.2\n"                           // 8: again
                             + "=1\n"                                      // 9: no key
                             + "reference_name=R\x1B[0m\n";                // 10: a control character
    const Document d = Document::parse(text);
    struct Expected {
        Kind kind;
        int line;
        const char* key;
    };
    const std::vector<Expected> expected = {
        {Kind::ValueUnreadable, 1, "service_code"}, {Kind::NotUnderstood, 2, ""},  {Kind::NotUnderstood, 3, ""},
        {Kind::NotUnderstood, 4, ""},               {Kind::ValueUnreadable, 6, "operator"},
        {Kind::GivenAgain, 8, "tolerance"},         {Kind::NotUnderstood, 9, ""},
        {Kind::ValueUnreadable, 10, "reference_name"},
    };
    // Checked with ASSERT so the index loop below never reads past the problems actually found.
    ASSERT_EQ(d.problems().size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(d.problems()[i].kind, expected[i].kind);
        EXPECT_EQ(d.problems()[i].line, expected[i].line);
        EXPECT_EQ(d.problems()[i].key, expected[i].key);
    }
    // The key is there, its value is not taken, and why is known.
    const Entry* code = d.find("", "service_code");
    ASSERT_NE(code, nullptr);
    EXPECT_EQ(code->value, "");
    EXPECT_EQ(code->unreadable, "含有空字符（NUL）");
    EXPECT_EQ(d.find("records", "operator")->unreadable, "不是UTF-8编码的文字");
    EXPECT_EQ(d.find("records", "reference_name")->unreadable, "含有控制字符");
    // A key given twice: the later line counts.
    EXPECT_EQ(d.find("records", "tolerance")->value, "0.2");
    // Nothing under a section that cannot be read is put anywhere.
    EXPECT_EQ(d.find("", "operator"), nullptr);

    EXPECT_EQ(describe(d.problems()[0], "station.ini"),
              "设置文件station.ini第1行的service_code无法读取（含有空字符（NUL）），未使用。");
    EXPECT_EQ(describe(d.problems()[1], "station.ini"),
              "设置文件station.ini第2行无法识别（应为“名称=值”或“[节]”），已忽略。");
    EXPECT_EQ(describe(d.problems()[5], "station.ini"), "设置文件station.ini第8行再次给出tolerance，以这一行为准。");
}

TEST(IniProblems, AGoodFileHasNone) {
    // A comment line, a blank line and a trailing comment give neither problems nor entries: only
    // the three key lines count.
    const Document d = Document::parse(
        "; station 3\n\n[records]\nserver_host=db.line.local        ; a host\noperator=王工\ntolerance=0.1\n");
    EXPECT_TRUE(d.problems().empty());
    EXPECT_EQ(d.entries().size(), 3u);
}

TEST(IniFile, ReadFromDiskOrSaidWhyNot) {
    testing::TempDir dir;
    const std::filesystem::path file = dir.path() / "station.ini";
    // The temporary directory is new, so the file does not exist yet and the status is NoFile, not
    // Unreadable.
    EXPECT_EQ(readFile(file.string()).status, FileRead::Status::NoFile);

    // A folder at the file's path exists but cannot be read as a file, so it is Unreadable. The
    // folder is removed so the writes below can create the file.
    std::filesystem::create_directories(file);  // a folder where the file should be
    EXPECT_EQ(readFile(file.string()).status, FileRead::Status::Unreadable);
    std::filesystem::remove(file);

    // Binary mode with truncation replaces the whole file with exactly these bytes, with no
    // line-end translation.
    auto write = [&](const std::string& text) {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out << text;
    };
    write("[records]\noperator=Zhang, Wei\n");
    FileRead r = readFile(file.string());
    ASSERT_EQ(r.status, FileRead::Status::Read);
    EXPECT_EQ(r.document.find("records", "operator")->value, "Zhang, Wei");

    // The length 6 is given explicitly so the embedded NUL bytes are written too; readFile names
    // the encoding in why.
    write(std::string("\xFF\xFEs\0=\0", 6));  // UTF-16, as some editors save it
    r = readFile(file.string());
    EXPECT_EQ(r.status, FileRead::Status::Unreadable);
    EXPECT_EQ(r.why, "不是UTF-8编码（UTF-16）");

    // One byte over kMaxFileBytes is refused as Unreadable, even though every line of it would
    // only be a comment.
    write(std::string(kMaxFileBytes + 1, '#'));
    EXPECT_EQ(readFile(file.string()).status, FileRead::Status::Unreadable);
}

}  // namespace
}  // namespace qm7rt::ini
