// One run of qm7rt-station: the station on its port and clock, the window
// over it, the event pump that keeps the window alive while the station
// waits, and an optional session script that runs once the window shows.
#pragma once

#include <QString>
#include <QStringList>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

#include "records/keepers.h"
#include "records/settings.h"
#include "procedure/procedure_page.h"
#include "session/session.h"
#include "station/station.h"
#include "ui/qt_event_pump.h"
#include "ui/qt_message_box.h"
#include "ui/station_window.h"

namespace qm7rt::ui {

extern const char* const kProgramUsage;

struct ProgramArgs {
    std::vector<std::string> ports;  // every --port, in order
    QString script;                  // session lines to run once the window shows
    QString screenshot;              // a PNG of the window, then the program ends
    int screenshotTab = -1;
    QString trace;                   // every transaction and port event, as JSON lines
    bool help = false;
};

// False with a reason for arguments that make no sense. Needs no QApplication:
// the program reads its options before the toolkit starts, so that --help and
// a wrong option need no display. The toolkit's own options are passed over.
bool parseProgramArgs(const QStringList& args, ProgramArgs& out, QString& error);

class StationProgram {
public:
    // Needs the QApplication. Restores the saved skin and runs start-up.
    StationProgram(SerialPort& port, Clock& clock, StationOptions options);
    StationProgram(const StationProgram&) = delete;
    StationProgram& operator=(const StationProgram&) = delete;

    Station& station() { return station_; }
    StationWindow& window() { return *window_; }
    records::ThreadKeeper& keeper() { return keeper_; }
    procedure::ProcedurePage& procedurePage() { return *procedurePage_; }

    // Shows the window. Script lines, when given, run as soon as the event
    // loop runs (output to out, refusals and errors to err); a screenshot,
    // when asked for, is taken after them and ends the program with 0 (1 when
    // it could not be written). The script stream must outlive the program.
    void start(std::istream* script, std::ostream& out, std::ostream& err, const QString& screenshot = {},
               int screenshotTab = -1);

private:
    QtEventPump pump_;
    QtMessageBox msgbox_;
    // Before the station: the record open at the end goes to the keeper.
    records::RecordsSettings recordsSettings_;
    records::ThreadKeeper keeper_;
    // How station.ini is read, for the reference a procedure drives.
    shell::SettingsReader readSetting_;
    Station station_;
    std::unique_ptr<procedure::ProcedurePage> procedurePage_;
    std::unique_ptr<StationWindow> window_;
    std::unique_ptr<SessionRunner> runner_;
};

}  // namespace qm7rt::ui
