// What happens when the connection to the X display is lost, or another
// client destroys the window. Xlib then calls exit(1) from whatever call
// found it, which would cut short a save under way on the game thread; a
// handler set here runs instead.
#pragma once

namespace rimo {

// Called on the thread whose X call found the loss; it must not return,
// since Xlib cannot go on with a lost display.
using DisplayLossHandler = void (*)(void* context);

// Installs `handler` for every display of the process. Called before SDL
// opens its displays: SDL puts back the handler it found when it closes
// them, and the connection it sends wake events on reports their errors
// only then.
void handleDisplayLoss(DisplayLossHandler handler, void* context);
// Our window of that X id is being destroyed: a wake sent to it before
// could still fail with BadWindow, which is then no loss.
void noteWindowGone(unsigned long window);
// Puts back the handler that was in place before.
void stopHandlingDisplayLoss();

}  // namespace rimo
