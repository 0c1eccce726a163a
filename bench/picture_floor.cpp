// The floor of the picture path: the least an SDL2 program can do to answer
// a key with a picture. A window of the game's size on a 1080-line desktop,
// the renderer the game uses (software, no vsync), and on each SDL_KEYDOWN
// the whole window cleared to the other of two palette colours and
// presented. The picture latency probe plays it beside the game.
#include <SDL.h>

#include <cstdio>

namespace {

// Blue and yellow of the standard 16-colour palette, so that the probe
// reads them back as palette indices as it reads the game's window.
constexpr SDL_Color kColours[2] = {{0x00, 0x00, 0xAA, 0xFF}, {0xFF, 0xFF, 0x55, 0xFF}};

void show(SDL_Renderer* renderer, int colour) {
  const SDL_Color& c = kColours[colour];
  SDL_SetRenderDrawColor(renderer, c.r, c.g, c.b, c.a);
  SDL_RenderClear(renderer);
  SDL_RenderPresent(renderer);
}

}  // namespace

int main() {
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    std::fprintf(stderr, "picture_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window = SDL_CreateWindow("picture floor", SDL_WINDOWPOS_CENTERED,
                                        SDL_WINDOWPOS_CENTERED, 1280, 960, 0);
  SDL_Renderer* renderer = window != nullptr ? SDL_CreateRenderer(window, -1, 0) : nullptr;
  if (renderer == nullptr) {
    std::fprintf(stderr, "picture_floor: %s\n", SDL_GetError());
    return 1;
  }
  int colour = 0;
  show(renderer, colour);
  for (SDL_Event event; SDL_WaitEvent(&event) != 0;) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0) {
      colour = 1 - colour;
      show(renderer, colour);
    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
      show(renderer, colour);
    }
  }
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
