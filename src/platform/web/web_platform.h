// The browser: the palette picture on a canvas, keydown events, Web Audio
// and the page's clocks. The game runs on the page's one thread; its waits
// are sleeps of the page's event loop (ASYNCIFY unwinds the game while it
// waits), so the page's events arrive, and call in here, only while the game
// waits in restBriefly, waitForKeystroke or sleepUntil.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/frame.h"
#include "console/platform.h"
#include "platform/shared/picture_rows.h"
#include "platform/shared/sample_stream.h"

namespace rimo {

// The frames of each chunk of samples the page's audio output counts in: it
// asks for more once three chunks or fewer are left (16 ms at 48 kHz), and
// a tone queued behind another must be known that much before the tone
// before it ends, so that it follows without a gap. Sound is made ahead to
// its end at once; silence is not made at all, so a tone after silence
// waits behind nothing.
inline constexpr int kWebSoundBufferFrames = 256;
// The most frames made at once: a long run of queued tones goes in parts.
inline constexpr int kWebSoundMostFrames = 64 * kWebSoundBufferFrames;

class WebPlatform : public Platform {
 public:
  WebPlatform();
  WebPlatform(const WebPlatform&) = delete;
  WebPlatform& operator=(const WebPlatform&) = delete;

  // From the page's handlers: a keystroke typed, pressed or tapped.
  void deliver(Keystroke key);
  // The canvas's RGBA rows of the picture changed since the last call, or
  // none; what the page uploads at its next animation frame.
  struct ChangedRows {
    const std::uint8_t* rgba;
    int firstRow;
    int lastRow;  // below firstRow when nothing changed
  };
  ChangedRows takeChangedRows();
  // Starts a new sample stream as the audio output starts playing it.
  void startSoundStream();
  // Makes the stream's next samples at `sampleRateHz`: at least
  // `leastFrames`, then those worth making now (up to kWebSoundMostFrames),
  // the tones known but never the silence after them; the last edge settles
  // only when the output `asked`, as a tone may still join it. Gives their
  // count; soundSamples() holds them.
  int renderDueSound(int leastFrames, int sampleRateHz, bool asked);
  const float* soundSamples() const { return samples_.data(); }
  // How many samples are worth making now.
  int soundFramesDue(int sampleRateHz, bool asked);
  // True once the sound has been made and heard, so that the output may
  // stop and the next tone start a new stream.
  bool soundHasEnded();
  // Milliseconds until soundHasEnded may become true, if no tone comes.
  double msUntilSoundEnds();
  // Detaches the console's keyboard and speaker at the end of the run; the
  // page's handlers may still call in.
  void disconnect();

  bool openDisplay() override;
  void presentFrame(const Frame& frame, int firstRow, int lastRow) override;
  // Handed to the page as JSON (platform/shared/screen_json.h).
  void describeScreen(const ScreenDescription& description) override;
  void connectKeys(KeystrokeSink& sink) override { sink_ = &sink; }
  std::uint64_t monotonicNs() override;
  TimeOfDay localTimeOfDay() override;
  void restBriefly(std::uint64_t maxNs) override;
  void waitForKeystroke() override;
  void sleepUntil(std::uint64_t deadlineNs) override;
  void connectSound(SampleSource& source) override;
  void setSoundActive(bool active) override;
  void expectSound(bool soon) override;
  // The page never asks the game to end: closing the tab ends everything.
  bool quitRequested() override { return false; }

 private:
  KeystrokeSink* sink_ = nullptr;
  std::uint64_t keystrokesDelivered_ = 0;
  std::uint64_t keystrokesSeen_ = 0;  // by the end of the last rest or wait

  // The latest completed picture as last taken (the screen starts black), and
  // its pixel rows not yet on the canvas.
  Frame taken_{};
  RowRange pendingRows_;
  std::vector<std::uint32_t> rgba_;  // R, G, B, A bytes
  std::string description_;          // the JSON last given to the page

  std::optional<SampleStream> stream_;
  std::vector<float> samples_;
};

// The platform the page's handlers call into, while one runs.
WebPlatform* activeWebPlatform();
void setActiveWebPlatform(WebPlatform* platform);

}  // namespace rimo
