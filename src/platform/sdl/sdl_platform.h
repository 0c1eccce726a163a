// The real machine: an SDL window showing the palette picture, the keyboard
// through SDL's key and text events, SDL audio and the system clocks.
//
// SDL handles windows and events only on the main thread, so that thread
// runs runEventLoop() while the game runs on a thread of its own. The game
// thread hands frames over through a pending copy and never waits for the
// display, except once in openDisplay().
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "console/frame.h"
#include "console/platform.h"
#include "platform/sdl/sdl_keys.h"
#include "platform/shared/picture_rows.h"

namespace rimo {

class SdlAudio;

// The exit status of a program whose display was lost: it did not end by
// the player's choice.
inline constexpr int kDisplayLostExitStatus = 1;

class SdlPlatform : public Platform {
 public:
  // On the main thread. Without a display the platform still works, but
  // openDisplay() fails.
  explicit SdlPlatform(std::string windowTitle);
  ~SdlPlatform() override;
  SdlPlatform(const SdlPlatform&) = delete;
  SdlPlatform& operator=(const SdlPlatform&) = delete;

  // On the main thread: pumps events, delivers keys and shows frames until
  // endEventLoop() is called.
  void runEventLoop();
  // From any thread, typically the game thread once its flow has returned.
  void endEventLoop();
  // Closes the window and the audio device; the sound source may be
  // destroyed after this. On the main thread, after the loop.
  void closeDevices();
  // Shows the latest completed frame if anything changed; the loop calls it
  // at each display refresh. On the main thread.
  void refreshDisplay();
  // True when openDisplay() could not open a window.
  bool displayFailed() const { return displayFailed_; }

  // From the game thread: the main thread opens the window while this waits.
  bool openDisplay() override;
  // Rows are pixel rows; only they are copied, under a short lock.
  void presentFrame(const Frame& frame, int firstRow, int lastRow) override;
  // Before the game thread starts.
  // The window is the picture and nothing around it: no shell to tell.
  void describeScreen(const ScreenDescription&) override {}
  void connectKeys(KeystrokeSink& sink) override { sink_ = &sink; }
  std::uint64_t monotonicNs() override;
  TimeOfDay localTimeOfDay() override;
  void restBriefly(std::uint64_t maxNs) override;
  // Also ends early once the program is to end (see quitRequested).
  void waitForKeystroke() override;
  void sleepUntil(std::uint64_t deadlineNs) override;
  void connectSound(SampleSource& source) override;
  void setSoundActive(bool active) override;
  void expectSound(bool soon) override;
  // True once the window was closed (or the terminal hung up, or the
  // display was lost), or when no window could be opened: with nothing to
  // show and no keys to come, every wait must end.
  bool quitRequested() override { return quit_; }

 private:
  using SteadyTime = std::chrono::steady_clock::time_point;

  void waitForWork(SteadyTime until);
  bool loopEnded();
  void wakeEventLoop();
  void handleEvent(const SDL_Event& event);
  void handleWindowEvent(const SDL_Event& event);
  void deliver(Keystroke key);
  bool keystrokeArrivedOrQuit() const;
  void requestQuit();
  void endWaits();
  [[noreturn]] void endForLostDisplay();
  void serveDisplayRequest();
  bool openWindow();
  bool createWindow();
  void recreateTexture();
  void destroyWindow();
  void toggleFullScreen();
  void followKeyboardLayout();
  void measureRefreshPeriod();
  void takePendingRows();
  void markAllRowsChanged();
  void uploadChangedRows();

  const std::string windowTitle_;
  const SteadyTime start_ = std::chrono::steady_clock::now();
  const std::thread::id mainThread_ = std::this_thread::get_id();
  bool videoAvailable_ = false;
  bool audioAvailable_ = false;
  std::atomic<bool> quit_ = false;
  std::atomic<bool> displayFailed_ = false;
  // Set when the X connection is lost: nothing may be sent to it any more.
  std::atomic<bool> displayLost_ = false;
  std::uint32_t wakeEventType_ = 0;
  // SDL sends a wake event to the window the loop last waited in, without a
  // lock against that window's destruction: a wake sent after it is gone
  // fails with BadWindow, which would end the program. Wakes go only while
  // the window stands, and its destruction waits for one being sent. The
  // server may still take a wake sent just before after the destruction:
  // that BadWindow is let pass (noteWindowGone).
  std::mutex wakeMutex_;
  bool windowTakesWakes_ = false;

  KeystrokeSink* sink_ = nullptr;
  KeyTranslator keyTranslator_;
  std::unique_ptr<SdlAudio> audio_;

  // Rests and sleeps of the game thread; a keystroke or the quit ends them.
  std::mutex restMutex_;
  std::condition_variable restWake_;
  std::uint64_t keystrokesDelivered_ = 0;
  std::uint64_t keystrokesSeen_ = 0;  // by the end of the game thread's last rest

  // Requests of the game thread to the main thread.
  std::mutex requestMutex_;
  std::condition_variable requestWake_;
  bool displayRequested_ = false;
  std::optional<bool> displayAnswer_;
  bool loopEndRequested_ = false;

  // The latest completed picture and the pixel rows changed since it was last shown.
  std::mutex pendingMutex_;
  Frame pending_{};
  bool keepsBackBuffer_ = false;  // true for the software renderer
  RowRange pendingRows_{0, kScreenHeight - 1};
  std::atomic<bool> framePending_ = true;

  // Main thread only: the picture as last taken, and its rows not yet in the texture.
  Frame shown_{};
  std::vector<std::uint32_t> argb_;
  RowRange changedRows_;
  bool redrawNeeded_ = false;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  std::chrono::nanoseconds refreshPeriod_;
};

}  // namespace rimo
