// The probes' own connection to the X server that shows the game: XTest
// keystrokes as a player's, the window's pixels, and its damage events,
// which tell when a new picture reached the server.
#pragma once

#include <X11/Xlib.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "console/frame.h"

namespace rimo::bench {

// Where the 640x480 picture lies in a window: the whole scale that fits,
// centred, as the window shows it.
struct PicturePlacement {
  int left = 0;
  int top = 0;
  int scale = 1;
};
PicturePlacement placementIn(int windowWidth, int windowHeight);

// A rectangle of the 640x480 picture, in its own pixels.
struct PictureArea {
  int x = 0;
  int y = 0;
  int width = kScreenWidth;
  int height = kScreenHeight;
};

class XSession {
 public:
  // Connects to $DISPLAY; throws std::runtime_error without an X server or
  // without the XTest and DAMAGE extensions.
  XSession();
  ~XSession();
  XSession(const XSession&) = delete;
  XSession& operator=(const XSession&) = delete;

  Display* display() const { return display_; }

  // Presses and releases the key that gives `keysym`, as a player's tap.
  void tap(KeySym keysym);
  void press(KeySym keysym);
  void release(KeySym keysym);
  // Keyboard focus and pointer to `window`, so that the taps go there.
  void focus(Window window);
  bool viewable(Window window);

  // Windows created on the root window from now on come as CreateNotify and
  // MapNotify events.
  void watchNewWindows();
  // Each change of the window's contents comes as one damage event.
  void watchDamage(Window window);
  bool isDamage(const XEvent& event) const;
  // Marks the window's damage repaired, so that the next change reports again.
  void repairDamage(const XEvent& event);
  // Drops the events that came so far.
  void discardEvents();
  // The next event, waiting at most `timeoutNs`; false when none came.
  bool nextEvent(XEvent& event, std::uint64_t timeoutNs);

  // The palette indices that `area` of the picture shows in the window, row
  // by row; nullopt unless every window pixel of each scaled picture pixel
  // has that one palette colour, or when the window cannot be read.
  std::optional<std::vector<std::uint8_t>> read(Window window, PictureArea area = {});

 private:
  Display* display_ = nullptr;
  int damageEventBase_ = 0;
};

}  // namespace rimo::bench
