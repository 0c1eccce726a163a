// A platform that hands every call to another one: the base of the
// benchmarks' probes, which override just the calls they watch.
#pragma once

#include "console/platform.h"

namespace rimo::bench {

class ForwardingPlatform : public Platform {
 public:
  explicit ForwardingPlatform(Platform& inner) : inner_(inner) {}

  bool openDisplay() override { return inner_.openDisplay(); }
  void presentFrame(const Frame& frame, int firstRow, int lastRow) override {
    inner_.presentFrame(frame, firstRow, lastRow);
  }
  void describeScreen(const ScreenDescription& description) override {
    inner_.describeScreen(description);
  }
  void connectKeys(KeystrokeSink& sink) override { inner_.connectKeys(sink); }
  std::uint64_t monotonicNs() override { return inner_.monotonicNs(); }
  TimeOfDay localTimeOfDay() override { return inner_.localTimeOfDay(); }
  void restBriefly(std::uint64_t maxNs) override { inner_.restBriefly(maxNs); }
  void waitForKeystroke() override { inner_.waitForKeystroke(); }
  void sleepUntil(std::uint64_t deadlineNs) override { inner_.sleepUntil(deadlineNs); }
  void connectSound(SampleSource& source) override { inner_.connectSound(source); }
  void setSoundActive(bool active) override { inner_.setSoundActive(active); }
  void expectSound(bool soon) override { inner_.expectSound(soon); }
  bool quitRequested() override { return inner_.quitRequested(); }

 protected:
  Platform& inner() { return inner_; }

 private:
  Platform& inner_;
};

}  // namespace rimo::bench
