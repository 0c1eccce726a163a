#include "console/tone_synth.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <numbers>

#include "console/timer.h"

namespace rimo {
namespace {

__extension__ using Wide = __int128;

// Stream positions are fixed-point sample counts, exact enough to place an
// edge far inside a sample and wide enough for months of stream.
constexpr int kFractionBits = 24;
constexpr std::int64_t kOneSample = std::int64_t{1} << kFractionBits;
constexpr int kHalfWidth = ToneSynth::kStepHalfWidthSamples;
constexpr std::int64_t kHalfWidthSpan = kHalfWidth * kOneSample;

// The band-limited step: a Kaiser-windowed sinc with its cutoff below the
// Nyquist frequency, so that the window's transition band ends about there.
constexpr int kPhaseBits = 8;
constexpr int kPhasesPerSample = 1 << kPhaseBits;
constexpr int kPhaseShift = kFractionBits - kPhaseBits;
constexpr std::int64_t kPhaseMask = (std::int64_t{1} << kPhaseShift) - 1;
constexpr double kCutoffOfRate = 0.42;
constexpr double kKaiserBeta = 8.6;
constexpr int kStepTableSize = 2 * kHalfWidth * kPhasesPerSample + 1;
using StepTable = std::array<float, kStepTableSize>;

// The speaker is AC-coupled: a gentle high-pass keeps uneven half periods
// and cut-off periods from leaving an offset, and barely tilts a 37 Hz tone.
constexpr double kDcCutoffHz = 2;

constexpr Wide kTimerHzWide = kTimerHz;
constexpr Wide kPitchHzWide = kPitchDivisorBaseHz;
constexpr Wide kNsPerSecondWide = kNsPerSecond;

Wide floorDiv(Wide numerator, Wide denominator) {
  const Wide quotient = numerator / denominator;
  return (numerator % denominator != 0 && (numerator < 0) != (denominator < 0)) ? quotient - 1
                                                                                : quotient;
}

std::int64_t ceilDiv(std::int64_t numerator, std::int64_t denominator) {
  return static_cast<std::int64_t>(-floorDiv(-Wide{numerator}, denominator));
}

double besselI0(double x) {
  double sum = 1;
  double term = 1;
  for (int k = 1; term > sum * 1e-17; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// The impulse response whose running integral is the step; t in samples.
double stepImpulse(double t) {
  const double window = t / kHalfWidth;
  const double kaiser = besselI0(kKaiserBeta * std::sqrt(std::max(0.0, 1 - window * window)));
  const double x = 2 * kCutoffOfRate * t;
  const double sinc = x == 0 ? 1 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
  return 2 * kCutoffOfRate * sinc * kaiser;
}

// The step from 0 to 1 at kPhasesPerSample points per sample, over
// [-kHalfWidth, kHalfWidth] samples: integrated by Simpson's rule and made
// exactly antisymmetric about its midpoint, so that an edge crosses half
// height at its own position.
StepTable makeStepTable() {
  std::array<double, kStepTableSize> integral{};
  const double spacing = 1.0 / kPhasesPerSample;
  for (int i = 1; i < kStepTableSize; ++i) {
    const double left = -kHalfWidth + (i - 1) * spacing;
    integral[i] = integral[i - 1] + spacing / 6 *
                                        (stepImpulse(left) + 4 * stepImpulse(left + spacing / 2) +
                                         stepImpulse(left + spacing));
  }
  const double total = integral.back();
  StepTable table{};
  for (int i = 0; i < kStepTableSize; ++i) {
    const double mirrored = integral[kStepTableSize - 1 - i];
    table[i] = static_cast<float>(0.5 * (integral[i] + total - mirrored) / total);
  }
  return table;
}

// The step's value at `offset` past its edge, for |offset| < kHalfWidthSpan.
double stepAt(std::int64_t offset) {
  static const StepTable table = makeStepTable();
  const std::int64_t fromStart = offset + kHalfWidthSpan;
  const std::int64_t index = fromStart >> kPhaseShift;
  const double fraction = static_cast<double>(fromStart & kPhaseMask) / (kPhaseMask + 1);
  return table[index] + (table[index + 1] - table[index]) * fraction;
}

// Maps moments on the timer clock to positions in the stream.
class StreamClock {
 public:
  StreamClock(int sampleRateHz, std::uint64_t anchorNs)
      : rateHz_(sampleRateHz),
        anchorNs_(anchorNs),
        anchorTerm_(Wide{anchorNs} * kTimerHzWide * kPitchHzWide) {}

  // The position of the moment `counts` pitch-divisor clock periods after
  // timer tick `tick`, in exact integer arithmetic.
  std::int64_t positionOf(std::uint64_t tick, std::uint64_t counts = 0) const {
    const Wide numerator =
        rateHz_ * ((Wide{tick} * kPitchHzWide + Wide{counts} * kTimerHzWide) * kNsPerSecondWide -
                   anchorTerm_);
    const Wide denominator = kTimerHzWide * kPitchHzWide * kNsPerSecondWide;
    const Wide samples = floorDiv(numerator, denominator);
    const Wide remainder = numerator - samples * denominator;
    return static_cast<std::int64_t>(samples * kOneSample + remainder * kOneSample / denominator);
  }

  // The timer tick during which `position` sounds, or 0 before the clock's start.
  std::uint64_t tickAt(std::int64_t position) const {
    const Wide ns =
        Wide{anchorNs_} + floorDiv(Wide{position} * kNsPerSecondWide, Wide{rateHz_} * kOneSample);
    return ns <= 0 ? 0 : ticksAtNs(static_cast<std::uint64_t>(ns));
  }

  int rateHz() const { return rateHz_; }

 private:
  int rateHz_;
  std::uint64_t anchorNs_;
  Wide anchorTerm_;
};

// One tone's square wave as the timer's channel 2 makes it: high for the
// first ceil(N/2) of every N pitch clock periods, starting high at the start.
class ToneWave {
 public:
  // `offset` shifts the whole tone from where its ticks fall in the stream.
  ToneWave(const ScheduledTone& tone, const StreamClock& clock, std::uint64_t lastTick,
           std::int64_t offset)
      : clock_(clock), startTick_(tone.startTick), offset_(offset) {
    start_ = clock.positionOf(tone.startTick) + offset;
    end_ = clock.positionOf(std::min(tone.endTick, lastTick)) + offset;
    if (tone.frequencyHz <= 0) return;
    divisor_ = kPitchDivisorBaseHz / static_cast<std::uint64_t>(tone.frequencyHz);
    const double limitHz = std::min(kHighestAudibleHz, kCutoffOfRate * clock.rateHz());
    if (divisor_ == 0 || static_cast<double>(kPitchDivisorBaseHz) / divisor_ > limitHz) {
      divisor_ = 0;
    }
  }

  std::int64_t start() const { return start_; }
  std::int64_t end() const { return end_; }
  bool audible() const { return divisor_ != 0; }

  // Toggle 0 is the start; even toggles rise, odd ones fall.
  std::int64_t toggleAt(std::uint64_t toggle) const {
    return clock_.positionOf(startTick_, toggle / 2 * divisor_ + toggle % 2 * highCounts()) +
           offset_;
  }
  static double levelAfter(std::uint64_t toggle) {
    return toggle % 2 == 0 ? kToneAmplitude : -kToneAmplitude;
  }

  // The first toggle at or after `position`, which lies after the start.
  std::uint64_t firstToggleFrom(std::int64_t position) const {
    const Wide counts =
        Wide{position - start_} * kPitchHzWide / (Wide{clock_.rateHz()} * kOneSample);
    const auto periods = static_cast<std::uint64_t>(counts / divisor_);
    const auto within = static_cast<std::uint64_t>(counts % divisor_);
    std::uint64_t toggle = 2 * periods + (within >= highCounts() ? 1 : 0);
    while (toggle > 0 && toggleAt(toggle - 1) >= position) --toggle;
    while (toggleAt(toggle) < position) ++toggle;
    return toggle;
  }

  // The level just before `position`, for start < position <= end.
  double levelBefore(std::int64_t position) const {
    return audible() ? levelAfter(firstToggleFrom(position) - 1) : 0;
  }

 private:
  std::uint64_t highCounts() const { return (divisor_ + 1) / 2; }

  const StreamClock& clock_;
  std::uint64_t startTick_;
  std::int64_t offset_;
  std::int64_t start_ = 0;
  std::int64_t end_ = 0;
  std::uint64_t divisor_ = 0;  // 0: the tone is silent
};

// The least and greatest shift of the tones placed; (0, 0) when none is.
struct OffsetRange {
  std::int64_t least = 0;
  std::int64_t greatest = 0;
};

// Calls `visit` with each tone that may sound in [from, until); `offsetOf`
// gives each tone's shift, which lies within `range`.
template <typename OffsetOf, typename Visit>
void forEachWave(std::span<const ScheduledTone> tones, const StreamClock& clock, std::int64_t from,
                 std::int64_t until, OffsetRange range, OffsetOf offsetOf, Visit visit) {
  const std::uint64_t firstTick = clock.tickAt(from - kOneSample - range.greatest);
  const std::uint64_t lastTick = clock.tickAt(until + kOneSample - range.least) + 2;
  auto tone = std::partition_point(tones.begin(), tones.end(), [&](const ScheduledTone& each) {
    return each.endTick < firstTick;
  });
  for (; tone != tones.end() && tone->startTick <= lastTick; ++tone) {
    if (tone->startTick < tone->endTick) visit(ToneWave(*tone, clock, lastTick, offsetOf(*tone)));
  }
}

// Calls `edge(position, level)` for each change of the wave's level in [from, until).
template <typename Edge>
void forEachEdge(const ToneWave& wave, std::int64_t from, std::int64_t until, Edge edge) {
  if (from <= wave.start() && wave.start() < until) {
    edge(wave.start(), wave.audible() ? kToneAmplitude : 0.0);
  }
  if (wave.audible()) {
    const std::int64_t last = std::min(until, wave.end());
    std::uint64_t toggle = wave.start() >= from ? 1 : wave.firstToggleFrom(from);
    for (std::int64_t at = wave.toggleAt(toggle); at < last; at = wave.toggleAt(++toggle)) {
      edge(at, ToneWave::levelAfter(toggle));
    }
  }
  if (from <= wave.end() && wave.end() < until) edge(wave.end(), 0.0);
}

}  // namespace

void ToneSynth::render(std::span<float> out, int sampleRateHz, std::uint64_t anchorNs,
                       std::uint64_t firstSampleIndex, std::span<const ScheduledTone> tones) {
  if (sampleRateHz <= 0) {
    std::fill(out.begin(), out.end(), 0.0f);
    return;
  }
  const auto firstSample = static_cast<std::int64_t>(firstSampleIndex);
  if (!streaming_ || firstSample == 0 || firstSample != nextSample_ ||
      sampleRateHz != sampleRateHz_ || anchorNs != anchorNs_) {
    startStream(sampleRateHz, anchorNs, firstSample);
  }
  for (std::size_t done = 0; done < out.size(); done += kBlockSamples) {
    renderBlock(out.subspan(done, std::min<std::size_t>(kBlockSamples, out.size() - done)), tones);
  }
}

void ToneSynth::startStream(int sampleRateHz, std::uint64_t anchorNs, std::int64_t firstSample) {
  streaming_ = true;
  placed_.clear();
  sampleRateHz_ = sampleRateHz;
  anchorNs_ = anchorNs;
  nextSample_ = firstSample;
  // Edges just before the first sample still reach it.
  readTo_ = (firstSample - kHalfWidth) * kOneSample;
  levelRead_ = 0;
  levelOut_ = 0;
  pending_.fill(0);
  dcInput_ = 0;
  dcOutput_ = 0;
  dcPole_ = std::exp(-2 * std::numbers::pi * kDcCutoffHz / sampleRateHz);
}

// At-once timing: each tone seen for the first time gets its place, before
// any of its samples is made. A tone after silence goes to the first sample
// still open, a step at least behind the tone before it; a tone that follows
// another keeps that one's shift, unless its start has already gone by.
void ToneSynth::placeNewTones(std::span<const ScheduledTone> tones) {
  if (timing_ != ToneTiming::atOnce) return;
  const StreamClock clock(sampleRateHz_, anchorNs_);
  const std::int64_t stepSpan = clock.positionOf(kTicksPerStep) - clock.positionOf(0);
  // The first position whose step reaches no sample already out.
  const std::int64_t open = std::max(readTo_, (nextSample_ + kHalfWidth) * kOneSample);
  bool placedHere = false;
  for (std::size_t i = 0; i < tones.size(); ++i) {
    const ScheduledTone& tone = tones[i];
    if (tone.startTick >= tone.endTick) continue;
    if (!placed_.empty() && tone.startTick <= placed_.back().startTick) continue;
    const std::int64_t scheduled = clock.positionOf(tone.startTick);
    std::int64_t at = open;
    if (i > 0) {
      // Tones that came while the device made no samples (as when it has
      // only just started) keep their spacing.
      const ScheduledTone& before = tones[i - 1];
      const std::int64_t shift = offsetOf(before);
      at = before.endTick == tone.startTick || placedHere
               ? std::max(open, scheduled + shift)
               : std::max(open, clock.positionOf(before.endTick) + shift + stepSpan);
    }
    placedHere = true;
    placed_.push_back({tone.startTick, at - scheduled});
    if (placed_.size() > kPlacedKept) placed_.pop_front();
  }
}

std::optional<std::uint64_t> ToneSynth::soundEndSample(std::span<const ScheduledTone> tones) {
  if (!streaming_) return std::nullopt;
  placeNewTones(tones);
  const auto last = std::find_if(tones.rbegin(), tones.rend(), [](const ScheduledTone& tone) {
    return tone.startTick < tone.endTick;
  });
  if (last == tones.rend()) return std::nullopt;
  const StreamClock clock(sampleRateHz_, anchorNs_);
  const std::int64_t end = clock.positionOf(last->endTick) + offsetOf(*last);
  return static_cast<std::uint64_t>(std::max<std::int64_t>(0, ceilDiv(end, kOneSample)));
}

// Tones older than those kept have long been made; the oldest shift serves.
std::int64_t ToneSynth::offsetOf(const ScheduledTone& tone) const {
  for (auto placed = placed_.rbegin(); placed != placed_.rend(); ++placed) {
    if (placed->startTick <= tone.startTick) return placed->offset;
  }
  return placed_.empty() ? 0 : placed_.front().offset;
}

void ToneSynth::renderBlock(std::span<float> out, std::span<const ScheduledTone> tones) {
  placeNewTones(tones);
  const auto length = static_cast<std::int64_t>(out.size());
  readTonesUpTo((nextSample_ + length + kHalfWidth) * kOneSample, tones);
  for (float& sample : out) {
    double& change = pending_[static_cast<std::size_t>(nextSample_) % kPendingSamples];
    levelOut_ += change;
    change = 0;
    sample = removeDc(levelOut_);
    ++nextSample_;
  }
}

// Turns the tones' edges in [readTo_, horizon) into band-limited steps. The
// tones may have changed since the last read (a tone queued or cut short
// late); the level is then brought to what they say at readTo_, which still
// lies ahead of every sample out.
void ToneSynth::readTonesUpTo(std::int64_t horizon, std::span<const ScheduledTone> tones) {
  const StreamClock clock(sampleRateHz_, anchorNs_);
  const std::int64_t from = readTo_;
  OffsetRange range;
  if (!placed_.empty()) range = {placed_.front().offset, placed_.front().offset};
  for (const Placed& placed : placed_) {
    range.least = std::min(range.least, placed.offset);
    range.greatest = std::max(range.greatest, placed.offset);
  }
  const auto offsetOf = [this](const ScheduledTone& tone) { return this->offsetOf(tone); };
  double level = 0;
  forEachWave(tones, clock, from, horizon, range, offsetOf, [&](const ToneWave& wave) {
    if (wave.start() < from && from <= wave.end()) level = wave.levelBefore(from);
  });
  moveTo(from, level);
  forEachWave(tones, clock, from, horizon, range, offsetOf, [&](const ToneWave& wave) {
    forEachEdge(wave, from, horizon, [this](std::int64_t at, double to) { moveTo(at, to); });
  });
  readTo_ = horizon;
}

void ToneSynth::moveTo(std::int64_t position, double level) {
  if (level == levelRead_) return;
  addStep(position, level - levelRead_);
  levelRead_ = level;
}

// Spreads a step of `height` at `position` over the samples it reaches, as
// the changes from each sample to the next; those already out go straight
// into the current level.
void ToneSynth::addStep(std::int64_t position, double height) {
  const std::int64_t first =
      static_cast<std::int64_t>(floorDiv(Wide{position} - kHalfWidthSpan, kOneSample)) + 1;
  const std::int64_t last = ceilDiv(position + kHalfWidthSpan, kOneSample);
  assert(last < nextSample_ + static_cast<std::int64_t>(kPendingSamples));
  double before = 0;
  for (std::int64_t sample = first; sample <= last; ++sample) {
    const double value = sample == last ? 1 : stepAt(sample * kOneSample - position);
    const double change = height * (value - before);
    before = value;
    if (sample < nextSample_) {
      levelOut_ += change;
    } else {
      pending_[static_cast<std::size_t>(sample) % kPendingSamples] += change;
    }
  }
}

float ToneSynth::removeDc(double sample) {
  dcOutput_ = sample - dcInput_ + dcPole_ * dcOutput_;
  dcInput_ = sample;
  return static_cast<float>(dcOutput_);
}

}  // namespace rimo
