/*
 * Hands message-panel text on to the form.
 */
#include "context/context.h"

#include "form/form.h"

namespace qm7rt {

void Context::status(const std::string& text) { form.status(text); }

}  // namespace qm7rt
