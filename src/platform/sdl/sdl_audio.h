// The audio output: an SDL device at 48 kHz with a short buffer, pulling
// band-limited samples from the speaker; open while a game may sound, closed
// once it cannot and the last tone has been heard.
#pragma once

#include <cstdint>
#include <functional>

#include "console/platform.h"

namespace rimo {

class SdlAudio {
 public:
  // Opens no device yet. `monotonicNs` is the clock the source's tones are
  // timed by. Without a device the game runs silent with the same timing.
  SdlAudio(SampleSource& source, std::function<std::uint64_t()> monotonicNs);
  ~SdlAudio();
  SdlAudio(const SdlAudio&) = delete;
  SdlAudio& operator=(const SdlAudio&) = delete;

  // Tones may come soon: opens the device ahead of them, and keeps it open.
  // On a driver without a device (SDL's dummy) nothing is ever opened.
  void expect(bool soon);
  // A tone was scheduled (true) or everything was silenced (false, cut off
  // at once). Not while holding a lock that the source takes to render.
  void setActive(bool active);
  // Called now and then from the main thread: once no tone is expected and
  // the last one has been heard, the device closes.
  void closeIfSilent(std::uint64_t nowNs);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace rimo
