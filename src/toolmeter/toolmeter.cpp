#include "station/wiring.h"

namespace qm7rt {

void wireToolMeter(Context&) {}

}  // namespace qm7rt
