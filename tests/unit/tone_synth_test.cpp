#include "console/tone_synth.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "console/timer.h"

namespace rimo {
namespace {

constexpr int kRateHz = 48'000;
constexpr double kA = kToneAmplitude;
constexpr std::uint64_t kAnchorNs = 1'000'000;
constexpr std::uint64_t kToneStartTick = 10'007;  // not on a sample
constexpr std::uint64_t kLengthOneSteps = 33;

ScheduledTone toneOf(std::uint64_t startTick, std::uint64_t steps, int frequencyHz) {
  return {startTick, startTick + steps * kTicksPerStep, frequencyHz};
}

// Where timer tick `tick` falls in a stream whose sample 0 sounds at kAnchorNs.
double sampleAtTick(std::uint64_t tick) {
  return (static_cast<double>(tick) * 1e9 / kTimerHz - kAnchorNs) * kRateHz / 1e9;
}

double sampleCount(std::uint64_t ticks) { return static_cast<double>(ticks) * kRateHz / kTimerHz; }

std::vector<float> render(ToneSynth& synth, std::vector<ScheduledTone> tones, std::size_t samples,
                          std::uint64_t firstSample = 0) {
  std::vector<float> out(samples);
  synth.render(out, kRateHz, kAnchorNs, firstSample, tones);
  return out;
}

std::vector<float> render(std::vector<ScheduledTone> tones, std::size_t samples) {
  ToneSynth synth;
  return render(synth, std::move(tones), samples);
}

// Where |wave| crosses half the tone's level, between samples `at` and `at + 1`.
double halfLevelCrossing(const std::vector<float>& wave, std::size_t at) {
  const double before = std::abs(wave[at]);
  const double after = std::abs(wave[at + 1]);
  return static_cast<double>(at) + (kA / 2 - before) / (after - before);
}

bool loud(float sample) { return std::abs(sample) >= kA / 2; }

// From the first to the last crossing of half the tone's level, in samples.
struct Sounding {
  double begin;
  double end;
};

Sounding soundingOf(const std::vector<float>& wave) {
  const auto first = std::find_if(wave.begin(), wave.end(), loud);
  const auto last = std::find_if(wave.rbegin(), wave.rend(), loud);
  if (first == wave.begin() || first == wave.end() || last == wave.rbegin()) return {0, 0};
  const auto firstAt = static_cast<std::size_t>(first - wave.begin());
  const auto lastAt = static_cast<std::size_t>(wave.rend() - last) - 1;
  return {halfLevelCrossing(wave, firstAt - 1), halfLevelCrossing(wave, lastAt)};
}

// The longest run of quiet samples inside the sounding span: an edge of the
// wave passes through quiet for a sample or two, a gap for far longer.
std::size_t longestQuietRun(const std::vector<float>& wave, Sounding sounding) {
  std::size_t longest = 0;
  std::size_t run = 0;
  for (auto i = static_cast<std::size_t>(sounding.begin) + 1; i < sounding.end; ++i) {
    run = loud(wave[i]) ? 0 : run + 1;
    longest = std::max(longest, run);
  }
  return longest;
}

// Where the wave rises through zero in [from, to), interpolated.
std::vector<double> risingCrossings(const std::vector<float>& wave, std::size_t from,
                                    std::size_t to) {
  std::vector<double> crossings;
  for (std::size_t i = from; i + 1 < to; ++i) {
    if (wave[i] < 0 && wave[i + 1] >= 0) {
      crossings.push_back(static_cast<double>(i) + wave[i] / (wave[i] - wave[i + 1]));
    }
  }
  return crossings;
}

double measuredFrequencyHz(const std::vector<float>& wave, std::size_t from, std::size_t to) {
  const std::vector<double> crossings = risingCrossings(wave, from, to);
  if (crossings.size() < 2) return 0;
  return static_cast<double>(crossings.size() - 1) /
         ((crossings.back() - crossings.front()) / kRateHz);
}

double rmsOf(const std::vector<float>& wave, std::size_t from, std::size_t to) {
  double sum = 0;
  for (std::size_t i = from; i < to; ++i) sum += static_cast<double>(wave[i]) * wave[i];
  return std::sqrt(sum / static_cast<double>(to - from));
}

double peakOf(const std::vector<float>& wave, std::size_t from, std::size_t to) {
  double peak = 0;
  for (std::size_t i = from; i < to; ++i) peak = std::max(peak, std::abs(double{wave[i]}));
  return peak;
}

TEST(ToneSynthTest, ToneOfLengthOneLasts33StepsWithinOneSampleFromItsStartTick) {
  // Lengths and frequencies whose last half period is far from the tone's end.
  struct Case {
    int frequencyHz;
    std::uint64_t steps;
  };
  for (const Case c : {Case{440, kLengthOneSteps}, Case{201, kLengthOneSteps},
                       Case{1000, kLengthOneSteps}, Case{440, 1}, Case{3000, 66}}) {
    const ScheduledTone tone = toneOf(kToneStartTick, c.steps, c.frequencyHz);
    const std::vector<float> wave = render({tone}, 8000);
    const Sounding sounding = soundingOf(wave);
    EXPECT_NEAR(sounding.end - sounding.begin, sampleCount(c.steps * kTicksPerStep), 1.0)
        << c.frequencyHz << " Hz";
    EXPECT_NEAR(sounding.begin, sampleAtTick(tone.startTick), 0.5) << c.frequencyHz << " Hz";
    EXPECT_NEAR(sounding.end, sampleAtTick(tone.endTick), 0.5) << c.frequencyHz << " Hz";
    EXPECT_LE(longestQuietRun(wave, sounding), 2u) << c.frequencyHz << " Hz";
  }
}

TEST(ToneSynthTest, LengthOneIs56Point642Milliseconds) {
  const std::vector<float> wave = render({toneOf(kToneStartTick, kLengthOneSteps, 440)}, 8000);
  const Sounding sounding = soundingOf(wave);
  EXPECT_NEAR((sounding.end - sounding.begin) * 1e3 / kRateHz, 56.642, 1e3 / kRateHz);
}

TEST(ToneSynthTest, BackToBackTonesAreOneWaveWithAPitchChange) {
  const ScheduledTone first = toneOf(kToneStartTick, kLengthOneSteps, 440);
  const ScheduledTone second = toneOf(first.endTick, kLengthOneSteps, 500);
  const std::vector<float> wave = render({first, second}, 8000);
  const Sounding sounding = soundingOf(wave);
  EXPECT_NEAR(sounding.end - sounding.begin, sampleCount(second.endTick - first.startTick), 1.0);
  EXPECT_LE(longestQuietRun(wave, sounding), 2u) << "no gap where the tones meet";

  const auto boundary = static_cast<std::size_t>(sampleAtTick(first.endTick));
  const auto begin = static_cast<std::size_t>(sounding.begin);
  const auto end = static_cast<std::size_t>(sounding.end);
  EXPECT_NEAR(measuredFrequencyHz(wave, begin, boundary), 1193180.0 / 2711, 0.5);
  EXPECT_NEAR(measuredFrequencyHz(wave, boundary, end), 1193180.0 / 2386, 0.5);
}

TEST(ToneSynthTest, PitchIsTheTimerDivisorsSquareWave) {
  struct Case {
    int frequencyHz;
    int divisor;  // floor(1193180 / frequency)
  };
  for (const Case c : {Case{440, 2711}, Case{201, 5936}, Case{3000, 397}, Case{37, 32248}}) {
    const std::vector<float> wave = render({toneOf(kToneStartTick, 3000, c.frequencyHz)}, 240'000);
    const double expectedHz = 1193180.0 / c.divisor;
    // Half a part per million: the timer's own 1,193,182 Hz would be 1.7 away.
    EXPECT_NEAR(measuredFrequencyHz(wave, 48'000, 240'000), expectedHz, expectedHz * 5e-7)
        << c.frequencyHz;
  }
}

TEST(ToneSynthTest, ToneIsBandLimited) {
  // Past its cutoff only the fundamental of a 12 kHz square wave is left:
  // a sine of 4/pi times the square's level, where the bare square would
  // have an RMS of the level itself.
  const std::vector<float> wave = render({toneOf(kToneStartTick, 600, 12'000)}, 48'000);
  EXPECT_NEAR(rmsOf(wave, 8'000, 40'000), 4 / std::numbers::pi * kA / std::sqrt(2.0), 0.01 * kA);
}

TEST(ToneSynthTest, TonesAboveTheAudibleBandAndPausesAreSilent) {
  for (const int frequencyHz : {0, 25'000, 30'000, 32'767}) {
    const std::vector<float> wave =
        render({toneOf(kToneStartTick, kLengthOneSteps, frequencyHz)}, 8000);
    EXPECT_LT(peakOf(wave, 0, wave.size()), 1e-6) << frequencyHz << " Hz";
  }
}

TEST(ToneSynthTest, PauseBetweenTonesIsSilence) {
  const ScheduledTone before = toneOf(kToneStartTick, kLengthOneSteps, 440);
  const ScheduledTone pause = toneOf(before.endTick, kLengthOneSteps, 0);
  const ScheduledTone after = toneOf(pause.endTick, kLengthOneSteps, 440);
  const std::vector<float> wave = render({before, pause, after}, 12'000);
  const int settle = 2 * ToneSynth::kStepHalfWidthSamples;
  const auto pauseBegin = static_cast<std::size_t>(sampleAtTick(pause.startTick)) + settle;
  const auto pauseEnd = static_cast<std::size_t>(sampleAtTick(pause.endTick)) - settle;
  EXPECT_LT(peakOf(wave, pauseBegin, pauseEnd), 0.02 * kA);
  EXPECT_GT(peakOf(wave, pauseEnd + 2 * settle, wave.size()), kA * 0.9) << "the next tone sounds";
}

TEST(ToneSynthTest, RenderingInChunksGivesTheSameSamples) {
  const ScheduledTone first = toneOf(kToneStartTick, kLengthOneSteps, 440);
  const ScheduledTone second = toneOf(first.endTick, kLengthOneSteps, 2999);
  const ScheduledTone pause = toneOf(second.endTick, 20, 0);
  const ScheduledTone inaudible = toneOf(pause.endTick, 10, 30'000);
  const ScheduledTone high = toneOf(inaudible.endTick, 25, 9'000);
  const ScheduledTone late = toneOf(high.endTick + 5'000, kLengthOneSteps, 37);
  const std::vector<ScheduledTone> tones{first, second, pause, inaudible, high, late};
  const std::vector<float> whole = render(tones, 30'000);

  for (const std::size_t chunk : {1, 7, 64, 255, 256, 257, 512, 1000, 4099}) {
    ToneSynth synth;
    std::vector<float> chunked;
    while (chunked.size() < whole.size()) {
      const std::size_t size = std::min(chunk, whole.size() - chunked.size());
      const std::vector<float> part = render(synth, tones, size, chunked.size());
      chunked.insert(chunked.end(), part.begin(), part.end());
    }
    EXPECT_EQ(chunked, whole) << "chunks of " << chunk;
  }
}

TEST(ToneSynthTest, SampleIndexZeroStartsAFreshStream) {
  ToneSynth synth;
  const std::vector<ScheduledTone> tones{toneOf(kToneStartTick, kLengthOneSteps, 440)};
  const std::vector<float> fresh = render(tones, 4000);
  render(synth, {toneOf(0, 100, 300)}, 4000);
  EXPECT_EQ(render(synth, tones, 4000), fresh) << "nothing of the last stream remains";
}

// The audio device asks ahead of time: a tone may be queued, or cut short,
// after samples it reaches were already out.
struct LateChangeTest : ::testing::Test {
  static constexpr std::size_t kFirstChunk = 2000;
  static constexpr std::size_t kSecondChunk = 4000;
  static constexpr double kSettleSamples = 2 * ToneSynth::kStepHalfWidthSamples + 1;
  ToneSynth synth;
};

TEST_F(LateChangeTest, ToneQueuedLateSoundsFromTheNextChunkInItsOwnPhase) {
  const ScheduledTone tone = toneOf(kToneStartTick, 50, 440);
  render(synth, {}, kFirstChunk);
  ASSERT_LT(sampleAtTick(tone.startTick), kFirstChunk);
  const std::vector<float> late = render(synth, {tone}, kSecondChunk, kFirstChunk);
  const Sounding sounding = soundingOf(late);
  EXPECT_LE(sounding.begin, kSettleSamples);
  EXPECT_LT(peakOf(late, 0, late.size()), 1.2 * kA) << "a band-limited step, not a click";

  EXPECT_NEAR(sounding.end, sampleAtTick(tone.endTick) - kFirstChunk, 0.5) << "ends on time";
  // Once the step has settled, every edge is where it would have been.
  const std::vector<float> onTime = render({tone}, kFirstChunk + kSecondChunk);
  const std::vector<float> onTimePart(onTime.begin() + kFirstChunk, onTime.end());
  const auto from = static_cast<std::size_t>(kSettleSamples);
  const auto to = static_cast<std::size_t>(sounding.end);
  const std::vector<double> edges = risingCrossings(late, from, to);
  const std::vector<double> onTimeEdges = risingCrossings(onTimePart, from, to);
  ASSERT_EQ(edges.size(), onTimeEdges.size());
  ASSERT_GT(edges.size(), 15u);
  for (std::size_t i = 0; i < edges.size(); ++i) EXPECT_NEAR(edges[i], onTimeEdges[i], 0.05);
}

TEST_F(LateChangeTest, ToneCutShortBehindTheOutputFallsSilentInTheNextChunk) {
  ScheduledTone tone = toneOf(kToneStartTick, 200, 440);
  render(synth, {tone}, kFirstChunk);
  tone.endTick = tone.startTick + 3 * kTicksPerStep;
  ASSERT_LT(sampleAtTick(tone.endTick), kFirstChunk);
  const std::vector<float> cut = render(synth, {tone}, kSecondChunk, kFirstChunk);
  EXPECT_LT(peakOf(cut, 0, cut.size()), 1.2 * kA);
  EXPECT_LT(peakOf(cut, kSettleSamples, cut.size()), 0.05 * kA);
}

// At-once timing, as the speaker renders: each tone whole, as early as the
// samples already out allow, joined to the one before it where it follows it.
struct AtOnceTimingTest : ::testing::Test {
  static constexpr std::size_t kSilentChunk = 2000;
  static constexpr double kOpenSamples = ToneSynth::kStepHalfWidthSamples;
  ToneSynth synth{ToneTiming::atOnce};
  // A tone of length 1 whose start passed while the first chunk was made.
  const ScheduledTone gone = toneOf(kToneStartTick, kLengthOneSteps, 440);
  const double toneSamples = sampleCount(kLengthOneSteps * kTicksPerStep);

  void SetUp() override {
    ASSERT_LT(sampleAtTick(gone.startTick), kSilentChunk);
    render(synth, {}, kSilentChunk);
  }
};

TEST_F(AtOnceTimingTest, ToneAfterSilenceStartsAtTheFirstOpenSampleWithItsWholeLength) {
  const std::vector<float> wave = render(synth, {gone}, 8000, kSilentChunk);
  const Sounding sounding = soundingOf(wave);
  EXPECT_NEAR(sounding.begin, kOpenSamples, 1.0) << "as soon as a sample not yet out allows";
  EXPECT_NEAR(sounding.end - sounding.begin, toneSamples, 1.0);
  EXPECT_LE(longestQuietRun(wave, sounding), 2u);
}

TEST_F(AtOnceTimingTest, ToneKnownInTimeFollowsTheMovedOneWithoutGap) {
  const ScheduledTone next = toneOf(gone.endTick, kLengthOneSteps, 500);
  std::vector<float> wave = render(synth, {gone}, 1000, kSilentChunk);
  const std::vector<float> rest = render(synth, {gone, next}, 8000, kSilentChunk + 1000);
  wave.insert(wave.end(), rest.begin(), rest.end());
  const Sounding sounding = soundingOf(wave);
  EXPECT_NEAR(sounding.begin, kOpenSamples, 1.0);
  EXPECT_NEAR(sounding.end - sounding.begin, 2 * toneSamples, 1.0);
  EXPECT_LE(longestQuietRun(wave, sounding), 2u) << "no gap where the tones meet";
}

TEST_F(AtOnceTimingTest, FollowingToneThatComesTooLateStartsAtOnceWhole) {
  const ScheduledTone late = toneOf(gone.endTick, kLengthOneSteps, 500);
  const std::vector<float> first = render(synth, {gone}, 4000, kSilentChunk);
  ASSERT_NEAR(soundingOf(first).end - soundingOf(first).begin, toneSamples, 1.0);
  const std::vector<float> second = render(synth, {gone, late}, 8000, kSilentChunk + 4000);
  const Sounding sounding = soundingOf(second);
  EXPECT_NEAR(sounding.begin, kOpenSamples, 1.0);
  EXPECT_NEAR(sounding.end - sounding.begin, toneSamples, 1.0) << "not cut at its start";
  EXPECT_NEAR(measuredFrequencyHz(second, static_cast<std::size_t>(sounding.begin) + 50,
                                  static_cast<std::size_t>(sounding.end) - 50),
              1193180.0 / 2386, 0.5);
}

// Aliases of the square wave's harmonics above half the sample rate fold
// back to known frequencies; each must stay 40 dB below the fundamental.
struct AliasCase {
  int frequencyHz;
};

class ToneSynthAliasTest : public ::testing::TestWithParam<AliasCase> {};

// `wave` under a Blackman-Harris window, whose side lobes lie 92 dB down.
std::vector<double> windowed(const std::vector<float>& wave) {
  std::vector<double> out(wave.size());
  const double n = static_cast<double>(wave.size());
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double x = 2 * std::numbers::pi * static_cast<double>(i) / n;
    out[i] = wave[i] * (0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                        0.01168 * std::cos(3 * x));
  }
  return out;
}

// The amplitude of the sinusoid at `hz` in a windowed wave (Goertzel).
double amplitudeAt(const std::vector<double>& windowedWave, double hz) {
  const double omega = 2 * std::numbers::pi * hz / kRateHz;
  const double coefficient = 2 * std::cos(omega);
  double previous = 0;
  double beforePrevious = 0;
  for (const double x : windowedWave) {
    const double current = x + coefficient * previous - beforePrevious;
    beforePrevious = previous;
    previous = current;
  }
  const std::complex<double> sum = previous - beforePrevious * std::polar(1.0, -omega);
  constexpr double kWindowGain = 0.35875;
  return 2 * std::abs(sum) / (kWindowGain * static_cast<double>(windowedWave.size()));
}

TEST_P(ToneSynthAliasTest, AliasesStay40DecibelsBelowTheTone) {
  const int divisor = static_cast<int>(kPitchDivisorBaseHz) / GetParam().frequencyHz;
  const double fundamentalHz = static_cast<double>(kPitchDivisorBaseHz) / divisor;
  const std::vector<float> rendered = render({toneOf(0, 1200, GetParam().frequencyHz)}, 96'000);
  const std::vector<double> steady =
      windowed({rendered.begin() + 24'000, rendered.begin() + 72'000});
  const double fundamental = amplitudeAt(steady, fundamentalHz);

  constexpr double kNyquistHz = kRateHz / 2.0;
  constexpr double kNearHarmonicHz = 6;  // inside the window's main lobe
  double strongest = 0;
  for (int k = 2; k * fundamentalHz < 10 * kRateHz; ++k) {
    if (k * fundamentalHz < kNyquistHz) continue;
    double alias = std::fmod(k * fundamentalHz, kRateHz);
    if (alias > kNyquistHz) alias = kRateHz - alias;
    const double nearest = std::round(alias / fundamentalHz) * fundamentalHz;
    if (std::abs(alias - nearest) < kNearHarmonicHz) continue;
    strongest = std::max(strongest, amplitudeAt(steady, alias));
  }
  EXPECT_LT(20 * std::log10(strongest / fundamental), -40.0);
}

INSTANTIATE_TEST_SUITE_P(TonesUpTo10kHz, ToneSynthAliasTest,
                         ::testing::Values(AliasCase{440}, AliasCase{3000}, AliasCase{10'000}),
                         [](const auto& info) { return std::to_string(info.param.frequencyHz); });

}  // namespace
}  // namespace rimo
