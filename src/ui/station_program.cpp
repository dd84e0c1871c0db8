/*
 * Reads the command line and runs one qm7rt-station session. parseProgramArgs walks the words
 * once, passes the toolkit's own options over and fills ProgramArgs. StationProgram builds the
 * records settings and keeper, the station, the procedure page and the window in that order, and
 * hooks the station to the Qt event loop, the skins and the save dialogs. start shows the window,
 * then uses single-shot timers to run an optional script and to take an optional PNG screenshot
 * that ends the program.
 */
#include "ui/station_program.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDir>
#include <QStandardPaths>
#include <QSysInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <istream>

#include "os/system.h"
#include "reference/qt_ports.h"
#include "ui/file_dialog.h"
#include "ui/skin_applier.h"
#include "verify/records_setup.h"

namespace qm7rt::ui {

// The tab numbers listed here, 0 to 5, are the range parseProgramArgs accepts for
// --screenshot-tab.
const char* const kProgramUsage =
    "usage: qm7rt-station [--port PATH]... [--trace FILE] [--script FILE]\n"
    "                     [--screenshot FILE [--screenshot-tab 0|1|2|3|4|5]]\n"
    "\n"
    "--port PATH          scan this port too, after the system's serial ports (repeatable);\n"
    "                     it is in the port list from the start, so connecting needs no scan\n"
    "--script FILE        run the session commands in FILE (those of qm7rt-cli session)\n"
    "                     once the window shows; what they print goes to standard output\n"
    "--screenshot FILE    save the window as a PNG once it shows (after the script), then end\n"
    "--screenshot-tab N   the page in the screenshot: 0 tool meters, 1 calibration,\n"
    "                     2 records, 3 trend, 4 trace, 5 parameter files\n"
    "--trace FILE         write every tool transaction and port event to FILE as JSON\n"
    "                     lines; FILE is appended to and rotates at 50 MB, keeping the\n"
    "                     older ones as FILE.1 ... FILE.5\n";

namespace {

// The options that name a file, and where each goes.
const std::pair<const char*, QString ProgramArgs::*> kFileOptions[] = {
    {"--screenshot", &ProgramArgs::screenshot},
    {"--script", &ProgramArgs::script},
    {"--trace", &ProgramArgs::trace},
};

// The toolkit's own options, read before the toolkit starts and left to it
// (it takes them out of the arguments): those that take the next word as
// their value, and those that stand alone. Either form, "-name" or "--name",
// and "-name=value" are the toolkit's.
constexpr const char* kToolkitOptionsWithValue[] = {
    "platform", "platformpluginpath", "platformtheme", "plugin", "qwindowgeometry", "qwindowicon", "qwindowtitle",
    "session", "display", "geometry", "title", "icon", "name", "visual", "style", "stylesheet"};
// A flag counts as one word, even when written "-reverse=x".
constexpr const char* kToolkitFlags[] = {"reverse", "widgetcount", "nograb", "dograb", "sync", "qmljsdebugger"};

// How many words a toolkit option at args[i] takes (itself and its value), 0 for none of its own.
int toolkitWords(const QStringList& args, int i) {
    QString name = args[i];
    // "--name" loses one dash, so both spellings reduce to "-name" before the check below.
    if (name.startsWith(QLatin1String("--"))) name.remove(0, 1);
    if (!name.startsWith('-')) return 0;
    name.remove(0, 1);
    const bool hasValue = name.contains('=');
    // Only the part before '=' is compared: "-platform=xcb" gives "platform" with hasValue set, so
    // it takes one word.
    name = name.section('=', 0, 0);
    for (const char* o : kToolkitFlags)
        if (name == QLatin1String(o)) return 1;
    for (const char* o : kToolkitOptionsWithValue)
        if (name == QLatin1String(o)) return hasValue || i + 1 >= args.size() ? 1 : 2;
    return 0;
}

// Before a screenshot the window settles (a window manager maximizes it) and
// only then runs the script; the page the picture shows then paints.
constexpr int kSettleBeforeScriptMs = 800;
constexpr int kPaintBeforePictureMs = 300;

}  // namespace

// Index 0 is the program's own name and is skipped.
bool parseProgramArgs(const QStringList& args, ProgramArgs& a, QString& error) {
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        // The option's value, after '=' or as the next word; an empty one is none.
        auto value = [&](QString& out) {
            const int eq = static_cast<int>(arg.indexOf('='));
            if (eq >= 0)
                out = arg.mid(eq + 1);
            else if (i + 1 < args.size())
                out = args[++i];
            else
                return false;
            return !out.isEmpty();
        };
        // Compares only the part before '=', so "--script=f" and "--script f" both match.
        const QString name = arg.section('=', 0, 0);
        const auto file = std::find_if(std::begin(kFileOptions), std::end(kFileOptions),
                                       [&name](const auto& o) { return name == QLatin1String(o.first); });
        QString v;
        // Help is only noted; parsing goes on, and a later bad option still returns false.
        if (arg == "-h" || arg == "--help") {
            a.help = true;
        } else if (const int words = toolkitWords(args, i); words > 0) {
            // Skips the value word; the loop's ++i then moves past the option itself.
            i += words - 1;
        } else if (name == "--port") {
            if (!value(v)) {
                error = "--port needs a path";
                return false;
            }
            // Every --port is kept in order, duplicates included.
            a.ports.push_back(v.toStdString());
        } else if (file != std::end(kFileOptions)) {
            if (!value(v)) {
                error = name + " needs a file";
                return false;
            }
            // Writes through the member pointer found above; a repeated option keeps its last
            // value.
            a.*(file->second) = v;
        } else if (name == "--screenshot-tab") {
            bool ok = false;
            // The comma expression stores the number before testing ok; a text that is not a
            // number fails, and so does anything outside 0..5.
            if (!value(v) || (a.screenshotTab = v.toInt(&ok), !ok) || a.screenshotTab < 0 || a.screenshotTab > 5) {
                error = "--screenshot-tab needs 0, 1, 2, 3, 4 or 5";
                return false;
            }
        } else {
            // Anything not matched, including a word without dashes, is refused.
            error = "unknown option " + arg;
            return false;
        }
    }
    return true;
}

