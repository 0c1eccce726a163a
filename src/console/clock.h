// The time of day in seconds since local midnight, in hundredths: read once
// from the wall clock at the start of a game, then carried on by the
// monotonic clock.
#pragma once

#include <cstdint>

#include "console/platform.h"

namespace rimo {

class Clock {
 public:
  explicit Clock(Platform& platform) : platform_(platform) {}
  // Reads the wall clock (0 <= value < 86400, the nearest single to H / 100)
  // and starts the steady readings from it.
  float startSteadyReadings();
  // The reading taken by startSteadyReadings(), carried on by the monotonic
  // clock in the same hundredths: a step of the wall clock, a daylight-saving
  // change or midnight moves none of these. Past midnight it goes on above
  // 86400.
  float steadySecondsSinceMidnight();
  // The hundredth that steadySecondsSinceMidnight() reads now, the reading
  // of any such hundredth, and the monotonic time left until one begins (0
  // once begun): a loop that shows the clock can rest until its next change.
  std::int64_t steadyHundredths();
  static float secondsOfSteadyHundredth(std::int64_t hundredths);
  std::uint64_t nsUntilSteadyHundredth(std::int64_t hundredths);
  // The monotonic clock itself, in nanoseconds: for bounding a wait in time.
  std::uint64_t steadyNs() { return platform_.monotonicNs(); }

 private:
  Platform& platform_;
  std::int64_t startHundredths_ = 0;
  // The monotonic time at which the start reading's hundredth began.
  std::uint64_t startHundredthNs_ = 0;
};

// The clock reading for a time of day.
float secondsOf(const TimeOfDay& time);

}  // namespace rimo
