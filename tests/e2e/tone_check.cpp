// Checks a recording of a game against the tones it must have sounded.
//
//   e2e_tone_check RECORDING RATE_HZ PITCH_EXPONENT FINAL_SCORE MIN_GAPLESS_RUN
//
// RECORDING is raw mono 32-bit float little-endian samples. A game that
// ended with FINAL_SCORE sounded one tone for each point after the first:
// the tone for score s has the pitch floor(s^exponent + 200) Hz, sounds at
// the timer's divisor of that pitch and lasts one tick's 33 steps. At least
// MIN_GAPLESS_RUN of them must follow each other without a gap. Exit 0 when
// all holds, 1 otherwise, 2 on bad arguments.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "console/timer.h"
#include "support/tone_analysis.h"

namespace rimo::test {
namespace {

constexpr double kPitchBaseHz = 200;
constexpr int kToneSteps = 33;
constexpr double kToneLengthS = static_cast<double>(kToneSteps * kTicksPerStep) / kTimerHz;
constexpr double kLengthToleranceS = 0.0015;
constexpr double kPitchTolerance = 0.005;

struct Expectation {
  double pitchExponent = 0;
  int finalScore = 0;
  int minGaplessRun = 0;
};

std::vector<float> readSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

double soundingHz(int score, double exponent) {
  const int requestedHz = static_cast<int>(std::floor(std::pow(score, exponent) + kPitchBaseHz));
  return static_cast<double>(kPitchDivisorBaseHz) / (kPitchDivisorBaseHz / requestedHz);
}

// The lengths the wave allows for a tone: its start or any equally good one,
// to its end or to any equally good start of the tone it runs into.
bool lengthFits(const std::vector<FoundTone>& tones, std::size_t i) {
  std::vector<double> starts = tones[i].otherStartsS;
  starts.push_back(tones[i].startS);
  std::vector<double> ends{tones[i].endS};
  if (i + 1 < tones.size() && tones[i + 1].joinsPrevious)
    ends.insert(ends.end(), tones[i + 1].otherStartsS.begin(), tones[i + 1].otherStartsS.end());
  for (double start : starts)
    for (double end : ends)
      if (std::abs(end - start - kToneLengthS) <= kLengthToleranceS) return true;
  return false;
}

// The score whose tone has the nearest pitch, if it is within the tolerance.
int scoreOfPitch(double hz, const Expectation& expected) {
  int best = 0;
  double bestDeviation = kPitchTolerance;
  for (int score = 1; score <= expected.finalScore; ++score) {
    const double deviation = std::abs(hz / soundingHz(score, expected.pitchExponent) - 1);
    if (deviation <= bestDeviation) {
      best = score;
      bestDeviation = deviation;
    }
  }
  return best;
}

// A piece whose pitch lies further ahead in the table is taken for noise,
// not for the tone after a few missing ones.
constexpr int kMostMissingInARow = 3;

struct Verdict {
  std::string text;
  int nextWanted;
};

// Pieces shorter than half a tone have too few periods to tell their pitch
// by; they are reported but not matched to a score.
Verdict judgePitch(int heard, int wanted, double lengthS) {
  if (lengthS < kToneLengthS / 2) return {"  <- A PIECE OF A TONE", wanted};
  if (heard == wanted) return {"", wanted + 1};
  if (heard > wanted && heard <= wanted + kMostMissingInARow) {
    return {"  <- AFTER MISSING TONES FOR SCORES " + std::to_string(wanted) + " TO " +
                std::to_string(heard - 1),
            heard + 1};
  }
  if (heard == wanted - 1 && heard > 0) return {"  <- THE REST OF THE TONE BEFORE", wanted};
  return {"  <- NOT THE NEXT PITCH OF THE TABLE", wanted};
}

// Prints every tone beside the score whose tone it should be, in order from
// score 1; returns the number of faults found.
int checkEachTone(const std::vector<FoundTone>& tones, const Expectation& expected) {
  int faults = 0;
  int wanted = 1;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const FoundTone& tone = tones[i];
    const double wantHz = soundingHz(wanted, expected.pitchExponent);
    const Verdict verdict =
        judgePitch(scoreOfPitch(tone.frequencyHz, expected), wanted, tone.endS - tone.startS);
    const bool lengthOk = lengthFits(tones, i);
    faults += !verdict.text.empty() + !lengthOk;
    std::printf(
        "tone %3zu at %9.3f ms: %7.3f ms, %9.3f Hz; score %3d wants %9.3f Hz (%+.4f%%)%s%s%s\n",
        i + 1, tone.startS * 1e3, (tone.endS - tone.startS) * 1e3, tone.frequencyHz, wanted, wantHz,
        (tone.frequencyHz / wantHz - 1) * 100, tone.joinsPrevious ? ", no gap before" : "",
        verdict.text.c_str(), lengthOk ? "" : "  <- WRONG LENGTH");
    wanted = verdict.nextWanted;
  }
  if (wanted != expected.finalScore) {
    std::printf("FAULT: the tones end with the one for score %d; the game ended with %d points\n",
                wanted - 1, expected.finalScore);
    ++faults;
  }
  return faults;
}

int longestGaplessRun(const std::vector<FoundTone>& tones) {
  int longest = 0;
  int run = 0;
  for (const FoundTone& tone : tones) {
    run = tone.joinsPrevious ? run + 1 : 1;
    longest = std::max(longest, run);
  }
  return longest;
}

int check(const std::vector<float>& samples, int rateHz, const Expectation& expected) {
  const std::vector<FoundTone> tones = findTones(samples, rateHz);
  std::printf("recording: %.3f s at %d Hz; %zu tones found, %d expected of %.3f ms each\n",
              static_cast<double>(samples.size()) / rateHz, rateHz, tones.size(),
              expected.finalScore - 1, kToneLengthS * 1e3);
  int faults = checkEachTone(tones, expected);
  const int run = longestGaplessRun(tones);
  std::printf("longest run without gaps: %d tones (at least %d wanted)\n", run,
              expected.minGaplessRun);
  if (run < expected.minGaplessRun) {
    std::printf("FAULT: tones requested faster than they sound left gaps between them\n");
    ++faults;
  }
  return faults == 0 ? 0 : 1;
}

}  // namespace
}  // namespace rimo::test

int main(int argc, char** argv) {
  if (argc != 6) {
    std::cerr << "usage: e2e_tone_check RECORDING RATE_HZ PITCH_EXPONENT FINAL_SCORE "
                 "MIN_GAPLESS_RUN\n";
    return 2;
  }
  try {
    const rimo::test::Expectation expected{std::stod(argv[3]), std::stoi(argv[4]),
                                           std::stoi(argv[5])};
    return rimo::test::check(rimo::test::readSamples(argv[1]), std::stoi(argv[2]), expected);
  } catch (const std::exception& error) {
    std::cerr << "e2e_tone_check: " << error.what() << "\n";
    return 2;
  }
}
