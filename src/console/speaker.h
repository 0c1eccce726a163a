// Short tones played beside the game: a queue of up to 38 tones stepped by a
// step clock of 2048 timer periods, run from the monotonic clock.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <vector>

#include "console/platform.h"
#include "console/timer.h"
#include "console/tone_synth.h"

namespace rimo {

inline constexpr int kToneQueueCapacity = 38;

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

  // Every tone since start, oldest first, as it was scheduled (for tests).
  std::vector<ScheduledTone> toneLog() const;
  bool playing();

  void renderSamples(std::span<float> out, int sampleRateHz, std::uint64_t anchorNs,
                     std::uint64_t firstSampleIndex) override;
  std::uint64_t soundEndsNs() override;

 private:
  struct QueuedTone {
    std::uint16_t lengthSteps;
    int frequencyHz;
  };
  std::uint64_t nowTick();
  std::uint64_t stepTick(std::uint64_t step) const;
  void advanceTo(std::uint64_t tick);
  void runStep();
  void waitForRoom(std::unique_lock<std::mutex>& lock);
  void stopAt(std::uint64_t tick);
  void schedule(const QueuedTone& tone, std::uint64_t tick);

  Platform& platform_;
  mutable std::mutex mutex_;
  std::deque<QueuedTone> queue_;
  std::uint16_t waitingCount_ = 0;
  std::uint16_t stepsLeft_ = 0;
  bool playing_ = false;
  std::uint64_t stepsRun_ = 0;        // steps since the step clock started
  std::uint64_t clockStartTick_ = 0;  // tick at which the step clock started
  std::deque<ScheduledTone> timeline_;
  std::vector<ScheduledTone> renderScratch_;  // the audio thread's copy
  ToneSynth synth_;
};

}  // namespace rimo
