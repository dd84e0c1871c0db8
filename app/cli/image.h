// qm7rt-cli image: the board's parameters as parameter-set files.
//
//   qm7rt-cli --port P image read FILE
//   qm7rt-cli --port P image write FILE [--classes LIST] [--next-id N] [--dry-run | --yes]
//   qm7rt-cli image diff A B            (qm7rt-cli --port P image diff A --board)
//   qm7rt-cli image show FILE
#pragma once

namespace qm7rt::cli {

extern const char* const kImageUsage;

// True when the first word that is no option is "image".
bool isImageCommand(int argc, char** argv);

// Runs it; the exit code.
int imageCommand(int argc, char** argv);

}  // namespace qm7rt::cli
