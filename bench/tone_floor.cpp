// The floor of the audio path: the least an SDL2 program can do to answer a
// key with a tone. A window for the keys (black, so that the probes see it
// shown as they see the game's), a device opened at start and left running,
// and a square wave started by the next callback after SDL_KEYDOWN, as long
// as the game's tone. The tone latency probe plays it beside the game.
#include <SDL.h>

#include <atomic>
#include <cstdio>
#include <span>

namespace {

constexpr int kRateHz = 48'000;
constexpr int kToneSamples = 2719;      // 33 steps of 2048 timer periods at 48 kHz
constexpr int kHalfPeriodSamples = 55;  // about 436 Hz
constexpr float kLevel = 0.25f;

std::atomic<bool> toneAsked = false;
int toneLeft = 0;  // the audio thread's

void SDLCALL fill(void*, Uint8* stream, int length) {
  const std::span<float> out(reinterpret_cast<float*>(stream),
                             static_cast<std::size_t>(length) / sizeof(float));
  if (toneAsked.exchange(false)) toneLeft = kToneSamples;
  for (float& sample : out) {
    const int played = kToneSamples - toneLeft;
    sample = toneLeft > 0 ? (played / kHalfPeriodSamples % 2 == 0 ? kLevel : -kLevel) : 0.0f;
    if (toneLeft > 0) --toneLeft;
  }
}

}  // namespace

int main() {
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_AUDIO) != 0) {
    std::fprintf(stderr, "tone_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_Window* window =
      SDL_CreateWindow("tone floor", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 640, 480, 0);
  SDL_Renderer* renderer =
      window == nullptr ? nullptr : SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
  const auto show = [renderer] {
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_RenderPresent(renderer);
  };
  SDL_AudioSpec wanted{};
  wanted.freq = kRateHz;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = 512;
  wanted.callback = fill;
  const SDL_AudioDeviceID device = SDL_OpenAudioDevice(nullptr, 0, &wanted, nullptr, 0);
  if (renderer == nullptr || device == 0) {
    std::fprintf(stderr, "tone_floor: %s\n", SDL_GetError());
    return 1;
  }
  SDL_PauseAudioDevice(device, 0);
  show();
  for (SDL_Event event; SDL_WaitEvent(&event) != 0;) {
    if (event.type == SDL_QUIT) break;
    if (event.type == SDL_KEYDOWN && event.key.repeat == 0) toneAsked = true;
    if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) show();
  }
  SDL_CloseAudioDevice(device);
  SDL_DestroyRenderer(renderer);
  SDL_DestroyWindow(window);
  SDL_Quit();
  return 0;
}
