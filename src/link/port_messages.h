// Sentences for the message panel about serial ports, shared by the window,
// the command line and the port operations (no Qt needed).
#pragma once

#include <string>

#include "link/serial_port.h"

namespace qm7rt {

// A sentence for the message panel about a port that could not be opened.
std::string describeOpenFailure(const std::string& port, PortError error, const std::string& systemText);

}  // namespace qm7rt
