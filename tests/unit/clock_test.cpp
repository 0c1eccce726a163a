#include "console/clock.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/headless/headless_platform.h"

namespace rimo {
namespace {

TEST(Clock, ReadsSecondsSinceMidnightInHundredths) {
  EXPECT_EQ(secondsOf({12, 0, 0, 0}), 43200.0f);
  EXPECT_EQ(secondsOf({23, 59, 59, 99}), 86399.9921875f);
  EXPECT_EQ(secondsOf({0, 0, 0, 0}), 0.0f);
  EXPECT_EQ(secondsOf({0, 0, 0, 1}), 0.01f);
}

TEST(Clock, IsTheNearestSingleToTheHundredthsForEveryReadingOfADay) {
  for (long h = 0; h < 8'640'000; h += 7) {
    const TimeOfDay t{static_cast<int>(h / 360000), static_cast<int>(h / 6000 % 60),
                      static_cast<int>(h / 100 % 60), static_cast<int>(h % 100)};
    const float got = secondsOf(t);
    const long double exact = static_cast<long double>(h) / 100;
    const float below = std::nextafter(got, 0.0f);
    const float above = std::nextafter(got, 1e9f);
    ASSERT_LE(std::fabs(got - exact), std::fabs(below - exact)) << h;
    ASSERT_LE(std::fabs(got - exact), std::fabs(above - exact)) << h;
  }
}

TEST(Clock, FallsBackToZeroAtMidnight) {
  HeadlessPlatform platform({23, 59, 59, 99});
  Clock clock(platform);
  EXPECT_EQ(clock.startSteadyReadings(), 86399.9921875f);
  platform.sleepUntil(10'000'000);
  EXPECT_EQ(clock.startSteadyReadings(), 0.0f);
}

TEST(Clock, SteadyReadingsAreTheWallReadingsWhileTheWallClockIsLeftAlone) {
  HeadlessPlatform platform({12, 0, 0, 0});
  Clock clock(platform);
  // Started 3.4 ms into a hundredth: the readings change when the wall
  // clock's do, not 10 ms after the start.
  platform.sleepUntil(1'003'400'000);
  EXPECT_EQ(clock.startSteadyReadings(), 43201.0f);
  for (std::uint64_t ns = platform.nowNs(); ns < 3'000'000'000; ns += 1'700'000) {
    platform.sleepUntil(ns);
    ASSERT_EQ(clock.steadySecondsSinceMidnight(), secondsOf(platform.localTimeOfDay())) << ns;
  }
}

TEST(Clock, SteadyReadingsIgnoreWallClockStepsAndGoOnPastMidnight) {
  HeadlessPlatform platform({23, 59, 59, 0});
  Clock clock(platform);
  EXPECT_EQ(clock.startSteadyReadings(), 86399.0f);
  platform.stepWallClock(-3'600'000'000'000);
  platform.sleepUntil(500'000'000);
  EXPECT_EQ(clock.steadySecondsSinceMidnight(), 86399.5f);
  platform.stepWallClock(7'200'500'000'000);
  platform.sleepUntil(2'000'000'000);
  EXPECT_EQ(clock.steadySecondsSinceMidnight(), 86401.0f);
  EXPECT_EQ(secondsOf(platform.localTimeOfDay()), 3601.5f) << "the wall clock did move";
}

}  // namespace
}  // namespace rimo
