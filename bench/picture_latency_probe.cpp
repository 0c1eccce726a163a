// Key to picture from outside: real X key presses (XTest) into the real
// `rimo` window, the picture read back through the X server, beside the
// floor program `picture_floor` measured the same way in the same run. Each
// press is timed from just before XTestFakeKeyEvent to the DAMAGE event
// after which the window's pixels show the change (the score on the game
// screen; the floor's whole window). The programs are not touched.
//
//   picture_latency_probe BUILD_DIR
#include <X11/extensions/Xdamage.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/console.h"
#include "editions/editions.h"
#include "files/posix/posix_file_system.h"
#include "platform/headless/headless_platform.h"
#include "support/figures.h"
#include "support/program_run.h"
#include "support/x_session.h"

namespace rimo::bench {
namespace {

namespace fs = std::filesystem;

constexpr std::uint64_t kMsNs = 1'000'000;
constexpr std::uint64_t kStartTimeoutNs = 10'000 * kMsNs;
constexpr std::uint64_t kChangeTimeoutNs = 500 * kMsNs;
constexpr int kFloorPresses = 150;
// Presses stop this long after the first arrow, before the 19.9 s game ends.
constexpr double kPressingS = 18.5;
// Random pauses after each change is seen, so that keys fall at every phase
// of the programs' loops; about seven presses a second, as a quick player's.
constexpr double kShortestPauseMs = 30;
constexpr double kLongestPauseMs = 250;
// The game screen's score: row 10 from column 20.
constexpr PictureArea kScoreArea{19 * 8, 9 * 16, 11 * 8, 16};
constexpr PictureArea kFloorArea{0, 0, 64, 32};
constexpr double kP90Margin = 1.0;

using Picture = std::vector<std::uint8_t>;

void sleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::duration<double, std::milli>(ms));
}

// The intro as the headless machine draws it: what rimo's window shows first.
Frame introFrame() {
  HeadlessPlatform platform;
  const std::unique_ptr<FileSystem> files = makeCurrentDirectoryFileSystem();
  Console console(platform, *files);
  Frame intro{};
  platform.at(kMsNs, [&] { intro = console.screen.frame(); });
  platform.closeWindowAt(2 * kMsNs);
  CarriedState state;
  runFlow(kRimoSettings, state, console);
  return intro;
}

// Follows the program's new windows until one shows a picture that `ready`
// accepts (read whole, as palette indices).
Window awaitWindow(XSession& x, const ProgramRun& run,
                   const std::function<bool(const Picture&)>& ready) {
  const std::uint64_t deadline = run.startedNs() + kStartTimeoutNs;
  for (std::uint64_t now = steadyNowNs(); now < deadline; now = steadyNowNs()) {
    XEvent event;
    if (!x.nextEvent(event, deadline - now)) continue;
    if (event.type == CreateNotify) x.watchDamage(event.xcreatewindow.window);
    if (!x.isDamage(event)) continue;
    x.repairDamage(event);
    const Window window = reinterpret_cast<const XDamageNotifyEvent&>(event).drawable;
    if (const std::optional<Picture> shown = x.read(window); shown && ready(*shown)) return window;
  }
  throw std::runtime_error("the program showed no picture within 10 s");
}

// The damage events that came so far, repaired, so that the next one is
// the press's.
void settle(XSession& x) {
  XSync(x.display(), False);
  for (XEvent event; x.nextEvent(event, 0);) {
    if (x.isDamage(event)) x.repairDamage(event);
  }
}

// Taps `key` and waits until `area` of the window differs from `shown`:
// the milliseconds from the tap, or nullopt when nothing changed in time.
std::optional<double> tapUntilChanged(XSession& x, Window window, KeySym key, PictureArea area,
                                      Picture& shown) {
  settle(x);
  const std::uint64_t sentNs = steadyNowNs();
  x.tap(key);
  const std::uint64_t deadline = sentNs + kChangeTimeoutNs;
  for (std::uint64_t now = sentNs; now < deadline; now = steadyNowNs()) {
    XEvent event;
    if (!x.nextEvent(event, deadline - now) || !x.isDamage(event)) continue;
    const std::uint64_t damagedNs = steadyNowNs();
    x.repairDamage(event);
    const std::optional<Picture> nowShown = x.read(window, area);
    if (nowShown && *nowShown != shown) {
      shown = *nowShown;
      return static_cast<double>(damagedNs - sentNs) / 1e6;
    }
  }
  return std::nullopt;
}

struct Turn {
  std::vector<double> ms;
  int lost = 0;
};

class Pauses {
 public:
  double next() { return pauseMs_(random_); }

 private:
  std::mt19937 random_{2027};
  std::uniform_real_distribution<double> pauseMs_{kShortestPauseMs, kLongestPauseMs};
};

