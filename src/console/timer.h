// The PC's timer, whose ticks time the speaker. Both constants in one place:
// the timer runs at 1,193,182 Hz, the pitch divisor is taken of 1,193,180.
#pragma once

#include <cstdint>

namespace rimo {

inline constexpr std::uint64_t kTimerHz = 1'193'182;
inline constexpr std::uint64_t kPitchDivisorBaseHz = 1'193'180;
// One tone step: 2048 timer periods, 582.61 steps a second.
inline constexpr std::uint64_t kTicksPerStep = 2048;
inline constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

// Products of a day's nanoseconds and the timer rate need 128 bits.
__extension__ using WideUnsigned = unsigned __int128;

// Timer ticks elapsed at a monotonic time, rounded down.
constexpr std::uint64_t ticksAtNs(std::uint64_t ns) {
  return static_cast<std::uint64_t>(static_cast<WideUnsigned>(ns) * kTimerHz / kNsPerSecond);
}
// The monotonic time of a timer tick, rounded up so that it is not early.
constexpr std::uint64_t nsAtTick(std::uint64_t tick) {
  return static_cast<std::uint64_t>(
      (static_cast<WideUnsigned>(tick) * kNsPerSecond + kTimerHz - 1) / kTimerHz);
}

}  // namespace rimo
