// The parameter-set file and the set's values, classes and differences.
#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <cstring>
#include <functional>

#include "sets/parameter_set.h"
#include "sets/set_file.h"

namespace qm7rt::sets {
namespace {

using boardmap::Id;

// Tests the parameter-set JSON file and the comparisons built on it. toJson and fromJson must
// round-trip the board's byte image with its header. Edited named values override the bytes and
// produce notes, and a bad file is refused with a message naming the file and the field. The put
// helpers write values straight into the byte image at board-map addresses, and sampleSet builds a
// plausible board from them; each with* helper changes one thing in a good file. Further suites
// check storeValue and namedValue, difference and changeLine, and class selection through
// parseClasses and takeClasses.
void putFloat(Bytes& b, Id id, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    const int a = boardmap::address(id);
    // Writes big-endian: the low byte goes to the highest address. For example, 1.6f is
    // 0x3FCCCCCD, so the bytes at a..a+3 become 3F CC CC CD.
    for (int i = 3; i >= 0; --i, u >>= 8) b[static_cast<size_t>(a + i)] = static_cast<uint8_t>(u & 0xFF);
}

void putWhole(Bytes& b, Id id, int64_t v) {
    const auto& e = boardmap::entry(id);
    const int w = boardmap::width(e.encoding);
    auto u = static_cast<uint32_t>(v);
    // The width comes from the entry's encoding, and only the low w bytes of the 32-bit value are
    // written, big-endian. With width 2, 3779 is 0x0EC3 and becomes 0E C3; -1 becomes all FF.
    for (int i = w - 1; i >= 0; --i, u >>= 8) b[static_cast<size_t>(e.address + i)] = static_cast<uint8_t>(u & 0xFF);
}

// A plausible board: pressure, 0 to 1.6 Mpa, gain 128, ID 12345.
ParameterSet sampleSet() {
    ParameterSet s;
    Bytes& b = s.bytes;
    putWhole(b, Id::ProductType, 0);
    // Whole fields hold stored forms: gain 7 is shown as list item "128", data rate 2 as "10Hz",
    // and point count 4 as "5".
    putWhole(b, Id::Gain, 7);
    putWhole(b, Id::DataRate, 2);
    putWhole(b, Id::Bsl, 3779);
    putWhole(b, Id::Bsh, 18812);
    putWhole(b, Id::PointCount, 4);
    putWhole(b, Id::CalibrationUnit, 0);
    putWhole(b, Id::UserUnit, 0);
    putFloat(b, Id::CalibrationZero, 0.0f);
    putFloat(b, Id::CalibrationFull, 1.6f);
    // Standard point i is 0.4·i and collected point i is 0.1 + 0.2·i, for all kPoints points.
    for (int i = 0; i < boardmap::kPoints; ++i) {
        putFloat(b, boardmap::standard(i), 0.4f * static_cast<float>(i));
        putFloat(b, boardmap::collected(i), 0.1f + 0.2f * static_cast<float>(i));
    }
    putFloat(b, Id::OutputFull, 1.6f);
    putFloat(b, Id::NormZeroCollected, 1000.0f);
    putFloat(b, Id::NormFullCollected, 60000.0f);
    putFloat(b, Id::NormFullStandard, 1.0f);
    putFloat(b, Id::GainCoefficient, 1.0f);
    // Milliamp fields are stored in thousandths: 3800 is shown as 3.8 mA, as
    // ValuesUnitsAndListsByName checks.
    putWhole(b, Id::LimitLow, 3800);
    putWhole(b, Id::LimitHigh, 20500);
    putWhole(b, Id::Filter, 5);
    putWhole(b, Id::BoardId, 12345);
    putWhole(b, Id::TargetLow, 4000);
    putWhole(b, Id::TargetHigh, 20000);
    s.date = "2026-03-01T08:15:00Z";
    s.toolVersion = "KW21V1.04";
    s.softwareVersion = "1.1.0";
    return s;
}

QJsonObject objectOf(const ParameterSet& s) {
    // Parsing the serialized text means the tests inspect the file as written, not an in-memory
    // object.
    return QJsonDocument::fromJson(QByteArray::fromStdString(toJson(s))).object();
}

QJsonObject paramNamed(const QJsonObject& o, const QString& name) {
    for (const auto& p : o["parameters"].toArray())
        if (p.toObject()["name"].toString() == name) return p.toObject();
    // An absent name yields an empty object, so the lookups that follow read as undefined and the
    // comparison fails.
    return {};
}

std::string text(const QJsonObject& o) { return QJsonDocument(o).toJson().toStdString(); }

TEST(SetFile, RoundTripKeepsEveryByteAndTheHeader) {
    const ParameterSet s = sampleSet();
    const ReadResult r = fromJson(toJson(s), "a.json");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->set.bytes, s.bytes);
    // No notes appear because every named value agrees with the bytes.
    EXPECT_TRUE(r->notes.empty());
    EXPECT_EQ(r->set.date, s.date);
    EXPECT_EQ(r->set.toolVersion, "KW21V1.04");
    EXPECT_EQ(r->set.softwareVersion, "1.1.0");
    EXPECT_EQ(r->set.boardMapVersion, boardmap::kVersion);
}

TEST(SetFile, HeaderNamesTheBoardAndTheVersions) {
    const QJsonObject o = objectOf(sampleSet());
    EXPECT_EQ(o["format"].toString(), "qm7rt-parameter-set");
    EXPECT_EQ(o["version"].toInt(), 1);
    EXPECT_EQ(o["board_map_version"].toInt(), boardmap::kVersion);
    EXPECT_EQ(o["board_id"].toInt(), 12345);
    EXPECT_EQ(o["type"].toString(), "压力类型");
    EXPECT_EQ(o["date"].toString(), "2026-03-01T08:15:00Z");
    // 152 bytes, 16 a row.
    EXPECT_EQ(o["bytes"].toArray().size(), 10);
    EXPECT_EQ(o["parameters"].toArray().size(), static_cast<qsizetype>(boardmap::kCount));
}

TEST(SetFile, AnEmptyDateIsStampedInUtc) {
    ParameterSet s = sampleSet();
    // With the date cleared, writing stamps the current time, and reading must accept that stamp.
    s.date.clear();
    const QString date = objectOf(s)["date"].toString();
    EXPECT_TRUE(date.endsWith('Z')) << date.toStdString();
    EXPECT_TRUE(fromJson(toJson(s), "a.json").ok());
}

TEST(SetFile, FloatsAreTheirShortestText) {
    ParameterSet s = sampleSet();
    putFloat(s.bytes, Id::Offset, 0.1f);
    putFloat(s.bytes, Id::CalibrationFull, 2.5f);
    const std::string json = toJson(s);
    // The double expansion of 0.1f must not appear; the value is written as the shortest text that
    // maps back to the same float.
    EXPECT_EQ(json.find("0.10000000149011612"), std::string::npos);
    const QJsonObject offset = paramNamed(objectOf(s), "offset");
    EXPECT_EQ(offset["value"].toDouble(), 0.1);
    // The file's own text, not just the number it parses to.
    EXPECT_NE(json.find("\"value\": 0.1\n"), std::string::npos);
}

TEST(SetFile, ValuesUnitsAndListsByName) {
    const QJsonObject o = objectOf(sampleSet());
    struct Case {
        const char* name;
        QJsonValue value;
        const char* unit;  // nullptr: no unit
    } cases[] = {
        {"calibration_full", 1.6, "Mpa"},  {"gain", "128", nullptr},   {"data_rate", "10Hz", nullptr},
        {"limit_low", 3.8, "mA"},          {"bsl", 3779, "DAC"},        {"id", 12345, nullptr},
        {"point_count", "5", nullptr},     {"filter", 5, nullptr},      {"norm_full_collected", 60000, "ADC"},
        {"product_type", "压力类型", nullptr},
    };
    for (const Case& c : cases) {
        const QJsonObject p = paramNamed(o, c.name);
        // QJsonValue equality also compares the type, so the string "128" does not match the
        // number 128.
        EXPECT_EQ(p["value"], c.value) << c.name;
        if (c.unit)
            EXPECT_EQ(p["unit"].toString(), c.unit) << c.name;
        else
            EXPECT_FALSE(p.contains("unit")) << c.name;
    }
}

TEST(SetFile, AnUnprogrammedBoardSavesAndLoads) {
    ParameterSet s;
    s.bytes.fill(0xFF);
    const QJsonObject o = objectOf(s);
    // 0xFF is no item in gain's list, and an all-ones float is a NaN, so both are shown as null.
    EXPECT_TRUE(paramNamed(o, "gain")["value"].isNull());
    EXPECT_TRUE(paramNamed(o, "calibration_full")["value"].isNull());
    // All-ones read as a signed 32-bit id is -1.
    EXPECT_EQ(paramNamed(o, "id")["value"].toInt(), -1);
    // -0.001 mA: beyond what a DAC target may be, so no valid value either.
    EXPECT_TRUE(paramNamed(o, "target_low")["value"].isNull());
    // 0xFFFF as a signed 16-bit count of thousandths is -1, so it is shown as -0.001.
    EXPECT_EQ(paramNamed(o, "limit_low")["value"].toDouble(), -0.001);
    const ReadResult r = fromJson(toJson(s), "blank.json");
    ASSERT_TRUE(r.ok()) << r.message();
    // Loading the nulls back must leave every byte unchanged.
    EXPECT_EQ(r->set.bytes, s.bytes);
}

TEST(SetFile, NamedValuesWinOverTheBytesAndLoadingSaysSo) {
    QJsonObject o = objectOf(sampleSet());
    QJsonArray params = o["parameters"].toArray();
    for (qsizetype i = 0; i < params.size(); ++i) {
        QJsonObject p = params[i].toObject();
        if (p["name"] == "calibration_full") p["value"] = 2.5;
        if (p["name"] == "gain") p["value"] = "64";
        // Only the named values change; the bytes array still holds the old calibration_full and
        // gain.
        params[i] = p;
    }
    o["parameters"] = params;
    const ReadResult r = fromJson(text(o), "edited.json");
    ASSERT_TRUE(r.ok()) << r.message();
    Bytes want = sampleSet().bytes;
    putFloat(want, Id::CalibrationFull, 2.5f);
    // Gain "64" is list item 6, one below "128" at 7, and goes straight into gain's single byte.
    want[static_cast<size_t>(boardmap::address(Id::Gain))] = 6;
    EXPECT_EQ(r->set.bytes, want);
    // The expected order is gain's note first and calibration_full's second; the second note
    // quotes the new value with its unit.
    ASSERT_EQ(r->notes.size(), 2u);
    EXPECT_NE(r->notes[0].find("gain"), std::string::npos) << r->notes[0];
    EXPECT_NE(r->notes[1].find("calibration_full"), std::string::npos) << r->notes[1];
    EXPECT_NE(r->notes[1].find("2.5 Mpa"), std::string::npos) << r->notes[1];
}

TEST(SetFile, AParameterLeftOutKeepsItsBytes) {
    QJsonObject o = objectOf(sampleSet());
    QJsonArray params = o["parameters"].toArray();
    // Dropping a parameter entirely must not count as an edit; its bytes carry over.
    params.removeAt(0);
    o["parameters"] = params;
    const ReadResult r = fromJson(text(o), "short.json");
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->set.bytes, sampleSet().bytes);
}

