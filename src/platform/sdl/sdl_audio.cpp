#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <cstring>
#include <mutex>
#include <span>

#include "console/timer.h"
#include "console/tone_synth.h"

namespace rimo {
namespace {

constexpr int kSampleRateHz = 48'000;
constexpr Uint16 kBufferFrames = 256;
constexpr std::uint64_t kBufferNs = kBufferFrames * kNsPerSecond / kSampleRateHz;
// The device asks for a buffer while up to two more are queued before it is
// heard. The stream therefore renders the tones this far behind their clock,
// so that a tone queued a step ahead, behind another, is already known when
// its samples are made; otherwise it would start late, after a gap.
constexpr std::uint64_t kRenderLagNs =
    2 * kBufferNs + ToneSynth::kStepHalfWidthSamples * kNsPerSecond / kSampleRateHz;
// Sound that ends is still rendered and heard a little later.
constexpr std::uint64_t kSilentTailNs = 50'000'000;

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

struct SdlAudio::Impl {
  Impl(SampleSource& source, std::function<std::uint64_t()> monotonicNs)
      : source(source), monotonicNs(std::move(monotonicNs)) {}

  void open();
  static void SDLCALL fill(void* userdata, Uint8* stream, int length);

  SampleSource& source;
  const std::function<std::uint64_t()> monotonicNs;
  SDL_AudioDeviceID device = 0;
  bool ownsSubsystem = false;

  // The game thread starts the device and the main thread pauses it; the
  // count of starts tells the main thread that a tone came while it looked.
  std::mutex control;
  bool paused = true;
  std::uint64_t activations = 0;

  // The stream: set while the device is paused, then the audio thread's.
  std::uint64_t anchorNs = 0;
  std::uint64_t nextSample = 0;
};

void SdlAudio::Impl::open() {
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    ownsSubsystem = true;
  }
  // The dummy driver would only burn time rendering samples nobody hears.
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver == nullptr || std::strcmp(driver, "dummy") == 0) return;
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRateHz;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = kBufferFrames;
  wanted.callback = fill;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
}

void SDLCALL SdlAudio::Impl::fill(void* userdata, Uint8* stream, int length) {
  Impl& impl = *static_cast<Impl*>(userdata);
  const std::span<float> out(reinterpret_cast<float*>(stream),
                             static_cast<std::size_t>(length) / sizeof(float));
  impl.source.renderSamples(out, kSampleRateHz, impl.anchorNs, impl.nextSample);
  impl.nextSample += out.size();
}

SdlAudio::SdlAudio(SampleSource& source, std::function<std::uint64_t()> monotonicNs)
    : impl_(new Impl(source, std::move(monotonicNs))) {
  impl_->open();
}

SdlAudio::~SdlAudio() {
  if (impl_->device != 0) SDL_CloseAudioDevice(impl_->device);
  if (impl_->ownsSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  delete impl_;
}

bool SdlAudio::isOpen() const { return impl_->device != 0; }

void SdlAudio::setActive(bool active) {
  if (!isOpen()) return;
  std::lock_guard lock(impl_->control);
  if (active) ++impl_->activations;
  if (active != impl_->paused) return;
  if (active) {
    const std::uint64_t nowNs = impl_->monotonicNs();
    impl_->anchorNs = nowNs > kRenderLagNs ? nowNs - kRenderLagNs : 0;
    impl_->nextSample = 0;
  }
  SDL_PauseAudioDevice(impl_->device, active ? 0 : 1);
  impl_->paused = !active;
}

void SdlAudio::pauseIfSilent(std::uint64_t nowNs) {
  if (!isOpen()) return;
  std::uint64_t seen = 0;
  {
    std::lock_guard lock(impl_->control);
    if (impl_->paused) return;
    seen = impl_->activations;
  }
  // Asked without the lock: the source may be scheduling a tone just now.
  const std::uint64_t soundEndsNs = impl_->source.soundEndsNs();
  if (nowNs < saturatingSum(soundEndsNs, kRenderLagNs + kSilentTailNs)) return;
  std::lock_guard lock(impl_->control);
  if (impl_->paused || impl_->activations != seen) return;
  SDL_PauseAudioDevice(impl_->device, 1);
  impl_->paused = true;
}

}  // namespace rimo
