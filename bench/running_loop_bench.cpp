// The running loop's passes on the headless machine: one whole `rimo` game
// per iteration, from the first arrow to the time-up, on the virtual clock.
// Beside them: the passes a second of game time holds (each empty poll rests
// the same 1 ms quantum as the real platform), so that the wall rate shows
// how many times faster than real time a headless game runs.
#include <benchmark/benchmark.h>

#include "console/console.h"
#include "editions/editions.h"
#include "files/posix/posix_file_system.h"
#include "platform/headless/headless_platform.h"
#include "support/forwarding_platform.h"

namespace rimo {
namespace {

constexpr std::uint64_t kMsNs = 1'000'000;
constexpr std::uint64_t kFirstArrowNs = 10 * kMsNs;
// The time-up comes 19.9 s after the first arrow; the name entry then waits.
constexpr std::uint64_t kGameOverNs = kFirstArrowNs + 21'000 * kMsNs;
constexpr int kTimeFirstPixelRow = 7 * 16;
constexpr int kTimeLastPixelRow = 8 * 16 - 1;

// Counts the passes: each writes the remaining time, and only that, on row 8.
class PassCounter : public bench::ForwardingPlatform {
 public:
  explicit PassCounter(HeadlessPlatform& inner) : ForwardingPlatform(inner), inner_(inner) {}
  std::uint64_t passes() const { return passes_; }

  void presentFrame(const Frame& frame, int firstRow, int lastRow) override {
    if (firstRow == kTimeFirstPixelRow && lastRow == kTimeLastPixelRow) ++passes_;
    inner_.presentFrame(frame, firstRow, lastRow);
  }

 private:
  HeadlessPlatform& inner_;
  std::uint64_t passes_ = 0;
};

// One game with an alternating press every `pressEveryNs` (0: none after
// the first arrow); the passes it ran.
std::uint64_t playOneGame(std::uint64_t pressEveryNs) {
  HeadlessPlatform platform;
  PassCounter counter(platform);
  const std::unique_ptr<FileSystem> files = makeCurrentDirectoryFileSystem();
  Console console(counter, *files);
  platform.pressAt(kMsNs, characterKey(kEnterCharacter));
  platform.pressAt(kFirstArrowNs, extendedKey(kScanLeft));
  for (std::uint64_t at = kFirstArrowNs + pressEveryNs, i = 0;
       pressEveryNs != 0 && at < kGameOverNs; at += pressEveryNs, ++i) {
    platform.pressAt(at, extendedKey(i % 2 == 0 ? kScanRight : kScanLeft));
  }
  platform.closeWindowAt(kGameOverNs);
  CarriedState state;
  runFlow(kRimoSettings, state, console);
  return counter.passes();
}

void runGames(benchmark::State& state, std::uint64_t pressEveryNs) {
  std::uint64_t passes = 0;
  for (auto _ : state) passes += playOneGame(pressEveryNs);
  const double games = static_cast<double>(state.iterations());
  state.counters["passes_per_game"] = static_cast<double>(passes) / games;
  state.counters["passes_per_wall_s"] =
      benchmark::Counter(static_cast<double>(passes), benchmark::Counter::kIsRate);
  // Baseline: a pass per 1 ms rest of game time, as the real platform runs.
  state.counters["passes_per_game_s"] = static_cast<double>(passes) / games / 19.9;
}

void BM_HeadlessGameWithoutPresses(benchmark::State& state) { runGames(state, 0); }
BENCHMARK(BM_HeadlessGameWithoutPresses)->Unit(benchmark::kMillisecond);

void BM_HeadlessGameWithTenPressesASecond(benchmark::State& state) { runGames(state, 100 * kMsNs); }
BENCHMARK(BM_HeadlessGameWithTenPressesASecond)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace rimo

BENCHMARK_MAIN();
