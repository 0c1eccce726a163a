#include "platform/headless/headless_platform.h"

#include <algorithm>

namespace rimo {
namespace {

constexpr std::int64_t kNsPerHundredth = 10'000'000;
constexpr std::int64_t kNsPerDay = 8'640'000 * kNsPerHundredth;

}  // namespace

HeadlessPlatform::HeadlessPlatform(TimeOfDay start)
    : startHundredths_(((start.hours * 60ULL + start.minutes) * 60ULL + start.seconds) * 100ULL +
                       start.hundredths) {}

void HeadlessPlatform::pressAt(std::uint64_t atNs, Keystroke key) {
  // Kept in time order; equal times keep the order scripted.
  auto at = std::upper_bound(script_.begin(), script_.end(), atNs,
                             [](std::uint64_t t, const ScriptedKey& k) { return t < k.atNs; });
  script_.insert(at, {atNs, key});
  deliverDue();
}

void HeadlessPlatform::press(Keystroke key) { pressAt(nowNs_, key); }

void HeadlessPlatform::at(std::uint64_t atNs, std::function<void()> action) {
  actions_.emplace(atNs, std::move(action));
}

void HeadlessPlatform::closeWindowAt(std::uint64_t atNs) { closeAtNs_ = atNs; }

void HeadlessPlatform::presentFrame(const Frame&, int, int) { ++framesPresented_; }

void HeadlessPlatform::setSoundActive(bool active) {
  soundActive_ = active;
  if (soundObserver_) soundObserver_(active);
}

TimeOfDay HeadlessPlatform::localTimeOfDay() {
  const std::int64_t sinceStart = static_cast<std::int64_t>(nowNs_) + wallStepNs_;
  const std::int64_t ns =
      ((static_cast<std::int64_t>(startHundredths_) * kNsPerHundredth + sinceStart) % kNsPerDay +
       kNsPerDay) %
      kNsPerDay;
  const std::int64_t h = ns / kNsPerHundredth;
  return {static_cast<int>(h / 360000), static_cast<int>(h / 6000 % 60),
          static_cast<int>(h / 100 % 60), static_cast<int>(h % 100),
          static_cast<int>(ns % kNsPerHundredth)};
}

void HeadlessPlatform::deliverDue() {
  while (sink_ != nullptr && !script_.empty() && script_.front().atNs <= nowNs_) {
    sink_->deliver(script_.front().key);
    script_.pop_front();
  }
}

// Time moves to `ns`; actions due on the way run at their own time.
void HeadlessPlatform::advanceTo(std::uint64_t ns) {
  while (!actions_.empty() && actions_.begin()->first <= ns) {
    auto action = std::move(actions_.begin()->second);
    nowNs_ = std::max(nowNs_, actions_.begin()->first);
    actions_.erase(actions_.begin());
    deliverDue();
    action();
  }
  nowNs_ = std::max(nowNs_, ns);
  deliverDue();
}

// A rest ends at the first scripted key, as a real keystroke ends it.
void HeadlessPlatform::restBriefly(std::uint64_t maxNs) {
  ++restsTaken_;
  std::uint64_t until = nowNs_ + maxNs;
  if (!script_.empty()) until = std::min(until, std::max(nowNs_, script_.front().atNs));
  advanceTo(until);
}

// Time moves on to the next scripted key or action, or to the window's close.
void HeadlessPlatform::waitForKeystroke() {
  std::uint64_t until = closeAtNs_;
  if (!script_.empty()) until = std::min(until, std::max(nowNs_, script_.front().atNs));
  if (!actions_.empty()) until = std::min(until, std::max(nowNs_, actions_.begin()->first));
  advanceTo(until);
}

void HeadlessPlatform::sleepUntil(std::uint64_t deadlineNs) { advanceTo(deadlineNs); }

bool HeadlessPlatform::quitRequested() { return nowNs_ >= closeAtNs_; }

}  // namespace rimo
