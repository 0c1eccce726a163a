// Keyboard events go through SDL's own queue on its dummy video driver,
// then through the translation into the game's key queue and pollKey.
#include "platform/sdl/sdl_keys.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/keyboard.h"
#include "platform/headless/headless_platform.h"

namespace rimo {
namespace {

SDL_Event keyDown(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE,
                  bool repeat = false) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.repeat = repeat ? 1 : 0;
  event.key.keysym = {scancode, sym, mod, 0};
  return event;
}

SDL_Event keyUp(SDL_Scancode scancode, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
  SDL_Event event = keyDown(scancode, sym, mod);
  event.type = SDL_KEYUP;
  event.key.state = SDL_RELEASED;
  return event;
}

SDL_Event textInput(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
  return event;
}

// A key that types its letter: SDL sends the key-down, then its text.
std::vector<SDL_Event> typed(SDL_Scancode scancode, SDL_Keycode sym, const char* text,
                             Uint16 mod = KMOD_NONE) {
  return {keyDown(scancode, sym, mod), textInput(text)};
}

std::vector<SDL_Event> operator+(std::vector<SDL_Event> a, const std::vector<SDL_Event>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

constexpr SDL_Keycode kSymADiaeresis = 0xE4;  // what a Finnish layout's ä key reports
constexpr SDL_Keycode kSymODiaeresis = 0xF6;
constexpr SDL_Keycode kSymDeadDiaeresis = SDLK_RIGHTBRACKET;

KeyValue ch(int c) { return KeyValue::character(static_cast<std::uint8_t>(c)); }
KeyValue ext(int scan) { return KeyValue::extended(static_cast<std::uint8_t>(scan)); }

struct KeyCase {
  std::string name;
  std::vector<SDL_Event> events;
  std::vector<KeyValue> expected;
  bool rightAltIsAltGr = true;  // false: a layout without AltGr, as the US one
};

void PrintTo(const KeyCase& keyCase, std::ostream* out) { *out << keyCase.name; }

std::vector<KeyCase> keyCases() {
  return {
      {"LettersComeFromText",
       typed(SDL_SCANCODE_A, SDLK_a, "a") + typed(SDL_SCANCODE_B, SDLK_b, "b"),
       {ch('a'), ch('b')}},
      {"ShiftedLetter", typed(SDL_SCANCODE_A, SDLK_a, "A", KMOD_LSHIFT), {ch('A')}},
      {"SpaceOnce", typed(SDL_SCANCODE_SPACE, SDLK_SPACE, " "), {ch(32)}},
      {"FinnishLettersAsCodePage437",
       typed(SDL_SCANCODE_APOSTROPHE, kSymADiaeresis, "ä") +
           typed(SDL_SCANCODE_SEMICOLON, kSymODiaeresis, "ö") +
           typed(SDL_SCANCODE_LEFTBRACKET, 0xE5, "å") +
           typed(SDL_SCANCODE_APOSTROPHE, kSymADiaeresis, "Ä", KMOD_LSHIFT) +
           typed(SDL_SCANCODE_SEMICOLON, kSymODiaeresis, "Ö", KMOD_LSHIFT) +
           typed(SDL_SCANCODE_LEFTBRACKET, 0xE5, "Å", KMOD_LSHIFT),
       {ch(0x84), ch(0x94), ch(0x86), ch(0x8E), ch(0x99), ch(0x8F)}},
      {"DeadKeyThenLetterIsOneCharacter",
       {keyDown(SDL_SCANCODE_RIGHTBRACKET, kSymDeadDiaeresis), keyDown(SDL_SCANCODE_A, SDLK_a),
        textInput("ä")},
       {ch(0x84)}},
      {"AltGrTypesText", typed(SDL_SCANCODE_2, SDLK_2, "@", KMOD_RALT), {ch('@')}},
      // Where the layout has no AltGr, the right Alt is Alt: the name entry
      // takes nothing of Right Alt+a or Right Alt+2.
      {"RightAltIsAltWithoutAltGr",
       typed(SDL_SCANCODE_A, SDLK_a, "a", KMOD_RALT) +
           typed(SDL_SCANCODE_2, SDLK_2, "2", KMOD_RALT) + typed(SDL_SCANCODE_B, SDLK_b, "b"),
       {ext(30), ext(121), ch('b')},
       false},
      // The PC's keyboard service looks at Alt before Ctrl.
      {"CtrlAltLetterIsItsAltForm",
       typed(SDL_SCANCODE_A, SDLK_a, "a", KMOD_LCTRL | KMOD_LALT) +
           typed(SDL_SCANCODE_Q, SDLK_q, "q", KMOD_LCTRL | KMOD_RALT),
       {ext(30), ext(16)},
       false},
      {"CtrlAltGrTypesText", typed(SDL_SCANCODE_2, SDLK_2, "@", KMOD_LCTRL | KMOD_RALT), {ch('@')}},
      {"NoCodePage437ByteIsDropped", {textInput("€"), textInput("a€b")}, {ch('a'), ch('b')}},
      {"CtrlCIsThreeAndNothingElse", {keyDown(SDL_SCANCODE_C, SDLK_c, KMOD_LCTRL)}, {ch(3)}},
      {"CtrlLetterDropsAnyTextOfItsKey",
       typed(SDL_SCANCODE_A, SDLK_a, "a", KMOD_RCTRL) + typed(SDL_SCANCODE_Z, SDLK_z, "z"),
       {ch(1), ch('z')}},
      {"AltLetterGivesItsScanCode",
       typed(SDL_SCANCODE_X, SDLK_x, "x", KMOD_LALT) +
           typed(SDL_SCANCODE_Q, SDLK_q, "q", KMOD_LALT),
       {ext(45), ext(16)}},
      {"TextLateAfterAModifierPressStillCounts",
       {keyDown(SDL_SCANCODE_A, SDLK_a), keyDown(SDL_SCANCODE_LCTRL, SDLK_LCTRL, KMOD_LCTRL),
        textInput("a")},
       {ch('a')}},
      {"EditingKeys",
       {keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN), keyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER),
        keyDown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE), keyDown(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE),
        keyDown(SDL_SCANCODE_TAB, SDLK_TAB), keyDown(SDL_SCANCODE_TAB, SDLK_TAB, KMOD_LSHIFT),
        keyDown(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LCTRL)},
       {ch(13), ch(13), ch(27), ch(8), ch(9), ext(15), ch(127)}},
      {"FunctionKeys",
       {keyDown(SDL_SCANCODE_F1, SDLK_F1), keyDown(SDL_SCANCODE_F10, SDLK_F10),
        keyDown(SDL_SCANCODE_F1, SDLK_F1, KMOD_LSHIFT),
        keyDown(SDL_SCANCODE_F10, SDLK_F10, KMOD_LCTRL),
        keyDown(SDL_SCANCODE_F2, SDLK_F2, KMOD_LALT), keyDown(SDL_SCANCODE_F11, SDLK_F11),
        keyDown(SDL_SCANCODE_F12, SDLK_F12, KMOD_RSHIFT),
        keyDown(SDL_SCANCODE_F11, SDLK_F11, KMOD_LCTRL),
        keyDown(SDL_SCANCODE_F12, SDLK_F12, KMOD_RALT)},
       {ext(59), ext(68), ext(84), ext(103), ext(105), ext(133), ext(136), ext(137), ext(140)}},
      {"ArrowBlock",
       {keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT), keyDown(SDL_SCANCODE_RIGHT, SDLK_RIGHT),
        keyDown(SDL_SCANCODE_UP, SDLK_UP), keyDown(SDL_SCANCODE_DOWN, SDLK_DOWN),
        keyDown(SDL_SCANCODE_HOME, SDLK_HOME), keyDown(SDL_SCANCODE_PAGEUP, SDLK_PAGEUP),
        keyDown(SDL_SCANCODE_END, SDLK_END), keyDown(SDL_SCANCODE_PAGEDOWN, SDLK_PAGEDOWN),
        keyDown(SDL_SCANCODE_INSERT, SDLK_INSERT), keyDown(SDL_SCANCODE_DELETE, SDLK_DELETE),
        keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_LSHIFT)},
       {ext(75), ext(77), ext(72), ext(80), ext(71), ext(73), ext(79), ext(81), ext(82), ext(83),
        ext(75)}},
      {"KeypadArrowsWithNumLockOff",
       {keyDown(SDL_SCANCODE_KP_4, SDLK_KP_4), keyDown(SDL_SCANCODE_KP_6, SDLK_KP_6),
        keyDown(SDL_SCANCODE_KP_8, SDLK_KP_8), keyDown(SDL_SCANCODE_KP_2, SDLK_KP_2),
        keyDown(SDL_SCANCODE_KP_7, SDLK_KP_7), keyDown(SDL_SCANCODE_KP_PERIOD, SDLK_KP_PERIOD),
        keyDown(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_LCTRL), keyDown(SDL_SCANCODE_KP_9, SDLK_KP_9),
        keyDown(SDL_SCANCODE_KP_1, SDLK_KP_1), keyDown(SDL_SCANCODE_KP_3, SDLK_KP_3),
        keyDown(SDL_SCANCODE_KP_0, SDLK_KP_0)},
       {ext(75), ext(77), ext(72), ext(80), ext(71), ext(83), ext(115), ext(73), ext(79), ext(81),
        ext(82)}},
      {"KeypadDigitsWithNumLockOn",
       typed(SDL_SCANCODE_KP_4, SDLK_KP_4, "4", KMOD_NUM) +
           std::vector{keyDown(SDL_SCANCODE_KP_4, SDLK_KP_4, KMOD_NUM | KMOD_LSHIFT)},
       {ch('4'), ext(75)}},
      {"AltDigitRow",
       {keyDown(SDL_SCANCODE_1, SDLK_1, KMOD_LALT), keyDown(SDL_SCANCODE_0, SDLK_0, KMOD_LALT),
        keyDown(SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_LALT),
        keyDown(SDL_SCANCODE_EQUALS, SDLK_EQUALS, KMOD_LALT)},
       {ext(120), ext(129), ext(130), ext(131)}},
      {"CtrlTwo", {keyDown(SDL_SCANCODE_2, SDLK_2, KMOD_LCTRL)}, {ext(3)}},
      {"CtrlPunctuation",
       {keyDown(SDL_SCANCODE_LEFTBRACKET, SDLK_LEFTBRACKET, KMOD_LCTRL),
        keyDown(SDL_SCANCODE_BACKSLASH, SDLK_BACKSLASH, KMOD_LCTRL),
        keyDown(SDL_SCANCODE_RIGHTBRACKET, SDLK_RIGHTBRACKET, KMOD_LCTRL),
        keyDown(SDL_SCANCODE_6, SDLK_6, KMOD_LCTRL),
        keyDown(SDL_SCANCODE_MINUS, SDLK_MINUS, KMOD_LCTRL)},
       {ch(27), ch(28), ch(29), ch(30), ch(31)}},
      {"UnlistedKeysAreDroppedByThePoll",
       {keyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_LALT), keyDown(SDL_SCANCODE_UP, SDLK_UP, KMOD_LCTRL),
        keyDown(SDL_SCANCODE_ESCAPE, SDLK_ESCAPE, KMOD_LALT),
        keyDown(SDL_SCANCODE_BACKSPACE, SDLK_BACKSPACE, KMOD_LALT),
        keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT)},
       {ext(75)}},
      {"AltEnterIsNotAKey",
       {keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT),
        keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, true),
        keyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT)},
       {}},
      {"RepeatsAreKeystrokes",
       {keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT),
        keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, true),
        keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT, KMOD_NONE, true), keyDown(SDL_SCANCODE_A, SDLK_a),
        textInput("a"), keyDown(SDL_SCANCODE_A, SDLK_a, KMOD_NONE, true), textInput("a")},
       {ext(75), ext(75), ext(75), ch('a'), ch('a')}},
      {"OrderTypedIsKept",
       {keyDown(SDL_SCANCODE_LEFT, SDLK_LEFT), keyDown(SDL_SCANCODE_X, SDLK_x), textInput("x"),
        keyUp(SDL_SCANCODE_X, SDLK_x), keyDown(SDL_SCANCODE_RIGHT, SDLK_RIGHT), textInput("äö"),
        keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN)},
       {ext(75), ch('x'), ext(77), ch(0x84), ch(0x94), ch(13)}},
  };
}

