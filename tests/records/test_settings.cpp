#include "records/settings.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace qm7rt::records {
namespace {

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
    RecordsSettings read(const QByteArray& text) {
        QFile f(dir_.path() + "/station.ini");
        f.open(QIODevice::WriteOnly);
        f.write(text);
        f.close();
        return readRecordsSettings((dir_.path() + "/station.ini").toStdString());
    }
    QTemporaryDir dir_;
};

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

TEST_F(Ini, NothingSetMeansTheLocalFile) {
    EXPECT_FALSE(readRecordsSettings((dir_.path() + "/none.ini").toStdString()).server);
    const RecordsSettings s = read("service_code=1234\n");
    EXPECT_FALSE(s.server);
    EXPECT_DOUBLE_EQ(s.tolerancePercent, kDefaultTolerancePercent);
    EXPECT_EQ(s.problem, "");
}

TEST_F(Ini, WhatIsNotTakenIsSaid) {
    const RecordsSettings s = read("[records]\nserver_host=db.line\nserver_user=station3\nserver_password=hunter2\ntolerance=-1\n");
    EXPECT_FALSE(s.server);
    EXPECT_NE(s.problem.find("不完整"), std::string::npos) << s.problem;
    EXPECT_NE(s.problem.find("~/.pgpass"), std::string::npos) << s.problem;
    EXPECT_NE(s.problem.find("允差 -1 无效"), std::string::npos) << s.problem;
    EXPECT_DOUBLE_EQ(s.tolerancePercent, kDefaultTolerancePercent);
}

TEST_F(Ini, EveryNameIsTheWholeTextAsWritten) {
    const RecordsSettings s = read("[records]\noperator=Zhang, Wei\nreference_name=Gauge 6\" \"CPC\", class 0.05\n"
                                   "reference_serial=R-77;81\nreference_due=2026-03-31   ; next calibration\n");
    EXPECT_EQ(s.operatorName, "Zhang, Wei");
    EXPECT_EQ(s.reference, (Reference{"Gauge 6\" \"CPC\", class 0.05", "R-77;81", "2026-03-31"}));
    EXPECT_EQ(s.problem, "");
}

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
    QDir(dir_.path()).mkdir("station.ini");  // a folder where the file should be
    const RecordsSettings s = readRecordsSettings((dir_.path() + "/station.ini").toStdString());
    EXPECT_FALSE(s.server);
    EXPECT_NE(s.problem.find("无法读取设置文件station.ini"), std::string::npos) << s.problem;
}

}  // namespace
}  // namespace qm7rt::records
