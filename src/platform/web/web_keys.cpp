#include "platform/web/web_keys.h"

#include <algorithm>
#include <array>

#include "console/code_page.h"
#include "platform/shared/pc_keyboard.h"

namespace rimo::web {
namespace {

// The KeyboardEvent.code of each PC key, in the order PcKey names them.
// clang-format off
constexpr std::array<std::string_view, kPcKeyCount> kCodes = {
    "Enter", "NumpadEnter", "Escape", "Backspace", "Tab", "Space",
    "F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12",
    "Home", "ArrowUp", "PageUp", "ArrowLeft", "ArrowRight",
    "End", "ArrowDown", "PageDown", "Insert", "Delete",
    "Numpad7", "Numpad8", "Numpad9", "Numpad4", "Numpad6",
    "Numpad1", "Numpad2", "Numpad3", "Numpad0", "NumpadDecimal",
    "KeyA", "KeyB", "KeyC", "KeyD", "KeyE", "KeyF", "KeyG", "KeyH", "KeyI", "KeyJ", "KeyK",
    "KeyL", "KeyM", "KeyN", "KeyO", "KeyP", "KeyQ", "KeyR", "KeyS", "KeyT", "KeyU", "KeyV",
    "KeyW", "KeyX", "KeyY", "KeyZ",
    "Digit1", "Digit2", "Digit3", "Digit4", "Digit5",
    "Digit6", "Digit7", "Digit8", "Digit9", "Digit0",
    "Minus", "Equal", "BracketLeft", "Backslash", "BracketRight", "PrintScreen",
};
// clang-format on

// Every PC key has a code of its own: none left out or named twice.
constexpr bool codesAreDistinct() {
  for (std::size_t i = 0; i < kCodes.size(); ++i) {
    if (kCodes[i].empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kCodes[j] == kCodes[i]) return false;
    }
  }
  return true;
}
static_assert(codesAreDistinct());

constexpr std::string_view codeOf(PcKey key) { return kCodes[static_cast<std::size_t>(key)]; }

// The number a code gives after its prefix ("F11" after "F" is 11), or -1.
constexpr int numberAfter(std::string_view prefix, std::string_view code) {
  if (!code.starts_with(prefix) || code.size() == prefix.size()) return -1;
  int number = 0;
  for (const char c : code.substr(prefix.size())) {
    if (c < '0' || c > '9') return -1;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The letters, the digit row and the F-keys are named as PcKey runs them.
constexpr bool runsAreNumbered() {
  for (int i = 0; i < 26; ++i) {
    const std::string_view code = codeOf(static_cast<PcKey>(static_cast<int>(PcKey::a) + i));
    if (code.size() != 4 || !code.starts_with("Key") || code[3] != 'A' + i) return false;
  }
  for (int i = 0; i < 10; ++i) {
    const std::string_view code = codeOf(static_cast<PcKey>(static_cast<int>(PcKey::digit1) + i));
    if (numberAfter("Digit", code) != (i + 1) % 10) return false;
  }
  for (int i = 0; i < 12; ++i) {
    if (numberAfter("F", codeOf(static_cast<PcKey>(static_cast<int>(PcKey::f1) + i))) != i + 1) {
      return false;
    }
  }
  return true;
}
static_assert(runsAreNumbered());
static_assert(codeOf(PcKey::left) == "ArrowLeft" && kCodes.back() == "PrintScreen");

PcKey pcKeyOf(std::string_view code) {
  const auto* found = std::find(kCodes.begin(), kCodes.end(), code);
  return static_cast<PcKey>(found - kCodes.begin());  // PcKey::other when not found
}

// A `key` of one character is the text the key types; names such as
// "ArrowLeft" or "Dead" are longer.
bool isOneCharacter(std::string_view key) {
  return !key.empty() && utf8Length(static_cast<unsigned char>(key[0])) == key.size();
}

std::optional<char> layoutLetter(std::string_view key) {
  if (key.size() != 1) return std::nullopt;
  const char c = key[0];
  if (c >= 'a' && c <= 'z') return c;
  if (c >= 'A' && c <= 'Z') return static_cast<char>(c - 'A' + 'a');
  return std::nullopt;
}

// A `key` of one character that is neither a letter a..z nor a digit.
bool typesAltGrOnlyCharacter(std::string_view key) {
  if (!isOneCharacter(key)) return false;
  return !layoutLetter(key) && !(key.size() == 1 && key[0] >= '0' && key[0] <= '9');
}

// Browsers on Windows may report AltGr as Ctrl with Alt: that is AltGr when
// the key types what only AltGr gives, neither a letter nor a digit; with a
// letter or a digit it is Ctrl with Alt, which the PC took as Alt. A keypad
// key tells Num Lock by typing its digit or naming its movement.
PcKeyDown pcKeyDown(const DomKeyDown& key) {
  PcKeyDown down;
  down.key = pcKeyOf(key.code);
  down.layoutLetter = layoutLetter(key.key);
  down.shift = key.shift;
  down.ctrl = key.ctrl;
  down.alt = key.alt;
  down.altGr = key.altGraph || (key.ctrl && key.alt && typesAltGrOnlyCharacter(key.key));
  down.keypadTypesDigits = isOneCharacter(key.key);
  down.text = key.key;
  return down;
}

}  // namespace

std::optional<Keystroke> keystrokeOfDomKeyDown(const DomKeyDown& key) {
  return keystrokeOfPcKeyDown(pcKeyDown(key));
}

bool isDomFullScreenToggle(const DomKeyDown& key) { return isPcFullScreenToggle(pcKeyDown(key)); }

}  // namespace rimo::web
