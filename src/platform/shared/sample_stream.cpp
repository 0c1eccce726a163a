#include "platform/shared/sample_stream.h"

namespace rimo {

void SampleStream::start(std::uint64_t anchorNs) {
  anchorNs_ = anchorNs;
  nextSample_ = 0;
  renderedToNs_ = anchorNs;
}

void SampleStream::render(std::span<float> out, int sampleRateHz) {
  source_.renderSamples(out, sampleRateHz, anchorNs_, nextSample_);
  nextSample_ += out.size();
  renderedToNs_ = anchorNs_ + nsOfFrames(nextSample_, sampleRateHz);
}

std::uint64_t SampleStream::silentFromNs() const {
  return saturatingSum(source_.soundEndsNs(), silentTailNs_);
}

bool SampleStream::ended(std::uint64_t nowNs) const {
  const std::uint64_t silentFrom = silentFromNs();
  return nowNs >= silentFrom && renderedToNs_ >= silentFrom;
}

}  // namespace rimo
