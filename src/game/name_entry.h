// The name editor's decision for one key, kept pure so it can be checked
// as a table of cases.
#pragma once

#include <string>
#include <string_view>

#include "console/keyboard.h"

namespace rimo {

// The time-up screen's texts (ASCII), drawn by newGame and spoken while
// the name is typed: the result at row 12, the prompt at row 14.
inline constexpr std::string_view kTimeUpText = "Aika loppui! Tuloksesi:";
inline constexpr std::string_view kNamePrompt = "Anna nimesi:";

enum class NameKeyOutcome { edit, confirm, leave };

// Applies one key to the name in place, by the editor's tests in order.
NameKeyOutcome applyNameKey(std::string& name, KeyValue key);

}  // namespace rimo
