// What both programs do on the real machine: open the SDL platform, run the
// game's flow on its own thread while the main thread serves the window,
// and end with the program's exit status.
#pragma once

#include "game/flow.h"

namespace rimo {

// The exit status of a program that a failure ended.
inline constexpr int kFailureExitStatus = 1;

// 0 when the flow ran to its end or the window was closed (a hangup counts
// as a closed window); kFailureExitStatus when a failure ended the program,
// after its report on the screen, or with the message on standard error
// when it could not be shown (no display). A lost display ends the program
// inside the platform, with kDisplayLostExitStatus.
int runProgram(const EditionSettings& settings);

}  // namespace rimo
