// The name editor's decision for one key, kept pure so it can be checked
// as a table of cases.
#pragma once

#include <string>

#include "console/keyboard.h"

namespace rimo {

enum class NameKeyOutcome { edit, confirm, leave };

// Applies one key to the name in place, by the editor's tests in order.
NameKeyOutcome applyNameKey(std::string& name, KeyValue key);

}  // namespace rimo
