#include "platform/sdl/sdl_audio.h"

#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <thread>

#include "platform/shared/sample_stream.h"

namespace rimo {
namespace {

constexpr int kSampleRateHz = 48'000;
// The device asks for one buffer at a time, so a tone waits for the next
// request: at most one buffer, 2.7 ms. The sound server's target (below)
// keeps the device fed on a busy machine, not the length of the buffer.
constexpr Uint16 kBufferFrames = 128;
// The device keeps running this long after the sound has ended on the step
// clock: the stream may place the last tone a buffer or more behind it (or,
// after the device gave no samples for a while, further still).
constexpr std::uint64_t kSilentTailNs = 500'000'000;

}  // namespace

// The device is opened and closed only by the keeper thread, so that neither
// the game thread nor the main thread waits for it. SDL keeps an open
// device's thread writing even while paused, so a device not needed is
// closed rather than paused.
struct SdlAudio::Impl {
  Impl(SampleSource& source, std::function<std::uint64_t()> monotonicNs)
      : source(source), monotonicNs(std::move(monotonicNs)), stream(source, kSilentTailNs) {}

  void openDevice();
  void keep();
  bool wanted() const { return soundWanted || expected; }
  static void SDLCALL fill(void* userdata, Uint8* stream, int length);

  SampleSource& source;
  const std::function<std::uint64_t()> monotonicNs;
  bool ownsSubsystem = false;
  bool usable = false;

  std::mutex mutex;
  std::condition_variable wake;
  bool soundWanted = false;       // tones scheduled and not yet heard
  bool expected = false;          // tones may come soon
  std::uint64_t activations = 0;  // tells closeIfSilent that a tone came while it looked
  std::uint64_t wantedSince = 0;  // counts the times the device became wanted
  bool quitting = false;
  std::thread keeper;

  // The keeper's.
  SDL_AudioDeviceID device = 0;
  std::uint64_t triedFor = 0;  // the wantedSince of the last attempt to open
  std::atomic<bool> open = false;

  // Started by the keeper before the device starts, then the audio thread's.
  SampleStream stream;
};

// A fresh stream, anchored now; the source places each tone after silence at
// the first sample still to be made.
void SdlAudio::Impl::openDevice() {
  // SDL's PulseAudio output asks for a server buffer of one of ours and
  // refills only once half of it is gone, leaving under 3 ms to spare: a
  // busy machine ran it dry inside tones. With the short buffer, 16, 18 and
  // 20 ms targets each dropped out under load, a 22 ms target did not
  // (docs/performance.md); the user's own setting wins.
  setenv("PULSE_LATENCY_MSEC", "22", 0);
  SDL_AudioSpec wanted{};
  wanted.freq = kSampleRateHz;
  wanted.format = AUDIO_F32SYS;
  wanted.channels = 1;
  wanted.samples = kBufferFrames;
  wanted.callback = fill;
  wanted.userdata = this;
  SDL_AudioSpec obtained{};
  device = SDL_OpenAudioDevice(nullptr, 0, &wanted, &obtained, 0);
  if (device == 0) return;
  stream.start(monotonicNs());
  SDL_PauseAudioDevice(device, 0);
  open = true;
}

void SdlAudio::Impl::keep() {
  std::unique_lock lock(mutex);
  while (!quitting) {
    if (wanted() && device == 0 && triedFor != wantedSince) {
      triedFor = wantedSince;
      lock.unlock();
      openDevice();
      lock.lock();
    } else if (!wanted() && device != 0) {
      lock.unlock();
      open = false;
      SDL_CloseAudioDevice(device);
      device = 0;
      lock.lock();
    } else {
      wake.wait(lock);
    }
  }
}

void SDLCALL SdlAudio::Impl::fill(void* userdata, Uint8* stream, int length) {
  Impl& impl = *static_cast<Impl*>(userdata);
  impl.stream.render(std::span<float>(reinterpret_cast<float*>(stream),
                                      static_cast<std::size_t>(length) / sizeof(float)),
                     kSampleRateHz);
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
  impl_->usable = true;
  impl_->keeper = std::thread([impl = impl_] { impl->keep(); });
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

void SdlAudio::expect(bool soon) {
  if (!impl_->usable) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (soon && !impl_->wanted()) ++impl_->wantedSince;
    impl_->expected = soon;
  }
  impl_->wake.notify_one();
}

void SdlAudio::setActive(bool active) {
  if (!impl_->usable) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (active) {
      ++impl_->activations;
      if (!impl_->wanted()) ++impl_->wantedSince;
    }
    impl_->soundWanted = active;
  }
  impl_->wake.notify_one();
}

void SdlAudio::closeIfSilent(std::uint64_t nowNs) {
  if (!impl_->usable) return;
  std::uint64_t seen = 0;
  {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->soundWanted) return;
    seen = impl_->activations;
  }
  // Asked without the lock: the source may be scheduling a tone just now.
  // A device that did not open made no samples to wait for.
  const bool ended =
      impl_->open ? impl_->stream.ended(nowNs) : nowNs >= impl_->stream.silentFromNs();
  if (!ended) return;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->activations != seen) return;
    impl_->soundWanted = false;
  }
  impl_->wake.notify_one();
}

}  // namespace rimo
