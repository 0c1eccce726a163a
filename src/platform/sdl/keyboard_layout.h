// What SDL does not tell of the keyboard layout: whether the right Alt key
// is AltGr (a key that types a third character on a typing key, as on
// Nordic layouts) or a second Alt (as on a US layout).
#pragma once

#include <SDL.h>

#include <optional>

namespace rimo {

// From the X server's current layout; none when the window is not on X11
// or the server does not say.
std::optional<bool> rightAltIsAltGr(SDL_Window* window);

}  // namespace rimo
