// The event pump of the real program: while the station waits, Qt paints and
// delivers whatever came, user input included, so that nothing stays queued
// in the platform until some later event wakes the loop. The window's input
// gate decides what becomes of input that arrives while work runs.
#pragma once

#include "station/event_pump.h"

namespace qm7rt::ui {

class QtEventPump : public EventPump {
public:
    void pump(Work during) override;
};

}  // namespace qm7rt::ui
