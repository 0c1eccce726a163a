#include "platform/sdl/sdl_platform.h"

#include <SDL_syswm.h>
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string_view>

#include "console/keyboard.h"
#include "platform/sdl/display_loss.h"
#include "platform/sdl/keyboard_layout.h"
#include "platform/sdl/sdl_audio.h"
#include "platform/sdl/window_picture.h"

namespace rimo {
namespace {

using std::chrono::steady_clock;

// Far enough for any sleep, near enough not to overflow the clock's count.
constexpr std::uint64_t kLatestDeadlineNs = std::uint64_t{1} << 62;
constexpr int kDefaultRefreshHz = 60;
// How often the audio device is asked whether it may close.
constexpr std::chrono::milliseconds kAudioCheckPeriod{100};

std::chrono::nanoseconds refreshPeriodOf(int refreshHz) {
  return std::chrono::nanoseconds(1'000'000'000 / (refreshHz > 0 ? refreshHz : kDefaultRefreshHz));
}

// Whole milliseconds from now to `until`, rounded up so that the wait is not early.
int millisecondsUntil(steady_clock::time_point until) {
  const auto left = until - steady_clock::now();
  if (left <= steady_clock::duration::zero()) return 0;
  return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
}

// SDL falls back to drivers that show nothing when there is no display;
// they count as a display only when asked for by name (as tests do).
bool videoShowsSomething() {
  const char* driver = SDL_GetCurrentVideoDriver();
  if (driver == nullptr) return false;
  const std::string_view name(driver);
  if (name != "offscreen" && name != "dummy") return true;
  const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
  return asked != nullptr && std::string_view(asked).find(name) != std::string_view::npos;
}

// A closed terminal sends SIGHUP, which would end the program at once, a
// save under way with it: the handler only notes it, and the event loop
// then ends the program as a closed window does. Lock-free, so safe to set
// from a signal handler.
std::atomic<bool> hangupReceived = false;
struct sigaction actionBeforeHangupHandler {};
bool hangupHandled = false;

void noteHangup(int) { hangupReceived = true; }

// Left alone when SIGHUP is ignored, as under nohup.
void handleHangup() {
  struct sigaction current {};
  if (sigaction(SIGHUP, nullptr, &current) != 0 || current.sa_handler == SIG_IGN) return;
  struct sigaction action {};
  action.sa_handler = noteHangup;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  hangupHandled = sigaction(SIGHUP, &action, &actionBeforeHangupHandler) == 0;
}

void stopHandlingHangup() {
  if (hangupHandled) sigaction(SIGHUP, &actionBeforeHangupHandler, nullptr);
  hangupHandled = false;
}

}  // namespace

SdlPlatform::SdlPlatform(std::string windowTitle)
    : windowTitle_(std::move(windowTitle)),
      argb_(kScreenWidth * kScreenHeight),
      refreshPeriod_(refreshPeriodOf(kDefaultRefreshHz)) {
  tzset();
  handleDisplayLoss(
      [](void* platform) { static_cast<SdlPlatform*>(platform)->endForLostDisplay(); }, this);
  videoAvailable_ = SDL_Init(SDL_INIT_VIDEO) == 0 && videoShowsSomething();
  audioAvailable_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
  if (videoAvailable_) wakeEventType_ = SDL_RegisterEvents(1);
  // Presents are timed by the loop; a present that waited for the display
  // would hold back the keys queued behind it.
  SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // A picture that changes a few times a second needs no GPU context, whose
  // creation alone takes about 100 ms; the environment can still ask for one.
  SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
  SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
  handleHangup();
}

SdlPlatform::~SdlPlatform() {
  closeDevices();
  SDL_Quit();
  stopHandlingDisplayLoss();
  stopHandlingHangup();
}

// Sleeps until an event, a request or a frame arrives; shows frames at
// most once per display refresh and otherwise only wakes for the audio.
void SdlPlatform::runEventLoop() {
  auto nextRefresh = steady_clock::now();
  auto nextAudioCheck = nextRefresh;
  while (!loopEnded()) {
    const bool showing = framePending_ || redrawNeeded_;
    waitForWork(std::min(showing ? nextRefresh : nextAudioCheck, nextAudioCheck));
    if (hangupReceived.exchange(false)) requestQuit();
    serveDisplayRequest();
    const auto now = steady_clock::now();
    if (now >= nextRefresh && (framePending_ || redrawNeeded_)) {
      refreshDisplay();
      nextRefresh = now + refreshPeriod_;
    }
    if (now >= nextAudioCheck) {
      if (audio_) audio_->closeIfSilent(monotonicNs());
      nextAudioCheck = now + kAudioCheckPeriod;
    }
  }
}

void SdlPlatform::endEventLoop() {
  {
    std::lock_guard lock(requestMutex_);
    loopEndRequested_ = true;
  }
  wakeEventLoop();
}

void SdlPlatform::closeDevices() {
  audio_.reset();
  destroyWindow();
}

// Blocks in SDL while a window exists: SDL then wakes at once for an input
// event or a wake event from the game thread. Without a window SDL could
// only poll, so the loop waits for the game thread's requests instead.
void SdlPlatform::waitForWork(SteadyTime until) {
  SDL_Event event;
  if (window_ != nullptr) {
    if (SDL_WaitEventTimeout(&event, millisecondsUntil(until)) == 1) handleEvent(event);
  } else {
    std::unique_lock lock(requestMutex_);
    requestWake_.wait_until(lock, until, [this] { return displayRequested_ || loopEndRequested_; });
  }
  if (videoAvailable_) {
    while (SDL_PollEvent(&event) == 1) handleEvent(event);
  }
}

bool SdlPlatform::loopEnded() {
  std::lock_guard lock(requestMutex_);
  return loopEndRequested_;
}

void SdlPlatform::wakeEventLoop() {
  requestWake_.notify_all();
  // SDL would pass the wake event on to the X server.
  if (displayLost_) return;
  if (!videoAvailable_ || wakeEventType_ == static_cast<std::uint32_t>(-1)) return;
  std::lock_guard lock(wakeMutex_);
  if (!windowTakesWakes_) return;
  SDL_Event wake{};
  wake.type = wakeEventType_;
  SDL_PushEvent(&wake);
}

void SdlPlatform::handleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      requestQuit();
      return;
    case SDL_WINDOWEVENT:
      handleWindowEvent(event);
      return;
    case SDL_RENDER_DEVICE_RESET:
      recreateTexture();
      return;
    case SDL_KEYMAPCHANGED:
      followKeyboardLayout();
      return;
    case SDL_KEYDOWN:
      if (isSdlFullScreenToggle(event.key)) {
        toggleFullScreen();
        return;
      }
      break;
    default:
      break;
  }
  for (Keystroke key : keyTranslator_.translate(event)) deliver(key);
}

