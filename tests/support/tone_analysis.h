// Finds the speaker's tones in a recording: square waves of level +-A that
// start high, separated by silence or following each other directly, each
// with its own pitch. For checking what a real audio path delivered.
#pragma once

#include <span>
#include <vector>

namespace rimo::test {

struct FoundTone {
  double startS = 0;
  double endS = 0;
  double frequencyHz = 0;
  // True when the tone begins where the one before it ends, with no silence.
  bool joinsPrevious = false;
  // Other starts the wave agrees with just as well. Where the previous tone
  // happens to end one new period before an edge of its own, the boundary
  // cannot be told from the wave; each such start is one period later.
  std::vector<double> otherStartsS;
};

// The tones in mono samples, in time order. Silence is anything below a
// quarter of the tones' level for at least kShortestGapS. Where tones follow
// each other, the boundary is found where the edges leave one tone's period,
// so successive pitches must differ by more than a quarter sample a period:
// at 48 kHz the game's pitches up to about 1.5 kHz.
std::vector<FoundTone> findTones(std::span<const float> samples, int sampleRateHz);

inline constexpr double kShortestGapS = 0.000'25;

}  // namespace rimo::test
