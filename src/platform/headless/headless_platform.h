// The test machine: a virtual clock that only moves when the game waits,
// keystrokes scripted at virtual times, and no display or sound device.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <vector>

#include "console/platform.h"

namespace rimo {

class HeadlessPlatform : public Platform {
 public:
  // The virtual clock starts at monotonic 0 and this local time of day.
  explicit HeadlessPlatform(TimeOfDay start = {12, 0, 0, 0});

  // Scripts a keystroke to arrive at virtual monotonic time atNs (keys due at
  // the same time arrive in the order scripted).
  void pressAt(std::uint64_t atNs, Keystroke key);
  // Delivers a keystroke now, as if typed before the next poll.
  void press(Keystroke key);
  void closeWindowAt(std::uint64_t atNs);
  // Runs `action` when the virtual clock passes atNs, while the game waits;
  // for looking at the screen in the middle of a step.
  void at(std::uint64_t atNs, std::function<void()> action);
  void failDisplay() { displayWorks_ = false; }
  // Steps the local time of day (as a clock set by hand, NTP or a
  // daylight-saving change does); the monotonic clock goes on unchanged.
  void stepWallClock(std::int64_t byNs) { wallStepNs_ += byNs; }

  std::uint64_t nowNs() const { return nowNs_; }
  int framesPresented() const { return framesPresented_; }
  int restsTaken() const { return restsTaken_; }
  bool soundActive() const { return soundActive_; }
  bool soundExpected() const { return soundExpected_; }
  // What the game last said the screen is, and how often it said so.
  const ScreenDescription& screenDescription() const { return description_; }
  int descriptionsGiven() const { return descriptionsGiven_; }
  std::size_t scriptedKeysLeft() const { return script_.size(); }
  // Told of every setSoundActive: a tone scheduled (true), all cut (false);
  // nullptr detaches it.
  void observeSound(std::function<void(bool active)> observer) {
    soundObserver_ = std::move(observer);
  }

  bool openDisplay() override { return displayWorks_; }
  void presentFrame(const Frame& frame, int firstRow, int lastRow) override;
  void describeScreen(const ScreenDescription& description) override {
    description_ = description;
    ++descriptionsGiven_;
  }
  void connectKeys(KeystrokeSink& sink) override { sink_ = &sink; }
  std::uint64_t monotonicNs() override { return nowNs_; }
  TimeOfDay localTimeOfDay() override;
  void restBriefly(std::uint64_t maxNs) override;
  void waitForKeystroke() override;
  void sleepUntil(std::uint64_t deadlineNs) override;
  void connectSound(SampleSource& source) override { sound_ = &source; }
  void setSoundActive(bool active) override;
  void expectSound(bool soon) override { soundExpected_ = soon; }
  bool quitRequested() override;

 private:
  struct ScriptedKey {
    std::uint64_t atNs;
    Keystroke key;
  };
  void advanceTo(std::uint64_t ns);
  void deliverDue();

  std::uint64_t nowNs_ = 0;
  std::uint64_t startHundredths_;
  std::int64_t wallStepNs_ = 0;
  std::deque<ScriptedKey> script_;
  std::multimap<std::uint64_t, std::function<void()>> actions_;
  // A test that forgets its last key still ends: the window "closes" after
  // six virtual hours.
  std::uint64_t closeAtNs_ = 6ULL * 3600 * 1'000'000'000;
  KeystrokeSink* sink_ = nullptr;
  SampleSource* sound_ = nullptr;
  bool displayWorks_ = true;
  bool soundActive_ = false;
  std::function<void(bool)> soundObserver_;
  bool soundExpected_ = false;
  int framesPresented_ = 0;
  ScreenDescription description_;
  int descriptionsGiven_ = 0;
  int restsTaken_ = 0;
};

}  // namespace rimo
