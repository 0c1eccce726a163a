// Key to tone, heard: a real X key press (XTest) to the start of its tone in
// a recording of the sound server's output (a PulseAudio null sink's
// monitor, read by parec as it comes). The floor program (bench/tone_floor,
// a tone from SDL_KEYDOWN on a device left running) and the real programs,
// taking turns in one run, on the same X server and sound server.
// Also: the first tone of a game started after 15 s on the game screen, and
// a whole vukerimo game at the highest press rate, its tones counted for
// gaps and lengths.
//
//   tone_latency_probe BUILD_DIR MONITOR_SOURCE
#include <X11/keysym.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <mutex>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "console/timer.h"
#include "editions/editions.h"
#include "support/child_process.h"
#include "support/figures.h"
#include "support/program_run.h"
#include "support/program_window.h"
#include "support/tone_analysis.h"
#include "support/x_session.h"

namespace rimo::bench {
namespace {

namespace fs = std::filesystem;

constexpr int kRateHz = 48'000;
constexpr std::uint64_t kMsNs = 1'000'000;
constexpr int kSpacedPresses = 60;  // within a rimo game's 20 s
// The floor and rimo take turns this many times: two medians of 60 presses
// each moved by some 2 ms between runs, as the machine's state drifted.
constexpr int kTurns = 2;
constexpr double kToneMs = 33.0 * kTicksPerStep * 1e3 / kTimerHz;
constexpr double kSampleMs = 1e3 / kRateHz;
constexpr double kMedianLimitMs = 3;
constexpr double kP90LimitMs = 10;

fs::path makeDirectory() {
  std::string name = (fs::temp_directory_path() / "rimo-tone-probe-XXXXXX").string();
  if (mkdtemp(name.data()) == nullptr) throw std::runtime_error("cannot make a directory");
  return name;
}

// parec on the monitor, read as it comes: sample k was first readable at
// about offset + k / rate, where the offset is the least seen over the whole
// recording (a chunk can only arrive late, never early).
class Recorder {
 public:
  // parec writes into a FIFO that this end reads as the samples come.
  explicit Recorder(const std::string& monitor) : fifo_(makeDirectory() / "recording") {
    if (mkfifo(fifo_.c_str(), 0600) != 0) throw std::runtime_error("no FIFO");
    child_ = std::make_unique<test::ChildProcess>(std::vector<std::string>{
        "parec", "--device=" + monitor, "--raw", "--format=float32le", "--rate=48000",
        "--channels=1", "--latency-msec=1", fifo_.string()});
    fd_ = open(fifo_.c_str(), O_RDONLY);
    if (fd_ < 0) throw std::runtime_error("cannot read the recording");
    reader_ = std::thread([this] { read(); });
  }
  ~Recorder() {
    child_.reset();
    reader_.join();
    close(fd_);
    std::error_code ignored;
    fs::remove_all(fifo_.parent_path(), ignored);
  }
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;

  std::size_t size() {
    std::lock_guard lock(mutex_);
    return samples_.size();
  }
  std::vector<float> from(std::size_t first) {
    std::lock_guard lock(mutex_);
    return {samples_.begin() + static_cast<std::ptrdiff_t>(first), samples_.end()};
  }
  double sampleTimeNs(double sample) {
    std::lock_guard lock(mutex_);
    return offsetNs_ + sample * 1e9 / kRateHz;
  }

 private:
  void read() {
    std::vector<char> bytes;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd_, buffer, sizeof buffer)) > 0;) {
      const double nowNs = static_cast<double>(steadyNowNs());
      bytes.insert(bytes.end(), buffer, buffer + got);
      const std::size_t whole = bytes.size() / sizeof(float) * sizeof(float);
      std::lock_guard lock(mutex_);
      const std::size_t before = samples_.size();
      samples_.resize(before + whole / sizeof(float));
      std::memcpy(samples_.data() + before, bytes.data(), whole);
      bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(whole));
      offsetNs_ = std::min(offsetNs_, nowNs - static_cast<double>(samples_.size()) * 1e9 / kRateHz);
    }
  }

  fs::path fifo_;
  std::unique_ptr<test::ChildProcess> child_;
  int fd_ = -1;
  std::thread reader_;
  std::mutex mutex_;
  std::vector<float> samples_;
  double offsetNs_ = std::numeric_limits<double>::max();
};

// The tones heard since `first`, at steady-clock times.
struct HeardTone {
  double startNs;
  double lengthMs;
  bool joinsPrevious;
};

