#include "platform/sdl/display_loss.h"

#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <array>
#include <atomic>

namespace rimo {
namespace {

std::atomic<DisplayLossHandler> lossHandler = nullptr;
std::atomic<void*> lossContext = nullptr;
XIOErrorHandler previousIoHandler = nullptr;
XErrorHandler previousErrorHandler = nullptr;
bool installed = false;
std::array<std::atomic<unsigned long>, 4> goneWindows{};
std::atomic<unsigned> goneWindowsNoted = 0;

// SDL sends its wake events on a connection of its own, so the server may
// take one after it took the window's destruction on the main connection.
bool isLateWakeOfGoneWindow(const XErrorEvent& error) {
  if (error.error_code != BadWindow || error.request_code != X_SendEvent) return false;
  for (const auto& window : goneWindows) {
    if (error.resourceid != 0 && window.load() == error.resourceid) return true;
  }
  return false;
}

int onIoError(Display* display) {
  const DisplayLossHandler handler = lossHandler.load();
  if (handler != nullptr) handler(lossContext.load());
  return previousIoHandler != nullptr ? previousIoHandler(display) : 0;
}

// An error that no call of SDL expected, such as the window destroyed by
// another client (BadWindow): Xlib's default would exit(1) at once; the
// window is gone, so it ends as a lost display does.
int onProtocolError(Display* display, XErrorEvent* error) {
  if (isLateWakeOfGoneWindow(*error)) return 0;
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

void noteWindowGone(unsigned long window) {
  goneWindows[goneWindowsNoted++ % goneWindows.size()] = window;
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
