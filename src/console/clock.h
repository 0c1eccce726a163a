// The time of day in seconds since local midnight, in hundredths.
#pragma once

#include "console/platform.h"

namespace rimo {

class Clock {
 public:
  explicit Clock(Platform& platform) : platform_(platform) {}
  // 0 <= value < 86400, the nearest single to H / 100.
  float secondsSinceMidnight();

 private:
  Platform& platform_;
};

// The clock reading for a time of day.
float secondsOf(const TimeOfDay& time);

}  // namespace rimo
