// The audio output on SDL's dummy driver, which has no device, and on its
// disk driver, which pulls samples at the pace of a real device.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace rimo {
namespace {

constexpr std::uint64_t kMsNs = 1'000'000;
constexpr int kRateHz = 48'000;

void useAudioDriver(const char* driver) {
  SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, driver, SDL_HINT_OVERRIDE);
}

// Records every pull of the device; the sound ends when the test says.
class RecordingSource : public SampleSource {
 public:
  struct Pull {
    int rateHz;
    std::uint64_t anchorNs;
    std::uint64_t firstSample;
    std::size_t frames;
  };

  void renderSamples(std::span<float> out, int sampleRateHz, std::uint64_t anchorNs,
                     std::uint64_t firstSampleIndex) override {
    std::fill(out.begin(), out.end(), 0.0f);
    {
      std::lock_guard lock(mutex_);
      pulls_.push_back({sampleRateHz, anchorNs, firstSampleIndex, out.size()});
    }
    pulled_.notify_all();
  }
  std::uint64_t soundEndsNs() override { return soundEndsNs_; }
  std::optional<std::uint64_t> soundEndSample() override { return std::nullopt; }

  void setSoundEndsNs(std::uint64_t ns) { soundEndsNs_ = ns; }
  // Waits, a few seconds at most, until the pulls so far satisfy `done`.
  std::vector<Pull> waitFor(const std::function<bool(const std::vector<Pull>&)>& done) {
    std::unique_lock lock(mutex_);
    pulled_.wait_for(lock, std::chrono::seconds(5), [&] { return done(pulls_); });
    return pulls_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable pulled_;
  std::vector<Pull> pulls_;
  std::atomic<std::uint64_t> soundEndsNs_ = 0;
};

// Whether SDL has any output device open, paused or playing: what a sound
// server would see.
bool anyDeviceOpen() {
  for (SDL_AudioDeviceID id = 1; id < 64; ++id) {
    if (SDL_GetAudioDeviceStatus(id) != SDL_AUDIO_STOPPED) return true;
  }
  return false;
}

// The driver SDL chose, once the audio output has started it.
std::string audioDriver() {
  const char* driver = SDL_GetCurrentAudioDriver();
  return driver == nullptr ? "" : driver;
}

auto pulledAtLeast(std::size_t count) {
  return [count](const std::vector<RecordingSource::Pull>& pulls) { return pulls.size() >= count; };
}

// The stream's samples up to the last pull, in time.
std::uint64_t renderedToNs(const RecordingSource::Pull& pull) {
  return pull.anchorNs + (pull.firstSample + pull.frames) * 1'000'000'000 / kRateHz;
}

TEST(SdlAudioTest, WithoutADeviceStaysClosedAndSilent) {
  useAudioDriver("dummy");
  RecordingSource source;
  SdlAudio audio(source, [] { return std::uint64_t{0}; });
  EXPECT_EQ(audioDriver(), "dummy");
  audio.expect(true);
  audio.setActive(true);
  audio.closeIfSilent(kMsNs);
  audio.setActive(false);
  EXPECT_FALSE(anyDeviceOpen());
  EXPECT_TRUE(source.waitFor([](const auto&) { return true; }).empty());
}

// Chooses the disk driver, writing to nowhere, for as long as it lives.
struct DiskDriver {
  DiskDriver() {
    useAudioDriver("disk");
    SDL_setenv("SDL_DISKAUDIOFILE", "/dev/null", 1);
  }
  ~DiskDriver() { useAudioDriver("dummy"); }
};

struct SdlDiskAudioTest : ::testing::Test {
  DiskDriver driver;  // before the audio output, which opens the device
  RecordingSource source;
  std::atomic<std::uint64_t> clockNs = 5'000 * kMsNs;
  SdlAudio audio{source, [this] { return clockNs.load(); }};
};

// The pulls of the latest stream, once it has made at least `count`.
std::vector<RecordingSource::Pull> latestStream(RecordingSource& source, std::size_t count,
                                                std::size_t streamsBefore = 0) {
  const auto streamStarts = [](const std::vector<RecordingSource::Pull>& pulls) {
    return static_cast<std::size_t>(std::count_if(
        pulls.begin(), pulls.end(), [](const auto& pull) { return pull.firstSample == 0; }));
  };
  const std::vector<RecordingSource::Pull> pulls = source.waitFor([&](const auto& all) {
    if (streamStarts(all) <= streamsBefore) return false;
    const auto last = std::find_if(all.rbegin(), all.rend(),
                                   [](const auto& pull) { return pull.firstSample == 0; });
    return static_cast<std::size_t>(last - all.rbegin()) + 1 >= count;
  });
  const auto last = std::find_if(pulls.rbegin(), pulls.rend(),
                                 [](const auto& pull) { return pull.firstSample == 0; });
  return {last.base() - 1, pulls.end()};
}

TEST_F(SdlDiskAudioTest, OpensNoDeviceUntilToneAreExpectedThenPullsOneStream) {
  ASSERT_EQ(audioDriver(), "disk") << SDL_GetError();
  EXPECT_FALSE(anyDeviceOpen()) << "nothing opened at start-up";
  audio.expect(true);
  const std::vector<RecordingSource::Pull> pulls = latestStream(source, 4);
  ASSERT_GE(pulls.size(), 4u);
  EXPECT_TRUE(anyDeviceOpen());
  EXPECT_EQ(pulls[0].anchorNs, clockNs.load()) << "anchored when opened";
  std::uint64_t nextSample = 0;
  for (const RecordingSource::Pull& pull : pulls) {
    EXPECT_EQ(pull.rateHz, kRateHz);
    EXPECT_EQ(pull.anchorNs, pulls[0].anchorNs);
    EXPECT_EQ(pull.firstSample, nextSample);
    EXPECT_LE(pull.frames, 512u) << "a short buffer, so that a tone sounds soon";
    nextSample += pull.frames;
  }
}

TEST_F(SdlDiskAudioTest, ClosesOnlyOnceNoToneIsExpectedAndTheSoundAndItsTailAreOut) {
  ASSERT_EQ(audioDriver(), "disk") << SDL_GetError();
  const std::uint64_t endsNs = clockNs.load();
  source.setSoundEndsNs(endsNs);
  audio.expect(true);
  audio.setActive(true);
  latestStream(source, 1);

  // Expected: the device stays open however long the silence.
  const auto pastTail = [&](const auto& pulls) {
    return renderedToNs(pulls.back()) > endsNs + 550 * kMsNs;
  };
  ASSERT_TRUE(pastTail(source.waitFor(pastTail)));
  audio.closeIfSilent(endsNs + 600 * kMsNs);
  const auto goesOn = [&] {
    const std::size_t before = source.waitFor(pulledAtLeast(1)).size();
    const std::vector<RecordingSource::Pull> pulls = source.waitFor(pulledAtLeast(before + 3));
    return pulls.size() >= before + 3 &&
           std::none_of(pulls.begin() + static_cast<std::ptrdiff_t>(before), pulls.end(),
                        [](const auto& pull) { return pull.firstSample == 0; });
  };
  EXPECT_TRUE(goesOn()) << "the same stream goes on";

  // No longer expected, but a tone's tail is still to come: open.
  audio.setActive(true);
  audio.expect(false);
  audio.closeIfSilent(endsNs + 400 * kMsNs);
  EXPECT_TRUE(goesOn()) << "the same stream goes on";

  // Past the tail, and not expected: closed. The next expectation opens a
  // fresh stream from sample 0 with an anchor of its own.
  audio.closeIfSilent(endsNs + 600 * kMsNs);
  // The keeper thread closes it; a tone expected before then would keep it.
  const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (anyDeviceOpen() && std::chrono::steady_clock::now() < giveUpAt) std::this_thread::yield();
  ASSERT_FALSE(anyDeviceOpen());
  clockNs = endsNs + 2'000 * kMsNs;
  audio.expect(true);
  const std::vector<RecordingSource::Pull> fresh = latestStream(source, 1, 1);
  ASSERT_FALSE(fresh.empty());
  EXPECT_EQ(fresh[0].anchorNs, endsNs + 2'000 * kMsNs);
}

}  // namespace
}  // namespace rimo
