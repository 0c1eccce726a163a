// The sample stream of an audio output: samples counted from the moment the
// stream began, pulled from the console's speaker, and when the output may
// stop once the sound has ended. Shared by the desktop and the browser.
#pragma once

#include <atomic>
#include <cstdint>
#include <span>

#include "console/platform.h"

namespace rimo {

// a + b, or the largest value where that would overflow.
constexpr std::uint64_t saturatingSum(std::uint64_t a, std::uint64_t b) {
  return a > UINT64_MAX - b ? UINT64_MAX : a + b;
}

// The nanoseconds `frames` samples last at `sampleRateHz`.
constexpr std::uint64_t nsOfFrames(std::uint64_t frames, int sampleRateHz) {
  return frames * 1'000'000'000 / static_cast<std::uint64_t>(sampleRateHz > 0 ? sampleRateHz : 1);
}

class SampleStream {
 public:
  // The output keeps running `silentTailNs` after the sound has ended, so
  // that the last tone is heard to its end.
  SampleStream(SampleSource& source, std::uint64_t silentTailNs)
      : source_(source), silentTailNs_(silentTailNs) {}

  // A new stream whose sample 0 is heard at monotonic anchorNs; before the
  // output first pulls.
  void start(std::uint64_t anchorNs);
  // The next out.size() samples: sample n renders the tones at
  // anchorNs + n / rate, so that an output slow to start delays the sound
  // rather than losing it. On the output's thread.
  void render(std::span<float> out, int sampleRateHz);
  // The monotonic time from which the source stays silent, tail included.
  std::uint64_t silentFromNs() const;
  // True once that time has come and the samples made reach it. From any
  // thread; not while holding a lock that the source takes to render.
  bool ended(std::uint64_t nowNs) const;

 private:
  SampleSource& source_;
  const std::uint64_t silentTailNs_;
  std::uint64_t anchorNs_ = 0;
  std::uint64_t nextSample_ = 0;
  // The moment up to which the stream has been rendered.
  std::atomic<std::uint64_t> renderedToNs_ = 0;
};

}  // namespace rimo