void SdlPlatform::handleWindowEvent(const SDL_Event& event) {
  switch (event.window.event) {
    case SDL_WINDOWEVENT_CLOSE:
      requestQuit();
      break;
    case SDL_WINDOWEVENT_DISPLAY_CHANGED:
      measureRefreshPeriod();
      redrawNeeded_ = true;
      break;
    case SDL_WINDOWEVENT_SHOWN:
    case SDL_WINDOWEVENT_EXPOSED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
    case SDL_WINDOWEVENT_RESTORED:
      redrawNeeded_ = true;
      break;
    default:
      break;
  }
}

void SdlPlatform::deliver(Keystroke key) {
  if (sink_ != nullptr) sink_->deliver(key);
  {
    std::lock_guard lock(restMutex_);
    ++keystrokesDelivered_;
  }
  restWake_.notify_all();
}

// The program ends as at its last step: the window goes out of sight at
// once, the game thread leaves its waits and returns, and then the loop
// ends. The window itself stays until then, as the game thread's wake
// events are addressed to it.
void SdlPlatform::requestQuit() {
  endWaits();
  if (window_ != nullptr) SDL_HideWindow(window_);
}

void SdlPlatform::endWaits() {
  {
    std::lock_guard lock(restMutex_);
    quit_ = true;
  }
  restWake_.notify_all();
}

// As a closed window, but the window is gone with its display, and Xlib
// cannot go on: the program ends here, after the game thread has finished
// what it was doing, a save included, and left its flow at its next wait.
// Only the main thread's X calls can find the loss during a save; the game
// thread's (its wake events) come between steps, when it may end at once.
void SdlPlatform::endForLostDisplay() {
  displayLost_ = true;
  endWaits();
  {
    std::unique_lock lock(requestMutex_);
    if (!displayAnswer_) displayAnswer_ = false;
    requestWake_.notify_all();
    if (std::this_thread::get_id() == mainThread_)
      requestWake_.wait(lock, [this] { return loopEndRequested_; });
  }
  std::fputs("The connection to the display was lost\n", stderr);
  // Nothing of the process is needed any more; its other threads may still
  // be running, so no destructors either.
  std::_Exit(kDisplayLostExitStatus);
}

