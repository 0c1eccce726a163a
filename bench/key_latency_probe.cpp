// Key-to-count and key-to-screen latency, and the running loop's passes per
// second, of the real SDL platform in an X window (Xvfb in the benchmark
// run). The game runs its real flow; real X key events come through XTest.
// The instruments sit outside the game: an SDL event watch sees the moment
// SDL receives a key, a Platform decorator sees the keystroke reach the key
// queue and the frame in which the running game shows the new score, and a
// second X connection sees that frame arrive in the window (DAMAGE), and
// SDL_RenderPresent, interposed, tells when each refresh was presented.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/keysym.h>
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iterator>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "console/failure.h"
#include "editions/editions.h"
#include "files/posix/posix_file_system.h"
#include "platform/sdl/sdl_platform.h"
#include "support/figures.h"
#include "support/forwarding_platform.h"
#include "support/x_session.h"

namespace rimo::bench {
namespace {

constexpr int kPresses = 2000;
constexpr std::uint64_t kMsNs = 1'000'000;
constexpr std::uint64_t kCountTimeoutNs = 500 * kMsNs;
// The game screen's score (row 10 from column 20) and remaining time (row 8).
constexpr PictureArea kScoreArea{19 * 8, 9 * 16, 11 * 8, 16};
constexpr int kTimeFirstPixelRow = 7 * 16;
constexpr int kTimeLastPixelRow = 8 * 16 - 1;

using ScoreArea = std::vector<std::uint8_t>;  // palette indices, row by row

ScoreArea scoreAreaOf(const Frame& frame) {
  ScoreArea area;
  area.reserve(kScoreArea.width * kScoreArea.height);
  for (int y = kScoreArea.y; y < kScoreArea.y + kScoreArea.height; ++y) {
    const auto row = frame.begin() + y * kScreenWidth + kScoreArea.x;
    area.insert(area.end(), row, row + kScoreArea.width);
  }
  return area;
}

// The score area of rows uploaded to the texture as 0xAARRGGBB; nullopt
// when the upload leaves it out.
// The texture as uploaded so far: the platform uploads only the pixel rows
// that changed, so the score is read from this copy after each upload.
std::vector<std::uint32_t>& uploadedTexture() {
  static std::vector<std::uint32_t> texture(kScreenWidth * kScreenHeight);
  return texture;
}

std::optional<ScoreArea> uploadedScoreArea(const SDL_Rect& rect, const void* pixels, int pitch) {
  std::vector<std::uint32_t>& texture = uploadedTexture();
  for (int y = 0; y < rect.h; ++y) {
    const auto* row = reinterpret_cast<const std::uint32_t*>(
        static_cast<const std::uint8_t*>(pixels) + y * pitch);
    std::copy(row, row + rect.w, texture.begin() + (rect.y + y) * kScreenWidth + rect.x);
  }
  if (rect.y + rect.h <= kScoreArea.y || rect.y >= kScoreArea.y + kScoreArea.height)
    return std::nullopt;
  ScoreArea area;
  for (int y = kScoreArea.y; y < kScoreArea.y + kScoreArea.height; ++y) {
    for (int x = kScoreArea.x; x < kScoreArea.x + kScoreArea.width; ++x) {
      const std::uint32_t pixel = texture[y * kScreenWidth + x];
      const Rgb colour{static_cast<std::uint8_t>(pixel >> 16),
                       static_cast<std::uint8_t>(pixel >> 8), static_cast<std::uint8_t>(pixel)};
      std::uint8_t index = 0;
      while (index < kPaletteSize &&
             (kPalette[index].r != colour.r || kPalette[index].g != colour.g ||
              kPalette[index].b != colour.b))
        ++index;
      area.push_back(index);
    }
  }
  return area;
}

struct Present {
  // The event loop's wake-up before the refresh, which takes the frame after
  // it: a count handed over later than this can only be shown by a later
  // refresh.
  std::uint64_t refreshBeginNs;
  std::uint64_t beginNs;           // SDL_RenderPresent called
  std::uint64_t endNs;             // and returned
  std::optional<ScoreArea> score;  // as uploaded in this refresh
};

// Every refresh of the platform's renderer. The interposed SDL functions
// have no other way to reach it than this one log.
class PresentLog {
 public:
  static PresentLog& instance() {
    static PresentLog log;
    return log;
  }
  void woke(std::uint64_t ns) {
    std::lock_guard lock(mutex_);
    wokeNs_ = ns;
  }
  void uploaded(std::optional<ScoreArea> score) {
    std::lock_guard lock(mutex_);
    if (score) score_ = std::move(score);
  }
  void presented(std::uint64_t beginNs, std::uint64_t endNs) {
    std::lock_guard lock(mutex_);
    presents_.push_back({wokeNs_.value_or(beginNs), beginNs, endNs, std::move(score_)});
    score_.reset();
  }
  std::vector<Present> presents() {
    std::lock_guard lock(mutex_);
    return presents_;
  }

