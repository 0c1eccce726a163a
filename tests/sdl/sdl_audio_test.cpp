// The audio output on SDL's dummy driver, which has no device, and on its
// disk driver, which pulls samples at the pace of a real device.
#include "platform/sdl/sdl_audio.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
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
  EXPECT_FALSE(audio.isOpen());
  audio.setActive(true);
  audio.pauseIfSilent(kMsNs);
  audio.setActive(false);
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

TEST_F(SdlDiskAudioTest, ActiveDevicePullsOneStreamAnchoredJustBehindTheRequest) {
  ASSERT_TRUE(audio.isOpen()) << SDL_GetError();
  audio.setActive(true);
  audio.setActive(true);  // a second tone while sounding changes nothing
  const std::vector<RecordingSource::Pull> pulls = source.waitFor(pulledAtLeast(4));
  ASSERT_GE(pulls.size(), 4u);
  const std::uint64_t anchorNs = pulls[0].anchorNs;
  // Behind the request, so that the tones of the next few steps are known
  // when their samples are made; but by no more than a few buffers.
  EXPECT_LT(anchorNs, clockNs.load());
  EXPECT_GT(anchorNs, clockNs.load() - 30 * kMsNs);
  std::uint64_t nextSample = 0;
  for (const RecordingSource::Pull& pull : pulls) {
    EXPECT_EQ(pull.rateHz, kRateHz);
    EXPECT_EQ(pull.anchorNs, anchorNs);
    EXPECT_EQ(pull.firstSample, nextSample);
    EXPECT_LE(pull.frames, 512u) << "a short buffer, so that a tone sounds soon";
    nextSample += pull.frames;
  }
}

TEST_F(SdlDiskAudioTest, PausesOnlyAfterTheSoundAndItsTailAndStartsAFreshStreamNext) {
  ASSERT_TRUE(audio.isOpen()) << SDL_GetError();
  const std::uint64_t endsNs = clockNs.load();
  source.setSoundEndsNs(endsNs);
  audio.setActive(true);
  source.waitFor(pulledAtLeast(1));

  // Within the tail: the device keeps pulling.
  audio.pauseIfSilent(endsNs + 10 * kMsNs);
  const std::size_t before = source.waitFor(pulledAtLeast(1)).size();
  EXPECT_GT(source.waitFor(pulledAtLeast(before + 3)).size(), before + 2);

  // Once the stream has rendered past the tail, it pauses; the next tone
  // starts a new stream from sample 0 with an anchor of its own.
  const auto pastTail = [&](const auto& pulls) {
    return renderedToNs(pulls.back()) > endsNs + 60 * kMsNs;
  };
  ASSERT_TRUE(pastTail(source.waitFor(pastTail)));
  audio.pauseIfSilent(endsNs + 100 * kMsNs);
  clockNs = endsNs + 1'000 * kMsNs;
  audio.setActive(true);
  const std::vector<RecordingSource::Pull> pulls =
      source.waitFor([&](const auto& all) { return all.back().anchorNs != all.front().anchorNs; });
  const RecordingSource::Pull& fresh = pulls.back();
  EXPECT_GT(fresh.anchorNs, endsNs + 900 * kMsNs);
  EXPECT_LT(fresh.firstSample, 1024u) << "a stream of its own";
  const auto first = std::find_if(pulls.begin(), pulls.end(), [&](const auto& pull) {
    return pull.anchorNs == fresh.anchorNs;
  });
  EXPECT_EQ(first->firstSample, 0u);
}

}  // namespace
}  // namespace rimo