// A change to a good file, the field the message must name and a word of its reason.
struct BadCase {
    const char* what;
    std::function<std::string()> file;
    const char* field;
    const char* reason;
};

std::string withParam(const char* name, const QJsonValue& v) {
    QJsonObject o = objectOf(sampleSet());
    QJsonArray params = o["parameters"].toArray();
    for (qsizetype i = 0; i < params.size(); ++i) {
        QJsonObject p = params[i].toObject();
        // Every parameter with this name gets the new value; the others are copied unchanged.
        if (p["name"] == name) p["value"] = v;
        params[i] = p;
    }
    o["parameters"] = params;
    return text(o);
}

std::string withField(const char* key, const QJsonValue& v) {
    QJsonObject o = objectOf(sampleSet());
    // An undefined value removes the key, which is how the "missing" cases are built.
    if (v.isUndefined())
        o.remove(key);
    else
        o[key] = v;
    return text(o);
}

std::string withBytes(int count) {
    QJsonObject o = objectOf(sampleSet());
    QJsonArray rows;
    std::string row;
    for (int i = 0; i < count; ++i) row += "00 ";
    // A single row of count zero bytes replaces all rows, so only the total matters; 151 and 153
    // fall on either side of the required 152.
    rows.append(QString::fromStdString(row));
    o["bytes"] = rows;
    return text(o);
}

