// The one seam between the console services and the machine they run on.
// Implemented by platform/sdl (a real window, keyboard and audio),
// platform/web (the browser's canvas, key events and Web Audio),
// platform/headless (virtual clock, scripted keys, for tests) and the
// benchmarks' forwarding platform (bench/support); a new method changes
// them all.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

#include "console/frame.h"
#include "console/keystroke.h"
#include "console/screen_description.h"

namespace rimo {

// Local wall-clock time of day, as the DOS time service gave it.
struct TimeOfDay {
  int hours = 0;
  int minutes = 0;
  int seconds = 0;
  int hundredths = 0;
  // How far into that hundredth the reading was taken, 0 to 9,999,999.
  int nsIntoHundredth = 0;
};

// Pulled by the audio output to fill its buffer; implemented by the console.
class SampleSource {
 public:
  virtual ~SampleSource() = default;
  // Fills `out` with mono samples, -1..1, for samples firstSampleIndex + i of
  // a stream at `sampleRateHz` whose sample 0 is heard at monotonic anchorNs.
  // firstSampleIndex 0 starts a new stream.
  virtual void renderSamples(std::span<float> out, int sampleRateHz, std::uint64_t anchorNs,
                             std::uint64_t firstSampleIndex) = 0;
  // The monotonic time after which the source stays silent until a new tone
  // is scheduled (setSoundActive(true) tells of it).
  virtual std::uint64_t soundEndsNs() = 0;
  // The sample of the stream rendered last at which the sound known so far
  // ends, where the source moves tones from their clock times to follow one
  // another; none when not known (a source that keeps its tones where they
  // are). For an output that renders ahead; on its thread.
  virtual std::optional<std::uint64_t> soundEndSample() = 0;
};

class Platform {
 public:
  virtual ~Platform() = default;

  // Opens the 640x480 picture; false when no display can show it.
  virtual bool openDisplay() = 0;
  // Called after every completed drawing operation: rows [firstRow, lastRow]
  // of `frame` changed. The platform shows the latest such state.
  virtual void presentFrame(const Frame& frame, int firstRow, int lastRow) = 0;
  // What the screen now shown is, for a shell around the picture: given by
  // the game whenever that changes, beside the frames that draw it.
  virtual void describeScreen(const ScreenDescription& description) = 0;

  // Where keystrokes go as they arrive, in the order typed.
  virtual void connectKeys(KeystrokeSink& sink) = 0;

  // Monotonic time in nanoseconds; the step clock of the speaker and the
  // length of a game run on it.
  virtual std::uint64_t monotonicNs() = 0;
  // The wall clock: it may be stepped, and it jumps at daylight-saving changes.
  virtual TimeOfDay localTimeOfDay() = 0;

  // Lets the processor rest for at most `maxNs`; an arriving keystroke ends
  // the rest at once.
  virtual void restBriefly(std::uint64_t maxNs) = 0;
  // Sleeps until a keystroke arrives (or has arrived since the last rest or
  // wait) or the program is to end.
  virtual void waitForKeystroke() = 0;
  // Sleeps until the monotonic clock reaches `deadlineNs` (no spinning).
  virtual void sleepUntil(std::uint64_t deadlineNs) = 0;

  // Audio: the source is pulled while sound is active; inactive lets the
  // device pause so that silence costs no processor time.
  virtual void connectSound(SampleSource& source) = 0;
  virtual void setSoundActive(bool active) = 0;
  // Tones may come soon (true) or not (false): the device is made ready for
  // the first tone while the player still waits, and let go when not needed.
  // A platform whose sound needs no preparing ignores it.
  virtual void expectSound(bool soon) = 0;

  // True once the player closed the window: every wait ends the program.
  virtual bool quitRequested() = 0;
};

}  // namespace rimo
