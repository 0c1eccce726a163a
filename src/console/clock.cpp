#include "console/clock.h"

namespace rimo {
namespace {

constexpr std::uint64_t kNsPerHundredth = 10'000'000;

std::int64_t hundredthsOf(const TimeOfDay& time) {
  return ((time.hours * 60LL + time.minutes) * 60LL + time.seconds) * 100LL + time.hundredths;
}

// One division of the exact whole number gives the nearest single.
float secondsOfHundredths(std::int64_t hundredths) {
  return static_cast<float>(static_cast<double>(hundredths) / 100.0);
}

}  // namespace

float secondsOf(const TimeOfDay& time) { return secondsOfHundredths(hundredthsOf(time)); }

float Clock::startSteadyReadings() {
  const TimeOfDay time = platform_.localTimeOfDay();
  startHundredths_ = hundredthsOf(time);
  startHundredthNs_ = platform_.monotonicNs() - static_cast<std::uint64_t>(time.nsIntoHundredth);
  return secondsOf(time);
}

float Clock::steadySecondsSinceMidnight() { return secondsOfHundredths(steadyHundredths()); }

std::int64_t Clock::steadyHundredths() {
  const std::uint64_t elapsedNs = platform_.monotonicNs() - startHundredthNs_;
  return startHundredths_ + static_cast<std::int64_t>(elapsedNs / kNsPerHundredth);
}

float Clock::secondsOfSteadyHundredth(std::int64_t hundredths) {
  return secondsOfHundredths(hundredths);
}

std::uint64_t Clock::nsUntilSteadyHundredth(std::int64_t hundredths) {
  if (hundredths <= startHundredths_) return 0;
  const std::uint64_t beginsNs =
      startHundredthNs_ +
      static_cast<std::uint64_t>(hundredths - startHundredths_) * kNsPerHundredth;
  const std::uint64_t nowNs = platform_.monotonicNs();
  return beginsNs > nowNs ? beginsNs - nowNs : 0;
}

}  // namespace rimo