std::string withName(const char* name) {
    QJsonObject o = objectOf(sampleSet());
    QJsonArray params = o["parameters"].toArray();
    QJsonObject p;
    p["name"] = name;
    p["value"] = 1;
    // Appends one more parameter with an unknown name; the real parameters stay as they were.
    params.append(p);
    o["parameters"] = params;
    return text(o);
}

TEST(SetFile, BadFilesAreRefusedNamingTheFileAndTheField) {
    // Limits in these cases: bsl is int16 (max 32767), limit_high as int16 thousandths tops out at
    // 32.767 mA, id is int32 (max 2147483647), and offset is a float (max about 3.4e38). The
    // message for gain shows that it is parameters[1].
    const BadCase cases[] = {
        {"not JSON", [] { return std::string("{ \"format\": "); }, "", "不是 JSON"},
        {"not an object", [] { return std::string("[1, 2]"); }, "", "JSON 对象"},
        {"another format", [] { return withField("format", "something-else"); }, "format", "something-else"},
        {"unknown version", [] { return withField("version", 2); }, "version", "2"},
        {"no version", [] { return withField("version", QJsonValue::Undefined); }, "version", "缺少"},
        {"unknown board map", [] { return withField("board_map_version", 7); }, "board_map_version", "7"},
        {"bytes too short", [] { return withBytes(151); }, "bytes", "151"},
        {"bytes too long", [] { return withBytes(153); }, "bytes", "153"},
        {"bytes not hex", [] { return withField("bytes", QJsonArray{"00 zz"}); }, "bytes[0]", "zz"},
        {"no bytes", [] { return withField("bytes", QJsonValue::Undefined); }, "bytes", "缺少"},
        {"a list value not an item", [] { return withParam("gain", "512"); }, "parameters[1] (gain).value", "512"},
        {"a list value as a number", [] { return withParam("gain", 7); }, "(gain).value", "列表"},
        {"a byte beyond 255", [] { return withParam("filter", 300); }, "(filter).value", "300"},
        {"an int16 beyond its range", [] { return withParam("bsl", 40000); }, "(bsl).value", "40000"},
        {"mA beyond 32.767", [] { return withParam("limit_high", 33); }, "(limit_high).value", "33"},
        // The DAC targets' own limits, as write-all and the DAC calibration take them.
        {"a low target below 3 mA", [] { return withParam("target_low", 1.0); }, "(target_low).value",
         "1 超出范围（3 到 20）"},
        {"a high target above 21 mA", [] { return withParam("target_high", 21.0004); }, "(target_high).value",
         "21.0004 超出范围（3 到 21）"},
        {"an ID beyond int32", [] { return withParam("id", 3e9); }, "(id).value", "3000000000"},
        {"a single beyond its range", [] { return withParam("offset", 1e39); }, "(offset).value", "1E+39"},
        {"a number as text", [] { return withParam("offset", "1.5"); }, "(offset).value", "数"},
        {"an unknown name", [] { return withName("gian"); }, ".name", "gian"},
        {"a bad date", [] { return withField("date", "yesterday"); }, "date", "yesterday"},
    };
    for (const BadCase& c : cases) {
        const ReadResult r = fromJson(c.file(), "bad.json");
        EXPECT_FALSE(r.ok()) << c.what;
        // Every message must begin with the file name given to fromJson, followed by ": ".
        EXPECT_EQ(r.message().rfind("bad.json: ", 0), 0u) << c.what << ": " << r.message();
        // An empty field string always matches, because find("") returns 0; the first two cases
        // rely on this.
        EXPECT_NE(r.message().find(c.field), std::string::npos) << c.what << ": " << r.message();
        EXPECT_NE(r.message().find(c.reason), std::string::npos) << c.what << ": " << r.message();
    }
}

