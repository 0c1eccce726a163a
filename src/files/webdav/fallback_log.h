// Where the desktop tells why a save or the list fell back to the player's
// own files: on the standard error and, with the time, in the player's own
// log, $XDG_STATE_HOME/rimo/shared-scores.log (~/.local/state when unset).
#pragma once

#include <functional>
#include <string>

namespace rimo {

// A reporter for WebDavOptions::reportFallback; `program` starts each line.
std::function<void(const std::string&)> makeFallbackLog(std::string program);

// The log's path; empty where the player has no home.
std::string fallbackLogPath();

}  // namespace rimo
