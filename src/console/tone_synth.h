// Renders the speaker's tones as band-limited square waves, sample-accurate
// to the timer tick at which each tone starts and ends.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace rimo {

// One tone as it sounds: [startTick, endTick) on the timer clock.
// A frequency of 0 is a pause.
struct ScheduledTone {
  std::uint64_t startTick = 0;
  std::uint64_t endTick = 0;
  int frequencyHz = 0;

  friend bool operator==(const ScheduledTone&, const ScheduledTone&) = default;
};

class ToneSynth {
 public:
  // Renders out[i] for sample firstSampleIndex + i of a stream whose sample 0
  // sounds at anchorNs. Consecutive calls continue one stream; a call with
  // firstSampleIndex 0 starts a new one.
  void render(std::span<float> out, int sampleRateHz, std::uint64_t anchorNs,
              std::uint64_t firstSampleIndex, std::span<const ScheduledTone> tones);
};

}  // namespace rimo