TEST(SetFile, WritesAndReadsAFile) {
    QTemporaryDir dir;
    const std::string path = dir.filePath("a.json").toStdString();
    const Result<void> written = writeSetFile(path, sampleSet());
    ASSERT_TRUE(written.ok()) << written.message();
    const ReadResult r = readSetFile(path);
    ASSERT_TRUE(r.ok()) << r.message();
    EXPECT_EQ(r->set.bytes, sampleSet().bytes);

    const ReadResult missing = readSetFile(dir.filePath("none.json").toStdString());
    EXPECT_FALSE(missing.ok());
    EXPECT_NE(missing.message().find("none.json"), std::string::npos);
    // A missing folder makes the write fail as a Storage failure, and the message names the file.
    const Result<void> nowhere = writeSetFile(dir.filePath("no/such/folder.json").toStdString(), sampleSet());
    ASSERT_FALSE(nowhere.ok());
    EXPECT_EQ(nowhere.kind(), FailureKind::Storage);
    EXPECT_NE(nowhere.message().find("folder.json"), std::string::npos);
}

TEST(SetValues, StoredAsWriteAllStoresThem) {
    // Rounding is half to even: 2.5 stores as 2, 3.5 as 4, and 20.0005 mA as 20000 thousandths.
    struct Case {
        Id id;
        NamedValue v;
        int64_t whole;  // as the board stores it
    } cases[] = {
        {Id::LimitHigh, {NamedValue::Kind::Number, 20.0005, {}}, 20000},  // halves to even
        {Id::LimitLow, {NamedValue::Kind::Number, 3.8, {}}, 3800},
        {Id::Filter, {NamedValue::Kind::Number, 2.5, {}}, 2},
        {Id::Filter, {NamedValue::Kind::Number, 3.5, {}}, 4},
        {Id::BoardId, {NamedValue::Kind::Number, -1, {}}, -1},
        {Id::Reference, {NamedValue::Kind::Item, 0, "3.0"}, 4},
        {Id::UserUnit, {NamedValue::Kind::Item, 0, " "}, 23},
    };
    for (const Case& c : cases) {
        Bytes b{};
        // An empty string from storeValue means the value was accepted.
        EXPECT_EQ(storeValue(boardmap::entry(c.id), c.v, b), "") << boardmap::entry(c.id).name;
        const NamedValue back = namedValue(boardmap::entry(c.id), b);
        // MA16 entries read back in mA, so they are scaled by 1000 to compare with the stored
        // thousandths; list items are checked by their raw byte at the entry's address.
        if (back.kind == NamedValue::Kind::Number && boardmap::entry(c.id).encoding == boardmap::Encoding::MA16)
            EXPECT_EQ(back.number * 1000, static_cast<double>(c.whole)) << boardmap::entry(c.id).name;
        else if (back.kind == NamedValue::Kind::Number)
            EXPECT_EQ(back.number, static_cast<double>(c.whole)) << boardmap::entry(c.id).name;
        else
            EXPECT_EQ(b[static_cast<size_t>(boardmap::address(c.id))], c.whole);
    }
}

