// qm7rt-cli … procedure run: a whole calibration with a reference, no input.
//
//   qm7rt-cli --port P procedure run --reference serial:PATH|tcp:HOST:PORT
//             --kind pressure|resistance [--as-found] [--as-left] [--serial S]
#pragma once

namespace qm7rt::cli {

inline constexpr const char* kProcedureUsage =
    "       qm7rt-cli --port P procedure run --reference serial:PATH|tcp:HOST:PORT\n"
    "                 --kind pressure|resistance [--as-found] [--as-left] [--serial S] [--standard S]\n"
    "procedure run  reads the board, drives the reference through the points (DAC calibration\n"
    "         when the board has none, normalization for Pt100 boards, linearization), writes\n"
    "         the board, verifies it, keeps the record and its PDF certificate; the reference's\n"
    "         band, dwell, time-outs and identity come from station.ini (reference_*);\n"
    "         --standard names the register's reference standard of the run (default:\n"
    "         reference_standard of station.ini); one past its due date is refused;\n"
    "         progress on standard error with the record's fate (RECORD <id> stored|queued: …|not stored: …),\n"
    "         RECORD <id> alone on standard output once it is kept; exit 0 passed, 1 failed,\n"
    "         conditional (not a pass under the decision rule), refused or stopped, 2 usage,\n"
    "         4 record not kept\n";

// The command line names the procedure verb.
bool isProcedureCommand(int argc, char** argv);
int procedureCommand(int argc, char** argv);

}  // namespace qm7rt::cli
