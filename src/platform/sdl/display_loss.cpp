#include "platform/sdl/display_loss.h"

#include <X11/Xlib.h>

#include <atomic>

namespace rimo {
namespace {

std::atomic<DisplayLossHandler> lossHandler = nullptr;
std::atomic<void*> lossContext = nullptr;
XIOErrorHandler previousHandler = nullptr;
bool installed = false;

int onIoError(Display* display) {
  const DisplayLossHandler handler = lossHandler.load();
  if (handler != nullptr) handler(lossContext.load());
  return previousHandler != nullptr ? previousHandler(display) : 0;
}

}  // namespace

void handleDisplayLoss(DisplayLossHandler handler, void* context) {
  lossContext = context;
  lossHandler = handler;
  if (installed) return;
  previousHandler = XSetIOErrorHandler(onIoError);
  installed = true;
}

void stopHandlingDisplayLoss() {
  lossHandler = nullptr;
  lossContext = nullptr;
  if (!installed) return;
  XSetIOErrorHandler(previousHandler);
  installed = false;
}

}  // namespace rimo
