#include "console/speaker.h"

#include <algorithm>
#include <cfenv>
#include <cmath>

#include "console/failure.h"

namespace rimo {
namespace {

constexpr int kLowestFrequencyHz = 37;
constexpr int kHighestFrequencyHz = 32767;
constexpr float kUnitsPerLength = 22.0f;
constexpr double kMaxUnits = 65535;
constexpr double kLengthLimit = 65536;
// Old tones are kept for the log, but not without bound.
constexpr std::size_t kTimelineLimit = 1 << 16;

[[noreturn]] void illegalCall() { throw Failure(FailureNumber::illegalFunctionCall, "playTone"); }

// Rounded to the nearest whole number as the PC's floating-point unit does.
double nearestWhole(double value) { return std::nearbyint(value); }

bool isValidFrequency(int hz) {
  return hz == 0 || (hz >= kLowestFrequencyHz && hz <= kHighestFrequencyHz);
}

}  // namespace

Speaker::Speaker(Platform& platform) : platform_(platform) { renderScratch_.reserve(256); }

std::uint64_t Speaker::nowTick() { return ticksAtNs(platform_.monotonicNs()); }

std::uint64_t Speaker::stepTick(std::uint64_t step) const {
  return clockStartTick_ + step * kTicksPerStep;
}

// One step of the step clock, exactly as the timer interrupt ran it.
void Speaker::runStep() {
  ++stepsRun_;
  if (stepsLeft_ > 0 && --stepsLeft_ > 0) return;
  if (queue_.empty()) {
    playing_ = false;
    return;
  }
  stepsLeft_ = queue_.front().lengthSteps;
  queue_.pop_front();
  --waitingCount_;
}

void Speaker::advanceTo(std::uint64_t tick) {
  while (playing_ && stepTick(stepsRun_ + 1) <= tick) runStep();
}

// Sleeps, without the lock, until the sounding tone has at most one step left.
void Speaker::waitForRoom(std::unique_lock<std::mutex>& lock) {
  while (waitingCount_ >= 2 || stepsLeft_ >= 2) {
    const std::uint64_t target =
        stepsLeft_ >= 2 ? stepTick(stepsRun_ + stepsLeft_ - 1) : stepTick(stepsRun_ + 1);
    lock.unlock();
    if (platform_.quitRequested()) throw ProgramClosed{};
    platform_.sleepUntil(nsAtTick(target));
    lock.lock();
    advanceTo(nowTick());
  }
}

// Queues the tone and records when it will sound: it starts at the step in
// which everything before it has run out, or at the first step of a clock
// started now.
void Speaker::schedule(const QueuedTone& tone, std::uint64_t tick) {
  if (!playing_) {
    playing_ = true;
    clockStartTick_ = tick;
    stepsRun_ = 0;
  }
  std::uint64_t startStep = stepsRun_ + std::max<std::uint64_t>(stepsLeft_, 1);
  for (const QueuedTone& queued : queue_) startStep += queued.lengthSteps;
  queue_.push_back(tone);
  ++waitingCount_;
  const std::uint64_t startTick = stepTick(startStep);
  timeline_.push_back({startTick, startTick + tone.lengthSteps * kTicksPerStep, tone.frequencyHz});
  if (timeline_.size() > kTimelineLimit) timeline_.pop_front();
}

void Speaker::stopAt(std::uint64_t tick) {
  queue_.clear();
  waitingCount_ = 0;
  stepsLeft_ = 0;
  while (!timeline_.empty() && timeline_.back().startTick >= tick) timeline_.pop_back();
  if (!timeline_.empty() && timeline_.back().endTick > tick) timeline_.back().endTick = tick;
}

void Speaker::playTone(int frequencyHz, float length) {
  if (length < 0) illegalCall();
  if (length == 0) {
    silence(StepClock::keepsRunning);
    return;
  }
  std::unique_lock lock(mutex_);
  if (nearestWhole(length) >= kLengthLimit) illegalCall();
  const double units = std::min(nearestWhole(kUnitsPerLength * length), kMaxUnits);
  if (units == 0) return;
  advanceTo(nowTick());
  waitForRoom(lock);
  if (!isValidFrequency(frequencyHz)) illegalCall();
  const auto u = static_cast<std::uint32_t>(units);
  const auto steps = static_cast<std::uint16_t>(std::min<std::uint32_t>(u + u / 2, 65535));
  schedule({steps, frequencyHz}, nowTick());
  lock.unlock();
  platform_.setSoundActive(true);
}

// The step clock runs on to its next step after a length of 0, as the
// timer did; at program end it stops at once.
void Speaker::silence(StepClock clock) {
  {
    std::lock_guard lock(mutex_);
    const std::uint64_t tick = nowTick();
    advanceTo(tick);
    stopAt(tick);
    if (clock == StepClock::stops) playing_ = false;
  }
  platform_.setSoundActive(false);
}

std::vector<ScheduledTone> Speaker::toneLog() const {
  std::lock_guard lock(mutex_);
  return {timeline_.begin(), timeline_.end()};
}

bool Speaker::playing() {
  std::lock_guard lock(mutex_);
  advanceTo(nowTick());
  return playing_;
}

void Speaker::renderSamples(std::span<float> out, int sampleRateHz, std::uint64_t anchorNs,
                            std::uint64_t firstSampleIndex) {
  {
    // Only tones that can still reach these samples are copied.
    std::lock_guard lock(mutex_);
    const std::uint64_t firstNs =
        anchorNs + firstSampleIndex * kNsPerSecond / static_cast<std::uint64_t>(sampleRateHz);
    const std::uint64_t fromTick = ticksAtNs(firstNs > kNsPerSecond ? firstNs - kNsPerSecond : 0);
    renderScratch_.clear();
    for (const ScheduledTone& tone : timeline_)
      if (tone.endTick >= fromTick) renderScratch_.push_back(tone);
  }
  synth_.render(out, sampleRateHz, anchorNs, firstSampleIndex, renderScratch_);
}

std::uint64_t Speaker::soundEndsNs() {
  std::lock_guard lock(mutex_);
  return timeline_.empty() ? 0 : nsAtTick(timeline_.back().endTick);
}

}  // namespace rimo
