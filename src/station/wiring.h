// Each subsystem hangs its operations and change rules on the form once, when
// the station is built.
#pragma once

#include "station/context.h"

namespace qm7rt {

void wireWindow(Context& ctx);       // start-up lists, page switch, end (src/form)
void wireToolMeter(Context& ctx);    // tool ammeter and voltmeter (src/toolmeter)
void wireConnection(Context& ctx);   // port selection, scan, connect (src/toolmeter)
void wireParams(Context& ctx);       // read-all, write-all, settings rules (src/params)
void wireCalibration(Context& ctx);  // DAC, readout, linearization, normalization (src/calib)
void wireShell(Context& ctx);        // skins and service mode (src/ui/shell)

// Start-up steps that belong to other subsystems.
void recordReferenceLayout(form::Form& form);  // layout scaling
void rescaleLayout(form::Form& form, double clientWidthTwips, double clientHeightTwips);
void restoreSkin(Context& ctx);                // skins

}  // namespace qm7rt
