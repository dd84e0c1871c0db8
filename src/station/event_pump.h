// What keeps the window alive while the station's thread waits inside its
// work: the real one lets Qt paint and take the input that came (the window
// then holds or drops it), a test one delivers scripted input at chosen moments.
#pragma once

namespace qm7rt {

// What holds the station's thread: nothing, a timer tick (background work the
// user did not start) or an operation the user started.
enum class Work { None, Tick, Operation };

class EventPump {
public:
    virtual ~EventPump() = default;
    // The station waits. `during` is what it waits in; None for a wait
    // between pieces of work (a session's wait, the moment before a tick).
    virtual void pump(Work during) = 0;
};

}  // namespace qm7rt
