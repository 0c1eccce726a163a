// The audio output: an SDL device at 48 kHz with a short buffer, pulling
// band-limited samples from the speaker, paused while nothing sounds.
#pragma once

#include <cstdint>

#include "console/platform.h"

namespace rimo {

class SdlAudio {
 public:
  // Opens the device (paused). Without a device the game runs silent with
  // the same timing.
  explicit SdlAudio(SampleSource& source);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  bool isOpen() const;
  // A tone was scheduled (true) or everything was silenced (false).
  void setActive(bool active);
  // Called now and then from the main thread: pauses the device once the
  // source has been silent for a while.
  void pauseIfSilent(std::uint64_t nowNs);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace rimo
