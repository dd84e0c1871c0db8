// The references' command tables, units, settings and identity check, and the
// driver reading nothing but its table: a third kind is a third table.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <string>

#include "link/clock.h"
#include "reference/commands.h"
#include "reference/reference.h"
#include "reference/settings.h"
#include "reference/units.h"

namespace qm7rt::reference {
namespace {

// ---- units ----

struct Conversion {
    double value;
    Unit from, to;
    // No value means convert must refuse the pair, as for two different quantities or a
    // temperature outside the range the Pt100 equation takes.
    std::optional<double> expected;
};

// GoogleTest finds this overload by argument-dependent lookup and uses it to name a failing
// parameter, so a failure reads like "400 kPa in MPa".
void PrintTo(const Conversion& c, std::ostream* os) { *os << c.value << " " << unitName(c.from) << " in " << unitName(c.to); }

class Units : public ::testing::TestWithParam<Conversion> {};

TEST_P(Units, ConvertOrRefuse) {
    const Conversion& c = GetParam();
    const auto got = convert(c.value, c.from, c.to);
    // Presence is asserted first, so the dereference below only runs when both sides hold a value.
    ASSERT_EQ(got.has_value(), c.expected.has_value()) << c.value << " " << unitName(c.from) << " -> " << unitName(c.to);
    if (got) {
        // The tolerance is relative above 1 and absolute below: an expected 1600 allows 1.6e-6, an
        // expected 0 or 0.4 allows 1e-9.
        EXPECT_NEAR(*got, *c.expected, 1e-9 * std::max(1.0, std::fabs(*c.expected)));
    }
}

// Same-unit rows must come back unchanged, and each Pt100 ohm row mirrors a Celsius row so the
// equation is checked in both directions; a very large or very small resistance must be refused
// rather than extrapolated.
INSTANTIATE_TEST_SUITE_P(
    Table, Units,
    ::testing::Values(Conversion{400, Unit::kPa, Unit::MPa, 0.4}, Conversion{1.6, Unit::MPa, Unit::kPa, 1600},
                      Conversion{2, Unit::bar, Unit::kPa, 200}, Conversion{100, Unit::kPa, Unit::bar, 1},
                      Conversion{1, Unit::psi, Unit::kPa, 6.894757293168361}, Conversion{250, Unit::mbar, Unit::kPa, 25},
                      Conversion{1500, Unit::Pa, Unit::kPa, 1.5}, Conversion{0, Unit::psi, Unit::MPa, 0},
                      // Pt100 through the station's own equation, in both directions.
                      Conversion{100, Unit::Celsius, Unit::Ohm, 138.5055}, Conversion{0, Unit::Celsius, Unit::Ohm, 100},
                      Conversion{-100, Unit::Celsius, Unit::Ohm, 60.25584}, Conversion{138.5055, Unit::Ohm, Unit::Celsius, 100},
                      Conversion{80.3063, Unit::Ohm, Unit::Celsius, -50},
                      Conversion{25, Unit::Celsius, Unit::Celsius, 25}, Conversion{120, Unit::Ohm, Unit::Ohm, 120},
                      // Another quantity, or outside the Pt100 equation: no value.
                      Conversion{1, Unit::kPa, Unit::Ohm, std::nullopt}, Conversion{1, Unit::Celsius, Unit::bar, std::nullopt},
                      Conversion{-250, Unit::Celsius, Unit::Ohm, std::nullopt},
                      Conversion{900, Unit::Celsius, Unit::Ohm, std::nullopt},
                      Conversion{9.91e37, Unit::Ohm, Unit::Celsius, std::nullopt},
                      Conversion{10, Unit::Ohm, Unit::Celsius, std::nullopt}));

TEST(UnitNames, AsTheBoardAndATechnicianWriteThem) {
    // Keys cover the spellings a technician types: wrong case, symbols such as Ω and ℃, and
    // surrounding spaces, which must be trimmed.
    const std::map<std::string, Unit> names{{"kPa", Unit::kPa}, {"Kpa", Unit::kPa}, {"MPa", Unit::MPa},
                                            {"Mpa", Unit::MPa}, {"bar", Unit::bar}, {"mbar", Unit::mbar},
                                            {"PSI", Unit::psi}, {"psi", Unit::psi}, {"Pa", Unit::Pa},
                                            {"ohm", Unit::Ohm}, {"Ω", Unit::Ohm}, {"°C", Unit::Celsius},
                                            {"℃", Unit::Celsius}, {" degC ", Unit::Celsius}};
    for (const auto& [name, unit] : names) EXPECT_EQ(unitFromName(name), unit) << name;
    for (const char* name : {"", "mmHg", "kpa2", "K"}) EXPECT_FALSE(unitFromName(name)) << name;
    // Every name unitName writes must parse back to the same unit, so a unit stored as text can be
    // read again.
    for (Unit u : {Unit::Pa, Unit::kPa, Unit::MPa, Unit::bar, Unit::mbar, Unit::psi, Unit::Ohm, Unit::Celsius})
        EXPECT_EQ(unitFromName(unitName(u)), u) << unitName(u);
}

// ---- tables ----

TEST(Tables, EveryKindHasWhatTheDriverNeeds) {
    // insert's second member is false when the kind was already there, which is how a duplicate
    // kind is caught.
    std::set<std::string_view> kinds;
    for (const Table& t : tables()) {
        SCOPED_TRACE(std::string(t.kind));
        EXPECT_TRUE(kinds.insert(t.kind).second) << "two tables of one kind";
        // Pointer equality: tableOf must return the entry held by tables(), not a copy.
        EXPECT_EQ(tableOf(t.kind), &t);
        // wordOf gives an empty word for a unit the table cannot send, so a non-empty word means
        // the default unit is one the instrument accepts.
        EXPECT_FALSE(t.wordOf(t.defaultUnit).empty()) << "its default unit is one it speaks";
        // These are the ops the driver uses for every kind; each needs at least one row, while
        // SetUnit, SetBand, SetDwell and LeaveSafe may be absent.
        for (Op op : {Op::Identify, Op::NextError, Op::SetPoint, Op::OutputOn, Op::Measure, Op::InLimits, Op::Safe,
                      Op::SafeQuery})
            EXPECT_FALSE(t.rows(op).empty()) << "op " << static_cast<int>(op);
        // safeAnswer is the flag the SafeQuery reply is compared with, so it must be a flag value.
        EXPECT_TRUE(t.safeAnswer == "0" || t.safeAnswer == "1");
        for (const Command& c : t.commands) {
            // Per row: a '?' makes a query, a query and only a query has a reply kind and a
            // positive time-out, and a value-taking op carries exactly one "{}" placeholder, as in
            // "SOUR:PRES {}".
            const bool query = c.text.find('?') != std::string_view::npos;
            EXPECT_EQ(query, c.reply != Reply::None) << c.text;
            EXPECT_EQ(c.timeoutMs > 0, query) << c.text;
            const bool takesValue = c.op == Op::SetPoint || c.op == Op::SetUnit || c.op == Op::SetBand || c.op == Op::SetDwell;
            EXPECT_EQ(c.text.find("{}") != std::string_view::npos, takesValue) << c.text;
        }
        // The driver uses an op's first row, so its reply kind decides how the answer is parsed.
        EXPECT_EQ(t.rows(Op::SafeQuery).front()->reply, Reply::Flag);
        EXPECT_EQ(t.rows(Op::NextError).front()->reply, Reply::Error);
        EXPECT_EQ(t.rows(Op::Measure).front()->reply, Reply::Number);
    }
    // Kinds are joined with '|' in table order; adding a table changes this string.
    EXPECT_EQ(kindNames(), "pressure|resistance");
    EXPECT_EQ(tableOf("thermometer"), nullptr);
}

TEST(Tables, PressureAndResistanceSpeakTheirOwnQuantity) {
    const Table& p = *tableOf("pressure");
    const Table& r = *tableOf("resistance");
    EXPECT_EQ(p.rows(Op::SetPoint).front()->text, "SOUR:PRES {}");
    EXPECT_EQ(r.rows(Op::SetPoint).front()->text, "SOUR:RES {}");
    EXPECT_EQ(p.wordOf(Unit::kPa), "KPA");
    EXPECT_TRUE(p.wordOf(Unit::Ohm).empty());
    EXPECT_EQ(r.wordOf(Unit::Celsius), "CEL");
    EXPECT_TRUE(r.wordOf(Unit::kPa).empty());
    // A pressure controller vents and switches its output off; its vent must close before output goes on.
    ASSERT_EQ(p.rows(Op::Safe).size(), 2u);
    EXPECT_EQ(p.rows(Op::LeaveSafe).size(), 1u);
    EXPECT_TRUE(r.rows(Op::LeaveSafe).empty());
}

// An instrument that answers from a script, to see exactly what the driver sends.
class ScriptedPort : public Port {
public:
    // Keyed by the exact command line without its terminator; a command with no entry queues
    // nothing, which looks like silence to the driver.
    std::map<std::string, std::string> answers;  // command -> answer line
    std::vector<std::string> sent;
    std::string name() const override { return "serial:scripted"; }
    // open always succeeds and close only clears the flag, so the driver can reopen at will.
    bool open() override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() override { return open_; }
    size_t bytesAvailable() override { return waiting_.size(); }
    // std::exchange hands over everything queued and leaves the buffer empty, so no answer is read
    // twice.
    std::string readAll() override { return std::exchange(waiting_, {}); }
    bool write(const std::string& data) override {
        // Only the text before the first '\n' is kept, so whatever terminator the driver appends
        // never enters the log or the lookup.
        const std::string line = data.substr(0, data.find('\n'));
        sent.push_back(line);
        if (auto it = answers.find(line); it != answers.end()) waiting_ += it->second + "\n";
        return true;
    }
    std::string errorText() const override { return {}; }

private:
    bool open_ = false;
    std::string waiting_;
};

TEST(Tables, AThirdKindIsANewTableNotNewCode) {
    // Fields in order: kind, display name, unit words, default unit, command rows of op, text,
    // reply kind and time-out in ms, and the safe answer that HEAT? must give.
    const Table thermometer{"temperature",
                            "温度源",
                            {{Unit::Celsius, "C"}},
                            Unit::Celsius,
                            {
                                {Op::Identify, "ID?", Reply::Text, 500},
                                {Op::NextError, "ERR?", Reply::Error, 500},
                                {Op::SetUnit, "TEMP:UNIT {}", Reply::None, 0},
                                {Op::SetPoint, "TEMP:SET {}", Reply::None, 0},
                                {Op::OutputOn, "HEAT 1", Reply::None, 0},
                                {Op::Measure, "TEMP?", Reply::Number, 500},
                                {Op::InLimits, "STABLE?", Reply::Flag, 500},
                                {Op::Safe, "HEAT 0", Reply::None, 0},
                                {Op::SafeQuery, "HEAT?", Reply::Flag, 500},
                            },
                            "0"};
    ScriptedPort port;
    // HEAT? answers "0", matching the table's safe answer, so waitSafe finishes on its first
    // query.
    port.answers = {{"ID?", "MAKER,OVEN,7,2"}, {"ERR?", "0,\"No error\""}, {"TEMP?", "99.98"},
                    {"STABLE?", "1"},           {"HEAT?", "0"}};
    TestClock clock;
    // The last two arguments are the reference's unit and the board's; with both Celsius,
    // setPoint(100) goes out as "TEMP:SET 100" unconverted.
    Reference ref(thermometer, port, clock, Unit::Celsius, Unit::Celsius);
    ASSERT_TRUE(ref.identify());
    // No band or dwell is given, and the table has neither row, so prepare sends only the unit.
    ASSERT_TRUE(ref.prepare(std::nullopt, std::nullopt));
    ASSERT_TRUE(ref.setPoint(100));
    ASSERT_TRUE(ref.outputOn());
    const auto reading = ref.waitInLimits(1000);
    ASSERT_TRUE(reading) << reading.failure().message;
    EXPECT_EQ(reading->value, 99.98);
    ASSERT_TRUE(ref.makeSafe());
    ASSERT_TRUE(ref.waitSafe(1000));
    // Every step that sets or reads something ends with ERR? to empty the instrument's error
    // queue; identify and the safe-state query do not, and a single TEMP?/STABLE? round suffices
    // because STABLE? answers 1.
    const std::vector<std::string> expected{"ID?",  "TEMP:UNIT C", "ERR?",   "TEMP:SET 100", "ERR?",
                                            "HEAT 1", "ERR?",      "TEMP?",  "STABLE?",      "ERR?",
                                            "HEAT 0", "ERR?",      "HEAT?"};
    EXPECT_EQ(port.sent, expected);
}

// ---- identity ----

TEST(Identity, FieldsAndTheCheckAgainstTheSettings) {
    // Spaces around each field and the trailing carriage return are stripped from the fields.
    const Identity id = parseIdentity(" QM7RT-BENCH, PRESSURE-CONTROLLER ,BP-0001,1.0\r");
    EXPECT_EQ(id.manufacturer, "QM7RT-BENCH");
    EXPECT_EQ(id.model, "PRESSURE-CONTROLLER");
    EXPECT_EQ(id.serial, "BP-0001");
    EXPECT_EQ(id.firmware, "1.0");

    // No failure means a match: empty expectations accept anything, case is ignored, an empty
    // expected field skips that field, and the serial is trimmed before comparing.
    EXPECT_FALSE(checkIdentity(id, "", ""));
    EXPECT_FALSE(checkIdentity(id, "qm7rt-bench,pressure-controller", ""));
    EXPECT_FALSE(checkIdentity(id, "QM7RT-BENCH,,BP-0001", "BP-0001"));
    EXPECT_FALSE(checkIdentity(id, "QM7RT-BENCH", " bp-0001 "));
    // Another model, another serial, another maker, or more expected fields than the answer has
    // each fail with WrongIdentity, and the message quotes the raw answer.
    for (const auto& [expected, serial] : std::vector<std::pair<std::string, std::string>>{
             {"QM7RT-BENCH,RESISTANCE-SOURCE", ""}, {"", "BP-0002"}, {"OTHER", ""}, {"A,B,C,D,E", ""}}) {
        const auto f = checkIdentity(id, expected, serial);
        ASSERT_TRUE(f) << expected << " / " << serial;
        EXPECT_EQ(f->problem, Problem::WrongIdentity);
        EXPECT_NE(f->message.find(id.raw), std::string::npos) << f->message;
    }
    // An answer with only a maker fails an expectation that names a model, but passes one naming
    // the maker alone.
    const Identity shortOne = parseIdentity("MAKER");
    EXPECT_TRUE(checkIdentity(shortOne, "MAKER,MODEL", ""));
    EXPECT_FALSE(checkIdentity(shortOne, "MAKER", ""));
}

// ---- where a reference is ----

struct EndpointCase {
    const char* text;
    std::optional<std::string> expected;  // Endpoint::text(), none for a refusal
};

void PrintTo(const EndpointCase& c, std::ostream* os) { *os << "\"" << c.text << "\""; }

class Endpoints : public ::testing::TestWithParam<EndpointCase> {};

TEST_P(Endpoints, ParseOrSayWhy) {
    std::string why;
    // On refusal parseEndpoint leaves its reason in why, which must not be empty.
    const auto e = parseEndpoint(GetParam().text, why);
    ASSERT_EQ(e.has_value(), GetParam().expected.has_value()) << GetParam().text << ": " << why;
    if (e) {
        EXPECT_EQ(e->text(), *GetParam().expected);
        // What the port names itself is read back the same.
        std::string again;
        // Parsing text() again must give the same text, so a stored endpoint keeps its meaning.
        EXPECT_EQ(parseEndpoint(e->text(), again)->text(), e->text());
    } else {
        EXPECT_FALSE(why.empty());
    }
}

// A tcp endpoint without a port gets 5025, a bare host:port is taken as tcp, and device paths and
// COM names as serial; a port must be digits from 1 to 65535, an IPv6 bracket must close, and a
// host may not contain spaces.
INSTANTIATE_TEST_SUITE_P(
    Table, Endpoints,
    ::testing::Values(EndpointCase{"tcp:192.168.1.20", "tcp:192.168.1.20:5025"},
                      EndpointCase{"tcp:ref.line.local:6000", "tcp:ref.line.local:6000"},
                      EndpointCase{"tcp:[::1]:5025", "tcp:[::1]:5025"}, EndpointCase{"tcp:[fe80::1]", "tcp:[fe80::1]:5025"},
                      EndpointCase{" 10.0.0.7:5025 ", "tcp:10.0.0.7:5025"},
                      EndpointCase{"serial:/dev/ttyUSB1", "serial:/dev/ttyUSB1"},
                      EndpointCase{"/dev/ttyUSB0", "serial:/dev/ttyUSB0"}, EndpointCase{"COM3", "serial:COM3"},
                      EndpointCase{"\\\\.\\COM12", "serial:\\\\.\\COM12"},
                      EndpointCase{"", std::nullopt}, EndpointCase{"tcp:", std::nullopt},
                      EndpointCase{"tcp:host:", std::nullopt}, EndpointCase{"tcp:host:0", std::nullopt},
                      EndpointCase{"tcp:host:65536", std::nullopt}, EndpointCase{"tcp:host:50x", std::nullopt},
                      EndpointCase{"tcp:[::1", std::nullopt}, EndpointCase{"serial:", std::nullopt},
                      EndpointCase{"tcp:a b:5025", std::nullopt}));

// ---- settings ----

using Keys = std::map<std::string, std::string>;

// Wraps a key map as the lookup settingsFrom expects, with nullopt for an absent key, as a missing
// line in the settings file would give.
SettingsRead from(const Keys& keys) {
    return settingsFrom([&](const std::string& key) -> std::optional<std::string> {
        auto it = keys.find(key);
        if (it == keys.end()) return std::nullopt;
        return it->second;
    });
}

TEST(Settings, AWholePressureControllerOnTheNetwork) {
    // Seconds become milliseconds (10 s to 10000, 90 s to 90000), the identity is trimmed and the
    // port gets the default 5025.
    const SettingsRead r = from({{"reference_kind", "pressure"},
                                 {"reference_port", "tcp:192.168.1.20"},
                                 {"reference_unit", "bar"},
                                 {"reference_band", "0.002"},
                                 {"reference_dwell_s", "10"},
                                 {"reference_point_timeout_s", "90"},
                                 {"reference_identity", " QM7RT-BENCH,PRESSURE-CONTROLLER "},
                                 {"reference_serial", "BP-0001"}});
    EXPECT_TRUE(r.problems.empty());
    ASSERT_TRUE(r.settings);
    const Settings& s = *r.settings;
    EXPECT_EQ(s.table, tableOf("pressure"));
    EXPECT_EQ(s.endpoint.text(), "tcp:192.168.1.20:5025");
    EXPECT_EQ(s.unit, Unit::bar);
    EXPECT_EQ(s.band, 0.002);
    EXPECT_EQ(s.dwellMs, 10000);
    EXPECT_EQ(s.pointTimeoutMs, 90000);
    EXPECT_EQ(s.identity, "QM7RT-BENCH,PRESSURE-CONTROLLER");
    EXPECT_EQ(s.serial, "BP-0001");
}

TEST(Settings, DefaultsOfAResistanceSourceOnASerialPort) {
    // Only kind and port are needed; with no unit a resistance source speaks ohms, and band and
    // dwell stay unset, so prepare sends neither.
    const SettingsRead r = from({{"reference_kind", "resistance"}, {"reference_port", "/dev/ttyUSB1"}, {"reference_baud", "19200"}});
    EXPECT_TRUE(r.problems.empty());
    ASSERT_TRUE(r.settings);
    EXPECT_EQ(r.settings->endpoint.kind, Endpoint::Kind::Serial);
    EXPECT_EQ(r.settings->endpoint.device, "/dev/ttyUSB1");
    EXPECT_EQ(r.settings->endpoint.baud, 19200);
    EXPECT_EQ(r.settings->unit, Unit::Ohm);
    EXPECT_FALSE(r.settings->band);
    EXPECT_FALSE(r.settings->dwellMs);
    EXPECT_EQ(r.settings->pointTimeoutMs, kDefaultPointTimeoutMs);
}

struct SettingsCase {
    Keys keys;
    bool usable;          // a reference comes out of it
    // Empty means the settings must produce no problem at all.
    const char* problem;  // a part of the one problem said; "" for none
};

void PrintTo(const SettingsCase& c, std::ostream* os) {
    for (const auto& [k, v] : c.keys) *os << k << "=" << v << "; ";
}

class SettingsProblems : public ::testing::TestWithParam<SettingsCase> {};

TEST_P(SettingsProblems, SaidAndNeverGuessed) {
    const SettingsRead r = from(GetParam().keys);
    EXPECT_EQ(r.settings.has_value(), GetParam().usable);
    // When a problem is expected there is exactly one; it names the offending key and begins with
    // the fixed prefix naming station.ini.
    if (*GetParam().problem == '\0') {
        EXPECT_TRUE(r.problems.empty()) << r.problems.front();
    } else {
        ASSERT_EQ(r.problems.size(), 1u);
        EXPECT_NE(r.problems.front().find(GetParam().problem), std::string::npos) << r.problems.front();
        EXPECT_EQ(r.problems.front().rfind("设置文件station.ini中的", 0), 0u) << r.problems.front();
    }
}

// No kind, even blank, means no reference and nothing said, while a port without a kind is
// reported; a bad kind, port or unit of another quantity leaves no reference, and the last five
// rows keep a usable reference with one problem each.
INSTANTIATE_TEST_SUITE_P(
    Table, SettingsProblems,
    ::testing::Values(
        SettingsCase{{}, false, ""},
        SettingsCase{{{"reference_kind", "  "}}, false, ""},
        SettingsCase{{{"reference_port", "tcp:h"}}, false, "reference_port"},
        SettingsCase{{{"reference_kind", "thermometer"}, {"reference_port", "tcp:h"}}, false, "reference_kind"},
        SettingsCase{{{"reference_kind", "pressure"}}, false, "reference_port"},
        SettingsCase{{{"reference_kind", "pressure"}, {"reference_port", "tcp:h:99999"}}, false, "reference_port"},
        SettingsCase{{{"reference_kind", "pressure"}, {"reference_port", "tcp:h"}, {"reference_unit", "ohm"}}, false,
                     "reference_unit"},
        SettingsCase{{{"reference_kind", "resistance"}, {"reference_port", "COM4"}, {"reference_unit", "kPa"}}, false,
                     "reference_unit"},
        // Keys that only tune a usable reference keep their defaults when wrong, and say so.
        SettingsCase{{{"reference_kind", "pressure"}, {"reference_port", "tcp:h"}, {"reference_band", "-1"}}, true,
                     "reference_band"},
        SettingsCase{{{"reference_kind", "pressure"}, {"reference_port", "tcp:h"}, {"reference_band", "0.1kPa"}}, true,
                     "reference_band"},
        SettingsCase{{{"reference_kind", "pressure"}, {"reference_port", "tcp:h"}, {"reference_dwell_s", "5000"}}, true,
                     "reference_dwell_s"},
        SettingsCase{{{"reference_kind", "pressure"}, {"reference_port", "tcp:h"}, {"reference_point_timeout_s", "0"}},
                     true, "reference_point_timeout_s"},
        SettingsCase{{{"reference_kind", "pressure"}, {"reference_port", "COM1"}, {"reference_baud", "fast"}}, true,
                     "reference_baud"}));

TEST(Settings, ReadThroughTheStationsSettingsReader) {
    const Keys file{{"reference_kind", "resistance"}, {"reference_port", "serial:/dev/pts/9"}, {"reference_unit", "°C"}};
    std::vector<std::string> asked;
    // The reader records each path it is asked about and answers Found or NoKey from the map, as
    // the station's reader would.
    const shell::SettingsReader reader = [&](const std::string& path, const std::string& key) {
        asked.push_back(path);
        auto it = file.find(key);
        if (it == file.end()) return shell::SettingLookup{shell::SettingLookup::Outcome::NoKey};
        return shell::SettingLookup{shell::SettingLookup::Outcome::Found, it->second};
    };
    // The path asked for must name station.ini inside the configuration folder given.
    const SettingsRead r = readSettings("/etc/qm7rt", reader);
    ASSERT_TRUE(r.settings);
    EXPECT_EQ(r.settings->unit, Unit::Celsius);
    ASSERT_FALSE(asked.empty());
    EXPECT_NE(asked.front().find("station.ini"), std::string::npos);

    // No configuration folder, or no reader: no reference and nothing to say.
    EXPECT_FALSE(readSettings("", reader).settings);
    // A default-constructed reader, like an empty folder, means the station has no reference
    // configured, so no problem is reported.
    EXPECT_TRUE(readSettings("/etc/qm7rt", {}).problems.empty());

    // A file that cannot be read is said once, and sets up nothing.
    const shell::SettingsReader broken = [](const std::string&, const std::string&) {
        return shell::SettingLookup{shell::SettingLookup::Outcome::Unreadable};
    };
    // An unreadable file gives exactly one problem, the station's own status text, however many
    // keys were asked for.
    const SettingsRead b = readSettings("/etc/qm7rt", broken);
    EXPECT_FALSE(b.settings);
    ASSERT_EQ(b.problems.size(), 1u);
    EXPECT_EQ(b.problems.front(), shell::kStatusSettingsUnreadable);
}

}  // namespace
}  // namespace qm7rt::reference
