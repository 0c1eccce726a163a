// The audio outputs' shared sample stream: where each buffer's samples lie
// on the step clock, and when the output may stop.
#include "platform/shared/sample_stream.h"

#include <gtest/gtest.h>

#include <vector>

namespace rimo {
namespace {

class RecordingSource final : public SampleSource {
 public:
  struct Call {
    std::size_t count;
    int sampleRateHz;
    std::uint64_t anchorNs;
    std::uint64_t firstSampleIndex;
    friend bool operator==(const Call&, const Call&) = default;
  };
  void renderSamples(std::span<float> out, int sampleRateHz, std::uint64_t anchorNs,
                     std::uint64_t firstSampleIndex) override {
    calls.push_back({out.size(), sampleRateHz, anchorNs, firstSampleIndex});
  }
  std::uint64_t soundEndsNs() override { return endsNs; }

  std::vector<Call> calls;
  std::uint64_t endsNs = 0;
};

TEST(SampleStream, BuffersFollowEachOtherFromTheAnchorUntilANewStart) {
  RecordingSource source;
  SampleStream stream(source, 0);
  std::vector<float> buffer(480);
  stream.start(1'000);
  stream.render(buffer, 48'000);
  stream.render(buffer, 48'000);
  stream.start(5'000);
  stream.render(std::span(buffer).first(100), 44'100);
  EXPECT_EQ(source.calls, (std::vector<RecordingSource::Call>{
                              {480, 48'000, 1'000, 0},
                              {480, 48'000, 1'000, 480},
                              {100, 44'100, 5'000, 0},
                          }));
}

TEST(SampleStream, EndsOnceTheTailHasPassedAndBeenRendered) {
  RecordingSource source;
  source.endsNs = 30'000'000;
  SampleStream stream(source, 20'000'000);
  EXPECT_EQ(stream.silentFromNs(), 50'000'000u);
  stream.start(0);
  std::vector<float> tenMs(480);
  for (int i = 0; i < 4; ++i) stream.render(tenMs, 48'000);
  EXPECT_FALSE(stream.ended(60'000'000)) << "40 ms rendered of the 50 to be heard";
  stream.render(tenMs, 48'000);
  EXPECT_FALSE(stream.ended(49'999'999)) << "the tail has not passed yet";
  EXPECT_TRUE(stream.ended(50'000'000));
  source.endsNs = 45'000'000;  // a tone scheduled meanwhile
  EXPECT_FALSE(stream.ended(60'000'000));
}

TEST(SampleStream, ASourceThatNeverEndsKeepsTheOutputRunning) {
  RecordingSource source;
  source.endsNs = UINT64_MAX;
  SampleStream stream(source, 500'000'000);
  EXPECT_EQ(stream.silentFromNs(), UINT64_MAX) << "no overflow to a time in the past";
  EXPECT_FALSE(stream.ended(UINT64_MAX - 1));
  EXPECT_EQ(nsOfFrames(48'000, 48'000), 1'000'000'000u);
  EXPECT_EQ(nsOfFrames(2 * 1024 + 16, 44'100), 46'802'721u);
}

}  // namespace
}  // namespace rimo