bool SdlPlatform::openDisplay() {
  if (std::this_thread::get_id() == mainThread_) {
    const bool opened = window_ != nullptr || openWindow();
    std::lock_guard lock(requestMutex_);
    displayAnswer_ = opened;
    return opened;
  }
  std::unique_lock lock(requestMutex_);
  if (!displayAnswer_) {
    displayRequested_ = true;
    lock.unlock();
    wakeEventLoop();
    lock.lock();
    requestWake_.wait(lock, [this] { return displayAnswer_.has_value() || loopEndRequested_; });
  }
  return displayAnswer_.value_or(false);
}

void SdlPlatform::serveDisplayRequest() {
  {
    std::lock_guard lock(requestMutex_);
    if (!displayRequested_) return;
    displayRequested_ = false;
  }
  const bool opened = openWindow();
  {
    std::lock_guard lock(requestMutex_);
    displayAnswer_ = opened;
  }
  requestWake_.notify_all();
}

// Fails without a display; nothing could then be shown or typed, so every
// wait of the game ends.
bool SdlPlatform::openWindow() {
  if (videoAvailable_ && createWindow()) return true;
  displayFailed_ = true;
  requestQuit();
  return false;
}

// At the largest whole scale that fits the desktop: 2x on a 1080-line display.
bool SdlPlatform::createWindow() {
  SDL_Rect usable{0, 0, kScreenWidth, kScreenHeight};
  if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {0, 0, kScreenWidth, kScreenHeight};
  const int scale = wholeScaleThatFits(usable.w, usable.h);
  window_ = SDL_CreateWindow(windowTitle_.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                             kScreenWidth * scale, kScreenHeight * scale, SDL_WINDOW_RESIZABLE);
  if (window_ == nullptr) return false;
  SDL_SetWindowMinimumSize(window_, kScreenWidth, kScreenHeight);
  renderer_ = SDL_CreateRenderer(window_, -1, 0);
  SDL_RendererInfo info{};
  keepsBackBuffer_ = renderer_ != nullptr && SDL_GetRendererInfo(renderer_, &info) == 0 &&
                     std::string_view(info.name) == "software";
  if (renderer_ != nullptr) recreateTexture();
  if (texture_ == nullptr) {
    destroyWindow();
    return false;
  }
  measureRefreshPeriod();
  followKeyboardLayout();
  SDL_StartTextInput();
  std::lock_guard lock(wakeMutex_);
  windowTakesWakes_ = true;
  return true;
}

// Without a word from the display server the right Alt stays AltGr, so that
// no text is lost on a layout that has AltGr.
void SdlPlatform::followKeyboardLayout() {
  keyTranslator_.setRightAltIsAltGr(rightAltIsAltGr(window_).value_or(true));
}

// Also after the renderer lost its device, and with it the texture.
void SdlPlatform::recreateTexture() {
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                               kScreenWidth, kScreenHeight);
  if (texture_ != nullptr) SDL_SetTextureScaleMode(texture_, SDL_ScaleModeNearest);
  markAllRowsChanged();
  redrawNeeded_ = true;
}

void SdlPlatform::destroyWindow() {
  {
    std::lock_guard lock(wakeMutex_);
    windowTakesWakes_ = false;
  }
  if (texture_ != nullptr) SDL_DestroyTexture(texture_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
      noteWindowGone(info.info.x11.window);
    SDL_DestroyWindow(window_);
  }
  texture_ = nullptr;
  renderer_ = nullptr;
  window_ = nullptr;
}

void SdlPlatform::toggleFullScreen() {
  if (window_ == nullptr) return;
  const bool fullScreen = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, fullScreen ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  redrawNeeded_ = true;
}

void SdlPlatform::measureRefreshPeriod() {
  SDL_DisplayMode mode{};
  const int display = window_ != nullptr ? SDL_GetWindowDisplayIndex(window_) : 0;
  const bool known = display >= 0 && SDL_GetCurrentDisplayMode(display, &mode) == 0;
  refreshPeriod_ = refreshPeriodOf(known ? mode.refresh_rate : kDefaultRefreshHz);
}

void SdlPlatform::presentFrame(const Frame& frame, int firstRow, int lastRow) {
  {
    std::lock_guard lock(pendingMutex_);
    // Rows that did not change cost no upload and no present.
    const RowRange rows = changedRows(pending_, frame, {firstRow, lastRow});
    if (rows.empty()) return;
    copyRows(frame, pending_, rows);
    pendingRows_.include(rows);
    // Only the first frame since the last refresh wakes the loop.
    if (framePending_) return;
    framePending_ = true;
  }
  wakeEventLoop();
}

