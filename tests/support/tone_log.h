// A test's record of every tone a speaker scheduled, oldest first, as each
// was scheduled and cut short; attached for its lifetime. The speaker tells
// its headless platform of each tone and of each cut-off, and the record
// then reads the speaker's newest tone.
#pragma once

#include <mutex>
#include <vector>

#include "console/speaker.h"
#include "console/timer.h"
#include "platform/headless/headless_platform.h"

namespace rimo::test {

class ToneLog {
 public:
  ToneLog(Speaker& speaker, HeadlessPlatform& platform) : platform_(platform) {
    platform_.observeSound([this, &speaker](bool active) {
      if (active) {
        tones_.push_back(newestTone(speaker));
      } else {
        cut(ticksAtNs(platform_.nowNs()));
      }
    });
  }
  ~ToneLog() { platform_.observeSound(nullptr); }
  ToneLog(const ToneLog&) = delete;
  ToneLog& operator=(const ToneLog&) = delete;

  const std::vector<ScheduledTone>& tones() const { return tones_; }

 private:
  static ScheduledTone newestTone(Speaker& speaker) {
    std::lock_guard lock(speaker.mutex_);
    return speaker.timeline_.back();
  }
  // Tones not yet started are dropped; the sounding one ends at `tick`.
  void cut(std::uint64_t tick) {
    while (!tones_.empty() && tones_.back().startTick >= tick) tones_.pop_back();
    if (!tones_.empty() && tones_.back().endTick > tick) tones_.back().endTick = tick;
  }

  HeadlessPlatform& platform_;
  std::vector<ScheduledTone> tones_;
};

}  // namespace rimo::test
