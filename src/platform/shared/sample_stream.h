// The sample stream of an audio output: samples counted from the moment the
// stream began, pulled from the console's speaker, and when the output may
// stop once the sound has ended. Shared by the desktop and the browser.
#pragma once

#include <atomic>
#include <cstdint>
#include <optional>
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
  // The monotonic time after which the source stays silent, tail excluded.
  std::uint64_t soundEndsNs() const { return source_.soundEndsNs(); }
  // The monotonic time from which the source stays silent, tail included.
  std::uint64_t silentFromNs() const;
  // The samples still to make before monotonic `ns` at `sampleRateHz`: none
  // once the stream has been made up to it.
  std::uint64_t framesUntil(std::uint64_t ns, int sampleRateHz) const;
  // True once that time has come and the samples made reach it. From any
  // thread; not while holding a lock that the source takes to render.
  bool ended(std::uint64_t nowNs) const;

  // For an output that plays silence whenever it has nothing else (the
  // page's), which need not be given the tail: the samples worth making
  // now. The sound goes ahead up to `edgeFrames` before its end, where the
  // source's last edge begins to spread and a tone queued right behind
  // still joins without a gap; then `settleFrames` more for that edge, when
  // the output can wait no longer (0: not yet); then none. On the output's
  // thread.
  std::uint64_t framesDue(int sampleRateHz, std::uint64_t edgeFrames, std::uint64_t settleFrames);
  // For such an output: true once the sound has been made to its end and the
  // tail has passed, so that a new stream replaces nothing still to be heard.
  bool endedWithTailUnmade(std::uint64_t nowNs);
  // The moment from which endedWithTailUnmade holds, if no tone comes.
  std::uint64_t heardToEndNs();

 private:
  // Where the sound ends in this stream, as the source places it.
  std::optional<std::uint64_t> soundEndFrame();

  SampleSource& source_;
  const std::uint64_t silentTailNs_;
  std::uint64_t anchorNs_ = 0;
  std::uint64_t nextSample_ = 0;
  int sampleRateHz_ = 0;  // of the samples made last
  // The moment up to which the stream has been rendered.
  std::atomic<std::uint64_t> renderedToNs_ = 0;
};

}  // namespace rimo