TEST(SetDifference, ComparedAsTheBoardStoresThem) {
    const Bytes before = sampleSet().bytes;
    Bytes after = before;
    // 20.0005 mA is stored as 20.000: no change.
    ASSERT_EQ(storeValue(boardmap::entry(Id::TargetHigh), {NamedValue::Kind::Number, 20.0005, {}}, after), "");
    // difference compares stored forms, so a value that stores identically is no change.
    EXPECT_TRUE(difference(before, after).empty());

    ASSERT_EQ(storeValue(boardmap::entry(Id::CalibrationFull), {NamedValue::Kind::Number, 2.5, {}}, after), "");
    ASSERT_EQ(storeValue(boardmap::entry(Id::LimitLow), {NamedValue::Kind::Number, 3.9, {}}, after), "");
    ASSERT_EQ(storeValue(boardmap::entry(Id::OutputMode), {NamedValue::Kind::Item, 0, "线性输出"}, after), "");
    putFloat(after, Id::Calibrated, 9.0f);  // a live value is no setting
    // Exactly two changes are expected; neither the output-mode item nor the live Calibrated value
    // is among them.
    const auto changes = difference(before, after);
    ASSERT_EQ(changes.size(), 2u);
    // Floats are shown as their shortest text, and mA values with three decimals.
    EXPECT_EQ(changeLine(changes[0]), "校准满度 (calibration_full): 1.6 Mpa → 2.5 Mpa");
    EXPECT_EQ(changeLine(changes[1]), "限幅零位 (limit_low): 3.800 mA → 3.900 mA");
}

