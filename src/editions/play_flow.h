// The one runner of the game's flow, whatever the platform: every way a
// run can end becomes the program's exit status, with the message of a
// failure that could not be shown on the screen. Each platform only starts
// it (the desktop on a thread of its own, the browser on the page's thread).
#pragma once

#include <optional>
#include <string>

#include "console/console.h"
#include "game/flow.h"

namespace rimo {

// The exit status of a program that a failure ended.
inline constexpr int kFailureExitStatus = 1;

struct ProgramEnd {
  int exitStatus = 0;
  std::optional<std::string> unshownFailure;
};

// 0 when the flow ran to its end or the window was closed; kFailureExitStatus
// when a failure ended the run, shown on the screen or, when it could not be
// (no display, or anything the flow does not handle), as unshownFailure.
ProgramEnd playFlow(const EditionSettings& settings, Console& console);

}  // namespace rimo
