// The calibration page's operations hung on the form: the DAC calibration and
// its output views, the live readout, the linearization points and the
// normalization pair.
#pragma once

#include "context/context.h"

namespace qm7rt {

void wireCalibration(Context& ctx);

}  // namespace qm7rt
