// The analyser that the real-sound test relies on, run on waves from the
// speaker's own synthesiser, whose every tone is known to the sample.
#include "support/tone_analysis.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <span>
#include <vector>

#include "console/timer.h"
#include "console/tone_synth.h"

namespace rimo {
namespace {

using test::findTones;
using test::FoundTone;

constexpr int kRateHz = 48000;
constexpr std::uint64_t kToneTicks = 33 * kTicksPerStep;
// An edge is placed to a small part of a sample, but the last half-period of
// a tone that ends within a sample of a toggle is too short to show.
constexpr double kBoundToleranceS = 2.0 / kRateHz;
constexpr double kPitchTolerance = 1e-4;

double secondsAt(std::uint64_t tick) { return static_cast<double>(tick) / kTimerHz; }
std::uint64_t tickAt(double seconds) { return static_cast<std::uint64_t>(seconds * kTimerHz); }

int rimoPitchHz(int score) { return static_cast<int>(std::floor(std::pow(score, 1.5) + 200)); }

double soundingHz(int requestedHz) {
  return static_cast<double>(kPitchDivisorBaseHz) / (kPitchDivisorBaseHz / requestedHz);
}

std::vector<float> render(const std::vector<ScheduledTone>& tones, double seconds) {
  ToneSynth synth;
  std::vector<float> samples(static_cast<std::size_t>(seconds * kRateHz));
  constexpr std::size_t kBlock = 480;
  for (std::size_t at = 0; at < samples.size(); at += kBlock) {
    const std::size_t length = std::min(kBlock, samples.size() - at);
    synth.render(std::span(samples).subspan(at, length), kRateHz, 0, at, tones);
  }
  return samples;
}

// Appends `count` tones back to back from `startTick`, with the pitches of
// the scores from `firstScore` on.
void appendRun(std::vector<ScheduledTone>& tones, std::uint64_t startTick, int firstScore,
               int count) {
  for (int i = 0; i < count; ++i) {
    const std::uint64_t start = startTick + i * kToneTicks;
    tones.push_back({start, start + kToneTicks, rimoPitchHz(firstScore + i)});
  }
}

bool near(double a, double b) { return std::abs(a - b) <= kBoundToleranceS; }

bool startAgrees(const FoundTone& found, double wantS) {
  if (near(found.startS, wantS)) return true;
  return std::any_of(found.otherStartsS.begin(), found.otherStartsS.end(),
                     [&](double s) { return near(s, wantS); });
}

// Every scheduled tone is found, in order, with its pitch, its bounds (or
// an equally good reading of them) and whether silence comes before it.
void expectFound(const std::vector<ScheduledTone>& scheduled, const std::vector<FoundTone>& found) {
  ASSERT_EQ(found.size(), scheduled.size());
  for (std::size_t i = 0; i < scheduled.size(); ++i) {
    const ScheduledTone& want = scheduled[i];
    const bool joins = i > 0 && scheduled[i - 1].endTick == want.startTick;
    const bool nextJoins = i + 1 < scheduled.size() && scheduled[i + 1].startTick == want.endTick;
    SCOPED_TRACE("tone " + std::to_string(i) + " of " + std::to_string(want.frequencyHz) + " Hz");
    EXPECT_NEAR(found[i].frequencyHz / soundingHz(want.frequencyHz), 1, kPitchTolerance);
    EXPECT_EQ(found[i].joinsPrevious, joins);
    EXPECT_TRUE(startAgrees(found[i], secondsAt(want.startTick)))
        << "found at " << found[i].startS << " s, scheduled at " << secondsAt(want.startTick);
    if (nextJoins) {
      EXPECT_TRUE(startAgrees(found[i + 1], secondsAt(want.endTick)));
    } else {
      EXPECT_TRUE(near(found[i].endS, secondsAt(want.endTick)))
          << "ends at " << found[i].endS << " s, scheduled " << secondsAt(want.endTick);
    }
  }
}

TEST(ToneAnalysis, FindsSeparateAndGaplessTonesWithTheirPitchesAndBounds) {
  std::vector<ScheduledTone> tones;
  for (int score = 1; score <= 7; ++score) appendRun(tones, tickAt(0.05 + 0.15 * score), score, 1);
  appendRun(tones, tickAt(1.3), 8, 40);
  // Half a millisecond of silence is a gap; a tone then starts afresh.
  appendRun(tones, tones.back().endTick + tickAt(0.0005), 48, 3);
  appendRun(tones, tickAt(4.0), 51, 30);
  expectFound(tones, findTones(render(tones, 6.0), kRateHz));
}

TEST(ToneAnalysis, PlacesBoundariesAtEveryPhaseOfTheWave) {
  // Runs starting at random ticks put each boundary at a random point of the
  // previous tone's period, the cases where it cannot be seen among them.
  // Scores up to 100: the pitches of a game with sound on, a few hundred
  // points at most, whose successive periods differ by a good part of a
  // sample.
  for (unsigned seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<std::uint64_t> jitter(0, kTicksPerStep * 40);
    std::vector<ScheduledTone> tones;
    std::uint64_t at = tickAt(0.05);
    for (int firstScore = 1; firstScore < 100; firstScore += 25) {
      at += jitter(random);
      appendRun(tones, at, firstScore, 25);
      at = tones.back().endTick + tickAt(0.02);
    }
    expectFound(tones, findTones(render(tones, secondsAt(at) + 0.1), kRateHz));
  }
}

TEST(ToneAnalysis, ADropoutInsideAToneSplitsIt) {
  const std::vector<ScheduledTone> tones = {{tickAt(0.1), tickAt(0.1) + kToneTicks, 201}};
  std::vector<float> samples = render(tones, 0.3);
  std::fill(samples.begin() + kRateHz * 120 / 1000, samples.begin() + kRateHz * 122 / 1000, 0.0f);
  // The wave resumes in the middle of a period, which reads as more than one
  // tone; what counts is the gap and that no piece has the full length.
  const std::vector<FoundTone> found = findTones(samples, kRateHz);
  ASSERT_GE(found.size(), 2u);
  EXPECT_FALSE(found[1].joinsPrevious);
  for (const FoundTone& tone : found) EXPECT_LT(tone.endS - tone.startS, 0.040);
}

TEST(ToneAnalysis, SilenceHoldsNoTones) {
  EXPECT_TRUE(findTones(std::vector<float>(kRateHz, 0.0f), kRateHz).empty());
}

}  // namespace
}  // namespace rimo
