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

// The frames of each chunk of samples the page's audio output asks for. It
// holds one to two chunks (10.7 to 21.3 ms at 48 kHz): a tone after silence
// on a stream already running waits behind them, and the page's thread has
// a chunk's time to answer before the output runs dry.
inline constexpr int kWebSoundBufferFrames = 512;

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
  // The text of a row (1..30) of the picture last taken, in UTF-8, trailing
  // blanks dropped: what the page gives a screen reader and reads its
  // screen's keys from.
  const char* textRow(int row);
  // Starts a new sample stream as the audio output starts playing it.
  void startSoundStream();
  // The next `count` samples of the stream, at `sampleRateHz`.
  const float* renderSound(int count, int sampleRateHz);
  // True once the source has stayed silent long enough for the output to stop.
  bool soundHasEnded();
  // Detaches the console's keyboard and speaker at the end of the run; the
  // page's handlers may still call in.
  void disconnect();

  bool openDisplay() override;
  void presentFrame(const Frame& frame, int firstRow, int lastRow) override;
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
  std::string textRow_;

  std::optional<SampleStream> stream_;
  std::vector<float> samples_;
};

// The platform the page's handlers call into, while one runs.
WebPlatform* activeWebPlatform();
void setActiveWebPlatform(WebPlatform* platform);

}  // namespace rimo
