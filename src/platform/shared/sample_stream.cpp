#include "platform/shared/sample_stream.h"

#include <algorithm>
#include <cmath>

namespace rimo {

void SampleStream::start(std::uint64_t anchorNs) {
  anchorNs_ = anchorNs;
  nextSample_ = 0;
  renderedToNs_ = anchorNs;
}

void SampleStream::render(std::span<float> out, int sampleRateHz) {
  source_.renderSamples(out, sampleRateHz, anchorNs_, nextSample_);
  nextSample_ += out.size();
  sampleRateHz_ = sampleRateHz;
  renderedToNs_ = anchorNs_ + nsOfFrames(nextSample_, sampleRateHz);
}

std::uint64_t SampleStream::silentFromNs() const {
  return saturatingSum(source_.soundEndsNs(), silentTailNs_);
}

std::uint64_t SampleStream::framesUntil(std::uint64_t ns, int sampleRateHz) const {
  if (ns <= renderedToNs_ || sampleRateHz <= 0) return 0;
  // In doubles: a source that never ends asks for a time far out of reach.
  constexpr double kFarest = 9.0e15;
  const double through = std::ceil(static_cast<double>(ns - anchorNs_) * sampleRateHz / 1e9);
  const double frames = std::min(through, kFarest) - static_cast<double>(nextSample_);
  return frames > 0 ? static_cast<std::uint64_t>(frames) : 0;
}

bool SampleStream::ended(std::uint64_t nowNs) const {
  const std::uint64_t silentFrom = silentFromNs();
  return nowNs >= silentFrom && renderedToNs_ >= silentFrom;
}

// Before a stream's first samples the source's places are the last one's.
std::optional<std::uint64_t> SampleStream::soundEndFrame() {
  if (nextSample_ == 0) return std::nullopt;
  return source_.soundEndSample();
}

std::uint64_t SampleStream::framesDue(int sampleRateHz, std::uint64_t edgeFrames,
                                      std::uint64_t settleFrames) {
  std::uint64_t end = 0;
  if (const auto placed = soundEndFrame()) {
    end = *placed;
  } else if (const std::uint64_t toEnd = framesUntil(soundEndsNs(), sampleRateHz); toEnd > 0) {
    end = nextSample_ + toEnd;  // a source that keeps its tones at their clock times
  } else {
    return 0;
  }
  if (end > nextSample_ + edgeFrames) return end - edgeFrames - nextSample_;
  if (settleFrames == 0 || nextSample_ >= end + edgeFrames) return 0;
  return std::max(settleFrames, end + edgeFrames - nextSample_);
}

std::uint64_t SampleStream::heardToEndNs() {
  const std::uint64_t silentFrom = silentFromNs();
  const auto placed = soundEndFrame();
  if (!placed || sampleRateHz_ <= 0) return silentFrom;
  const std::uint64_t placedEnd = saturatingSum(anchorNs_, nsOfFrames(*placed, sampleRateHz_));
  return std::max(silentFrom, saturatingSum(placedEnd, silentTailNs_));
}

bool SampleStream::endedWithTailUnmade(std::uint64_t nowNs) {
  if (const auto placed = soundEndFrame()) {
    if (nextSample_ < *placed) return false;
  } else if (renderedToNs_ < soundEndsNs()) {
    return false;
  }
  return nowNs >= heardToEndNs();
}

}  // namespace rimo
