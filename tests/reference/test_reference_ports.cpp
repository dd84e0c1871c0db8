// The real ports end to end: the driver over TCP (Qt Network) and over a
// serial port (Qt SerialPort) against qm7rt-bench's reference, on the real
// clock; the board on the tool's pseudo-terminal measures what it applies.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstring>
#include <memory>
#include <regex>
#include <sstream>
#include <string>

#include "bench/pty_test_util.h"
#include "common/live_programs.h"
#include "link/real_clock.h"
#include "reference/qt_ports.h"
#include "reference/reference.h"

namespace qm7rt::reference {
namespace {

// The bench with a reference: its tool's port, the reference's terminal and TCP port.
class ReferenceBench {
public:
    // Runs the driver's Reference end to end against the instrument that the bench program
    // emulates, once over TCP and once over its serial terminal, on the real clock. ReferenceBench
    // starts the bench as a child process and reads three startup lines from it: the tool's port,
    // the reference's terminal and the reference's TCP port. It also sends the bench commands that
    // inject faults. calibrated() reads the board's own measurement through the tool's port, so
    // each test checks what the board actually received. The suite creates one QCoreApplication
    // before any test runs, so the Qt-based ports have an application instance.
    explicit ReferenceBench(const char* kind) : process_({live::program("app/bench/qm7rt-bench"), "--reference", kind}) {
        port = process_.line().value_or("");
        terminal = process_.line().value_or("");
        const std::string tcp = process_.line().value_or("");
        std::smatch m;
        if (std::regex_match(tcp, m, std::regex("REFERENCE-TCP 127\\.0\\.0\\.1:([0-9]+)"))) tcpPort = std::stoi(m[1]);
        // The five-character prefix is stripped only when present, so a missing line leaves port
        // empty rather than failing here.
        if (port.rfind("PORT ", 0) == 0) port.erase(0, 5);
        if (terminal.rfind("REFERENCE ", 0) == 0) terminal.erase(0, 10);
    }
    std::string ask(const std::string& command) { return process_.ask(command, 5000); }

    std::string port, terminal;
    int tcpPort = 0;

private:
    live::Child process_;
};

class ReferencePorts : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // argc and argv are static because QCoreApplication keeps a reference to argc and the argv
        // pointers for its whole lifetime.
        static int argc = 1;
        static char name[] = "test_reference_ports";
        static char* argv[] = {name, nullptr};
        // The application is created only when none exists and is never deleted, so every test in
        // the process shares it.
        if (!QCoreApplication::instance()) app_ = new QCoreApplication(argc, argv);
    }
    static inline QCoreApplication* app_ = nullptr;
    RealClock clock;
};

// The board's calibrated value (105..108) through the tool.
double calibrated(const std::string& toolPort) {
    const int fd = bench::testutil::openRaw(toolPort);
    // A port that cannot be opened returns -1, so the EXPECT_NEAR checks that use this value fail.
    if (fd < 0) return -1;
    std::istringstream in(bench::testutil::transact(fd, "OWIRA=105N=3", 2));
    ::close(fd);
    uint32_t bits = 0;
    // Builds the value from up to four decimal byte values, most significant first: "61 204 204
    // 205" gives 0x3DCCCCCD, the float 0.1. If fewer than four values arrive, the loop stops
    // early.
    for (int i = 0, b = 0; i < 4 && in >> b; ++i) bits = (bits << 8) | static_cast<uint32_t>(b);
    float f = 0;
    // memcpy reinterprets the bits as a float without breaking aliasing rules.
    std::memcpy(&f, &bits, sizeof f);
    return f;
}

