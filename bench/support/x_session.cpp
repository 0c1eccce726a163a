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

// The palette colour of a window pixel; -1 for a colour not in the palette.
int paletteIndexOf(const XImage& image, unsigned long pixel) {
  const std::uint32_t r = channelOf(pixel, image.red_mask);
  const std::uint32_t g = channelOf(pixel, image.green_mask);
  const std::uint32_t b = channelOf(pixel, image.blue_mask);
  for (int i = 0; i < kPaletteSize; ++i) {
    if (kPalette[i].r == r && kPalette[i].g == g && kPalette[i].b == b) return i;
  }
  return -1;
}

}  // namespace

PicturePlacement placementIn(int windowWidth, int windowHeight) {
  const int scale = std::max(1, std::min(windowWidth / kScreenWidth, windowHeight / kScreenHeight));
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
  XDamageSubtract(display_, reinterpret_cast<const XDamageNotifyEvent&>(event).damage, None, None);
  XFlush(display_);
}

void XSession::discardEvents() { XSync(display_, True); }

bool XSession::nextEvent(XEvent& event, std::uint64_t timeoutNs) {
  if (XPending(display_) == 0) {
    pollfd connection{ConnectionNumber(display_), POLLIN, 0};
    const int timeoutMs = static_cast<int>((timeoutNs + 999'999) / 1'000'000);
    if (poll(&connection, 1, timeoutMs) <= 0 || XPending(display_) == 0) return false;
  }
  XNextEvent(display_, &event);
  return true;
}

std::optional<std::vector<std::uint8_t>> XSession::read(Window window, PictureArea area) {
  XWindowAttributes attributes{};
  if (XGetWindowAttributes(display_, window, &attributes) == 0) return std::nullopt;
  const PicturePlacement at = placementIn(attributes.width, attributes.height);
  XImage* image =
      XGetImage(display_, window, at.left + area.x * at.scale, at.top + area.y * at.scale,
                area.width * at.scale, area.height * at.scale, AllPlanes, ZPixmap);
  if (image == nullptr) return std::nullopt;
  std::vector<std::uint8_t> indices(static_cast<std::size_t>(area.width) * area.height);
  bool uniform = true;
  for (int y = 0; uniform && y < area.height * at.scale; ++y) {
    for (int x = 0; uniform && x < area.width * at.scale; ++x) {
      const int index = paletteIndexOf(*image, XGetPixel(image, x, y));
      std::uint8_t& cell = indices[(y / at.scale) * area.width + x / at.scale];
      const bool first = x % at.scale == 0 && y % at.scale == 0;
      uniform = index >= 0 && (first || cell == index);
      if (first) cell = static_cast<std::uint8_t>(index);
    }
  }
  XDestroyImage(image);
  if (!uniform) return std::nullopt;
  return indices;
}

}  // namespace rimo::bench
