// Renders the speaker's tones as band-limited square waves, sample-accurate
// to the timer tick at which each tone starts and ends.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <span>

namespace rimo {

// One tone as it sounds: [startTick, endTick) on the timer clock.
// A frequency of 0 is a pause.
struct ScheduledTone {
  std::uint64_t startTick = 0;
  std::uint64_t endTick = 0;
  int frequencyHz = 0;

  friend bool operator==(const ScheduledTone&, const ScheduledTone&) = default;
};

// Peak level of a sounding tone: a moderate quarter of full scale.
inline constexpr float kToneAmplitude = 0.25f;
// Tones above this sound as silence, as the PC's speaker gives nothing audible there.
inline constexpr double kHighestAudibleHz = 20'000;

// When a tone sounds in the stream. `asScheduled`: at its ticks on the
// stream's clock. `atOnce`: a tone after silence at the first sample still to
// be made (at least a step after the tone before it), a tone that follows
// another without a gap right behind it, wherever that one was placed; a
// following tone that comes too late for that starts at once instead. Each
// tone keeps its length to the sample; only the silences between them move.
enum class ToneTiming { asScheduled, atOnce };

class ToneSynth {
 public:
  explicit ToneSynth(ToneTiming timing = ToneTiming::asScheduled) : timing_(timing) {}

  // Renders out[i] for sample firstSampleIndex + i of a stream whose sample n
  // sounds at anchorNs + n / sampleRateHz seconds. `tones` are in time order
  // and do not overlap, though one may end where the next starts. Consecutive
  // calls continue one stream; a call with firstSampleIndex 0 (or any that
  // does not continue the last) starts a new one.
  void render(std::span<float> out, int sampleRateHz, std::uint64_t anchorNs,
              std::uint64_t firstSampleIndex, std::span<const ScheduledTone> tones);

  // The stream sample at which the last of `tones` ends, as this stream
  // places it (the next render places the tones not yet seen just so); none
  // before the stream's first render or without a tone. For an output that
  // renders ahead.
  std::optional<std::uint64_t> soundEndSample(std::span<const ScheduledTone> tones);

  // Each edge's band-limited step spreads this many samples to either side of it.
  static constexpr int kStepHalfWidthSamples = 16;

 private:
  static constexpr std::size_t kPendingSamples = 512;  // a power of two
  static constexpr std::int64_t kBlockSamples = 256;

  // A tone's shift from its scheduled position in the stream.
  struct Placed {
    std::uint64_t startTick;
    std::int64_t offset;
  };
  static constexpr std::size_t kPlacedKept = 64;

  void startStream(int sampleRateHz, std::uint64_t anchorNs, std::int64_t firstSample);
  void placeNewTones(std::span<const ScheduledTone> tones);
  std::int64_t offsetOf(const ScheduledTone& tone) const;
  void renderBlock(std::span<float> out, std::span<const ScheduledTone> tones);
  void readTonesUpTo(std::int64_t horizon, std::span<const ScheduledTone> tones);
  void moveTo(std::int64_t position, double level);
  void addStep(std::int64_t position, double height);
  float removeDc(double sample);

  ToneTiming timing_;
  std::deque<Placed> placed_;  // oldest first
  bool streaming_ = false;
  int sampleRateHz_ = 0;
  std::uint64_t anchorNs_ = 0;
  std::int64_t nextSample_ = 0;
  // Tones have been read up to here (a position in 1/2^24 samples), which
  // runs ahead of nextSample_ by the steps' half width.
  std::int64_t readTo_ = 0;
  double levelRead_ = 0;  // the unfiltered wave's level at readTo_
  double levelOut_ = 0;   // the band-limited wave at the last sample out
  // Sample-to-sample changes of the band-limited wave still to come.
  std::array<double, kPendingSamples> pending_{};
  double dcInput_ = 0;
  double dcOutput_ = 0;
  double dcPole_ = 0;
};

}  // namespace rimo