TEST(SetDifference, UnitsFollowEachSide) {
    const Bytes before = sampleSet().bytes;
    Bytes after = before;
    ASSERT_EQ(storeValue(boardmap::entry(Id::CalibrationUnit), {NamedValue::Kind::Item, 0, "Kpa"}, after), "");
    const auto changes = difference(before, after);
    // The unit itself, and every value in it, shown in its own side's unit.
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changeLine(changes[0]), "校准单位 (calibration_unit): Mpa → Kpa");
    const auto& full = boardmap::entry(Id::CalibrationFull);
    // Changing the unit does not convert the stored number: the same 1.6 now reads in Kpa.
    EXPECT_EQ(valueWithUnit(full, after), "1.6 Kpa");
}

TEST(SetDifference, WrittenScopeLeavesOutTheOutputMode) {
    const Bytes before = sampleSet().bytes;
    Bytes after = before;
    after[static_cast<size_t>(boardmap::address(Id::OutputMode))] = 0xFF;
    // The Stored scope counts the output-mode byte, while the Written scope leaves it out.
    EXPECT_EQ(difference(before, after, Scope::Stored).size(), 1u);
    EXPECT_TRUE(difference(before, after, Scope::Written).empty());
    // notTaken ignores the output-mode change but reports the changed filter.
    EXPECT_TRUE(notTaken(before, after).empty());
    after[static_cast<size_t>(boardmap::address(Id::Filter))] = 9;
    const auto bad = notTaken(before, after);
    ASSERT_EQ(bad.size(), 1u);
    EXPECT_EQ(bad[0].entry->id, Id::Filter);
}

TEST(SetClasses, ParsedFromAList) {
    struct Case {
        const char* text;
        // Classes{} equals "configuration" alone; the fields run configuration, sensor, board,
        // identity. A space after a comma is accepted, while an unknown name, empty text or a
        // trailing comma all give nullopt.
        std::optional<Classes> want;
    } cases[] = {
        {"configuration", Classes{}},
        {"configuration,sensor", Classes{true, true, false, false}},
        {"sensor_calibration, board", Classes{false, true, true, false}},
        {"identity", Classes{false, false, false, true}},
        {"all", Classes{true, true, true, true}},
        {"config,dac", std::nullopt},
        {"", std::nullopt},
        {"configuration,", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parseClasses(c.text), c.want) << c.text;
}

TEST(SetClasses, TakeOnlyTheClassesChosen) {
    const Bytes board = sampleSet().bytes;
    Bytes file = board;
    putFloat(file, Id::CalibrationFull, 2.5f);      // configuration
    putFloat(file, Id::Standard2, 9.0f);           // sensor calibration
    putWhole(file, Id::Bsl, 4000);                 // board calibration
    putWhole(file, Id::BoardId, 777);              // identity
    putFloat(file, Id::Calibrated, 3.0f);          // live: never taken
    struct Case {
        Classes classes;
        std::vector<Id> taken;
    } cases[] = {
        {Classes{}, {Id::CalibrationFull}},
        {Classes{true, true, false, false}, {Id::CalibrationFull, Id::Standard2}},
        {Classes{false, false, true, false}, {Id::Bsl}},
        {Classes{true, true, true, true}, {Id::Bsl, Id::CalibrationFull, Id::Standard2, Id::BoardId}},
    };
    for (const Case& c : cases) {
        const Bytes got = takeClasses(board, file, c.classes);
        std::vector<Id> changed;
        // Changes come out in board-map order: Bsl, CalibrationFull, Standard2, BoardId.
        for (const Change& ch : difference(board, got)) changed.push_back(ch.entry->id);
        EXPECT_EQ(changed, c.taken) << classesText(c.classes);
        // The live Calibrated value must stay as the board has it, whichever classes are taken.
        EXPECT_TRUE(sameStored(boardmap::entry(Id::Calibrated), got, board));
    }
}

}  // namespace
}  // namespace qm7rt::sets