 private:
  std::mutex mutex_;
  std::optional<std::uint64_t> wokeNs_;
  std::optional<ScoreArea> score_;
  std::vector<Present> presents_;
};

template <typename Function>
Function sdlOwn(const char* name) {
  return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

}  // namespace
}  // namespace rimo::bench

// The platform's calls come here, being linked into this program; SDL's own
// functions do the work. A pass of the event loop wakes, takes the rows
// handed over, uploads them and presents.
extern "C" int SDL_UpdateTexture(SDL_Texture* texture, const SDL_Rect* rect, const void* pixels,
                                 int pitch) {
  using UpdateTexture = int (*)(SDL_Texture*, const SDL_Rect*, const void*, int);
  static const auto sdlUpdateTexture = rimo::bench::sdlOwn<UpdateTexture>("SDL_UpdateTexture");
  rimo::bench::PresentLog::instance().uploaded(
      rect != nullptr ? rimo::bench::uploadedScoreArea(*rect, pixels, pitch) : std::nullopt);
  return sdlUpdateTexture(texture, rect, pixels, pitch);
}

// The event loop waits here between its passes; a refresh follows the
// wake-up within the same pass.
extern "C" int SDL_WaitEventTimeout(SDL_Event* event, int timeoutMs) {
  using WaitEventTimeout = int (*)(SDL_Event*, int);
  static const auto sdlWaitEventTimeout =
      rimo::bench::sdlOwn<WaitEventTimeout>("SDL_WaitEventTimeout");
  const int result = sdlWaitEventTimeout(event, timeoutMs);
  rimo::bench::PresentLog::instance().woke(rimo::bench::steadyNowNs());
  return result;
}

extern "C" void SDL_RenderPresent(SDL_Renderer* renderer) {
  using RenderPresent = void (*)(SDL_Renderer*);
  static const auto sdlRenderPresent = rimo::bench::sdlOwn<RenderPresent>("SDL_RenderPresent");
  const std::uint64_t beginNs = rimo::bench::steadyNowNs();
  sdlRenderPresent(renderer);
  rimo::bench::PresentLog::instance().presented(beginNs, rimo::bench::steadyNowNs());
}

namespace rimo::bench {
namespace {

struct Count {
  std::uint64_t countedNs = 0;  // the pass that shows the count begins to hand it over
  std::uint64_t handedNs = 0;   // the platform has it
  ScoreArea score;
  std::optional<std::uint64_t> shownNs;  // the window has it
};

// What the instruments saw, from the threads that saw it.
class Recorder {
 public:
  void arm() { armed_ = true; }

  void sdlReceivedArrow(std::uint64_t ns) {
    std::lock_guard lock(mutex_);
    if (armed_) sdlReceivedNs_.push_back(ns);
  }

  void arrowQueued(std::uint64_t ns) {
    std::lock_guard lock(mutex_);
    if (armed_) queuedNs_.push_back(ns);
  }

  // The score area changes only when the running game shows a new count.
  void framePresented(const Frame& frame, int firstRow, int lastRow, std::uint64_t ns,
                      std::uint64_t handedNs) {
    if (firstRow == kTimeFirstPixelRow && lastRow == kTimeLastPixelRow) ++passes_;
    if (!firstFrame_) markFirstFrame(ns);
    if (!armed_ || firstRow > kScoreArea.y || lastRow < kScoreArea.y + kScoreArea.height - 1)
      return;
    std::vector<std::uint8_t> score = scoreAreaOf(frame);
    {
      std::lock_guard lock(mutex_);
      if (score == lastScore_) return;
      lastScore_ = score;
      counts_.push_back({ns, handedNs, std::move(score), std::nullopt});
    }
    countSeen_.notify_all();
  }