void playFloor(XSession& x, const fs::path& buildDir, Pauses& pauses, Turn& turn) {
  x.discardEvents();
  ProgramRun run(buildDir / "bench" / "picture_floor");
  const Window window = awaitWindow(x, run, [](const Picture&) { return true; });
  x.focus(window);
  sleepMs(300);
  Picture shown = x.read(window, kFloorArea).value_or(Picture{});
  for (int i = 0; i < kFloorPresses; ++i) {
    sleepMs(pauses.next());
    if (const std::optional<double> ms = tapUntilChanged(x, window, XK_Right, kFloorArea, shown))
      turn.ms.push_back(*ms);
    else
      ++turn.lost;
  }
  run.terminate();
}

// One rimo game, with sound on or off, pressed until shortly before its end.
void playRimo(XSession& x, const fs::path& buildDir, const Frame& intro, bool soundOn,
              Pauses& pauses, Turn& turn) {
  x.discardEvents();
  ProgramRun run(buildDir / "rimo");
  const Window window = awaitWindow(x, run, [&](const Picture& shown) {
    return std::equal(shown.begin(), shown.end(), intro.begin());
  });
  x.focus(window);
  x.tap(XK_Return);
  sleepMs(300);
  if (soundOn) {
    x.tap(XK_space);
    sleepMs(300);
  }
  Picture shown = x.read(window, kScoreArea).value_or(Picture{});
  if (!tapUntilChanged(x, window, XK_Left, kScoreArea, shown))
    throw std::runtime_error("rimo's game did not start");
  const std::uint64_t startNs = steadyNowNs();
  for (int i = 0; static_cast<double>(steadyNowNs() - startNs) / 1e9 < kPressingS; ++i) {
    sleepMs(pauses.next());
    const KeySym arrow = i % 2 == 0 ? XK_Right : XK_Left;
    if (const std::optional<double> ms = tapUntilChanged(x, window, arrow, kScoreArea, shown))
      turn.ms.push_back(*ms);
    else
      ++turn.lost;
  }
  run.terminate();
}

void reportProgram(const std::string& name, const Turn& turn) {
  const std::string presses = std::to_string(turn.ms.size()) + " presses, " +
                              std::to_string(turn.lost) + " not shown within 500 ms";
  reportFigure(name + ", p50", percentile(turn.ms, 50), "ms", presses);
  reportFigure(name + ", p90", percentile(turn.ms, 90), "ms", "");
  reportFigure(name + ", max", percentile(turn.ms, 100), "ms", "");
}

void append(Turn& into, const Turn& from) {
  into.ms.insert(into.ms.end(), from.ms.begin(), from.ms.end());
  into.lost += from.lost;
}

int probe(const fs::path& buildDir) {
  // One connection throughout: an X server resets when its last client
  // leaves, and would refuse the next one for a moment.
  XSession x;
  x.watchNewWindows();
  const Frame intro = introFrame();
  Pauses pauses;
  // The two take turns, so that a busy moment of the machine falls on both.
  Turn floor, rimoSilent, rimoSounding;
  playFloor(x, buildDir, pauses, floor);
  playRimo(x, buildDir, intro, false, pauses, rimoSilent);
  playFloor(x, buildDir, pauses, floor);
  playRimo(x, buildDir, intro, true, pauses, rimoSounding);
  Turn rimo = rimoSilent;
  append(rimo, rimoSounding);

  reportHeading("Key to picture (XTest key -> the window's pixels show it, read back)");
  reportProgram("floor program picture_floor", floor);
  reportProgram("rimo, game screen, sound off", rimoSilent);
  reportProgram("rimo, game screen, sound on", rimoSounding);
  reportProgram("rimo, both games", rimo);
  const double floorP50 = percentile(floor.ms, 50);
  const double floorP90 = percentile(floor.ms, 90);
  reportAgainstLimit("rimo - floor, p50", percentile(rimo.ms, 50) - floorP50, "ms", 0.0);
  reportAgainstLimit("rimo - floor, p90", percentile(rimo.ms, 90) - floorP90, "ms", kP90Margin);
  reportFigure("rimo - floor, max", percentile(rimo.ms, 100) - percentile(floor.ms, 100), "ms", "");
  return rimo.lost + floor.lost == 0 ? 0 : 1;
}

}  // namespace
}  // namespace rimo::bench

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: picture_latency_probe BUILD_DIR\n");
    return 2;
  }
  try {
    return rimo::bench::probe(std::filesystem::absolute(argv[1]));
  } catch (const std::exception& error) {
    std::fprintf(stderr, "picture_latency_probe: %s\n", error.what());
    return 1;
  }
}
