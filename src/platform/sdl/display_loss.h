// What happens when the connection to the X display is lost, or another
// client destroys the window. Xlib then calls exit(1) from whatever call
// found it, which would cut short a save under way on the game thread; a
// handler set here runs instead.
#pragma once

namespace rimo {

// Called on the thread whose X call found the loss; it must not return,
// since Xlib cannot go on with a lost display.
using DisplayLossHandler = void (*)(void* context);

// Installs `handler` for every display of the process.
void handleDisplayLoss(DisplayLossHandler handler, void* context);
// Puts back the handler that was in place before.
void stopHandlingDisplayLoss();

}  // namespace rimo
