#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

#include "console/timer.h"
#include "console/tone_synth.h"

namespace rimo {
namespace {

constexpr int kSampleRateHz = 48'000;
constexpr Uint16 kBufferFrames = 256;
constexpr std::uint64_t kBufferNs = kBufferFrames * kNsPerSecond / kSampleRateHz;
// The device asks for a buffer about one buffer before it is heard. The
// stream renders the tones this far behind their clock, so that a tone
// queued a step ahead, behind another, is known before its samples are made;
// otherwise it would start late, after a gap.
constexpr std::uint64_t kRenderLagNs =
    2 * kBufferNs + ToneSynth::kStepHalfWidthSamples * kNsPerSecond / kSampleRateHz;
// A device that starts slower than this loses the start of the sound rather
// than delaying all of it.
constexpr std::uint64_t kLongestStartNs = 20'000'000;
// Sound that ends is still rendered and heard a little later.
constexpr std::uint64_t kSilentTailNs = 50'000'000;
// SDL keeps a paused device's thread writing silence, which costs about as
// much as playing; a device paused this long is closed, to open again for
// the next tone. Long enough that a game in play keeps its device.
constexpr std::chrono::seconds kCloseAfterPause{10};

std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

}  // namespace

// The device is opened, started, paused and closed only by the keeper
// thread, so that neither the game thread nor the main thread waits for it.
struct SdlAudio::Impl {
  Impl(SampleSource& source, std::function<std::uint64_t()> monotonicNs)
      : source(source), monotonicNs(std::move(monotonicNs)) {}

  bool openDevice();
  void startStream(std::uint64_t requestNs);
  void keep();
  void request(bool sound);
  static void SDLCALL fill(void* userdata, Uint8* stream, int length);

  SampleSource& source;
  const std::function<std::uint64_t()> monotonicNs;
  bool ownsSubsystem = false;
  bool available = false;

  std::mutex mutex;
  std::condition_variable wake;
  bool soundWanted = false;
  std::uint64_t requestNs = 0;    // when the sound was last wanted
  std::uint64_t activations = 0;  // tells pauseIfSilent that a tone came while it looked
  bool quitting = false;
  std::thread keeper;

  // The keeper's.
  SDL_AudioDeviceID device = 0;
  bool running = false;

  // Set by the keeper while the device is paused, then the audio thread's.
  std::uint64_t streamRequestNs = 0;
  bool anchored = false;
  std::uint64_t anchorNs = 0;
  std::uint64_t nextSample = 0;
};

bool SdlAudio::Impl::openDevice() {
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRateHz;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = kBufferFrames;
  wanted.callback = fill;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  return device != 0;
}

void SdlAudio::Impl::startStream(std::uint64_t requestNs) {
  if (device == 0 && !openDevice()) return;
  streamRequestNs = requestNs;
  anchored = false;
  nextSample = 0;
  SDL_PauseAudioDevice(device, 0);
}

void SdlAudio::Impl::keep() {
  std::unique_lock lock(mutex);
  while (!quitting) {
    if (soundWanted != running) {
      const bool start = soundWanted;
      const std::uint64_t at = requestNs;
      lock.unlock();
      if (start) {
        startStream(at);
      } else if (device != 0) {
        SDL_PauseAudioDevice(device, 1);
      }
      running = start;
      lock.lock();
    } else if (running || device == 0) {
      wake.wait(lock);
    } else if (!wake.wait_for(lock, kCloseAfterPause, [this] { return quitting || soundWanted; })) {
      lock.unlock();
      SDL_CloseAudioDevice(device);
      device = 0;
      lock.lock();
    }
  }
}

void SdlAudio::Impl::request(bool sound) {
  {
    std::lock_guard lock(mutex);
    if (sound) {
      ++activations;
      if (!soundWanted) requestNs = monotonicNs();
    }
    soundWanted = sound;
  }
  wake.notify_one();
}

// Sample n of a stream sounds at anchorNs + n / rate. The anchor is taken
// when the device first asks, so that a slow start cannot hold back every
// tone after it.
void SDLCALL SdlAudio::Impl::fill(void* userdata, Uint8* stream, int length) {
  Impl& impl = *static_cast<Impl*>(userdata);
  if (!impl.anchored) {
    const std::uint64_t nowNs = impl.monotonicNs();
    const std::uint64_t startNs =
        std::max(impl.streamRequestNs, nowNs > kLongestStartNs ? nowNs - kLongestStartNs : 0);
    impl.anchorNs = startNs > kRenderLagNs ? startNs - kRenderLagNs : 0;
    impl.anchored = true;
  }
  const std::span<float> out(reinterpret_cast<float*>(stream),
                             static_cast<std::size_t>(length) / sizeof(float));
  impl.source.renderSamples(out, kSampleRateHz, impl.anchorNs, impl.nextSample);
  impl.nextSample += out.size();
}

SdlAudio::SdlAudio(SampleSource& source, std::function<std::uint64_t()> monotonicNs)
    : impl_(new Impl(source, std::move(monotonicNs))) {
  if (SDL_WasInit(SDL_INIT_AUDIO) == 0) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;
    impl_->ownsSubsystem = true;
  }
  // The dummy driver would only spend time on samples nobody hears.
  const char* driver = SDL_GetCurrentAudioDriver();
  if (driver == nullptr || std::strcmp(driver, "dummy") == 0) return;
  impl_->available = impl_->openDevice();
  if (impl_->available) impl_->keeper = std::thread([impl = impl_] { impl->keep(); });
}

SdlAudio::~SdlAudio() {
  if (impl_->keeper.joinable()) {
    {
      std::lock_guard lock(impl_->mutex);
      impl_->quitting = true;
    }
    impl_->wake.notify_one();
    impl_->keeper.join();
  }
  if (impl_->device != 0) SDL_CloseAudioDevice(impl_->device);
  if (impl_->ownsSubsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  delete impl_;
}

bool SdlAudio::isOpen() const { return impl_->available; }

void SdlAudio::setActive(bool active) {
  if (isOpen()) impl_->request(active);
}

void SdlAudio::pauseIfSilent(std::uint64_t nowNs) {
  if (!isOpen()) return;
  std::uint64_t seen = 0;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->soundWanted) return;
    seen = impl_->activations;
  }
  // Asked without the lock: the source may be scheduling a tone just now.
  const std::uint64_t soundEndsNs = impl_->source.soundEndsNs();
  if (nowNs < saturatingSum(soundEndsNs, kRenderLagNs + kSilentTailNs)) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->activations != seen) return;
    impl_->soundWanted = false;
  }
  impl_->wake.notify_one();
}

}  // namespace rimo
