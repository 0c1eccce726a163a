#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

#include "console/timer.h"
#include "console/tone_synth.h"

namespace rimo {
namespace {

constexpr int kSampleRateHz = 48'000;
constexpr Uint16 kBufferFrames = 512;
constexpr std::uint64_t kBufferNs = kBufferFrames * kNsPerSecond / kSampleRateHz;
// The device asks for a buffer about one buffer before it is heard. The
// stream renders the tones this far behind their clock, so that a tone
// queued a step ahead, behind another, is known before its samples are made;
// otherwise it would start late, after a gap.
constexpr std::uint64_t kRenderLagNs =
    2 * kBufferNs + ToneSynth::kStepHalfWidthSamples * kNsPerSecond / kSampleRateHz;
// The device keeps running this long after the sound has ended.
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
  void want(bool sound);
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
  std::uint64_t pausesAsked = 0;
  bool quitting = false;
  std::thread keeper;

  // The keeper's.
  SDL_AudioDeviceID device = 0;
  bool running = false;
  std::uint64_t pausesMade = 0;

  // Set by the keeper while the device is paused, then the audio thread's.
  std::uint64_t anchorNs = 0;
  std::uint64_t nextSample = 0;
  // The moment up to which the stream has been rendered.
  std::atomic<std::uint64_t> renderedToNs = 0;
};

bool SdlAudio::Impl::openDevice() {
  // SDL's PulseAudio output keeps a server buffer no larger than one of ours
  // and refills only once it has run nearly dry, so short gaps fell inside
  // tones. A server-side target of 25 ms keeps it fed; the user's own
  // setting wins.
  setenv("PULSE_LATENCY_MSEC", "25", 0);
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
  anchorNs = requestNs > kRenderLagNs ? requestNs - kRenderLagNs : 0;
  nextSample = 0;
  renderedToNs = anchorNs;
  SDL_PauseAudioDevice(device, 0);
}

// Every pause asked for is made, even when a tone comes before the keeper
// gets to it: the tone then starts a stream of its own.
void SdlAudio::Impl::keep() {
  std::unique_lock lock(mutex);
  while (!quitting) {
    if (running && (!soundWanted || pausesMade != pausesAsked)) {
      pausesMade = pausesAsked;
      lock.unlock();
      if (device != 0) SDL_PauseAudioDevice(device, 1);
      running = false;
      lock.lock();
    } else if (!running && soundWanted) {
      const std::uint64_t at = requestNs;
      pausesMade = pausesAsked;
      lock.unlock();
      startStream(at);
      running = true;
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

// With the mutex held.
void SdlAudio::Impl::want(bool sound) {
  if (sound) {
    ++activations;
    if (!soundWanted) requestNs = monotonicNs();
  } else if (soundWanted) {
    ++pausesAsked;
  }
  soundWanted = sound;
}

// Sample n of the stream renders the tones at anchorNs + n / rate; a device
// slow to start delays the sound rather than losing it.
void SDLCALL SdlAudio::Impl::fill(void* userdata, Uint8* stream, int length) {
  Impl& impl = *static_cast<Impl*>(userdata);
  const std::span<float> out(reinterpret_cast<float*>(stream),
                             static_cast<std::size_t>(length) / sizeof(float));
  impl.source.renderSamples(out, kSampleRateHz, impl.anchorNs, impl.nextSample);
  impl.nextSample += out.size();
  impl.renderedToNs = impl.anchorNs + impl.nextSample * kNsPerSecond / kSampleRateHz;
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
  if (!isOpen()) return;
  {
    std::lock_guard lock(impl_->mutex);
    impl_->want(active);
  }
  impl_->wake.notify_one();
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
  const std::uint64_t silentFromNs = saturatingSum(impl_->source.soundEndsNs(), kSilentTailNs);
  if (nowNs < silentFromNs || impl_->renderedToNs < silentFromNs) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->activations != seen) return;
    impl_->want(false);
  }
  impl_->wake.notify_one();
}

}  // namespace rimo
