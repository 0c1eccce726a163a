#include "console/speaker.h"

#include <algorithm>
#include <cmath>

#include "console/failure.h"

namespace rimo {
namespace {

// The original's run-time library counts a length in units of 1/22 clock
// tick, and each unit as one and a half steps (u + u / 2): a length of 1 is
// 33 steps, 67,584 timer periods against the tick's 65,536.
constexpr float kUnitsPerLength = 22.0f;
constexpr std::uint32_t unitsToSteps(std::uint32_t units) { return units + units / 2; }
// Units and steps are 16-bit counts in the original.
constexpr double kMaxUnits = 65535;
constexpr std::uint32_t kMaxSteps = 65535;
// A length that rounds to 65536 or more does not fit a 16-bit count.
constexpr double kLengthLimit = 65536;
// A stream may run this far behind the step clock and still make a tone.
constexpr std::uint64_t kKeptAfterEndTicks = kTimerHz;

static_assert(unitsToSteps(22) * kTicksPerStep == 67'584, "length 1 is 33 steps of 2048 periods");
static_assert(kToneQueueCapacity > 2, "the wait before queueing keeps the queue from filling");
static_assert(kPitchDivisorBaseHz / kLowestToneHz <= 0xFFFF,
              "the lowest pitch's divisor fits the timer's 16-bit counter");
static_assert(kPitchDivisorBaseHz / kHighestToneHz == 36, "the highest pitch divides to 36");

[[noreturn]] void illegalCall() { throw Failure(FailureNumber::illegalFunctionCall, "playTone"); }

// Rounded to the nearest whole number as the PC's floating-point unit does.
double nearestWhole(double value) { return std::nearbyint(value); }

bool isValidFrequency(int hz) { return hz == 0 || (hz >= kLowestToneHz && hz <= kHighestToneHz); }

}  // namespace

Speaker::Speaker(Platform& platform) : platform_(platform) { renderScratch_.reserve(64); }

std::uint64_t Speaker::nowTick() { return ticksAtNs(platform_.monotonicNs()); }

std::uint64_t Speaker::stepTick(std::uint64_t step) const {
  return clockStartTick_ + step * kTicksPerStep;
}

// What playTone waits for: at most one tone queued and one step left.
bool Speaker::hasRoom() const { return waitingCount_ < 2 && stepsLeft_ < 2; }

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

// Between two steps, the waiting tone joins the queue as soon as there is
// room, as the original's busy wait did.
void Speaker::advanceTo(std::uint64_t tick) {
  for (;;) {
    if (waiting_ && hasRoom()) enqueueWaiting();
    if (!playing_ || stepTick(stepsRun_ + 1) > tick) return;
    runStep();
  }
}

// Sleeps, without the lock, until the waiting tone is queued (or, for a
// tone that will fail, until there would be room for it).
void Speaker::waitForRoom(std::unique_lock<std::mutex>& lock, bool toneWaits) {
  while (toneWaits ? waiting_.has_value() : !hasRoom()) {
    const std::uint64_t target =
        stepsLeft_ >= 2 ? stepTick(stepsRun_ + stepsLeft_ - 1) : stepTick(stepsRun_ + 1);
    lock.unlock();
    if (platform_.quitRequested()) {
      lock.lock();
      if (waiting_) timeline_.pop_back();
      waiting_.reset();
      throw ProgramClosed{};
    }
    platform_.sleepUntil(nsAtTick(target));
    lock.lock();
    advanceTo(nowTick());
  }
}

// Where the next tone queued will start: at the step in which everything
// before it has run out, or at the first step of a clock started now.
std::uint64_t Speaker::nextStartTick() const {
  if (!playing_) return stepTick(1);
  std::uint64_t step = stepsRun_ + std::max<std::uint64_t>(stepsLeft_, 1);
  for (const QueuedTone& queued : queue_) step += queued.lengthSteps;
  return stepTick(step);
}

// The renderer learns of a tone when it is asked for, before it is queued:
// its start is already fixed, since nothing but the step clock runs meanwhile.
void Speaker::announce(const QueuedTone& tone) {
  waiting_ = tone;
  const std::uint64_t startTick = nextStartTick();
  timeline_.push_back({startTick, startTick + tone.lengthSteps * kTicksPerStep, tone.frequencyHz});
}

void Speaker::enqueueWaiting() {
  queue_.push_back(*waiting_);
  ++waitingCount_;
  playing_ = true;
  waiting_.reset();
}

void Speaker::forgetPast(std::uint64_t tick) {
  while (!timeline_.empty() && timeline_.front().endTick + kKeptAfterEndTicks < tick)
    timeline_.pop_front();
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
  const std::uint64_t now = nowTick();
  advanceTo(now);
  forgetPast(now);
  const bool valid = isValidFrequency(frequencyHz);
  if (valid) {
    if (!playing_) {
      clockStartTick_ = now;
      stepsRun_ = 0;
    }
    const auto steps = std::min(unitsToSteps(static_cast<std::uint32_t>(units)), kMaxSteps);
    announce({static_cast<std::uint16_t>(steps), frequencyHz});
    advanceTo(now);
  }
  waitForRoom(lock, valid);
  // The frequency is checked once there is room, as the original did.
  if (!valid) illegalCall();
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

void Speaker::expectTones(bool soon) { platform_.expectSound(soon); }

// A new stream starts now: tones that had ended by then are not its own.
void Speaker::copyStreamTones(bool newStream) {
  std::lock_guard lock(mutex_);
  if (newStream) streamStartTick_ = nowTick();
  renderScratch_.clear();
  for (const ScheduledTone& tone : timeline_)
    if (tone.endTick > streamStartTick_) renderScratch_.push_back(tone);
}

void Speaker::renderSamples(std::span<float> out, int sampleRateHz, std::uint64_t anchorNs,
                            std::uint64_t firstSampleIndex) {
  copyStreamTones(firstSampleIndex == 0);
  synth_.render(out, sampleRateHz, anchorNs, firstSampleIndex, renderScratch_);
}

std::optional<std::uint64_t> Speaker::soundEndSample() {
  copyStreamTones(false);
  return synth_.soundEndSample(renderScratch_);
}

std::uint64_t Speaker::soundEndsNs() {
  std::lock_guard lock(mutex_);
  return timeline_.empty() ? 0 : nsAtTick(timeline_.back().endTick);
}

}  // namespace rimo
