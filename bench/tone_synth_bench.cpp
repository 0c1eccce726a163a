// The speaker's rendered audio: how clean (aliasing beside its -40 dB limit,
// the length of a tone, the seam between two tones) and how cheap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <numbers>
#include <string>
#include <vector>

#include "console/timer.h"
#include "console/tone_synth.h"
#include "support/figures.h"

namespace rimo {
namespace {

constexpr int kRateHz = 48'000;
constexpr std::size_t kChunkSamples = 512;  // as the audio device asks
constexpr std::uint64_t kAnchorNs = 1'000'000;
constexpr std::uint64_t kToneStartTick = 10'007;
constexpr std::uint64_t kLengthOneSteps = 33;
constexpr double kAliasLimitDb = -40;

ScheduledTone toneOf(std::uint64_t startTick, std::uint64_t steps, int frequencyHz) {
  return {startTick, startTick + steps * kTicksPerStep, frequencyHz};
}

std::vector<float> renderInChunks(ToneSynth& synth, const std::vector<ScheduledTone>& tones,
                                  std::size_t samples) {
  std::vector<float> out(samples);
  for (std::size_t done = 0; done < samples; done += kChunkSamples) {
    const std::size_t size = std::min(kChunkSamples, samples - done);
    synth.render(std::span(out).subspan(done, size), kRateHz, kAnchorNs, done, tones);
  }
  return out;
}

void fft(std::vector<std::complex<double>>& data) {
  const std::size_t n = data.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(data[i], data[j]);
  }
  for (std::size_t length = 2; length <= n; length <<= 1) {
    const std::complex<double> turn = std::polar(1.0, -2 * std::numbers::pi / length);
    for (std::size_t start = 0; start < n; start += length) {
      std::complex<double> w = 1;
      for (std::size_t k = 0; k < length / 2; ++k, w *= turn) {
        const std::complex<double> odd = data[start + k + length / 2] * w;
        data[start + k + length / 2] = data[start + k] - odd;
        data[start + k] += odd;
      }
    }
  }
}

// Magnitudes of the spectrum of `wave` under a Blackman-Harris window (side
// lobes 92 dB down), bins 0 to n/2.
std::vector<double> spectrumOf(const std::vector<float>& wave) {
  std::vector<std::complex<double>> data(wave.size());
  const double n = static_cast<double>(wave.size());
  for (std::size_t i = 0; i < wave.size(); ++i) {
    const double x = 2 * std::numbers::pi * static_cast<double>(i) / n;
    data[i] = wave[i] * (0.35875 - 0.48829 * std::cos(x) + 0.14128 * std::cos(2 * x) -
                         0.01168 * std::cos(3 * x));
  }
  fft(data);
  std::vector<double> magnitudes(data.size() / 2 + 1);
  for (std::size_t i = 0; i < magnitudes.size(); ++i) magnitudes[i] = std::abs(data[i]);
  return magnitudes;
}

// The strongest component that is not a harmonic of the tone, relative to
// the fundamental, in dB: a band-limited square wave has only harmonics, so
// anything else is aliasing (or noise).
double strongestAliasDb(int frequencyHz) {
  constexpr std::size_t kWindow = 1 << 16;
  constexpr std::size_t kSettled = kRateHz / 2;
  ToneSynth synth;
  const std::vector<float> rendered =
      renderInChunks(synth, {toneOf(0, 2000, frequencyHz)}, kSettled + kWindow);
  const std::vector<double> spectrum =
      spectrumOf({rendered.begin() + kSettled, rendered.begin() + kSettled + kWindow});

  const double binHz = static_cast<double>(kRateHz) / kWindow;
  const double fundamentalHz =
      static_cast<double>(kPitchDivisorBaseHz) / (kPitchDivisorBaseHz / frequencyHz);
  constexpr double kMainLobeBins = 8;
  constexpr double kLowestHz = 20;
  double fundamental = 0;
  double strongest = 0;
  for (std::size_t bin = 0; bin < spectrum.size(); ++bin) {
    const double hz = static_cast<double>(bin) * binHz;
    const double harmonic = std::max(1.0, std::round(hz / fundamentalHz));
    const bool nearHarmonic = std::abs(hz - harmonic * fundamentalHz) < kMainLobeBins * binHz;
    if (nearHarmonic && harmonic == 1) fundamental = std::max(fundamental, spectrum[bin]);
    if (!nearHarmonic && hz >= kLowestHz) strongest = std::max(strongest, spectrum[bin]);
  }
  return 20 * std::log10(strongest / fundamental);
}

bool loud(float sample) { return std::abs(sample) >= kToneAmplitude / 2; }

double halfLevelCrossing(const std::vector<float>& wave, std::size_t at) {
  const double before = std::abs(wave[at]);
  const double after = std::abs(wave[at + 1]);
  return static_cast<double>(at) + (kToneAmplitude / 2 - before) / (after - before);
}

struct Sounding {
  double begin = 0;
  double end = 0;
  std::size_t longestQuietRun = 0;  // inside; an edge passes quiet for a sample or two
};

Sounding soundingOf(const std::vector<float>& wave) {
  const auto first =
      static_cast<std::size_t>(std::find_if(wave.begin(), wave.end(), loud) - wave.begin());
  const auto last =
      wave.size() - 1 -
      static_cast<std::size_t>(std::find_if(wave.rbegin(), wave.rend(), loud) - wave.rbegin());
  Sounding sounding{halfLevelCrossing(wave, first - 1), halfLevelCrossing(wave, last)};
  std::size_t run = 0;
  for (std::size_t i = first; i <= last; ++i) {
    run = loud(wave[i]) ? 0 : run + 1;
    sounding.longestQuietRun = std::max(sounding.longestQuietRun, run);
  }
  return sounding;
}

double samplesOfTicks(std::uint64_t ticks) {
  return static_cast<double>(ticks) * kRateHz / kTimerHz;
}

void BM_Aliasing(benchmark::State& state) {
  const auto frequencyHz = static_cast<int>(state.range(0));
  double aliasDb = 0;
  for (auto _ : state) aliasDb = strongestAliasDb(frequencyHz);
  state.counters["alias_dB"] = aliasDb;
  state.counters["limit_dB"] = kAliasLimitDb;
  bench::reportAgainstLimit("strongest alias at " + std::to_string(frequencyHz) + " Hz", aliasDb,
                            "dB", kAliasLimitDb);
}
BENCHMARK(BM_Aliasing)
    ->Arg(440)
    ->Arg(3000)
    ->Arg(10'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// playTone(440, 1): 33 steps, 56.642 ms, within one sample.
void BM_ToneOfLengthOne(benchmark::State& state) {
  const ScheduledTone tone = toneOf(kToneStartTick, kLengthOneSteps, 440);
  Sounding sounding;
  for (auto _ : state) {
    ToneSynth synth;
    sounding = soundingOf(renderInChunks(synth, {tone}, 8000));
  }
  const double lengthSamples = sounding.end - sounding.begin;
  state.counters["length_ms"] = lengthSamples * 1e3 / kRateHz;
  state.counters["expected_ms"] = samplesOfTicks(tone.endTick - tone.startTick) * 1e3 / kRateHz;
  const double errorSamples =
      std::abs(lengthSamples - samplesOfTicks(tone.endTick - tone.startTick));
  state.counters["error_samples"] = errorSamples;
  state.counters["limit_samples"] = 1;
  bench::reportAgainstLimit("tone of length 1, error of its length", errorSamples, "smp", 1);
}
BENCHMARK(BM_ToneOfLengthOne)->Iterations(1);

// Two tones queued back to back sound as one wave: the longest quiet run
// where they meet is no longer than an edge's.
void BM_BackToBackSeam(benchmark::State& state) {
  const ScheduledTone first = toneOf(kToneStartTick, kLengthOneSteps, 440);
  const ScheduledTone second = toneOf(first.endTick, kLengthOneSteps, 500);
  Sounding sounding;
  for (auto _ : state) {
    ToneSynth synth;
    sounding = soundingOf(renderInChunks(synth, {first, second}, 8000));
  }
  state.counters["quiet_run_samples"] = static_cast<double>(sounding.longestQuietRun);
  state.counters["edge_samples"] = 2;
  bench::reportAgainstLimit("back-to-back tones, longest quiet run where they meet",
                            static_cast<double>(sounding.longestQuietRun), "smp", 2);
  state.counters["length_error_samples"] =
      std::abs(sounding.end - sounding.begin - samplesOfTicks(second.endTick - first.startTick));
}
BENCHMARK(BM_BackToBackSeam)->Iterations(1);

// The audio thread's cost: one second of a sounding tone (or of silence,
// while the device runs out its tail) per iteration, in device-sized chunks.
void BM_RenderOneSecond(benchmark::State& state) {
  const auto frequencyHz = static_cast<int>(state.range(0));
  const std::vector<ScheduledTone> tones{toneOf(0, 1000, frequencyHz)};
  constexpr std::uint64_t kChunks = kRateHz / kChunkSamples;
  std::vector<float> out(kChunkSamples);
  ToneSynth synth;
  const auto began = std::chrono::steady_clock::now();
  for (auto _ : state) {
    for (std::uint64_t chunk = 0; chunk < kChunks; ++chunk) {
      synth.render(out, kRateHz, kAnchorNs, chunk * kChunkSamples, tones);
      benchmark::DoNotOptimize(out.data());
    }
  }
  const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - began;
  const double audioSeconds =
      static_cast<double>(state.iterations() * kChunks * kChunkSamples) / kRateHz;
  state.counters["core_%"] = 100 * spent.count() / audioSeconds;
}
BENCHMARK(BM_RenderOneSecond)
    ->Arg(0)
    ->Arg(440)
    ->Arg(3000)
    ->Arg(10'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace rimo

BENCHMARK_MAIN();
