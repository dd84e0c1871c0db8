#include "station/wiring.h"

namespace qm7rt {

void wireCalibration(Context&) {}

}  // namespace qm7rt
