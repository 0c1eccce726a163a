// Short tones played beside the game: a queue of up to 38 tones stepped by a
// step clock of 2048 timer periods, run from the monotonic clock.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "console/platform.h"
#include "console/timer.h"
#include "console/tone_synth.h"

namespace rimo {

// The pitch range of the original's tone statement, in Hz; 0 is a pause.
inline constexpr int kLowestToneHz = 37;
inline constexpr int kHighestToneHz = 32767;
// The original's run-time library holds up to 38 tones not yet started.
inline constexpr int kToneQueueCapacity = 38;

namespace test {
class ToneLog;
}

class Speaker : public SampleSource {
 public:
  explicit Speaker(Platform& platform);

  // Queues a tone of `frequencyHz` (0: a pause) and `length` in clock-tick
  // units; waits while an earlier tone still sounds. Failure 5 on bad input.
  void playTone(int frequencyHz, float length);
  enum class StepClock { keepsRunning, stops };
  // Cuts off any sounding tone and empties the queue; at program end the
  // step clock stops too.
  void silence(StepClock clock = StepClock::stops);
  // Tones may come soon (a game with sound on is on the screen) or not: lets
  // the platform have its sound device ready before the first tone.
  void expectTones(bool soon);

  void renderSamples(std::span<float> out, int sampleRateHz, std::uint64_t anchorNs,
                     std::uint64_t firstSampleIndex) override;
  std::uint64_t soundEndsNs() override;
  std::optional<std::uint64_t> soundEndSample() override;

 private:
  struct QueuedTone {
    std::uint16_t lengthSteps;
    int frequencyHz;
  };
  std::uint64_t nowTick();
  std::uint64_t stepTick(std::uint64_t step) const;
  bool hasRoom() const;
  void advanceTo(std::uint64_t tick);
  void runStep();
  void waitForRoom(std::unique_lock<std::mutex>& lock, bool toneWaits);
  void stopAt(std::uint64_t tick);
  std::uint64_t nextStartTick() const;
  void announce(const QueuedTone& tone);
  void enqueueWaiting();
  void forgetPast(std::uint64_t tick);
  void copyStreamTones(bool newStream);

  Platform& platform_;
  mutable std::mutex mutex_;
  std::deque<QueuedTone> queue_;
  std::uint16_t waitingCount_ = 0;
  std::uint16_t stepsLeft_ = 0;
  bool playing_ = false;
  std::uint64_t stepsRun_ = 0;        // steps since the step clock started
  std::uint64_t clockStartTick_ = 0;  // tick at which the step clock started
  // The tone a waiting playTone will queue, queued at the very step at which
  // room appears, however late the game thread wakes.
  std::optional<QueuedTone> waiting_;
  // The tones that can still sound: the sounding one, those queued and the
  // waiting one (already known to the renderer), and those that ended within
  // the last second, which a stream running behind may still be making.
  std::deque<ScheduledTone> timeline_;
  std::vector<ScheduledTone> renderScratch_;  // the audio thread's copy
  std::uint64_t streamStartTick_ = 0;         // when the audio stream began
  ToneSynth synth_{ToneTiming::atOnce};

  // The tests' record reads each tone as the platform is told of it.
  friend class test::ToneLog;
};

}  // namespace rimo
