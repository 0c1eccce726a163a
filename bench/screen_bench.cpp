// What the running game asks of the screen on every pass, beside the cost of
// copying the whole picture once (what a platform pays for a full present).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <limits>

#include "console/screen.h"
#include "platform/headless/headless_platform.h"

namespace rimo {
namespace {

void BM_GamePassWritesTwoNumbers(benchmark::State& state) {
  HeadlessPlatform platform;
  Screen screen(platform);
  screen.enterGraphicsMode();
  float score = 0;
  for (auto _ : state) {
    screen.placeCursor(12, 40);
    screen.writeNumber(119);
    screen.placeCursor(14, 40);
    screen.writeNumber(score);
    score += 1;
  }
  benchmark::DoNotOptimize(screen.frame().data());
}
BENCHMARK(BM_GamePassWritesTwoNumbers);

void BM_NumberTextOfAScore(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(numberText(1234));
}
BENCHMARK(BM_NumberTextOfAScore);

// The longest exact expansion a single has.
void BM_NumberTextOfTheSmallestSingle(benchmark::State& state) {
  const float value = std::numeric_limits<float>::denorm_min();
  for (auto _ : state) benchmark::DoNotOptimize(numberText(value));
}
BENCHMARK(BM_NumberTextOfTheSmallestSingle);

void BM_BaselineCopyWholeFrame(benchmark::State& state) {
  Frame from{};
  Frame to{};
  for (auto _ : state) {
    std::copy(from.begin(), from.end(), to.begin());
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(to.data());
}
BENCHMARK(BM_BaselineCopyWholeFrame);

}  // namespace
}  // namespace rimo

BENCHMARK_MAIN();
