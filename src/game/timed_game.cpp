#include "game/timed_game.h"

#include <cmath>

#include "console/speaker.h"

namespace rimo {
namespace {

constexpr float kPitchBaseHz = 200;

}  // namespace

WaitingKeyEffect waitingKeyEffect(KeyValue key) {
  if (key == kEscKey) return WaitingKeyEffect::leave;
  if (key == kSpaceKey) return WaitingKeyEffect::toggleSound;
  if (key == kLeftKey) return WaitingKeyEffect::startLeft;
  if (key == kRightKey) return WaitingKeyEffect::startRight;
  return WaitingKeyEffect::none;
}

RunningKeyEffect runningKeyEffect(KeyValue key, Arrow lastArrow) {
  if (key == kSpaceKey) return RunningKeyEffect::toggleSound;
  if (key == kRightKey && lastArrow == Arrow::left) return RunningKeyEffect::score;
  if (key == kLeftKey && lastArrow == Arrow::right) return RunningKeyEffect::score;
  if (key == kEscKey) return RunningKeyEffect::leave;
  return RunningKeyEffect::none;
}

int pitchFor(float scoreBeforePoint, float exponent) {
  // The 64-bit-mantissa power, rounded once to single, is the exact power
  // rounded to single for every score the game can reach.
  const auto power = static_cast<float>(
      std::pow(static_cast<long double>(scoreBeforePoint), static_cast<long double>(exponent)));
  const float pitch = std::floor(power + kPitchBaseHz);
  return pitch > kHighestToneHz ? kHighestToneHz : static_cast<int>(pitch);
}

float remainingSeconds(float timeLimit, float startTime, float now) {
  return std::floor(timeLimit - (now - startTime));
}

}  // namespace rimo