  // The window shows `score`: that count and every earlier one are on screen.
  void windowShows(const std::vector<std::uint8_t>& score, std::uint64_t ns) {
    std::lock_guard lock(mutex_);
    for (std::size_t i = counts_.size(); i-- > 0;) {
      if (counts_[i].score != score) continue;
      for (std::size_t j = 0; j <= i; ++j) {
        if (!counts_[j].shownNs) counts_[j].shownNs = ns;
      }
      return;
    }
  }

  bool awaitCount(std::size_t n, std::uint64_t timeoutNs) {
    std::unique_lock lock(mutex_);
    return countSeen_.wait_for(lock, std::chrono::nanoseconds(timeoutNs),
                               [&] { return counts_.size() >= n; });
  }

  bool awaitFirstFrame(std::uint64_t timeoutNs) {
    std::unique_lock lock(mutex_);
    return firstFrameSeen_.wait_for(lock, std::chrono::nanoseconds(timeoutNs),
                                    [&] { return firstFrame_.load(); });
  }

  std::uint64_t passes() const { return passes_; }
  std::uint64_t firstFrameNs() {
    std::lock_guard lock(mutex_);
    return firstFrameNs_;
  }

  struct Snapshot {
    std::vector<std::uint64_t> sdlReceivedNs, queuedNs;
    std::vector<Count> counts;
  };
  Snapshot snapshot() {
    std::lock_guard lock(mutex_);
    return {sdlReceivedNs_, queuedNs_, counts_};
  }

 private:
  void markFirstFrame(std::uint64_t ns) {
    {
      std::lock_guard lock(mutex_);
      firstFrameNs_ = ns;
      firstFrame_ = true;
    }
    firstFrameSeen_.notify_all();
  }

  std::atomic<bool> armed_ = false;
  std::atomic<bool> firstFrame_ = false;
  std::uint64_t firstFrameNs_ = 0;
  std::atomic<std::uint64_t> passes_ = 0;
  std::mutex mutex_;
  std::condition_variable countSeen_;
  std::condition_variable firstFrameSeen_;
  std::vector<std::uint64_t> sdlReceivedNs_;
  std::vector<std::uint64_t> queuedNs_;
  std::vector<Count> counts_;
  std::vector<std::uint8_t> lastScore_;
};

// The real platform with the recorder beside it; the game cannot tell.
class ProbePlatform : public ForwardingPlatform, private KeystrokeSink {
 public:
  ProbePlatform(Platform& inner, Recorder& recorder)
      : ForwardingPlatform(inner), inner_(inner), recorder_(recorder) {}

  void presentFrame(const Frame& frame, int firstRow, int lastRow) override {
    const std::uint64_t ns = steadyNowNs();
    inner_.presentFrame(frame, firstRow, lastRow);
    recorder_.framePresented(frame, firstRow, lastRow, ns, steadyNowNs());
  }
  void connectKeys(KeystrokeSink& sink) override {
    sink_ = &sink;
    inner_.connectKeys(*this);
  }

 private:
  void deliver(Keystroke key) override {
    if (key == extendedKey(kScanLeft) || key == extendedKey(kScanRight))
      recorder_.arrowQueued(steadyNowNs());
    sink_->deliver(key);
  }

