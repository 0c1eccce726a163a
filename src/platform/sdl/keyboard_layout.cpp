#include "platform/sdl/keyboard_layout.h"

#include <SDL_syswm.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <cstring>

namespace rimo {
namespace {

// The key XKB names RALT, whatever keysym the layout gives it.
std::optional<KeyCode> rightAltKeycode(Display* display) {
  XkbDescPtr keyboard = XkbGetMap(display, 0, XkbUseCoreKbd);
  if (keyboard == nullptr) return std::nullopt;
  std::optional<KeyCode> found;
  if (XkbGetNames(display, XkbKeyNamesMask, keyboard) == Success && keyboard->names != nullptr) {
    for (int code = keyboard->min_key_code; code <= keyboard->max_key_code; ++code) {
      if (std::strncmp(keyboard->names->keys[code].name, "RALT", XkbKeyNameLength) == 0) {
        found = static_cast<KeyCode>(code);
        break;
      }
    }
  }
  XkbFreeKeyboard(keyboard, 0, True);
  return found;
}

}  // namespace

std::optional<bool> rightAltIsAltGr(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
      info.subsystem != SDL_SYSWM_X11) {
    return std::nullopt;
  }
  Display* display = info.info.x11.display;
  const std::optional<KeyCode> code = rightAltKeycode(display);
  XkbStateRec state{};
  if (!code || XkbGetState(display, XkbUseCoreKbd, &state) != Success) return std::nullopt;
  const KeySym keysym = XkbKeycodeToKeysym(display, *code, state.group, 0);
  return keysym == XK_ISO_Level3_Shift || keysym == XK_Mode_switch;
}

}  // namespace rimo
