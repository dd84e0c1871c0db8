/*
 * Defines the shell's wiring, layout-scaling and skin-restoring entry points as calls that do
 * nothing.
 */
#include "station/wiring.h"

namespace qm7rt {

void wireShell(Context&) {}
void recordReferenceLayout(form::Form&) {}
void rescaleLayout(form::Form&, double, double) {}
void restoreSkin(Context&) {}

}  // namespace qm7rt