std::vector<HeardTone> heardSince(Recorder& recorder, std::size_t first) {
  const std::vector<float> samples = recorder.from(first);
  std::vector<HeardTone> heard;
  for (const test::FoundTone& tone : test::findTones(samples, kRateHz)) {
    heard.push_back({recorder.sampleTimeNs(static_cast<double>(first) + tone.startS * kRateHz),
                     (tone.endS - tone.startS) * 1e3, tone.joinsPrevious});
  }
  return heard;
}

// The program's window once it shows `first` (any picture for the floor,
// which draws none of the game's), focused for the keys.
void focusWhenShown(XSession& x, const ProgramRun& run, const std::optional<Frame>& first) {
  x.focus(awaitWindow(x, run, [&](const std::vector<std::uint8_t>& shown) {
            return !first || std::equal(shown.begin(), shown.end(), first->begin());
          }).window);
}

// Presses `keys` in turn, each after a random 150 to 350 ms (each tone after
// silence); returns the moments just before each press.
std::vector<double> pressSpaced(XSession& x, int count, KeySym first, KeySym second) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> pause(150, 350);
  std::vector<double> pressedNs;
  for (int i = 0; i < count; ++i) {
    sleepMs(pause(random));
    pressedNs.push_back(static_cast<double>(steadyNowNs()));
    x.tap(i % 2 == 0 ? first : second);
  }
  sleepMs(400);
  return pressedNs;
}

struct Latencies {
  std::vector<double> ms;
  std::vector<double> lengthsMs;
  int joined = 0;
  int unmatched = 0;

  Latencies& operator+=(const Latencies& more) {
    ms.insert(ms.end(), more.ms.begin(), more.ms.end());
    lengthsMs.insert(lengthsMs.end(), more.lengthsMs.begin(), more.lengthsMs.end());
    joined += more.joined;
    unmatched += more.unmatched;
    return *this;
  }
};

// Each press against the first tone that starts after it, before the next press.
Latencies match(const std::vector<double>& pressedNs, const std::vector<HeardTone>& heard) {
  Latencies result;
  for (std::size_t i = 0; i < pressedNs.size(); ++i) {
    const double until = i + 1 < pressedNs.size() ? pressedNs[i + 1] : pressedNs[i] + 500 * 1e6;
    const auto tone = std::find_if(heard.begin(), heard.end(), [&](const HeardTone& each) {
      return each.startNs >= pressedNs[i] && each.startNs < until;
    });
    if (tone == heard.end()) {
      ++result.unmatched;
      continue;
    }
    result.ms.push_back((tone->startNs - pressedNs[i]) / 1e6);
  }
  for (const HeardTone& tone : heard) {
    result.lengthsMs.push_back(tone.lengthMs);
    result.joined += tone.joinsPrevious;
  }
  return result;
}

void reportTones(const std::string& what, const Latencies& seen, std::size_t presses) {
  const auto [shortest, longest] =
      std::minmax_element(seen.lengthsMs.begin(), seen.lengthsMs.end());
  std::printf(
      "  %s: %zu presses, %zu tones heard, %d unmatched, %d joined to the one before;"
      " lengths %.3f to %.3f ms (one tone %.3f ms, one sample %.3f ms)\n",
      what.c_str(), presses, seen.lengthsMs.size(), seen.unmatched, seen.joined,
      seen.lengthsMs.empty() ? 0 : *shortest, seen.lengthsMs.empty() ? 0 : *longest, kToneMs,
      kSampleMs);
}

// A game with sound on, on the game screen for `waitMs` before its first arrow.
void startGame(XSession& x, double waitMs) {
  sleepMs(1000);
  x.tap(XK_Return);
  sleepMs(500);
  x.tap(XK_space);
  sleepMs(waitMs);
  x.tap(XK_Left);
}

Latencies probeFloor(XSession& x, Recorder& recorder, const fs::path& buildDir) {
  x.discardEvents();
  const ProgramRun floor(buildDir / "bench" / "tone_floor");
  focusWhenShown(x, floor, std::nullopt);
  sleepMs(1000);
  const std::size_t mark = recorder.size();
  const std::vector<double> pressed = pressSpaced(x, kSpacedPresses, XK_Left, XK_Right);
  Latencies seen = match(pressed, heardSince(recorder, mark));
  reportTones("floor", seen, pressed.size());
  return seen;
}

