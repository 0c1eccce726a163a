// What both programs do: start the flow's runner on the platform and end
// with its exit status. On the desktop (run_program.cpp) the flow runs on a
// thread of its own while the main thread serves the SDL window; in the
// browser (web_run_program.cpp) on the page's one thread.
#pragma once

#include "editions/play_flow.h"
#include "game/flow.h"

namespace rimo {

// The exit status of playFlow. On the desktop the message of a failure that
// could not be shown goes to standard error, a lost display ends the program
// inside the platform (kDisplayLostExitStatus) and a hangup counts as a
// closed window; the page is told both.
int runProgram(const EditionSettings& settings);

}  // namespace rimo
