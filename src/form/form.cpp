// Placeholder until the window's controls are laid out.
#include "form/form.h"

#include "station/wiring.h"

namespace qm7rt::form {

Form::Form() {}
Control* Form::find(const std::string&) const { return nullptr; }
std::vector<Timer*> Form::timers() { return {&Timer_adc, &Timer_amp, &Timer_VOT}; }
void Form::fillSkinList() {}
void Form::fillLists() {}
void Form::fillDisplayLists() {}
void Form::pageSwitch(int) {}

}  // namespace qm7rt::form

namespace qm7rt {
void wireWindow(Context&) {}
}  // namespace qm7rt
