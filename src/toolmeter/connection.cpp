#include "station/wiring.h"

namespace qm7rt {

void wireConnection(Context&) {}

}  // namespace qm7rt
