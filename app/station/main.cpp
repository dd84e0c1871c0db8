// qm7rt-station: the window that configures and calibrates a QM-7RT board
// through the KW21 tool. Options: see kProgramUsage.
#include <QApplication>
#include <QStringList>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "link/real_clock.h"
#include "platform/qt_serial_port.h"
#include "ui/look.h"
#include "ui/station_program.h"
#include "station_options.h"

int main(int argc, char** argv) {
    // The options first: --help and a wrong option must not need a display,
    // which the QApplication below does.
    QStringList words;
    // argv[0] is included; parseProgramArgs gets the whole list.
    for (int i = 0; i < argc; ++i) words << QString::fromLocal8Bit(argv[i]);
    qm7rt::ui::ProgramArgs args;
    QString error;
    if (!qm7rt::ui::parseProgramArgs(words, args, error)) {
        std::fprintf(stderr, "qm7rt-station: %s\n%s", error.toLocal8Bit().constData(), qm7rt::ui::kProgramUsage);
        // Bad options exit with 2 and the usage text, before any QApplication exists.
        return 2;
    }
    if (args.help) {
        std::fputs(qm7rt::ui::kProgramUsage, stdout);
        return 0;
    }

    // The script is opened before the window too, so an unreadable file also exits with 2 without
    // a display. It stays open in main's scope through app.exec.
    std::ifstream script;
    if (!args.script.isEmpty()) {
        script.open(args.script.toStdString());
        if (!script) {
            std::fprintf(stderr, "qm7rt-station: cannot read %s\n", args.script.toLocal8Bit().constData());
            return 2;
        }
    }

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("qm7rt"));
    QCoreApplication::setApplicationName(QStringLiteral("qm7rt-station"));
    qm7rt::ui::applyStationLook(app);

    // Every --port is passed on, in order, as extra ports.
    const qm7rt::StationOptions options = qm7rt::stationOptionsHere(args.ports);

    qm7rt::QtSerialPort port;
    qm7rt::RealClock clock;
    qm7rt::ui::StationProgram program(port, clock, options);
    // A trace file that cannot be written exits with 2 after the program is built but before it
    // starts.
    if (!args.trace.isEmpty()) {
        std::string why;
        if (!program.station().trace.writeTo(args.trace.toStdString(), &why)) {
            std::fprintf(stderr, "qm7rt-station: cannot write the trace to %s: %s\n",
                         args.trace.toLocal8Bit().constData(), why.c_str());
            return 2;
        }
    }
    // Without --script the program gets nullptr instead of a stream.
    program.start(script.is_open() ? &script : nullptr, std::cout, std::cerr, args.screenshot, args.screenshotTab);
    return app.exec();
}
