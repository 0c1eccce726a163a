// The SDL platform on SDL's dummy drivers: the game thread and the event
// loop together, and the picture as the window shows it.
#include "platform/sdl/sdl_platform.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "console/failure.h"
#include "console/keyboard.h"

namespace rimo {
namespace {

constexpr std::uint64_t kAnHourNs = 3600ULL * 1'000'000'000;

void useVideoDriver(const char* driver) {
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, driver, SDL_HINT_OVERRIDE);
}

void push(SDL_Event event) { ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError(); }

void pushKeyDown(SDL_Scancode scancode, SDL_Keycode sym) {
  SDL_Event event{};
  event.type = SDL_KEYDOWN;
  event.key.state = SDL_PRESSED;
  event.key.keysym = {scancode, sym, KMOD_NONE, 0};
  push(event);
}

void pushText(const char* utf8) {
  SDL_Event event{};
  event.type = SDL_TEXTINPUT;
  std::strncpy(event.text.text, utf8, sizeof(event.text.text) - 1);
  push(event);
}

void pushQuit() {
  SDL_Event event{};
  event.type = SDL_QUIT;
  push(event);
}

// Runs `game` on a thread of its own while this thread runs the event loop,
// as the program does; the loop ends when the game does, whatever happens.
void runWithEventLoop(SdlPlatform& platform, const std::function<void()>& game) {
  std::thread gameThread([&] {
    struct EndLoop {
      SdlPlatform& platform;
      ~EndLoop() { platform.endEventLoop(); }
    } endLoop{platform};
    game();
  });
  platform.runEventLoop();
  gameThread.join();
}

TEST(SdlPlatformTest, KeysReachTheQueueInOrderAndClosingEndsTheWaits) {
  useVideoDriver("dummy");
  SdlPlatform platform("RIMO test");
  Keyboard keyboard(platform);
  platform.connectKeys(keyboard);
  std::vector<std::string> polled;
  bool closed = false;

  runWithEventLoop(platform, [&] {
    ASSERT_TRUE(platform.openDisplay());
    pushKeyDown(SDL_SCANCODE_LEFT, SDLK_LEFT);
    pushKeyDown(SDL_SCANCODE_APOSTROPHE, 0xE4);
    pushText("ä");
    while (polled.size() < 2) {
      if (KeyValue key = keyboard.pollKey(); !key.empty()) polled.emplace_back(key.text());
    }
    pushQuit();
    try {
      for (;;) keyboard.pollKey();
    } catch (const ProgramClosed&) {
      closed = true;
    }
    // Sleeps end too once the window is gone.
    platform.sleepUntil(platform.monotonicNs() + kAnHourNs);
  });

  EXPECT_EQ(polled, (std::vector<std::string>{std::string("\0K", 2), "\x84"}));
  EXPECT_TRUE(closed);
  EXPECT_TRUE(platform.quitRequested());
  EXPECT_FALSE(platform.displayFailed());
}

// A closed terminal: the waits end as for a closed window, and the program
// is not killed; the signal's own handling is back once the platform is gone.
TEST(SdlPlatformTest, AHangupEndsTheWaitsAsClosingTheWindowDoes) {
  useVideoDriver("dummy");
  bool closed = false;
  {
    SdlPlatform platform("RIMO test");
    Keyboard keyboard(platform);
    platform.connectKeys(keyboard);
    runWithEventLoop(platform, [&] {
      ASSERT_TRUE(platform.openDisplay());
      ASSERT_EQ(raise(SIGHUP), 0);
      try {
        keyboard.awaitKey();
      } catch (const ProgramClosed&) {
        closed = true;
      }
    });
    EXPECT_TRUE(platform.quitRequested());
  }
  EXPECT_TRUE(closed);
  struct sigaction after {};
  ASSERT_EQ(sigaction(SIGHUP, nullptr, &after), 0);
  EXPECT_EQ(after.sa_handler, SIG_DFL);
}

TEST(SdlPlatformTest, WithoutADisplayOpeningFailsAndWaitsEnd) {
  useVideoDriver("no-such-driver");
  SdlPlatform platform("RIMO test");
  bool opened = true;
  runWithEventLoop(platform, [&] {
    opened = platform.openDisplay();
    platform.sleepUntil(platform.monotonicNs() + kAnHourNs);
  });
  EXPECT_FALSE(opened);
  EXPECT_TRUE(platform.displayFailed());
  EXPECT_TRUE(platform.quitRequested());
}

SDL_Window* onlyWindow() {
  for (Uint32 id = 1; id < 1000; ++id) {
    if (SDL_Window* window = SDL_GetWindowFromID(id)) return window;
  }
  return nullptr;
}

// What the window shows, as 0xAARRGGBB.
std::vector<std::uint32_t> shownPixels(SDL_Window* window) {
  SDL_Renderer* renderer = SDL_GetRenderer(window);
  int width = 0;
  int height = 0;
  SDL_GetRendererOutputSize(renderer, &width, &height);
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height);
  EXPECT_EQ(
      SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_ARGB8888, pixels.data(), width * 4),
      0)
      << SDL_GetError();
  return pixels;
}

