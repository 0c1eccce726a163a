// The browser's keydown events (code, key and modifiers as Chromium gives
// them) into the keystrokes of the PC keyboard buffer.
#include "platform/web/web_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rimo::web {
namespace {

constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kAltGraph = 8;

DomKeyDown down(std::string_view code, std::string_view key, int held = 0) {
  return {code,
          key,
          (held & kShift) != 0,
          (held & kCtrl) != 0,
          (held & kAlt) != 0,
          (held & kAltGraph) != 0};
}

struct Case {
  const char* what;
  DomKeyDown key;
  std::optional<Keystroke> expected;
};

TEST(WebKeysTest, KeyDownsGiveThePcKeystrokes) {
  const std::vector<Case> cases = {
      {"Enter", down("Enter", "Enter"), characterKey(13)},
      {"keypad Enter", down("NumpadEnter", "Enter"), characterKey(13)},
      {"Esc", down("Escape", "Escape"), characterKey(27)},
      {"Backspace", down("Backspace", "Backspace"), characterKey(8)},
      {"Tab", down("Tab", "Tab"), characterKey(9)},
      {"Shift+Tab", down("Tab", "Tab", kShift), extendedKey(15)},
      {"Space", down("Space", " "), characterKey(32)},
      {"Left", down("ArrowLeft", "ArrowLeft"), extendedKey(75)},
      {"Right", down("ArrowRight", "ArrowRight"), extendedKey(77)},
      {"Up", down("ArrowUp", "ArrowUp"), extendedKey(72)},
      {"Down", down("ArrowDown", "ArrowDown"), extendedKey(80)},
      {"Alt+Up", down("ArrowUp", "ArrowUp", kAlt), extendedKey(152)},
      {"keypad 4 as an arrow (Num Lock off)", down("Numpad4", "ArrowLeft"), extendedKey(75)},
      {"keypad 4 as a digit (Num Lock on)", down("Numpad4", "4"), characterKey('4')},
      {"Alt with a keypad key", down("Numpad4", "ArrowLeft", kAlt), std::nullopt},
      {"F1", down("F1", "F1"), extendedKey(59)},
      {"Ctrl+F10", down("F10", "F10", kCtrl), extendedKey(103)},
      {"Alt+F12", down("F12", "F12", kAlt), extendedKey(140)},
      {"F11", down("F11", "F11"), extendedKey(133)},
      {"a", down("KeyA", "a"), characterKey('a')},
      {"Shift+a", down("KeyA", "A", kShift), characterKey('A')},
      {"digit 7", down("Digit7", "7"), characterKey('7')},
      {"Shift+1 on a Finnish keyboard", down("Digit1", "!", kShift), characterKey('!')},
      {"ä, the key right of ö", down("Quote", "ä"), characterKey(0x84)},
      {"ö", down("Semicolon", "ö"), characterKey(0x94)},
      {"å", down("BracketLeft", "å"), characterKey(0x86)},
      {"Ä", down("Quote", "Ä", kShift), characterKey(0x8E)},
      {"Ö", down("Semicolon", "Ö", kShift), characterKey(0x99)},
      {"Å", down("BracketLeft", "Å", kShift), characterKey(0x8F)},
      {"Ctrl+C", down("KeyC", "c", kCtrl), characterKey(3)},
      {"Ctrl+Shift+C", down("KeyC", "C", kCtrl | kShift), characterKey(3)},
      {"Ctrl+letter by place when the layout gives none", down("KeyQ", "й", kCtrl),
       characterKey(17)},
      {"Alt+X", down("KeyX", "x", kAlt), extendedKey(45)},
      {"Alt+1", down("Digit1", "1", kAlt), extendedKey(120)},
      {"Alt+0", down("Digit0", "0", kAlt), extendedKey(129)},
      {"Ctrl+2", down("Digit2", "2", kCtrl), extendedKey(3)},
      {"Ctrl+[", down("BracketLeft", "[", kCtrl), characterKey(27)},
      {"Ctrl+\\", down("Backslash", "\\", kCtrl), characterKey(28)},
      {"Ctrl+]", down("BracketRight", "]", kCtrl), characterKey(29)},
      {"Ctrl+6", down("Digit6", "6", kCtrl), characterKey(30)},
      {"Ctrl+-", down("Minus", "-", kCtrl), characterKey(31)},
      {"Alt+-", down("Minus", "-", kAlt), extendedKey(130)},
      {"Alt+=", down("Equal", "=", kAlt), extendedKey(131)},
      {"Ctrl+PrintScreen", down("PrintScreen", "PrintScreen", kCtrl), extendedKey(114)},
      {"AltGr+2 types @ (Linux)", down("Digit2", "@", kAltGraph), characterKey('@')},
      {"AltGr+2 types @ (Windows: Ctrl with Alt)", down("Digit2", "@", kCtrl | kAlt),
       characterKey('@')},
      {"Ctrl+ä gives nothing", down("Quote", "ä", kCtrl), std::nullopt},
      // Alt first, as the PC's keyboard service: Ctrl+Alt with a letter or a
      // digit is its Alt form, as on the desktop.
      {"Ctrl+Alt+a is Alt+a", down("KeyA", "a", kCtrl | kAlt), extendedKey(30)},
      {"Ctrl+Alt+2 is Alt+2", down("Digit2", "2", kCtrl | kAlt), extendedKey(121)},
      {"the right Alt of a US layout is Alt", down("KeyA", "a", kAlt), extendedKey(30)},
      {"a dead key", down("BracketRight", "Dead"), std::nullopt},
      {"Shift alone", down("ShiftLeft", "Shift", kShift), std::nullopt},
      {"a character without a code page 437 byte", down("KeyE", "€", kAltGraph), std::nullopt},
      {"Alt+Enter is the full-screen switch", down("Enter", "Enter", kAlt), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keystrokeOfDomKeyDown(c.key), c.expected) << c.what;
}

// Each key of the block by its code, grey and on the keypad with Num Lock off.
TEST(WebKeysTest, ArrowAndEditingBlockByCode) {
  struct Block {
    std::string_view greyCode, keypadCode;
    int scan;
  };
  const std::vector<Block> keys = {
      {"Home", "Numpad7", 71},         {"ArrowUp", "Numpad8", 72},    {"PageUp", "Numpad9", 73},
      {"ArrowLeft", "Numpad4", 75},    {"ArrowRight", "Numpad6", 77}, {"End", "Numpad1", 79},
      {"ArrowDown", "Numpad2", 80},    {"PageDown", "Numpad3", 81},   {"Insert", "Numpad0", 82},
      {"Delete", "NumpadDecimal", 83},
  };
  for (const Block& b : keys) {
    const auto scan = static_cast<std::uint8_t>(b.scan);
    EXPECT_EQ(keystrokeOfDomKeyDown(down(b.greyCode, b.greyCode)), extendedKey(scan)) << b.greyCode;
    EXPECT_EQ(keystrokeOfDomKeyDown(down(b.keypadCode, b.greyCode)), extendedKey(scan))
        << b.keypadCode;
  }
}

TEST(WebKeysTest, AltWithEitherEnterSwitchesFullScreen) {
  EXPECT_TRUE(isDomFullScreenToggle(down("Enter", "Enter", kAlt)));
  EXPECT_TRUE(isDomFullScreenToggle(down("NumpadEnter", "Enter", kAlt)));
  EXPECT_FALSE(isDomFullScreenToggle(down("Enter", "Enter")));
  EXPECT_FALSE(isDomFullScreenToggle(down("KeyA", "a", kAlt)));
}

}  // namespace
}  // namespace rimo::web