  Platform& inner_;
  Recorder& recorder_;
  KeystrokeSink* sink_ = nullptr;
};

int watchSdlKeys(void* recorder, SDL_Event* event) {
  if (event->type == SDL_KEYDOWN && event->key.repeat == 0 &&
      (event->key.keysym.scancode == SDL_SCANCODE_LEFT ||
       event->key.keysym.scancode == SDL_SCANCODE_RIGHT)) {
    static_cast<Recorder*>(recorder)->sdlReceivedArrow(steadyNowNs());
  }
  return 1;
}

Window gameWindow() {
  for (Uint32 id = 1; id < 1000; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    if (window == nullptr) continue;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
      return info.info.x11.window;
  }
  throw std::runtime_error("the game's window is not an X11 window");
}

// On a connection of its own: each change of the window, read back.
void watchScreen(Window window, Recorder& recorder, const std::atomic<bool>& stop) {
  XSession x;
  x.watchDamage(window);
  while (!stop) {
    XEvent event;
    if (!x.nextEvent(event, 50 * kMsNs) || !x.isDamage(event)) continue;
    const std::uint64_t ns = steadyNowNs();
    x.repairDamage(event);
    if (std::optional<std::vector<std::uint8_t>> score = x.read(window, kScoreArea))
      recorder.windowShows(*score, ns);
  }
}

struct Timeline {
  std::uint64_t idleStartNs = 0, idlePasses = 0, idleEndNs = 0, idleEndPasses = 0;
  std::uint64_t pressStartNs = 0, pressPasses = 0, pressEndNs = 0, pressEndPasses = 0;
  std::vector<std::uint64_t> sentNs;
  int lost = 0;
};

// Intro, then the first arrow, a quiet stretch of the running game, and the
// presses, each one after the last was counted plus a random pause so that
// keys fall at every phase of the poll rest and of the display refresh.
Timeline drive(XSession& x, Window window, Recorder& recorder) {
  Timeline timeline;
  x.focus(window);
  x.tap(XK_Return);
  sleepMs(300);
  recorder.arm();
  x.tap(XK_Left);
  if (!recorder.awaitCount(1, 2000 * kMsNs)) throw std::runtime_error("the game did not start");
  timeline.idleStartNs = steadyNowNs();
  timeline.idlePasses = recorder.passes();
  sleepMs(3000);
  timeline.idleEndNs = steadyNowNs();
  timeline.idleEndPasses = recorder.passes();

  std::mt19937 random(12345);
  std::uniform_real_distribution<double> pauseMs(0.5, 12.0);
  timeline.pressStartNs = steadyNowNs();
  timeline.pressPasses = recorder.passes();
  for (int i = 0; i < kPresses; ++i) {
    sleepMs(pauseMs(random));
    const KeySym arrow = i % 2 == 0 ? XK_Right : XK_Left;
    timeline.sentNs.push_back(steadyNowNs());
    x.tap(arrow);
    if (!recorder.awaitCount(i + 2, kCountTimeoutNs)) ++timeline.lost;
  }
  timeline.pressEndNs = steadyNowNs();
  timeline.pressEndPasses = recorder.passes();
  sleepMs(100);  // the last frames reach the window
  return timeline;
}

double msBetween(std::uint64_t from, std::uint64_t to) {
  return static_cast<double>(static_cast<std::int64_t>(to - from)) / 1e6;
}

double perSecond(std::uint64_t passes, std::uint64_t fromNs, std::uint64_t toNs) {
  return static_cast<double>(passes) / (static_cast<double>(toNs - fromNs) / 1e9);
}

double refreshPeriodMs() {
  SDL_DisplayMode mode{};
  const int hz = SDL_GetCurrentDisplayMode(0, &mode) == 0 && mode.refresh_rate > 0
                     ? mode.refresh_rate
                     : 60;  // the platform's own rule for an unknown rate
  return 1000.0 / hz;
}

// For each count, the first refresh that uploaded it or a later count to
// the window's texture.
std::vector<std::optional<std::size_t>> refreshShowing(const std::vector<Present>& presents,
                                                       const std::vector<Count>& counts) {
  std::vector<std::optional<std::size_t>> showing(counts.size());
  std::size_t unshown = 0;
  for (std::size_t p = 0; p < presents.size() && unshown < counts.size(); ++p) {
    if (!presents[p].score) continue;
    for (std::size_t m = unshown; m < counts.size(); ++m) {
      if (counts[m].score != *presents[p].score) continue;
      for (; unshown <= m; ++unshown) showing[unshown] = p;
      break;
    }
  }
  return showing;
}

// Refreshes begun after the count, up to and with the one that showed it.
int refreshesUntil(const std::vector<Present>& presents, std::uint64_t countedNs,
                   std::size_t showing) {
  const auto after =
      std::upper_bound(presents.begin(), presents.end(), countedNs,
                       [](std::uint64_t t, const Present& p) { return t < p.refreshBeginNs; });
  // A refresh that woke before the count and took it is the first that could.
  return std::max(1, static_cast<int>(showing) - static_cast<int>(after - presents.begin()) + 1);
}

void reportKeyToCount(const Timeline& timeline, const Recorder::Snapshot& seen) {
  std::vector<double> toCount, toQueue, sentToCount;
  // Count 0 is the first arrow, which starts the game; the presses follow it.
  for (std::size_t i = 0; i < timeline.sentNs.size(); ++i) {
    const std::size_t key = i + 1;
    if (key >= seen.counts.size() || key >= seen.sdlReceivedNs.size()) break;
    toCount.push_back(msBetween(seen.sdlReceivedNs[key], seen.counts[key].countedNs));
    sentToCount.push_back(msBetween(timeline.sentNs[i], seen.counts[key].countedNs));
    if (key < seen.queuedNs.size())
      toQueue.push_back(msBetween(seen.sdlReceivedNs[key], seen.queuedNs[key]));
  }
  reportHeading("Key to count (real X key events via XTest into the SDL platform)");
  reportFigure(
      "presses sent", static_cast<double>(timeline.sentNs.size()), "",
      std::to_string(toCount.size()) + " counted, " + std::to_string(timeline.lost) + " lost");
  reportFigure("SDL receives the key -> key queue, p50", percentile(toQueue, 50), "ms", "");
  reportFigure("SDL receives the key -> key queue, p99", percentile(toQueue, 99), "ms", "");
  reportFigure("SDL receives the key -> counting pass, p50", percentile(toCount, 50), "ms", "");
  reportAgainstLimit("SDL receives the key -> counting pass, p99", percentile(toCount, 99), "ms",
                     1.0);
  reportFigure("SDL receives the key -> counting pass, max", percentile(toCount, 100), "ms", "");
  reportFigure("XTest sends the key -> counting pass, p50 (with X server)",
               percentile(sentToCount, 50), "ms", "");
  reportFigure("XTest sends the key -> counting pass, p99 (with X server)",
               percentile(sentToCount, 99), "ms", "");
}

void reportKeyToScreen(const Recorder::Snapshot& seen, double periodMs) {
  const std::vector<Present> presents = PresentLog::instance().presents();
  const std::vector<std::optional<std::size_t>> showing = refreshShowing(presents, seen.counts);
  std::vector<double> refreshes, toPresentMs, toWindowMs;
  for (std::size_t key = 1; key < seen.counts.size(); ++key) {
    const Count& count = seen.counts[key];
    if (showing[key]) {
      refreshes.push_back(refreshesUntil(presents, count.countedNs, *showing[key]));
      toPresentMs.push_back(msBetween(count.countedNs, presents[*showing[key]].endNs));
    }
    if (count.shownNs) toWindowMs.push_back(msBetween(count.countedNs, *count.shownNs));
  }
  char period[80];
  std::snprintf(period, sizeof period, "one refresh = %.3f ms", periodMs);
  reportHeading("Key to screen (a count -> the refresh whose frame shows it)");
  reportFigure("counts found in an uploaded frame", static_cast<double>(refreshes.size()), "",
               "of " + std::to_string(seen.counts.size() - 1));
  for (int n = 1; n <= 3; ++n) {
    const auto counts = std::count_if(refreshes.begin(), refreshes.end(),
                                      [n](double r) { return n < 3 ? r == n : r >= n; });
    reportFigure(
        "shown by refresh " + std::to_string(n) + (n < 3 ? " after the count" : " or later"),
        100.0 * static_cast<double>(counts) / static_cast<double>(refreshes.size()), "%", "");
  }
  reportFigure("refreshes until the frame that shows it, p50", percentile(refreshes, 50), "refr",
               "");
  reportAgainstLimit("refreshes until the frame that shows it, p99", percentile(refreshes, 99),
                     "refr", 1.0);
  reportAgainstLimit("refreshes until the frame that shows it, max", percentile(refreshes, 100),
                     "refr", 1.0);
  reportFigure("counted -> that frame presented, p50", percentile(toPresentMs, 50), "ms", period);
  reportFigure("counted -> that frame presented, p99", percentile(toPresentMs, 99), "ms", period);
  reportFigure("counted -> that frame presented, max", percentile(toPresentMs, 100), "ms", period);
  reportFigure("counted -> the X server has it (DAMAGE), p50", percentile(toWindowMs, 50), "ms",
               std::to_string(toWindowMs.size()) + " seen");
  reportFigure("counted -> the X server has it (DAMAGE), p99", percentile(toWindowMs, 99), "ms",
               "");
  std::vector<double> presentMs;
  presentMs.reserve(presents.size());
  for (const Present& present : presents)
    presentMs.push_back(static_cast<double>(present.endNs - present.beginNs) / 1e6);
  reportFigure("one SDL_RenderPresent, p50", percentile(presentMs, 50), "ms", "");
  reportFigure("one SDL_RenderPresent, p99", percentile(presentMs, 99), "ms", "");
}

void reportPasses(const Timeline& timeline) {
  reportHeading("Running-loop passes per second, real SDL platform");
  reportFigure("passes/s, running game without presses",
               perSecond(timeline.idleEndPasses - timeline.idlePasses, timeline.idleStartNs,
                         timeline.idleEndNs),
               "/s", "baseline: 1000/s, one 1 ms rest per empty poll");
  reportFigure("passes/s, running game with presses",
               perSecond(timeline.pressEndPasses - timeline.pressPasses, timeline.pressStartNs,
                         timeline.pressEndNs),
               "/s",
               std::to_string(static_cast<int>(
                   perSecond(timeline.sentNs.size(), timeline.pressStartNs, timeline.pressEndNs))) +
                   " presses/s");
}

std::string rendererName() {
  for (Uint32 id = 1; id < 1000; ++id) {
    SDL_Window* window = SDL_GetWindowFromID(id);
    SDL_RendererInfo info{};
    if (window != nullptr && SDL_GetRenderer(window) != nullptr &&
        SDL_GetRendererInfo(SDL_GetRenderer(window), &info) == 0)
      return info.name;
  }
  return "none";
}

struct StartUp {
  std::uint64_t beginNs, platformNs, consoleNs;
};

// Where the start-up time goes, in the order the program spends it.
void reportStartUp(const StartUp& start, std::uint64_t firstFrameNs) {
  const std::vector<Present> presents = PresentLog::instance().presents();
  auto ms = [&](std::uint64_t ns) { return msBetween(start.beginNs, ns); };
  reportHeading("Start-up in the process (from constructing the platform)");
  reportFigure("SDL video and audio initialised (SdlPlatform built)", ms(start.platformNs), "ms",
               "");
  reportFigure("console built (the audio device opened)", ms(start.consoleNs), "ms", "");
  reportFigure("the game's first frame handed to the platform", ms(firstFrameNs), "ms", "");
  if (!presents.empty())
    reportFigure("the window's first present done", ms(presents.front().endNs), "ms", "");
}

int probe() {
  setenv("SDL_VIDEODRIVER", "x11", 1);
  StartUp start{steadyNowNs(), 0, 0};
  SdlPlatform sdl(std::string(kVukerimoSettings.windowTitle));
  start.platformNs = steadyNowNs();
  Recorder recorder;
  ProbePlatform platform(sdl, recorder);
  SDL_AddEventWatch(watchSdlKeys, &recorder);
  const std::unique_ptr<FileSystem> files = makeCurrentDirectoryFileSystem();
  Console console(platform, *files);
  start.consoleNs = steadyNowNs();
  XSession x;
  std::atomic<bool> stopWatching = false;
  std::exception_ptr failure;
  Timeline timeline;
  std::string renderer;
  std::thread watcher;

  std::thread game([&] {
    try {
      CarriedState state;
      runFlow(kVukerimoSettings, state, console);
    } catch (const Failure& gameFailure) {
      std::fprintf(stderr, "key_latency_probe: %s\n", gameFailure.what());
    }
    sdl.endEventLoop();
  });
  std::thread driver([&] {
    try {
      if (!recorder.awaitFirstFrame(10'000 * kMsNs))
        throw std::runtime_error("the game showed no picture");
      sleepMs(500);  // the window settles (SDL may make it anew for its renderer)
      renderer = rendererName();
      const Window window = gameWindow();
      watcher = std::thread(watchScreen, window, std::ref(recorder), std::cref(stopWatching));
      timeline = drive(x, window, recorder);
    } catch (...) {
      failure = std::current_exception();
    }
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
  });
  const double periodMs = refreshPeriodMs();
  sdl.runEventLoop();
  driver.join();
  game.join();
  stopWatching = true;
  if (watcher.joinable()) watcher.join();
  sdl.closeDevices();
  SDL_DelEventWatch(watchSdlKeys, &recorder);
  if (failure) std::rethrow_exception(failure);
  std::printf("SDL video driver %s, renderer %s, refresh %.2f Hz\n", SDL_GetCurrentVideoDriver(),
              renderer.c_str(), 1000.0 / periodMs);
  reportStartUp(start, recorder.firstFrameNs());
  const Recorder::Snapshot seen = recorder.snapshot();
  reportKeyToCount(timeline, seen);
  reportKeyToScreen(seen, periodMs);
  reportPasses(timeline);
  return 0;
}

}  // namespace
}  // namespace rimo::bench

int main() {
  try {
    return rimo::bench::probe();
  } catch (const std::exception& error) {
    std::fprintf(stderr, "key_latency_probe: %s\n", error.what());
    return 1;
  }
}