// The picture scaled by `scale` at (left, top) on black, worked out pixel by pixel.
std::vector<std::uint32_t> expectedPixels(const Frame& frame, int width, int height, int scale,
                                          int left, int top) {
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(width) * height, 0xFF000000u);
  for (int y = top; y < top + kScreenHeight * scale; ++y) {
    for (int x = left; x < left + kScreenWidth * scale; ++x) {
      const Rgb c = kPalette[frame[(y - top) / scale * kScreenWidth + (x - left) / scale]];
      pixels[static_cast<std::size_t>(y) * width + x] =
          0xFF000000u | (c.r << 16) | (c.g << 8) | c.b;
    }
  }
  return pixels;
}

int mismatches(const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
  if (a.size() != b.size()) return -1;
  int count = 0;
  for (std::size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
  return count;
}

void paintRows(Frame& frame, int firstRow, int lastRow, int shift) {
  for (int y = firstRow; y <= lastRow; ++y) {
    for (int x = 0; x < kScreenWidth; ++x) {
      frame[y * kScreenWidth + x] = static_cast<std::uint8_t>((x / 3 + y / 2 + shift) % 16);
    }
  }
}

class SdlPictureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(platform_.openDisplay());
    window_ = onlyWindow();
    ASSERT_NE(window_, nullptr);
  }

  struct DummyVideo {
    DummyVideo() { useVideoDriver("dummy"); }
  } dummyVideo_;
  SdlPlatform platform_{"RIMO test"};
  SDL_Window* window_ = nullptr;
};

TEST_F(SdlPictureTest, WindowHasTheTitleAndAWholeScale) {
  EXPECT_STREQ(SDL_GetWindowTitle(window_), "RIMO test");
  int width = 0;
  int height = 0;
  SDL_GetWindowSize(window_, &width, &height);
  // The dummy desktop is 1024x768.
  EXPECT_EQ(width, kScreenWidth);
  EXPECT_EQ(height, kScreenHeight);
}

TEST_F(SdlPictureTest, ResizedWindowShowsTheWholeScaleCentredOnBlack) {
  Frame frame{};
  paintRows(frame, 0, kScreenHeight - 1, 0);
  platform_.presentFrame(frame, 0, kScreenHeight - 1);
  SDL_SetWindowSize(window_, 1400, 1000);
  platform_.refreshDisplay();
  EXPECT_EQ(mismatches(shownPixels(window_), expectedPixels(frame, 1400, 1000, 2, 60, 20)), 0);
}

TEST_F(SdlPictureTest, EveryCompletedOperationShowsAndNothingElse) {
  Frame frame{};
  paintRows(frame, 0, kScreenHeight - 1, 0);
  platform_.presentFrame(frame, 0, kScreenHeight - 1);
  platform_.refreshDisplay();
  Frame expected = frame;

  // Two operations done between refreshes, then row 300 of one still drawing.
  paintRows(frame, 20, 35, 7);
  platform_.presentFrame(frame, 20, 35);
  paintRows(frame, 100, 131, 5);
  platform_.presentFrame(frame, 100, 131);
  paintRows(frame, 300, 300, 9);
  platform_.refreshDisplay();
  paintRows(expected, 20, 35, 7);
  paintRows(expected, 100, 131, 5);
  EXPECT_EQ(mismatches(shownPixels(window_), expectedPixels(expected, 640, 480, 1, 0, 0)), 0);

  // Two more on either side of the unfinished row.
  paintRows(frame, 310, 320, 3);
  platform_.presentFrame(frame, 310, 320);
  paintRows(frame, 50, 60, 11);
  platform_.presentFrame(frame, 50, 60);
  platform_.refreshDisplay();
  paintRows(expected, 310, 320, 3);
  paintRows(expected, 50, 60, 11);
  EXPECT_EQ(mismatches(shownPixels(window_), expectedPixels(expected, 640, 480, 1, 0, 0)), 0);
}

}  // namespace
}  // namespace rimo
