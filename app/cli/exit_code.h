// qm7rt-cli's exit codes, for every command alike.
#pragma once

namespace qm7rt::cli {

enum ExitCode {
    kExitOk = 0,
    kExitFailed = 1,
    kExitUsage = 2,
    kExitNothingToDo = 3,  // image write: the board already holds what the file would write
    kExitRecordLost = 4,   // session: a calibration record was kept nowhere (before 1 and 2)
};

}  // namespace qm7rt::cli
