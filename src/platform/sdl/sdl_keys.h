// SDL keyboard events as the PC keyboard buffer saw them. Characters come
// only from text input (so dead keys and layouts work); key-downs give the
// keys that have no text: Enter, Esc, Ctrl and Alt forms, arrows, F-keys,
// by the PC keyboard's translation of SDL's keys named as the PC's.
#pragma once

#include <SDL.h>

#include <optional>
#include <vector>

#include "console/keystroke.h"

namespace rimo {

// The keystroke of a key-down, or none when the key brings its character
// through text input or the PC gave it nothing. Repeats count as presses.
// The right Alt is AltGr only where the layout makes it so; elsewhere it is
// Alt, as on the PC.
std::optional<Keystroke> keystrokeOfSdlKeyDown(const SDL_Keysym& key, bool rightAltIsAltGr);

// Whether text input that follows this key-down is dropped: with Ctrl or
// Alt held, the key-down alone gives the keystroke. Modifier keys on their
// own decide nothing.
std::optional<bool> keyDownSupersedesText(const SDL_Keysym& key, bool rightAltIsAltGr);

// Alt with either Enter key: the window's full-screen switch, not a keystroke.
bool isSdlFullScreenToggle(const SDL_KeyboardEvent& key);

// Turns a stream of SDL events into keystrokes in the order typed.
class KeyTranslator {
 public:
  // The keystrokes one event gives; none for events that are not keys.
  std::vector<Keystroke> translate(const SDL_Event& event);
  // Told by the platform whenever the layout may have changed; until then
  // the right Alt is taken for AltGr, so that no text is lost.
  void setRightAltIsAltGr(bool altGr) { rightAltIsAltGr_ = altGr; }

 private:
  bool textSuperseded_ = false;
  bool rightAltIsAltGr_ = true;
};

}  // namespace rimo