class SdlKeysTest : public ::testing::TestWithParam<KeyCase> {
 protected:
  void SetUp() override {
    SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "dummy", SDL_HINT_OVERRIDE);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_StartTextInput();
  }
  void TearDown() override { SDL_Quit(); }

  // Through SDL's queue and the translation into the key queue, then polled
  // until the queue is empty.
  std::vector<KeyValue> pollAfter(const std::vector<SDL_Event>& events, bool rightAltIsAltGr) {
    translator_.setRightAltIsAltGr(rightAltIsAltGr);
    for (SDL_Event event : events) EXPECT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
    SDL_Event event;
    while (SDL_PollEvent(&event) == 1) {
      for (Keystroke key : translator_.translate(event)) keyboard_.deliver(key);
    }
    std::vector<KeyValue> polled;
    for (KeyValue key = keyboard_.pollKey(); !key.empty(); key = keyboard_.pollKey()) {
      polled.push_back(key);
    }
    return polled;
  }

  HeadlessPlatform platform_;
  Keyboard keyboard_{platform_};
  KeyTranslator translator_;
};

std::vector<std::string> texts(const std::vector<KeyValue>& keys) {
  std::vector<std::string> out;
  out.reserve(keys.size());
  for (const KeyValue& key : keys) out.emplace_back(key.text());
  return out;
}

