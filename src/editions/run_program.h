// What both programs do on the real machine: open the SDL platform, run the
// game's flow on its own thread while the main thread serves the window,
// and end with the program's exit status.
#pragma once

#include "game/flow.h"

namespace rimo {

// 0 when the flow ran to its end or the window was closed; 1, with the
// message on standard error, when a failure ended the program before it
// could be shown (no display for the picture).
int runProgram(const EditionSettings& settings);

}  // namespace rimo
