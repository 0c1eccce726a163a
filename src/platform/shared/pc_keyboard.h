// The PC keyboard as the BIOS keyboard service saw it: which key, with
// which of Shift, Ctrl and Alt held, put which keystroke in the buffer.
// Each platform names its keys by these PC keys and says what is held.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "console/keystroke.h"

namespace rimo {

// The keys that give a keystroke of their own besides typing text; a key's
// place on the keyboard, not the character the layout prints on it.
enum class PcKey : std::uint8_t {
  // clang-format off
  enter, keypadEnter, esc, backspace, tab, space,
  f1, f2, f3, f4, f5, f6, f7, f8, f9, f10, f11, f12,
  home, up, pageUp, left, right, end, down, pageDown, insert, del,
  keypad7, keypad8, keypad9, keypad4, keypad6, keypad1, keypad2, keypad3, keypad0, keypadPeriod,
  a, b, c, d, e, f, g, h, i, j, k, l, m, n, o, p, q, r, s, t, u, v, w, x, y, z,
  digit1, digit2, digit3, digit4, digit5, digit6, digit7, digit8, digit9, digit0,
  minus, equals, leftBracket, backslash, rightBracket, printScreen,
  other,  // any other key: one that only types text, a modifier, an unknown key
  // clang-format on
};

// How many keys PcKey names, `other` not counted: the size of a platform's map.
inline constexpr std::size_t kPcKeyCount = static_cast<std::size_t>(PcKey::other);

// A key-down as the platform saw it, in the PC's terms.
struct PcKeyDown {
  PcKey key = PcKey::other;
  std::optional<char> layoutLetter;  // 'a'..'z' when the layout puts a letter on the key
  bool shift = false;
  bool ctrl = false;
  bool alt = false;                // either Alt key, AltGr too
  bool altGr = false;              // AltGr held: a typing key types text, not its Alt form
  bool keypadTypesDigits = false;  // Num Lock on and Shift up, or off and Shift down
  std::string_view text;           // what the key types, when the key-down itself brings it
};

// The keystroke of a key-down, or none when the PC gave that key nothing or
// its character comes only as text. Repeats count as presses.
std::optional<Keystroke> keystrokeOfPcKeyDown(const PcKeyDown& key);

// Whether a typing key gives its Ctrl or Alt form instead of its text.
bool givesCtrlOrAltForm(const PcKeyDown& key);

// Alt with either Enter: the full-screen switch, not a keystroke.
bool isPcFullScreenToggle(const PcKeyDown& key);

// One keystroke per character of a typed text that has a code page 437 byte,
// in order; control characters (keys of their own) and others are dropped.
std::vector<Keystroke> keystrokesOfText(std::string_view utf8);

}  // namespace rimo
