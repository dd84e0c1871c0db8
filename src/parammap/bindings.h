// The binding table: for every entry of the board map the controls of the
// window that show it (by name) and its ranks in read-all's fill and
// write-all's writes. The orders are derived from it; a test checks that it
// binds the map exactly, each name to a control of the right kind.
#pragma once

#include "values/param_values.h"

namespace qm7rt::params {

BindingTable bindingTable();

}  // namespace qm7rt::params