// Members are built in declaration order, so the records settings and keeper exist before
// station_, and the window is destroyed before the procedure page and the station.
StationProgram::StationProgram(SerialPort& port, Clock& clock, StationOptions options)
    : recordsSettings_(records::readStationRecordsSettings(options.configDir)),
      keeper_(records::storeOptionsFor(recordsSettings_)),
      readSetting_(options.readSetting),
      station_(port, clock, msgbox_, std::move(options)) {
    station_.setEventPump(&pump_);
    // Ending the station ends the Qt event loop.
    station_.quit = [] { QCoreApplication::quit(); };
    // The page's controls are on the form before start-up records the layout.
    procedurePage_ = std::make_unique<procedure::ProcedurePage>(station_);
    procedurePage_->readSetting = readSetting_;
    // The procedure page reads station.ini through the same reader as the program and opens its
    // reference endpoints as ports from reference::makePort.
    procedurePage_->openPort = [](const reference::Endpoint& e) { return reference::makePort(e); };
    // Start-up restores the saved skin, before the window is first shown.
    useSkins(station_.ctx);
    station_.startUp();
    // The window is built after startUp, so it binds the form as start-up left it.
    window_ = std::make_unique<StationWindow>(station_);
    // The message box gets the window as its parent only now, since it was built before the window
    // existed.
    msgbox_.setParentWidget(window_.get());

    verify::RecordsPage& page = station_.records;
    verify::useRecordsSettings(page, keeper_, recordsSettings_, QSysInfo::machineHostName().toStdString());
    // Certificates are offered in the Documents folder under the suggested name, filtered by kind;
    // a cancelled dialog gives nullopt, and a chosen path gets the platform's separators.
    page.chooseFile = [this](const std::string& name, records::CertificateKind kind) -> std::optional<std::string> {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString file = askSaveFile(
            window_.get(), QStringLiteral("导出证书"), QDir(folder).filePath(QString::fromStdString(name)),
            kind == records::CertificateKind::Pdf ? QStringLiteral("PDF (*.pdf)") : QStringLiteral("CSV (*.csv)"));
        if (file.isEmpty()) return std::nullopt;
        return QDir::toNativeSeparators(file).toStdString();
    };
    // The same dialog for unsaved verification records, written as JSON.
    page.chooseRecordFile = [this](const std::string& name) -> std::optional<std::string> {
        const QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        const QString file =
            askSaveFile(window_.get(), QStringLiteral("导出没有保存的校验记录"),
                        QDir(folder).filePath(QString::fromStdString(name)), QStringLiteral("JSON (*.json)"));
        if (file.isEmpty()) return std::nullopt;
        return QDir::toNativeSeparators(file).toStdString();
    };
}

void StationProgram::start(std::istream* script, std::ostream& out, std::ostream& err, const QString& screenshot,
                           int screenshotTab) {
    window_->showStation();
    // The runner exists only when a script was given, so runScript does nothing otherwise.
    if (script) runner_ = std::make_unique<SessionRunner>(station_, out, err);
    auto runScript = [this, script] {
        if (runner_) runner_->run(*script);
    };
    if (screenshot.isEmpty()) {
        // With no screenshot, the script runs as soon as the event loop turns, and the program
        // keeps running.
        if (runner_) QTimer::singleShot(0, window_.get(), runScript);
        return;
    }
    // With a screenshot: wait 800 ms for the window to settle, run the script, then wait 300 ms
    // more before grabbing the window.
    QTimer::singleShot(kSettleBeforeScriptMs, window_.get(), [this, runScript, screenshot, screenshotTab] {
        runScript();
        // A script that ended the station gets no picture here and sets no exit code.
        if (station_.ending()) return;
        // The tab is switched as a user action; -1 leaves whatever tab the script left.
        if (screenshotTab >= 0) station_.userEvent([&] { station_.form.SSTab1.setCurrent(screenshotTab); });
        QTimer::singleShot(kPaintBeforePictureMs, window_.get(), [this, screenshot] {
            QByteArray png;
            QBuffer buffer(&png);
            // Kept when opening the buffer or encoding the PNG fails, before replaceFile can set
            // its own reason.
            std::string why = "the picture could not be made";
            // Each step runs only after the one before it succeeds: buffer, window grab encoded as
            // PNG, then the whole byte string written over the file.
            const bool saved = buffer.open(QIODevice::WriteOnly) && window_->grab().save(&buffer, "PNG") &&
                               os::replaceFile(screenshot.toStdString(),
                                               std::string_view(png.constData(), static_cast<size_t>(png.size())), &why);
            if (!saved)
                std::fprintf(stderr, "qm7rt-station: cannot write %s: %s\n", screenshot.toLocal8Bit().constData(),
                             why.c_str());
            // Exit status 0 when the picture was written, 1 otherwise.
            QCoreApplication::exit(saved ? 0 : 1);
        });
    });
}

}  // namespace qm7rt::ui