TEST_P(SdlKeysTest, EventsGiveThePolledValues) {
  EXPECT_EQ(texts(pollAfter(GetParam().events, GetParam().rightAltIsAltGr)),
            texts(GetParam().expected));
}

INSTANTIATE_TEST_SUITE_P(KeyTable, SdlKeysTest, ::testing::ValuesIn(keyCases()),
                         [](const auto& info) { return info.param.name; });

TEST(FullScreenToggleTest, AltWithEitherEnterOnFirstPressOnly) {
  EXPECT_TRUE(isSdlFullScreenToggle(keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT).key));
  EXPECT_TRUE(isSdlFullScreenToggle(keyDown(SDL_SCANCODE_KP_ENTER, SDLK_KP_ENTER, KMOD_RALT).key));
  EXPECT_FALSE(
      isSdlFullScreenToggle(keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT, true).key));
  EXPECT_FALSE(isSdlFullScreenToggle(keyDown(SDL_SCANCODE_RETURN, SDLK_RETURN).key));
  EXPECT_FALSE(isSdlFullScreenToggle(keyUp(SDL_SCANCODE_RETURN, SDLK_RETURN, KMOD_LALT).key));
  EXPECT_FALSE(isSdlFullScreenToggle(keyDown(SDL_SCANCODE_A, SDLK_a, KMOD_LALT).key));
}

}  // namespace
}  // namespace rimo
