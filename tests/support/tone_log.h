// A test's record of every tone a speaker scheduled, oldest first, as each
// was scheduled and cut short; attached for its lifetime.
#pragma once

#include <vector>

#include "console/speaker.h"

namespace rimo::test {

class ToneLog : public ToneObserver {
 public:
  explicit ToneLog(Speaker& speaker) : speaker_(speaker) { speaker_.observeTones(this); }
  ~ToneLog() override { speaker_.observeTones(nullptr); }
  ToneLog(const ToneLog&) = delete;
  ToneLog& operator=(const ToneLog&) = delete;

  const std::vector<ScheduledTone>& tones() const { return tones_; }

  void toneScheduled(const ScheduledTone& tone) override { tones_.push_back(tone); }
  // Tones not yet started are dropped; the sounding one ends at `tick`.
  void tonesCut(std::uint64_t tick) override {
    while (!tones_.empty() && tones_.back().startTick >= tick) tones_.pop_back();
    if (!tones_.empty() && tones_.back().endTick > tick) tones_.back().endTick = tick;
  }

 private:
  Speaker& speaker_;
  std::vector<ScheduledTone> tones_;
};

}  // namespace rimo::test
