// The audio output: an SDL device at 48 kHz with a short buffer, pulling
// band-limited samples from the speaker, paused while nothing sounds and
// closed after a longer silence.
#pragma once

#include <cstdint>
#include <functional>

#include "console/platform.h"

namespace rimo {

class SdlAudio {
 public:
  // Opens the device (paused). `monotonicNs` is the clock the source's tones
  // are timed by. Without a device the game runs silent with the same timing.
  SdlAudio(SampleSource& source, std::function<std::uint64_t()> monotonicNs);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool isOpen() const;
  // A tone was scheduled (true) or everything was silenced (false, cut off
  // at once). Not while holding a lock that the source takes to render.
  void setActive(bool active);
  // Called now and then from the main thread: pauses the device once the
  // source has been silent for a while.
  void pauseIfSilent(std::uint64_t nowNs);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace rimo