Latencies probeRimo(XSession& x, Recorder& recorder, const fs::path& buildDir) {
  const Frame intro = introFrame(kRimoSettings);
  x.discardEvents();
  const ProgramRun rimo(buildDir / "rimo");
  focusWhenShown(x, rimo, intro);
  startGame(x, 1000);
  const std::size_t mark = recorder.size();
  const std::vector<double> pressed = pressSpaced(x, kSpacedPresses, XK_Right, XK_Left);
  Latencies seen = match(pressed, heardSince(recorder, mark));
  reportTones("rimo", seen, pressed.size());
  return seen;
}

// Three games in one run, each left with Esc (the device then closes) and
// the next started from the score list: each first tone after 15 s on the
// game screen, against the floor's median and p90.
void probeFirstToneAfterAWait(XSession& x, Recorder& recorder, const fs::path& buildDir,
                              const Latencies& floor) {
  constexpr int kGames = 3;
  const Frame intro = introFrame(kRimoSettings);
  x.discardEvents();
  const ProgramRun rimo(buildDir / "rimo");
  focusWhenShown(x, rimo, intro);
  startGame(x, 15'000);
  const std::size_t mark = recorder.size();
  std::vector<double> pressed;
  for (int game = 0; game < kGames; ++game) {
    if (game > 0) {
      x.tap(XK_Return);  // from the score list, sound still on
      sleepMs(15'000);
      x.tap(XK_Left);
    }
    sleepMs(300);
    pressed.push_back(static_cast<double>(steadyNowNs()));
    x.tap(XK_Right);
    sleepMs(400);
    x.tap(XK_Escape);
    sleepMs(1000);
  }
  const Latencies seen = match(pressed, heardSince(recorder, mark));
  reportHeading("The first tone of a rimo game started after 15 s on the game screen (" +
                std::to_string(kGames) + " games, the device closed between them)");
  std::string each;
  for (const double ms : seen.ms)
    each += (each.empty() ? "" : ", ") + std::to_string(ms).substr(0, 5);
  std::printf("  key -> start of each first tone: %s ms\n", each.c_str());
  char median[64];
  char longest[64];
  std::snprintf(median, sizeof median, "their median (limit: the floor's median + %g)",
                kMedianLimitMs);
  std::snprintf(longest, sizeof longest, "their longest (limit: the floor's p90 + %g)",
                kP90LimitMs);
  reportAgainstLimit(median, percentile(seen.ms, 50), "ms",
                     percentile(floor.ms, 50) + kMedianLimitMs);
  reportAgainstLimit(longest, percentile(seen.ms, 100), "ms",
                     percentile(floor.ms, 90) + kP90LimitMs);
  reportTones("those games", seen, pressed.size());
}

// Runs of at least 0.25 ms below a quarter of the tones' level between the
// first and the last sound: with tones back to back, each is a dropout.
struct Continuity {
  double audibleS = 0;
  int silentRuns = 0;
  double longestRunMs = 0;
  std::vector<double> atS;  // where each begins, from the first sound
};

Continuity continuityOf(const std::vector<float>& samples) {
  constexpr float kQuiet = 0.25f * 0.25f;
  const auto loud = [](float sample) { return std::abs(sample) >= kQuiet; };
  const auto first = std::find_if(samples.begin(), samples.end(), loud);
  const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
  Continuity result;
  if (first >= last) return result;
  result.audibleS = static_cast<double>(last - first) / kRateHz;
  const auto shortest = static_cast<std::ptrdiff_t>(test::kShortestGapS * kRateHz);
  std::ptrdiff_t run = 0;
  for (auto sample = first; sample != last; ++sample) {
    if (!loud(*sample)) {
      ++run;
      continue;
    }
    if (run >= shortest) {
      ++result.silentRuns;
      result.atS.push_back(static_cast<double>(sample - first - run) / kRateHz);
      result.longestRunMs = std::max(result.longestRunMs, static_cast<double>(run) * kSampleMs);
    }
    run = 0;
  }
  return result;
}

// Where a tone runs into the next, the boundary may be one period off
// either way (see findTones): the length nearest a tone's among those the
// wave allows.
double likeliestLengthMs(const std::vector<test::FoundTone>& tones, std::size_t i) {
  std::vector<double> starts = tones[i].otherStartsS;
  starts.push_back(tones[i].startS);
  std::vector<double> ends{tones[i].endS};
  if (i + 1 < tones.size() && tones[i + 1].joinsPrevious)
    ends.insert(ends.end(), tones[i + 1].otherStartsS.begin(), tones[i + 1].otherStartsS.end());
  double best = (tones[i].endS - tones[i].startS) * 1e3;
  for (double start : starts)
    for (double end : ends)
      if (std::abs((end - start) * 1e3 - kToneMs) < std::abs(best - kToneMs))
        best = (end - start) * 1e3;
  return best;
}

// The pitch rises with the score past what findTones can part (about
// 1.5 kHz) and past 20 kHz, where the tones fall silent: the first 3 s are
// taken tone by tone, the rest for continuity up to the last sound.
void probeFullRate(XSession& x, Recorder& recorder, const fs::path& buildDir) {
  const Frame intro = introFrame(kVukerimoSettings);
  x.discardEvents();
  const ProgramRun vukerimo(buildDir / "vukerimo");
  focusWhenShown(x, vukerimo, intro);
  startGame(x, 1000);
  const std::size_t mark = recorder.size();
  const std::uint64_t endNs = steadyNowNs() + 121'000 * kMsNs;
  for (int i = 0; steadyNowNs() < endNs; ++i) {
    x.tap(i % 2 == 0 ? XK_Right : XK_Left);
    sleepMs(20);
  }
  sleepMs(500);
  const std::vector<float> samples = recorder.from(mark);
  const Continuity continuity = continuityOf(samples);
  reportHeading("A whole vukerimo game with sound on, presses at 50 a second (121 s)");
  std::printf("  sound heard without a break for %.3f s (tones up to 20 kHz: about 114 s)\n",
              continuity.audibleS);
  reportAgainstLimit("dropouts (silences of 0.25 ms or more within it)", continuity.silentRuns, "",
                     0);
  if (continuity.silentRuns > 0) reportFigure("  the longest", continuity.longestRunMs, "ms", "");
  for (const double at : continuity.atS) std::printf("    one at %.3f s\n", at);
  const auto firstLoud = std::find_if(samples.begin(), samples.end(),
                                      [](float sample) { return std::abs(sample) > 0.1f; });
  const std::vector<float> opening(
      firstLoud, std::min(samples.end(), firstLoud + 3 * static_cast<std::ptrdiff_t>(kRateHz)));
  Latencies seen;
  const std::vector<test::FoundTone> tones = test::findTones(opening, kRateHz);
  for (std::size_t i = 0; i + 1 < tones.size(); ++i) {
    seen.lengthsMs.push_back(likeliestLengthMs(tones, i));
    seen.joined += tones[i + 1].joinsPrevious;
  }
  reportTones("its first 3 s, tone by tone", seen, 0);
}

void compare(const Latencies& floor, const Latencies& rimo) {
  reportHeading("Key -> start of the tone in the recording, " +
                std::to_string(kTurns * kSpacedPresses) + " presses each (ms)");
  const double floorMedian = percentile(floor.ms, 50);
  const double rimoMedian = percentile(rimo.ms, 50);
  const double floorP90 = percentile(floor.ms, 90);
  const double rimoP90 = percentile(rimo.ms, 90);
  reportFigure("floor program, median", floorMedian, "ms", "SDL2, tone from SDL_KEYDOWN");
  reportFigure("floor program, p90", floorP90, "ms", "");
  reportFigure("rimo, median", rimoMedian, "ms", "");
  reportFigure("rimo, p90", rimoP90, "ms", "");
  reportAgainstLimit("rimo - floor, median", rimoMedian - floorMedian, "ms", kMedianLimitMs);
  reportAgainstLimit("rimo - floor, p90", rimoP90 - floorP90, "ms", kP90LimitMs);
}

}  // namespace
}  // namespace rimo::bench

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tone_latency_probe BUILD_DIR MONITOR_SOURCE\n");
    return 2;
  }
  try {
    const std::filesystem::path buildDir = std::filesystem::absolute(argv[1]);
    setenv("SDL_AUDIODRIVER", "pulseaudio", 1);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    rimo::bench::XSession x;
    x.watchNewWindows();
    rimo::bench::Recorder recorder(argv[2]);
    rimo::bench::Latencies floor;
    rimo::bench::Latencies rimo;
    for (int turn = 0; turn < rimo::bench::kTurns; ++turn) {
      floor += rimo::bench::probeFloor(x, recorder, buildDir);
      rimo += rimo::bench::probeRimo(x, recorder, buildDir);
    }
    rimo::bench::compare(floor, rimo);
    rimo::bench::probeFirstToneAfterAWait(x, recorder, buildDir, floor);
    rimo::bench::probeFullRate(x, recorder, buildDir);
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "tone_latency_probe: %s\n", error.what());
    return 1;
  }
}
