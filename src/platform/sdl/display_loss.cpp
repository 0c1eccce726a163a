#include "platform/sdl/display_loss.h"

#include <X11/Xlib.h>

#include <atomic>

namespace rimo {
namespace {

std::atomic<DisplayLossHandler> lossHandler = nullptr;
std::atomic<void*> lossContext = nullptr;
XIOErrorHandler previousIoHandler = nullptr;
XErrorHandler previousErrorHandler = nullptr;
bool installed = false;

int onIoError(Display* display) {
  const DisplayLossHandler handler = lossHandler.load();
  if (handler != nullptr) handler(lossContext.load());
  return previousIoHandler != nullptr ? previousIoHandler(display) : 0;
}

// An error that no call of SDL expected, such as the window destroyed by
// another client (BadWindow): Xlib's default would exit(1) at once; the
// window is gone, so it ends as a lost display does.
int onProtocolError(Display* display, XErrorEvent* error) {
  const DisplayLossHandler handler = lossHandler.load();
  if (handler != nullptr) handler(lossContext.load());
  return previousErrorHandler != nullptr ? previousErrorHandler(display, error) : 0;
}

}  // namespace

void handleDisplayLoss(DisplayLossHandler handler, void* context) {
  lossContext = context;
  lossHandler = handler;
  if (installed) return;
  previousIoHandler = XSetIOErrorHandler(onIoError);
  previousErrorHandler = XSetErrorHandler(onProtocolError);
  installed = true;
}

void stopHandlingDisplayLoss() {
  lossHandler = nullptr;
  lossContext = nullptr;
  if (!installed) return;
  XSetIOErrorHandler(previousIoHandler);
  XSetErrorHandler(previousErrorHandler);
  installed = false;
}

}  // namespace rimo
