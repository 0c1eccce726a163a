// The audio outputs' shared sample stream: where each buffer's samples lie
// on the step clock, and when the output may stop.
#include "platform/shared/sample_stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include "console/speaker.h"
#include "platform/headless/headless_platform.h"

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
  std::optional<std::uint64_t> soundEndSample() override { return std::nullopt; }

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

// An output that makes only the samples due, as the page's does: the game's
// tones as they are queued, the last edge when the output is about to run
// dry, never the silence after it. Played at 48 frames a millisecond from
// the stream's start; it asks whenever three chunks or fewer are left.
struct OutputMakingOnlyWhatIsDue {
  static constexpr int kRate = 48'000;
  static constexpr std::uint64_t kChunk = 256;
  static constexpr std::uint64_t kEdge = 16;

  HeadlessPlatform platform;
  Speaker speaker{platform};
  SampleStream stream{speaker, 25'000'000};
  std::vector<float> made;
  std::uint64_t startNs = 0;
  bool streaming = false;
  bool asked = false;
  std::uint64_t ranDryAt = 0;  // frames played when the output had nothing

  void make(std::uint64_t frames) {
    const std::size_t at = made.size();
    made.resize(at + frames);
    stream.render(std::span<float>(made).subspan(at), kRate);
  }
  std::uint64_t played() const { return (platform.nowNs() - startNs) * kRate / 1'000'000'000; }
  void send(bool asking) {
    const std::uint64_t due = stream.framesDue(kRate, kEdge, asking ? kChunk : 0);
    if (due > 0) make(due);
    asked = due > 0 ? stream.framesDue(kRate, kEdge, kChunk) == 0 : asking;
  }
  void listen() {
    platform.observeSound([this](bool active) {
      if (!active) return;
      if (!streaming) {
        streaming = true;
        startNs = platform.nowNs();
        stream.start(startNs);
        make(8 * kChunk);
      }
      send(false);
    });
    pollEveryMs(1'000'000);
  }
  void pollEveryMs(std::uint64_t atNs) {
    platform.at(atNs, [this, atNs] {
      if (streaming && played() < made.size()) {
        if (made.size() - played() <= 3 * kChunk && !asked) send(true);
      } else if (streaming && ranDryAt == 0) {
        ranDryAt = played();
      }
      if (atNs < 2'000'000'000) pollEveryMs(atNs + 1'000'000);
    });
  }
};

TEST(SampleStreamMadeAsDue, QueuedTonesFollowWithoutAGapAndNoSilenceIsMade) {
  OutputMakingOnlyWhatIsDue output;
  output.listen();
  // A flood of tones, as fast presses give: each waits for room, so that
  // the next is known only a step before the one before it ends.
  for (int i = 0; i < 8; ++i) output.speaker.playTone(300 + 20 * i, 1);
  output.platform.sleepUntil(1'500'000'000);
  const std::vector<float>& made = output.made;
  const auto audible = [](float sample) { return std::abs(sample) > 0.05f; };
  const auto first = std::find_if(made.begin(), made.end(), audible);
  const auto last = std::find_if(made.rbegin(), made.rend(), audible).base();
  ASSERT_LT(first, last);
  // Eight tones of 33 steps back to back, as one sound.
  const double soundMs = static_cast<double>(last - first) * 1e3 / OutputMakingOnlyWhatIsDue::kRate;
  EXPECT_NEAR(soundMs, 8 * 56.642, 0.5);
  std::size_t longestQuiet = 0;
  for (auto at = first, quietFrom = first; at != last; ++at) {
    if (audible(*at)) quietFrom = at + 1;
    longestQuiet = std::max(longestQuiet, static_cast<std::size_t>(at + 1 - quietFrom));
  }
  EXPECT_LT(longestQuiet, 30u) << "a gap between tones (a half period of 440 Hz is 55 samples)";
  EXPECT_LE(static_cast<std::size_t>(made.end() - last), 300u) << "silence made after the sound";
  EXPECT_GE(output.ranDryAt, static_cast<std::uint64_t>(last - made.begin()))
      << "the output ran dry before the sound's end";
  EXPECT_TRUE(output.stream.endedWithTailUnmade(output.platform.nowNs()));
}

}  // namespace
}  // namespace rimo
