#include "support/x_session.h"

#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xdamage.h>
#include <poll.h>

#include <algorithm>
#include <bit>
#include <stdexcept>

namespace rimo::bench {
namespace {

// The window may go away under the probe (the program ends, or SDL makes its
// window anew for OpenGL); such a request fails harmlessly.
int ignoreXError(Display*, XErrorEvent*) { return 0; }

std::uint32_t channelOf(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  const std::uint32_t value = (pixel & mask) >> std::countr_zero(mask);
  const int bits = std::popcount(mask);
  return bits >= 8 ? value >> (bits - 8) : value << (8 - bits);
}

bool samePixel(const XImage& image, unsigned long pixel, const Rgb& colour) {
  return channelOf(pixel, image.red_mask) == colour.r &&
         channelOf(pixel, image.green_mask) == colour.g &&
         channelOf(pixel, image.blue_mask) == colour.b;
}

}  // namespace

PicturePlacement placementIn(int windowWidth, int windowHeight) {
  const int scale =
      std::max(1, std::min(windowWidth / kScreenWidth, windowHeight / kScreenHeight));
  return {(windowWidth - kScreenWidth * scale) / 2, (windowHeight - kScreenHeight * scale) / 2,
          scale};
}

XSession::XSession() : display_(XOpenDisplay(nullptr)) {
  if (display_ == nullptr) throw std::runtime_error("cannot open the X display $DISPLAY");
  XSetErrorHandler(ignoreXError);
  int eventBase = 0;
  int errorBase = 0;
  int major = 0;
  int minor = 0;
  if (!XTestQueryExtension(display_, &eventBase, &errorBase, &major, &minor))
    throw std::runtime_error("the X server has no XTest extension");
  if (!XDamageQueryExtension(display_, &damageEventBase_, &errorBase))
    throw std::runtime_error("the X server has no DAMAGE extension");
}

XSession::~XSession() { XCloseDisplay(display_); }

void XSession::press(KeySym keysym) {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), True, CurrentTime);
  XFlush(display_);
}

void XSession::release(KeySym keysym) {
  XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, keysym), False, CurrentTime);
  XFlush(display_);
}

void XSession::tap(KeySym keysym) {
  press(keysym);
  release(keysym);
}

void XSession::focus(Window window) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window, &attributes) != 0) {
    XTestFakeMotionEvent(display_, DefaultScreen(display_), attributes.x + attributes.width / 2,
                         attributes.y + attributes.height / 2, CurrentTime);
  }
  XSetInputFocus(display_, window, RevertToPointerRoot, CurrentTime);
  XSync(display_, False);
}

bool XSession::viewable(Window window) {
  XWindowAttributes attributes{};
  return XGetWindowAttributes(display_, window, &attributes) != 0 &&
         attributes.map_state == IsViewable;
}

void XSession::watchNewWindows() {
  XSelectInput(display_, DefaultRootWindow(display_), SubstructureNotifyMask);
  XSync(display_, False);
}

void XSession::watchDamage(Window window) {
  XDamageCreate(display_, window, XDamageReportNonEmpty);
  XFlush(display_);
}

bool XSession::isDamage(const XEvent& event) const {
  return event.type == damageEventBase_ + XDamageNotify;
}

void XSession::repairDamage(const XEvent& event) {
  XDamageSubtract(display_, reinterpret_cast<const XDamageNotifyEvent&>(event).damage, None,
                  None);
  XFlush(display_);
}

bool XSession::nextEvent(XEvent& event, std::uint64_t timeoutNs) {
  if (XPending(display_) == 0) {
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    const int timeoutMs = static_cast<int>((timeoutNs + 999'999) / 1'000'000);
    if (poll(&connection, 1, timeoutMs) <= 0 || XPending(display_) == 0) return false;
  }
  XNextEvent(display_, &event);
  return true;
}

bool XSession::shows(Window window, const Frame& expected, PictureArea area) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return false;
  const PicturePlacement at = placementIn(attributes.width, attributes.height);
  XImage* image = XGetImage(display_, window, at.left + area.x * at.scale,
                            at.top + area.y * at.scale, area.width * at.scale,
                            area.height * at.scale, AllPlanes, ZPixmap);
  if (image == nullptr) return false;
  bool same = true;
  for (int y = 0; same && y < area.height * at.scale; ++y) {
    for (int x = 0; same && x < area.width * at.scale; ++x) {
      const int index = (area.y + y / at.scale) * kScreenWidth + area.x + x / at.scale;
      same = samePixel(*image, XGetPixel(image, x, y), kPalette[expected[index] & 0x0F]);
    }
  }
  XDestroyImage(image);
  return same;
}

}  // namespace rimo::bench