// Takes the rows completed since the last refresh; the copy is short so
// that the game thread is hardly held up.
void SdlPlatform::takePendingRows() {
  std::lock_guard lock(pendingMutex_);
  if (pendingRows_.empty()) return;
  copyRows(pending_, shown_, pendingRows_);
  changedRows_.include(pendingRows_);
  pendingRows_ = {};
  framePending_ = false;
}

void SdlPlatform::markAllRowsChanged() { changedRows_ = {0, kScreenHeight - 1}; }

void SdlPlatform::uploadChangedRows() {
  paletteRowsToPixels(shown_, changedRows_, kArgbPalette, argb_);
  const SDL_Rect rows{0, changedRows_.first, kScreenWidth,
                      changedRows_.last - changedRows_.first + 1};
  SDL_UpdateTexture(texture_, &rows, argb_.data() + changedRows_.first * kScreenWidth,
                    kScreenWidth * static_cast<int>(sizeof(std::uint32_t)));
  changedRows_ = {};
}

void SdlPlatform::refreshDisplay() {
  takePendingRows();
  const bool changed = !changedRows_.empty();
  const bool visible = texture_ != nullptr && !quit_;
  if (!visible || (!changed && !redrawNeeded_)) {
    redrawNeeded_ = false;
    return;
  }
  const int firstRow = changedRows_.first;
  const int rowCount = changedRows_.last - changedRows_.first + 1;
  if (changed) uploadChangedRows();
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  const PictureRect picture = centredPicture(width, height);
  if (redrawNeeded_ || !keepsBackBuffer_) {
    const SDL_Rect target{picture.x, picture.y, picture.width, picture.height};
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, SDL_ALPHA_OPAQUE);
    SDL_RenderClear(renderer_);
    SDL_RenderCopy(renderer_, texture_, nullptr, &target);
  } else {
    // The software renderer keeps its picture between presents: a point
    // scored redraws two text rows, not the whole scaled screen.
    const int scale = picture.width / kScreenWidth;
    const SDL_Rect source{0, firstRow, kScreenWidth, rowCount};
    const SDL_Rect target{picture.x, picture.y + firstRow * scale, picture.width, rowCount * scale};
    SDL_RenderCopy(renderer_, texture_, &source, &target);
  }
  SDL_RenderPresent(renderer_);
  redrawNeeded_ = false;
}

std::uint64_t SdlPlatform::monotonicNs() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::nanoseconds>(steady_clock::now() - start_).count());
}

TimeOfDay SdlPlatform::localTimeOfDay() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  // A leap second reads as :59, so that the clock stays below midnight.
  return {local.tm_hour, local.tm_min, std::min(local.tm_sec, 59),
          static_cast<int>(now.tv_nsec / 10'000'000), static_cast<int>(now.tv_nsec % 10'000'000)};
}

// A keystroke that came after the previous rest ended, perhaps just after
// the poll found the queue empty, ends this one before it begins.
void SdlPlatform::restBriefly(std::uint64_t maxNs) {
  const std::chrono::nanoseconds rest(std::min(maxNs, kPollRestNs));
  std::unique_lock lock(restMutex_);
  restWake_.wait_for(lock, rest, [this] { return keystrokeArrivedOrQuit(); });
  keystrokesSeen_ = keystrokesDelivered_;
}

// With restMutex_ held: a keystroke came since the last rest or wait ended.
bool SdlPlatform::keystrokeArrivedOrQuit() const {
  return keystrokesDelivered_ != keystrokesSeen_ || quit_;
}

void SdlPlatform::waitForKeystroke() {
  std::unique_lock lock(restMutex_);
  restWake_.wait(lock, [this] { return keystrokeArrivedOrQuit(); });
  keystrokesSeen_ = keystrokesDelivered_;
}

void SdlPlatform::sleepUntil(std::uint64_t deadlineNs) {
  const auto deadline = start_ + std::chrono::nanoseconds(std::min(deadlineNs, kLatestDeadlineNs));
  std::unique_lock lock(restMutex_);
  restWake_.wait_until(lock, deadline, [this] { return quit_.load(); });
}

void SdlPlatform::connectSound(SampleSource& source) {
  if (audioAvailable_) {
    audio_ = std::make_unique<SdlAudio>(source, [this] { return monotonicNs(); });
  }
}

void SdlPlatform::setSoundActive(bool active) {
  if (audio_) audio_->setActive(active);
}

void SdlPlatform::expectSound(bool soon) {
  if (audio_) audio_->expect(soon);
}

}  // namespace rimo
