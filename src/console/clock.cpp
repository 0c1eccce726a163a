#include "console/clock.h"

namespace rimo {

float secondsOf(const TimeOfDay& time) {
  const long hundredths =
      ((time.hours * 60L + time.minutes) * 60L + time.seconds) * 100L + time.hundredths;
  // One division of the exact whole number gives the nearest single.
  return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

float Clock::secondsSinceMidnight() { return secondsOf(platform_.localTimeOfDay()); }

}  // namespace rimo
