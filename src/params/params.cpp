#include "station/wiring.h"

namespace qm7rt {

void wireParams(Context&) {}

}  // namespace qm7rt
