// The PC keyboard's translation, by PC key and what is held, as every
// platform shares it; the platforms' tests check their maps onto it.
#include "platform/shared/pc_keyboard.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>
#include <vector>

namespace rimo {
namespace {

constexpr int kShift = 1, kCtrl = 2, kAlt = 4, kAltGr = 8, kKeypadDigits = 16;

PcKeyDown down(PcKey key, int held = 0, std::string_view text = {},
               std::optional<char> layoutLetter = std::nullopt) {
  PcKeyDown d;
  d.key = key;
  d.layoutLetter = layoutLetter;
  d.shift = (held & kShift) != 0;
  d.ctrl = (held & kCtrl) != 0;
  d.alt = (held & (kAlt | kAltGr)) != 0;
  d.altGr = (held & kAltGr) != 0;
  d.keypadTypesDigits = (held & kKeypadDigits) != 0;
  d.text = text;
  return d;
}

struct Case {
  const char* what;
  PcKeyDown key;
  std::optional<Keystroke> expected;
};

TEST(PcKeyboardTest, EditingKeysAndTheirForms) {
  const std::vector<Case> cases = {
      {"Enter", down(PcKey::enter), characterKey(13)},
      {"keypad Enter", down(PcKey::keypadEnter), characterKey(13)},
      {"Ctrl+Enter", down(PcKey::enter, kCtrl), characterKey(10)},
      {"Alt+Enter is the full-screen switch", down(PcKey::keypadEnter, kAlt), std::nullopt},
      {"Esc", down(PcKey::esc), characterKey(27)},
      {"Alt+Esc", down(PcKey::esc, kAlt), extendedKey(1)},
      {"Backspace", down(PcKey::backspace), characterKey(8)},
      {"Ctrl+Backspace", down(PcKey::backspace, kCtrl), characterKey(127)},
      {"Alt+Backspace", down(PcKey::backspace, kAlt), extendedKey(14)},
      {"Tab", down(PcKey::tab), characterKey(9)},
      {"Shift+Tab", down(PcKey::tab, kShift), extendedKey(15)},
      {"Ctrl+Tab", down(PcKey::tab, kCtrl | kShift), extendedKey(148)},
      {"Alt+Tab", down(PcKey::tab, kAlt | kCtrl), extendedKey(165)},
  };
  for (const Case& c : cases) EXPECT_EQ(keystrokeOfPcKeyDown(c.key), c.expected) << c.what;
}

TEST(PcKeyboardTest, FunctionAndArrowKeysWithShiftCtrlAlt) {
  const std::vector<Case> cases = {
      {"F1", down(PcKey::f1), extendedKey(59)},
      {"Shift+F1", down(PcKey::f1, kShift), extendedKey(84)},
      {"Ctrl+F10", down(PcKey::f10, kCtrl | kShift), extendedKey(103)},
      {"Alt+F2", down(PcKey::f2, kAlt | kCtrl), extendedKey(105)},
      {"F11", down(PcKey::f11), extendedKey(133)},
      {"Shift+F12", down(PcKey::f12, kShift), extendedKey(136)},
      {"Ctrl+F11", down(PcKey::f11, kCtrl), extendedKey(137)},
      {"AltGr+F12 counts as Alt", down(PcKey::f12, kAltGr), extendedKey(140)},
      {"Left", down(PcKey::left), extendedKey(75)},
      {"Shift+Left", down(PcKey::left, kShift), extendedKey(75)},
      {"Ctrl+Left", down(PcKey::left, kCtrl), extendedKey(115)},
      {"Ctrl+Right", down(PcKey::right, kCtrl), extendedKey(116)},
      {"Ctrl+End", down(PcKey::end, kCtrl), extendedKey(117)},
      {"Ctrl+PageDown", down(PcKey::pageDown, kCtrl), extendedKey(118)},
      {"Ctrl+Home", down(PcKey::home, kCtrl), extendedKey(119)},
      {"Ctrl+PageUp", down(PcKey::pageUp, kCtrl), extendedKey(132)},
      {"Ctrl+Up", down(PcKey::up, kCtrl), extendedKey(141)},
      {"Alt+Up", down(PcKey::up, kAlt), extendedKey(152)},
      {"Alt+Delete", down(PcKey::del, kAlt | kCtrl), extendedKey(163)},
  };
  for (const Case& c : cases) EXPECT_EQ(keystrokeOfPcKeyDown(c.key), c.expected) << c.what;
}

TEST(PcKeyboardTest, KeypadMovesOrTypesDigitsByNumLock) {
  const std::vector<Case> cases = {
      {"keypad 4 as an arrow", down(PcKey::keypad4), extendedKey(75)},
      {"keypad . as Delete", down(PcKey::keypadPeriod, kShift), extendedKey(83)},
      {"keypad 4 as a digit", down(PcKey::keypad4, kKeypadDigits, "4"), characterKey('4')},
      {"a digit whose text comes later", down(PcKey::keypad4, kKeypadDigits), std::nullopt},
      {"Ctrl with a keypad key", down(PcKey::keypad4, kCtrl | kKeypadDigits, "4"),
       extendedKey(115)},
      {"Alt with a keypad key", down(PcKey::keypad4, kAlt), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keystrokeOfPcKeyDown(c.key), c.expected) << c.what;
}

TEST(PcKeyboardTest, TypingKeysGiveTextOrTheirCtrlAndAltForms) {
  const std::vector<Case> cases = {
      {"a letter types its text", down(PcKey::a, 0, "a", 'a'), characterKey('a')},
      {"ä as code page 437", down(PcKey::other, kShift, "Ä"), characterKey(0x8E)},
      {"text that comes later", down(PcKey::a, 0, {}, 'a'), std::nullopt},
      {"Ctrl+C", down(PcKey::c, kCtrl, "c", 'c'), characterKey(3)},
      {"Ctrl+letter by the layout's letter", down(PcKey::q, kCtrl, "a", 'a'), characterKey(1)},
      {"Ctrl+letter by place when the layout gives none", down(PcKey::q, kCtrl, "й"),
       characterKey(17)},
      {"Alt+X", down(PcKey::x, kAlt, "x", 'x'), extendedKey(45)},
      {"Alt+Q", down(PcKey::q, kAlt), extendedKey(16)},
      {"Ctrl+Space", down(PcKey::space, kCtrl, " "), characterKey(32)},
      {"Alt+1", down(PcKey::digit1, kAlt), extendedKey(120)},
      {"Alt+0", down(PcKey::digit0, kAlt), extendedKey(129)},
      {"Alt+-", down(PcKey::minus, kAlt), extendedKey(130)},
      {"Alt+=", down(PcKey::equals, kAlt), extendedKey(131)},
      {"Ctrl+2", down(PcKey::digit2, kCtrl), extendedKey(3)},
      {"Ctrl+[", down(PcKey::leftBracket, kCtrl), characterKey(27)},
      {"Ctrl+\\", down(PcKey::backslash, kCtrl), characterKey(28)},
      {"Ctrl+]", down(PcKey::rightBracket, kCtrl), characterKey(29)},
      {"Ctrl+6", down(PcKey::digit6, kCtrl), characterKey(30)},
      {"Ctrl+-", down(PcKey::minus, kCtrl), characterKey(31)},
      {"Ctrl+PrintScreen", down(PcKey::printScreen, kCtrl), extendedKey(114)},
      {"Ctrl+ä gives nothing", down(PcKey::other, kCtrl, "ä"), std::nullopt},
      {"AltGr+2 types @", down(PcKey::digit2, kAltGr | kCtrl, "@"), characterKey('@')},
      {"a dead key", down(PcKey::other, 0, "Dead"), std::nullopt},
      {"no code page 437 byte", down(PcKey::e, kAltGr, "€"), std::nullopt},
      {"a control character as text", down(PcKey::other, 0, "\t"), std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(keystrokeOfPcKeyDown(c.key), c.expected) << c.what;
}

TEST(PcKeyboardTest, CtrlOrAltFormsReplaceTextButAltGrTypes) {
  EXPECT_TRUE(givesCtrlOrAltForm(down(PcKey::a, kCtrl)));
  EXPECT_TRUE(givesCtrlOrAltForm(down(PcKey::a, kAlt)));
  EXPECT_FALSE(givesCtrlOrAltForm(down(PcKey::a, kShift)));
  EXPECT_FALSE(givesCtrlOrAltForm(down(PcKey::digit2, kAltGr | kCtrl)));
}

TEST(PcKeyboardTest, AltWithEitherEnterSwitchesFullScreen) {
  EXPECT_TRUE(isPcFullScreenToggle(down(PcKey::enter, kAlt)));
  EXPECT_TRUE(isPcFullScreenToggle(down(PcKey::keypadEnter, kAltGr)));
  EXPECT_FALSE(isPcFullScreenToggle(down(PcKey::enter, kCtrl)));
  EXPECT_FALSE(isPcFullScreenToggle(down(PcKey::a, kAlt)));
}

TEST(PcKeyboardTest, TypedTextGivesOneKeystrokePerCodePageCharacter) {
  EXPECT_EQ(keystrokesOfText("Mäkö"),
            (std::vector<Keystroke>{characterKey('M'), characterKey(0x84), characterKey('k'),
                                    characterKey(0x94)}));
  // Control characters and characters outside code page 437 are dropped.
  EXPECT_EQ(keystrokesOfText("a\n€\tÅ"),
            (std::vector<Keystroke>{characterKey('a'), characterKey(0x8F)}));
  EXPECT_TRUE(keystrokesOfText("").empty());
  // A character cut short at the end is dropped, not misread.
  EXPECT_EQ(keystrokesOfText("b\xC3"), (std::vector<Keystroke>{characterKey('b')}));
}

}  // namespace
}  // namespace rimo
