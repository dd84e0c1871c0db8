/*
 * Checks how the records settings are read: parseServerHost splits a host text into host and port,
 * and readRecordsSettings turns a station.ini into RecordsSettings, collecting every refused value
 * as readable text in problem instead of failing. The Ini fixture writes raw bytes to a temporary
 * station.ini and reads it back, so tests can feed NUL bytes or non-UTF-8 text. Legacy adds a
 * Store in the same temporary folder to check importLegacyReference, which moves the old
 * reference_* keys into the standards register.
 */
#include "records/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qm7rt::records {
namespace {

// When ok is false, only the rejection is checked, and host and port are ignored.
struct HostCase {
    const char* text;
    bool ok;
    const char* host;
    int port;
};

class ServerHost : public ::testing::TestWithParam<HostCase> {};

TEST_P(ServerHost, HostAndPort) {
    const HostCase& c = GetParam();
    const auto s = parseServerHost(c.text);
    ASSERT_EQ(s.has_value(), c.ok) << c.text;
    if (s) {
        EXPECT_EQ(s->host, c.host);
        EXPECT_EQ(s->port, c.port);
    }
}

// The cases cover the default port 5432, trimmed spaces, a socket path kept whole, bracketed IPv6
// with a port, and bare IPv6 left unsplit at its colons; ports 0 and 70000, non-digits, an empty
// host and an unclosed bracket are rejected.
INSTANTIATE_TEST_SUITE_P(Texts, ServerHost,
                         ::testing::Values(HostCase{"db.line.local", true, "db.line.local", 5432},
                                           HostCase{" db.line.local:5433 ", true, "db.line.local", 5433},
                                           HostCase{"/var/run/postgresql", true, "/var/run/postgresql", 5432},
                                           HostCase{"[fd00::7]:6543", true, "fd00::7", 6543},
                                           HostCase{"fd00::7", true, "fd00::7", 5432},
                                           HostCase{"db:0", false, "", 0},
                                           HostCase{"db:70000", false, "", 0},
                                           HostCase{"db:54x", false, "", 0},
                                           HostCase{":5432", false, "", 0},
                                           HostCase{"[fd00::7", false, "", 0}));

class Ini : public ::testing::Test {
protected:
    // Bytes are written as given, and the open result is not checked.
    RecordsSettings read(const QByteArray& text) {
        QFile f(dir_.path() + "/station.ini");
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        return readRecordsSettings((dir_.path() + "/station.ini").toStdString());
    }
    QTemporaryDir dir_;
};

// service_code sits before [records] and does not disturb the section; the port comes from the
// ":5433" suffix of server_host.
TEST_F(Ini, ServerStationFactsAndTolerance) {
    const RecordsSettings s = read("service_code=1234\n[records]\nserver_host=db.line:5433\nserver_database=qm7rt\n"
                                   "server_user=station3\noperator=王工\nreference_name=压力校验仪\nreference_serial=R-7781\n"
                                   "reference_due=2026-03-31\ntolerance=0.25\n");
    ASSERT_TRUE(s.server);
    EXPECT_EQ(s.server->host, "db.line");
    EXPECT_EQ(s.server->port, 5433);
    EXPECT_EQ(s.server->database, "qm7rt");
    EXPECT_EQ(s.server->user, "station3");
    EXPECT_EQ(s.operatorName, "王工");
    EXPECT_EQ(s.reference, (Reference{"压力校验仪", "R-7781", "2026-03-31"}));
    EXPECT_DOUBLE_EQ(s.tolerancePercent, 0.25);
    EXPECT_EQ(s.problem, "");
}

// A missing file and a file without [records] both mean no server, the default tolerance, and no
// problem.
TEST_F(Ini, NothingSetMeansTheLocalFile) {
    EXPECT_FALSE(readRecordsSettings((dir_.path() + "/none.ini").toStdString()).server);
    const RecordsSettings s = read("service_code=1234\n");
    EXPECT_FALSE(s.server);
    EXPECT_DOUBLE_EQ(s.tolerancePercent, kDefaultTolerancePercent);
    EXPECT_EQ(s.problem, "");
}

TEST_F(Ini, WhatIsNotTakenIsSaid) {
    // Without server_database there is no server, and a password in the file is refused with a
    // pointer to ~/.pgpass.
    const RecordsSettings s = read("[records]\nserver_host=db.line\nserver_user=station3\nserver_password=hunter2\ntolerance=-1\n");
    EXPECT_FALSE(s.server);
    EXPECT_NE(s.problem.find("不完整"), std::string::npos) << s.problem;
    EXPECT_NE(s.problem.find("~/.pgpass"), std::string::npos) << s.problem;
    EXPECT_NE(s.problem.find("允差 -1 无效"), std::string::npos) << s.problem;
    // A negative tolerance is reported, and the default is used instead.
    EXPECT_DOUBLE_EQ(s.tolerancePercent, kDefaultTolerancePercent);
}

// Commas, quotes and the semicolon in the serial are kept; reference_due still comes out as the
// bare date without the text after it.
TEST_F(Ini, EveryNameIsTheWholeTextAsWritten) {
    const RecordsSettings s = read("[records]\noperator=Zhang, Wei\nreference_name=Gauge 6\" \"CPC\", class 0.05\n"
                                   "reference_serial=R-77;81\nreference_due=2026-03-31   ; next calibration\n");
    EXPECT_EQ(s.operatorName, "Zhang, Wei");
    EXPECT_EQ(s.reference, (Reference{"Gauge 6\" \"CPC\", class 0.05", "R-77;81", "2026-03-31"}));
    EXPECT_EQ(s.problem, "");
}

// A NUL inside operator and non-UTF-8 bytes in reference_name each leave that value empty, and
// each is reported with its line number.
TEST_F(Ini, AValueThatCannotBeReadIsSaidNotUsed) {
    QByteArray text("[records]\noperator=Zhang");
    text.append('\0');
    text.append("Wei\nreference_name=\xCD\xF5\n");  // GBK, not UTF-8
    const RecordsSettings s = read(text);
    EXPECT_EQ(s.operatorName, "");
    EXPECT_EQ(s.reference.name, "");
    EXPECT_NE(s.problem.find("第2行的operator无法读取（含有空字符（NUL）），未使用。"), std::string::npos) << s.problem;
    EXPECT_NE(s.problem.find("第3行的reference_name无法读取（不是UTF-8编码的文字），未使用。"), std::string::npos)
        << s.problem;
}

TEST_F(Ini, AFileThatCannotBeReadIsSaid) {
    // A folder named station.ini makes reading fail, and that failure must show up in problem.
    QDir(dir_.path()).mkdir("station.ini");  // a folder where the file should be
    const RecordsSettings s = readRecordsSettings((dir_.path() + "/station.ini").toStdString());
    EXPECT_FALSE(s.server);
    EXPECT_NE(s.problem.find("无法读取设置文件station.ini"), std::string::npos) << s.problem;
}

// An unknown or empty decision_rule falls back to Simple and is reported; an
// allow_overdue_standard of only spaces ends up as an empty reason.
TEST_F(Ini, TheRegisterTheRuleAndTheOverdueReason) {
    struct Case {
        const char* text;
        DecisionRule rule;
        const char* reason;
        const char* problem;  // in s.problem; "" for none
    };
    const Case cases[] = {
        {"[records]\nreference_standard=R-9001\nmeter_standard=KW21-0007\ndecision_rule=guard_band\n"
         "allow_overdue_standard=送检期间，主管王工同意\n",
         DecisionRule::GuardBand, "送检期间，主管王工同意", ""},
        {"[records]\nreference_standard=R-9001\nmeter_standard=KW21-0007\ndecision_rule=simple\n", DecisionRule::Simple, "",
         ""},
        {"[records]\nreference_standard=R-9001\nmeter_standard=KW21-0007\ndecision_rule=strict\n", DecisionRule::Simple, "",
         "判定规则 strict 无效"},
        {"[records]\nreference_standard=R-9001\nmeter_standard=KW21-0007\ndecision_rule=\nallow_overdue_standard=   \n",
         DecisionRule::Simple, "", "判定规则  无效"},
    };
    for (const Case& c : cases) {
        const RecordsSettings s = read(c.text);
        EXPECT_EQ(s.referenceStandard, "R-9001") << c.text;
        EXPECT_EQ(s.meterStandard, "KW21-0007") << c.text;
        EXPECT_EQ(s.decisionRule, c.rule) << c.text;
        EXPECT_EQ(s.overdueReason, c.reason) << c.text;
        if (*c.problem)
            EXPECT_NE(s.problem.find(c.problem), std::string::npos) << s.problem;
        else
            EXPECT_EQ(s.problem, "") << c.text;
    }
    // An empty [records] section gives the Simple rule and empty register serials.
    const RecordsSettings none = read("[records]\n");
    EXPECT_EQ(none.decisionRule, DecisionRule::Simple);
    EXPECT_EQ(none.referenceStandard, "");
    EXPECT_EQ(none.overdueReason, "");
}

// The store lives under dir_, next to the station.ini that read() writes.
class Legacy : public Ini {
protected:
    StoreOptions options() const {
        StoreOptions o;
        o.dataDir = (dir_.path() + "/data").toStdString();
        return o;
    }
};

TEST_F(Legacy, TheOldKeysStandardIsTakenIntoTheRegisterOnce) {
    Store store(options());
    const RecordsSettings s = read("[records]\nreference_name=压力校验仪\nreference_serial=R-7781\nreference_due=2026-03-31\n");
    // A successful import leaves problem as it was and does not clear it.
    std::string problem = "untouched";
    EXPECT_EQ(importLegacyReference(store, s, 1000, "line-3", &problem), "R-7781");
    EXPECT_EQ(problem, "untouched");
    const auto e = store.standard("R-7781");
    ASSERT_TRUE(e) << e.message();
    EXPECT_EQ(e->standard, (Standard{"压力校验仪", "reference", "R-7781", "", "", "2026-03-31", "", 2, 0}));
    EXPECT_EQ(e->station, "line-3");
    // Once: the register's entry is the user's from now on.
    EXPECT_EQ(importLegacyReference(store, s, 2000, "line-3"), "R-7781");
    EXPECT_EQ(store.standardHistory("R-7781")->size(), 1u);
    // Neither again once the user retired it.
    ASSERT_TRUE(store.retireStandard("R-7781", 3000, "line-3"));
    // After retirement, the entry is not taken in again: the history keeps just its 2 rows, the
    // adding and the retiring.
    EXPECT_EQ(importLegacyReference(store, s, 4000, "line-3"), "R-7781");
    EXPECT_EQ(store.standardHistory("R-7781")->size(), 2u);
}

TEST_F(Legacy, TheDefaultSerialAndWhatFails) {
    struct Case {
        const char* text;
        const char* serial;
        const char* problem;  // "" for none
        size_t inRegister;
    };
    // reference_standard takes precedence as the returned serial, though the old serial is still
    // imported; with no serial, nothing is imported; an unreadable due date returns the serial but
    // imports nothing.
    const Case cases[] = {
        {"[records]\nreference_serial=R-7781\nreference_standard=R-9001\n", "R-9001", "", 1},
        {"[records]\nreference_standard=R-9001\n", "R-9001", "", 0},
        {"[records]\nreference_name=压力校验仪\n", "", "", 0},
        {"[records]\nreference_serial=R-7781\nreference_due=31.03.2026\n", "R-7781", "有效期至“31.03.2026”无效", 0},
    };
    for (const Case& c : cases) {
        // Each case gets its own store, so register counts do not carry over between cases.
        QTemporaryDir data;
        StoreOptions o;
        o.dataDir = data.path().toStdString();
        Store store(o);
        std::string problem;
        EXPECT_EQ(importLegacyReference(store, read(c.text), 1000, "line-3", &problem), c.serial) << c.text;
        if (*c.problem)
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        else
            EXPECT_EQ(problem, "") << c.text;
        EXPECT_EQ(store.standards(true)->size(), c.inRegister) << c.text;
    }
}

}  // namespace
}  // namespace qm7rt::records
