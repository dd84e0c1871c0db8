// Fixed facts of the references' SCPI-style line protocol, shared by the
// station's drivers and the bench's simulated references. The command words
// themselves are not here: each side reads them its own way, so that a
// misreading shows.
#pragma once

#include <string_view>

namespace qm7rt::protocol {

// A LAN instrument listens here unless told otherwise.
inline constexpr int kReferenceTcpPort = 5025;
// The serial line of a reference: 8 data bits, no parity, 1 stop bit.
inline constexpr int kReferenceBaudRate = 9600;
// Every command and every answer is one line ending in LF (an answer may
// carry a CR before it).
inline constexpr char kReferenceLineEnd = '\n';
// The error queue's answer when it is empty.
inline constexpr std::string_view kReferenceNoError = "0,\"No error\"";
// A measured value that is not one (overload, open circuit).
inline constexpr double kReferenceNotANumber = 9.91e37;

}  // namespace qm7rt::protocol
