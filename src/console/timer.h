// The PC's timer, whose ticks time the speaker. Both constants in one place:
// the timer runs at 1,193,182 Hz, the pitch divisor is taken of 1,193,180.
#pragma once

#include <cstdint>

namespace rimo {

// The 8253/8254's input clock, the PC's 14.31818 MHz crystal divided by 12.
inline constexpr std::uint64_t kTimerHz = 1'193'182;
// The original computes the speaker's divisor as 1,193,180 / f.
inline constexpr std::uint64_t kPitchDivisorBaseHz = 1'193'180;
// One tone step: channel 0 counts 2048 periods while tones play instead of
// the 65,536 of the 18.2 Hz clock tick, which it still serves every 32nd step.
inline constexpr std::uint64_t kTicksPerStep = 2048;
inline constexpr std::uint64_t kTicksPerClockTick = 65'536;
inline constexpr std::uint64_t kNsPerSecond = 1'000'000'000;

static_assert(14'318'180 / 12 == kTimerHz - 1, "the crystal's twelfth, rounded");
static_assert(kTicksPerClockTick / kTicksPerStep == 32, "32 steps per clock tick");
static_assert(kTimerHz / kTicksPerStep == 582, "582.61 steps a second");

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
