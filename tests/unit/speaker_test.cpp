#include "console/speaker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "console/failure.h"
#include "platform/headless/headless_platform.h"
#include "support/tone_log.h"

namespace rimo {
namespace {

constexpr std::uint64_t kToneSteps = 33;  // length 1

struct SpeakerTest : ::testing::Test {
  HeadlessPlatform platform;
  Speaker speaker{platform};
  test::ToneLog log{speaker, platform};

  std::uint64_t nowTick() { return ticksAtNs(platform.nowNs()); }
};

TEST_F(SpeakerTest, ToneOfLengthOneStartsAtTheNextStepAndLasts33Steps) {
  platform.sleepUntil(5'000'000);
  const std::uint64_t requested = nowTick();
  speaker.playTone(440, 1);
  EXPECT_EQ(platform.nowNs(), 5'000'000u) << "returns at once";
  ASSERT_EQ(log.tones().size(), 1u);
  const ScheduledTone tone = log.tones()[0];
  EXPECT_EQ(tone.startTick, requested + kTicksPerStep);
  EXPECT_EQ(tone.endTick - tone.startTick, kToneSteps * kTicksPerStep);
  EXPECT_EQ(tone.frequencyHz, 440);
  EXPECT_TRUE(platform.soundActive());
  EXPECT_NEAR((tone.endTick - tone.startTick) * 1e3 / kTimerHz, 56.642, 0.001);
}

TEST_F(SpeakerTest, SecondToneWaitsUntilTheFirstHasOneStepLeftAndFollowsWithoutGap) {
  speaker.playTone(440, 1);
  const ScheduledTone first = log.tones()[0];
  platform.sleepUntil(20'000'000);
  speaker.playTone(500, 1);
  // Returned when the first tone had one step left, some 35 ms later.
  EXPECT_EQ(ticksAtNs(platform.nowNs()), first.endTick - kTicksPerStep);
  EXPECT_NEAR(platform.nowNs() / 1e6 - 20, 36.6, 0.1);
  const ScheduledTone second = log.tones()[1];
  EXPECT_EQ(second.startTick, first.endTick);
  EXPECT_EQ(second.frequencyHz, 500);
}

TEST_F(SpeakerTest, StepClockStopsAfterTheLastToneAndRestartsForTheNext) {
  speaker.playTone(440, 1);
  EXPECT_GT(speaker.soundEndsNs(), platform.nowNs());
  const ScheduledTone first = log.tones()[0];
  platform.sleepUntil(nsAtTick(first.endTick));
  EXPECT_EQ(speaker.soundEndsNs(), platform.nowNs())
      << "the step in which the tone ran out found no other";
  platform.sleepUntil(nsAtTick(first.endTick) + 10'000'000);
  const std::uint64_t requested = nowTick();
  speaker.playTone(600, 1);
  EXPECT_EQ(log.tones()[1].startTick, requested + kTicksPerStep);
}

TEST_F(SpeakerTest, LengthZeroSilencesAtOnceAndEmptiesTheQueue) {
  speaker.playTone(440, 1);
  platform.sleepUntil(10'000'000);
  speaker.playTone(440, 0);
  ASSERT_EQ(log.tones().size(), 1u);
  EXPECT_EQ(log.tones()[0].endTick, nowTick()) << "cut short now";
  EXPECT_FALSE(platform.soundActive());
  // Nothing is left to wait for: the next tone is queued at once.
  const std::uint64_t before = platform.nowNs();
  speaker.playTone(300, 1);
  EXPECT_EQ(platform.nowNs(), before);
}

TEST_F(SpeakerTest, BadArgumentsAreFailureFive) {
  struct Case {
    int frequencyHz;
    float length;
  };
  for (const Case c : {Case{20, 1}, Case{36, 1}, Case{-1, 1}, Case{440, -1}, Case{440, 65536},
                       Case{440, 65535.6f}, Case{32768, 1}}) {
    try {
      speaker.playTone(c.frequencyHz, c.length);
      ADD_FAILURE() << c.frequencyHz << " Hz, length " << c.length;
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::illegalFunctionCall);
    }
  }
  EXPECT_TRUE(log.tones().empty());
}

TEST_F(SpeakerTest, FrequencyZeroIsAPauseOfTheSameLength) {
  speaker.playTone(0, 1);
  ASSERT_EQ(log.tones().size(), 1u);
  EXPECT_EQ(log.tones()[0].frequencyHz, 0);
  EXPECT_EQ(log.tones()[0].endTick - log.tones()[0].startTick, kToneSteps * kTicksPerStep);
}

TEST_F(SpeakerTest, LengthThatRoundsToNoUnitsDoesNothing) {
  speaker.playTone(440, 0.02f);
  EXPECT_TRUE(log.tones().empty());
  EXPECT_EQ(speaker.soundEndsNs(), 0u) << "nothing to sound";
}

TEST_F(SpeakerTest, LengthsBecomeStepsAsTheTimerCountedThem) {
  struct Case {
    float length;
    std::uint64_t steps;
  };
  // u = 22 x length rounded, steps = u + u / 2, at most 65535.
  for (const Case c :
       {Case{1, 33}, Case{2, 66}, Case{0.05f, 1}, Case{0.1f, 3}, Case{3000, 65535}}) {
    HeadlessPlatform p;
    Speaker s(p);
    const test::ToneLog sLog(s, p);
    s.playTone(440, c.length);
    ASSERT_EQ(sLog.tones().size(), 1u) << c.length;
    EXPECT_EQ((sLog.tones()[0].endTick - sLog.tones()[0].startTick) / kTicksPerStep, c.steps)
        << c.length;
  }
}

TEST_F(SpeakerTest, AFloodOfRequestsIsPacedToOneToneEvery33Steps) {
  std::vector<std::uint64_t> returnedNs;
  for (int i = 0; i < 100; ++i) {
    speaker.playTone(201 + i, 1);
    returnedNs.push_back(platform.nowNs());
  }
  const auto& tones = log.tones();
  ASSERT_EQ(tones.size(), 100u);
  for (std::size_t i = 1; i < tones.size(); ++i)
    EXPECT_EQ(tones[i].startTick, tones[i - 1].endTick);
  // Two requests find room at once (one waiting, none sounding yet); from
  // then on each returns one tone length after the one before.
  EXPECT_EQ(returnedNs[1], 0u);
  for (std::size_t i = 3; i < returnedNs.size(); ++i)
    EXPECT_NEAR(static_cast<double>(returnedNs[i] - returnedNs[i - 1]), 33 * 2048 * 1e9 / kTimerHz,
                1)
        << i;
  const double seconds = static_cast<double>(returnedNs[99] - returnedNs[2]) / 1e9;
  EXPECT_NEAR(97 / seconds, 17.65, 0.01) << "tones per second";
}

TEST_F(SpeakerTest, AToneWaitingForRoomIsKnownToTheSoundBeforeItIsQueued) {
  speaker.playTone(440, 1);
  const ScheduledTone first = log.tones()[0];
  bool looked = false;
  platform.at(30'000'000, [&] {
    looked = true;
    EXPECT_EQ(log.tones().size(), 1u) << "not yet queued";
    EXPECT_EQ(speaker.soundEndsNs(), nsAtTick(first.endTick + kToneSteps * kTicksPerStep))
        << "but already part of what the stream is to sound";
  });
  platform.sleepUntil(20'000'000);
  speaker.playTone(500, 1);
  EXPECT_TRUE(looked);
}

TEST_F(SpeakerTest, AStreamStartedAfterAToneEndedDoesNotSoundIt) {
  const auto peakOfFreshStream = [&] {
    std::vector<float> out(4800);
    speaker.renderSamples(out, 48'000, platform.nowNs(), 0);
    float peak = 0;
    for (const float sample : out) peak = std::max(peak, std::abs(sample));
    return peak;
  };
  speaker.playTone(440, 1);
  EXPECT_GT(peakOfFreshStream(), kToneAmplitude / 2) << "a tone still to sound is made";
  platform.sleepUntil(nsAtTick(log.tones()[0].endTick) + 100'000'000);
  EXPECT_EQ(peakOfFreshStream(), 0.0f) << "as the device opens again for the next game";
}

// A game thread that wakes late, as on a busy machine, must not open a gap:
// the tone joins the queue at the step at which room appeared.
struct LateWakingPlatform : HeadlessPlatform {
  void sleepUntil(std::uint64_t deadlineNs) override {
    HeadlessPlatform::sleepUntil(deadlineNs + 5'000'000);
  }
};

TEST(SpeakerOnABusyMachine, ATonesQueuedAfterALateWakeStillFollowsWithoutGap) {
  LateWakingPlatform platform;
  Speaker speaker(platform);
  const test::ToneLog log(speaker, platform);
  for (int i = 0; i < 4; ++i) speaker.playTone(300 + i, 1);
  const auto& tones = log.tones();
  ASSERT_EQ(tones.size(), 4u);
  for (std::size_t i = 1; i < tones.size(); ++i)
    EXPECT_EQ(tones[i].startTick, tones[i - 1].endTick) << i;
  EXPECT_GT(ticksAtNs(platform.nowNs()), tones[2].startTick) << "the thread did wake late";
}

}  // namespace
}  // namespace rimo