TEST_F(ReferencePorts, APressureControllerOverTcpToAPointTheBoardMeasures) {
    ReferenceBench bench("pressure");
    ASSERT_GT(bench.tcpPort, 0);
    TcpReferencePort port("127.0.0.1", bench.tcpPort);
    EXPECT_EQ(port.name(), "tcp:127.0.0.1:" + std::to_string(bench.tcpPort));
    Reference ref(*tableOf("pressure"), port, clock, Unit::kPa, Unit::MPa);

    const auto id = ref.identify();
    ASSERT_TRUE(id) << id.failure().message;
    // A false result means the identity check found nothing wrong with the expected model and
    // serial.
    EXPECT_FALSE(checkIdentity(*id, "QM7RT-BENCH,PRESSURE-CONTROLLER", "BP-0001"));
    ASSERT_TRUE(ref.prepare(0.5, 300));
    ASSERT_TRUE(ref.setPoint(0.1));
    ASSERT_TRUE(ref.outputOn());
    const auto r = ref.waitInLimits(60000, 200);
    ASSERT_TRUE(r) << r.failure().message;
    // value_or(-1) turns a reading with no value into a failed comparison instead of an exception.
    EXPECT_NEAR(r->value.value_or(-1), 0.1, 0.0005);
    // The board's own measurement has a looser bound than the reference's reading.
    EXPECT_NEAR(calibrated(bench.port), 0.1, 0.001);

    // Silent: no answer within the query's time, said so.
    EXPECT_EQ(bench.ask("reference fault silent"), "OK reference fault silent");
    const auto silent = ref.read();
    ASSERT_FALSE(silent);
    EXPECT_EQ(silent.failure().problem, Problem::NoAnswer) << silent.failure().message;
    EXPECT_EQ(bench.ask("reference fault off"), "OK reference fault off");
    // After the fault is cleared, the same Reference reads again, so a silent spell does not leave
    // it broken.
    ASSERT_TRUE(ref.read());

    // The connection dropped is said, and the next step connects again.
    EXPECT_EQ(bench.ask("reference fault disconnect"), "OK reference fault disconnect");
    const auto lost = ref.read();
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.failure().problem, Problem::Disconnected) << lost.failure().message;
    EXPECT_NE(lost.failure().message.find("the reference closed the connection"), std::string::npos)
        << lost.failure().message;
    // rfind with position 0 is a prefix test; the reply names the reference's new terminal after
    // the disconnect.
    EXPECT_EQ(bench.ask("reference fault off").rfind("OK reference fault off; REFERENCE /dev/", 0), 0u);

    const auto safe = ref.makeSafe();
    ASSERT_TRUE(safe) << safe.failure().message;
    const auto vented = ref.waitSafe(30000, 200);
    ASSERT_TRUE(vented) << vented.failure().message;
    // Once the controller is made safe and vented, the board must read 0.
    EXPECT_NEAR(calibrated(bench.port), 0, 0.001);
}

TEST_F(ReferencePorts, AResistanceSourceOnItsSerialPort) {
    ReferenceBench bench("resistance");
    SerialReferencePort port(bench.terminal, 9600);
    Reference ref(*tableOf("resistance"), port, clock, Unit::Ohm, Unit::Celsius);
    const auto id = ref.identify();
    ASSERT_TRUE(id) << id.failure().message;
    EXPECT_EQ(id->model, "RESISTANCE-SOURCE");
    ASSERT_TRUE(ref.prepare(0.01, 300));
    ASSERT_TRUE(ref.setPoint(50));
    ASSERT_TRUE(ref.outputOn());
    const auto r = ref.waitInLimits(60000, 200);
    ASSERT_TRUE(r) << r.failure().message;
    EXPECT_NEAR(r->value.value_or(-999), 50, 0.03);
    EXPECT_NEAR(calibrated(bench.port), 50, 0.1);

    // The cable pulled: the port hangs up.
    EXPECT_EQ(bench.ask("reference fault disconnect"), "OK reference fault disconnect");
    const auto lost = ref.read();
    ASSERT_FALSE(lost);
    EXPECT_EQ(lost.failure().problem, Problem::Disconnected) << lost.failure().message;
}

TEST_F(ReferencePorts, NobodyThereIsSaidAtOnce) {
    // A port on which nothing listens (taken, then let go).
    const int s = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    // Binding to port 0 on loopback lets the kernel pick a free port, and getsockname reads it
    // back. Closing the socket then leaves a port on which nothing listens, so the connection is
    // refused immediately.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len), 0);
    ::close(s);
    Endpoint tcp;
    tcp.kind = Endpoint::Kind::Tcp;
    tcp.host = "127.0.0.1";
    tcp.port = ntohs(a.sin_port);
    const auto tcpPort = makePort(tcp);
    EXPECT_EQ(tcpPort->name(), tcp.text());
    Reference viaTcp(*tableOf("pressure"), *tcpPort, clock, Unit::kPa, Unit::kPa);
    const auto r = viaTcp.identify();
    ASSERT_FALSE(r);
    EXPECT_EQ(r.failure().problem, Problem::OpenFailed);
    EXPECT_NE(r.failure().message.find("Connection refused"), std::string::npos) << r.failure().message;

    Endpoint serial;
    // With only a device set and the kind left at its default, the port made is the serial one, as
    // its name shows.
    serial.device = "/dev/qm7rt-no-such-port";
    const auto serialPort = makePort(serial);
    EXPECT_EQ(serialPort->name(), "serial:/dev/qm7rt-no-such-port");
    Reference viaSerial(*tableOf("resistance"), *serialPort, clock, Unit::Ohm, Unit::Celsius);
    const auto s2 = viaSerial.identify();
    ASSERT_FALSE(s2);
    EXPECT_EQ(s2.failure().problem, Problem::OpenFailed) << s2.failure().message;
}

}  // namespace
}  // namespace qm7rt::reference
