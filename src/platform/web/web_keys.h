// Browser keydown events as the PC keyboard buffer saw them. A key that types
// a character brings it in the event's `key`; Enter, Esc, the Ctrl and Alt
// forms, arrows and F-keys are found by the event's `code`, the key's place,
// named as the PC's key for the PC keyboard's translation. Pure C++, so
// that the map is tested without a browser.
#pragma once

#include <optional>
#include <string_view>

#include "console/keystroke.h"

namespace rimo::web {

// What of a KeyboardEvent decides its keystroke.
struct DomKeyDown {
  std::string_view code;  // KeyboardEvent.code: "KeyA", "ArrowLeft", "Quote"
  std::string_view key;   // KeyboardEvent.key: "a", "ä", "ArrowLeft", "Dead"
  bool shift = false;
  bool ctrl = false;
  bool alt = false;
  bool altGraph = false;  // getModifierState("AltGraph")
};

// The keystroke of a keydown, or none when the PC gave that key nothing.
// Repeats count as presses.
std::optional<Keystroke> keystrokeOfDomKeyDown(const DomKeyDown& key);

// Alt with either Enter key: the page's full-screen switch, not a keystroke.
bool isDomFullScreenToggle(const DomKeyDown& key);

}  // namespace rimo::web
