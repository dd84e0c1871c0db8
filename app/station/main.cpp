// qm7rt-station: the window that configures and calibrates a QM-7RT board
// through the KW21 tool.
//
//   qm7rt-station [--port PATH]...
//
// --port adds a port to the port scan after the system's own ports (a
// pseudo-terminal, an adapter the system does not list); it may be repeated.
#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "link/qt_serial_port.h"
#include "link/real_clock.h"
#include "station/session.h"
#include "station/station.h"
#include "ui/shell/shell.h"
#include "ui/look.h"
#include "ui/qt_message_box.h"
#include "ui/skin_applier.h"
#include "ui/station_window.h"

namespace {

const char* const kUsage =
    "usage: qm7rt-station [--port PATH]...\n"
    "\n"
    "--port PATH  scan this port too, after the system's serial ports (repeatable)\n";

struct Args {
    std::vector<std::string> ports;
    // Saves the window as a PNG once it is shown, then ends (for the manual).
    QString screenshot;
    int screenshotTab = -1;
    // Session lines run once the window shows, before the screenshot (for the manual).
    QString script;
    bool help = false;
};

bool parseArgs(const QStringList& args, Args& a, QString& error) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        auto value = [&](QString& out) {
            const int eq = static_cast<int>(arg.indexOf('='));
            if (eq >= 0) {
                out = arg.mid(eq + 1);
                return true;
            }
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        const QString name = arg.section('=', 0, 0);
        QString v;
        if (arg == "-h" || arg == "--help") {
            a.help = true;
        } else if (name == "--port") {
            if (!value(v) || v.isEmpty()) {
                error = "--port needs a path";
                return false;
            }
            a.ports.push_back(v.toStdString());
        } else if (name == "--screenshot") {
            if (!value(v) || v.isEmpty()) {
                error = "--screenshot needs a file";
                return false;
            }
            a.screenshot = v;
        } else if (name == "--script") {
            if (!value(v) || v.isEmpty()) {
                error = "--script needs a file";
                return false;
            }
            a.script = v;
        } else if (name == "--screenshot-tab") {
            bool ok = false;
            if (!value(v) || (a.screenshotTab = v.toInt(&ok), !ok) || a.screenshotTab < 0 || a.screenshotTab > 1) {
                error = "--screenshot-tab needs 0 or 1";
                return false;
            }
        } else {
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("qm7rt"));
    QCoreApplication::setApplicationName(QStringLiteral("qm7rt-station"));

    Args args;
    QString error;
    if (!parseArgs(QCoreApplication::arguments(), args, error)) {
        std::fprintf(stderr, "qm7rt-station: %s\n%s", error.toLocal8Bit().constData(), kUsage);
        return 2;
    }
    if (args.help) {
        std::fputs(kUsage, stdout);
        return 0;
    }

    qm7rt::ui::applyStationLook(app);

    qm7rt::StationOptions options;
    options.extraPorts = args.ports;
    options.systemPorts = [] { return qm7rt::systemSerialPorts(); };
    options.programDir =
        qm7rt::shell::skinProgramFolder(QDir::toNativeSeparators(QCoreApplication::applicationDirPath()).toStdString());
    options.configDir =
        QDir::toNativeSeparators(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).toStdString();

    qm7rt::QtSerialPort port;
    qm7rt::RealClock clock;
    // Long operations block the window's thread; while they wait, the window
    // paints their progress but takes no input.
    clock.setIdleHook([] { QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents); });
    qm7rt::ui::QtMessageBox msgbox;
    qm7rt::Station station(port, clock, msgbox, options);
    station.quit = [] { QCoreApplication::quit(); };

    // Start-up restores the saved skin, before the window is first shown.
    qm7rt::ui::useSkins(station.ctx);
    station.startUp();
    qm7rt::ui::StationWindow window(station);
    msgbox.setParentWidget(&window);
    window.showStation();

    std::ifstream scriptFile;
    if (!args.script.isEmpty()) {
        scriptFile.open(args.script.toStdString());
        if (!scriptFile) {
            std::fprintf(stderr, "qm7rt-station: cannot read %s\n", args.script.toLocal8Bit().constData());
            return 2;
        }
    }
    qm7rt::SessionRunner runner(station, std::cerr, std::cerr);
    if (!args.screenshot.isEmpty()) {
        QTimer::singleShot(800, &window, [&] {
            if (scriptFile.is_open()) runner.run(scriptFile);
            if (args.screenshotTab >= 0) station.userEvent([&] { station.form.SSTab1.setCurrent(args.screenshotTab); });
            QTimer::singleShot(300, &window, [&] {
                const bool saved = window.grab().save(args.screenshot);
                if (!saved) std::fprintf(stderr, "qm7rt-station: cannot write %s\n", args.screenshot.toLocal8Bit().constData());
                QCoreApplication::exit(saved ? 0 : 1);
            });
        });
    }
    return app.exec();
}
