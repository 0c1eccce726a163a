#include "platform/sdl/sdl_keys.h"

#include <algorithm>
#include <array>

#include "platform/shared/pc_keyboard.h"

namespace rimo {
namespace {

// SDL's scancode of each PC key, in the order PcKey names them.
// clang-format off
constexpr std::array<SDL_Scancode, kPcKeyCount> kScancodes = {
    SDL_SCANCODE_RETURN, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_ESCAPE, SDL_SCANCODE_BACKSPACE,
    SDL_SCANCODE_TAB, SDL_SCANCODE_SPACE,
    SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5,
    SDL_SCANCODE_F6, SDL_SCANCODE_F7, SDL_SCANCODE_F8, SDL_SCANCODE_F9, SDL_SCANCODE_F10,
    SDL_SCANCODE_F11, SDL_SCANCODE_F12,
    SDL_SCANCODE_HOME, SDL_SCANCODE_UP, SDL_SCANCODE_PAGEUP, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT,
    SDL_SCANCODE_END, SDL_SCANCODE_DOWN, SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_INSERT,
    SDL_SCANCODE_DELETE,
    SDL_SCANCODE_KP_7, SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9, SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_6,
    SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3, SDL_SCANCODE_KP_0,
    SDL_SCANCODE_KP_PERIOD,
    SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D, SDL_SCANCODE_E, SDL_SCANCODE_F,
    SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_I, SDL_SCANCODE_J, SDL_SCANCODE_K, SDL_SCANCODE_L,
    SDL_SCANCODE_M, SDL_SCANCODE_N, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_Q, SDL_SCANCODE_R,
    SDL_SCANCODE_S, SDL_SCANCODE_T, SDL_SCANCODE_U, SDL_SCANCODE_V, SDL_SCANCODE_W, SDL_SCANCODE_X,
    SDL_SCANCODE_Y, SDL_SCANCODE_Z,
    SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4, SDL_SCANCODE_5,
    SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9, SDL_SCANCODE_0,
    SDL_SCANCODE_MINUS, SDL_SCANCODE_EQUALS, SDL_SCANCODE_LEFTBRACKET, SDL_SCANCODE_BACKSLASH,
    SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_PRINTSCREEN,
};
// clang-format on

// Every PC key has a scancode of its own: none left out or named twice.
constexpr bool scancodesAreDistinct() {
  for (std::size_t i = 0; i < kScancodes.size(); ++i) {
    if (kScancodes[i] == SDL_SCANCODE_UNKNOWN) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (kScancodes[j] == kScancodes[i]) return false;
    }
  }
  return true;
}
static_assert(scancodesAreDistinct());

// The letters, the digit row and the F-keys run in SDL's order as in PcKey's.
constexpr bool runFollowsSdl(PcKey first, PcKey last, SDL_Scancode firstScancode) {
  for (int key = static_cast<int>(first); key <= static_cast<int>(last); ++key) {
    const int scancode = firstScancode + (key - static_cast<int>(first));
    if (static_cast<int>(kScancodes[static_cast<std::size_t>(key)]) != scancode) return false;
  }
  return true;
}
static_assert(runFollowsSdl(PcKey::a, PcKey::z, SDL_SCANCODE_A) &&
              runFollowsSdl(PcKey::digit1, PcKey::digit0, SDL_SCANCODE_1) &&
              runFollowsSdl(PcKey::f1, PcKey::f12, SDL_SCANCODE_F1));
static_assert(kScancodes[static_cast<std::size_t>(PcKey::left)] == SDL_SCANCODE_LEFT &&
              kScancodes.back() == SDL_SCANCODE_PRINTSCREEN);

PcKey pcKeyOf(SDL_Scancode scancode) {
  const auto* found = std::find(kScancodes.begin(), kScancodes.end(), scancode);
  return static_cast<PcKey>(found - kScancodes.begin());  // PcKey::other when not found
}

bool isModifierKey(SDL_Scancode key) {
  switch (key) {
    case SDL_SCANCODE_LCTRL:
    case SDL_SCANCODE_RCTRL:
    case SDL_SCANCODE_LSHIFT:
    case SDL_SCANCODE_RSHIFT:
    case SDL_SCANCODE_LALT:
    case SDL_SCANCODE_RALT:
    case SDL_SCANCODE_LGUI:
    case SDL_SCANCODE_RGUI:
    case SDL_SCANCODE_MODE:
    case SDL_SCANCODE_CAPSLOCK:
    case SDL_SCANCODE_NUMLOCKCLEAR:
    case SDL_SCANCODE_SCROLLLOCK:
      return true;
    default:
      return false;
  }
}

// AltGr types text on a typing key. The text itself comes in its own event,
// never with the key-down.
PcKeyDown pcKeyDown(const SDL_Keysym& key, bool rightAltIsAltGr) {
  PcKeyDown down;
  down.key = pcKeyOf(key.scancode);
  if (key.sym >= SDLK_a && key.sym <= SDLK_z) down.layoutLetter = static_cast<char>(key.sym);
  down.shift = (key.mod & KMOD_SHIFT) != 0;
  down.ctrl = (key.mod & KMOD_CTRL) != 0;
  down.alt = (key.mod & KMOD_ALT) != 0;
  down.altGr = (key.mod & KMOD_MODE) != 0 || (rightAltIsAltGr && (key.mod & KMOD_RALT) != 0);
  down.keypadTypesDigits = ((key.mod & KMOD_NUM) != 0) != down.shift;
  return down;
}

}  // namespace

std::optional<Keystroke> keystrokeOfSdlKeyDown(const SDL_Keysym& key, bool rightAltIsAltGr) {
  return keystrokeOfPcKeyDown(pcKeyDown(key, rightAltIsAltGr));
}

std::optional<bool> keyDownSupersedesText(const SDL_Keysym& key, bool rightAltIsAltGr) {
  if (isModifierKey(key.scancode)) return std::nullopt;
  return givesCtrlOrAltForm(pcKeyDown(key, rightAltIsAltGr));
}

bool isSdlFullScreenToggle(const SDL_KeyboardEvent& key) {
  return key.type == SDL_KEYDOWN && key.repeat == 0 &&
         isPcFullScreenToggle(pcKeyDown(key.keysym, true));
}

std::vector<Keystroke> KeyTranslator::translate(const SDL_Event& event) {
  if (event.type == SDL_KEYDOWN) {
    const SDL_Keysym& key = event.key.keysym;
    if (auto supersedes = keyDownSupersedesText(key, rightAltIsAltGr_)) {
      textSuperseded_ = *supersedes;
    }
    if (auto keystroke = keystrokeOfSdlKeyDown(key, rightAltIsAltGr_)) return {*keystroke};
    return {};
  }
  if (event.type == SDL_TEXTINPUT && !textSuperseded_) return keystrokesOfText(event.text.text);
  return {};
}

}  // namespace rimo
