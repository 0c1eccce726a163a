// The X error handler on a private Xvfb: a wake that the server takes after
// our window's destruction is no loss, also once SDL has quit; any other
// BadWindow still is.
#include "platform/sdl/display_loss.h"

// Before Xlib, whose macros (None, Bool) would clash with it.
#include <gtest/gtest.h>
// clang-format off
#include <SDL.h>
#include <X11/Xlib.h>
#include <unistd.h>
// clang-format on

#include <cstdlib>
#include <memory>
#include <string>

#include "support/child_process.h"

namespace rimo {
namespace {

constexpr int kLostStatus = 7;

// Xvfb writes its display number to its standard input, a pipe here.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    int ends[2];
    if (pipe(ends) != 0) return;
    test::ChildProcess::Options options;
    options.standardInput = ends[1];
    try {
      xvfb_ = std::make_unique<test::ChildProcess>(
          std::vector<std::string>{"Xvfb", "-displayfd", "0", "-screen", "0", "320x200x24",
                                   "-nolisten", "tcp", "-noreset"},
          options);
    } catch (const std::exception&) {
    }
    close(ends[1]);
    std::string number;
    char c = 0;
    while (xvfb_ && read(ends[0], &c, 1) == 1 && c != '\n') number += c;
    close(ends[0]);
    if (c == '\n' && !number.empty()) name_ = ":" + number;
  }
  const std::string& name() const { return name_; }

 private:
  std::unique_ptr<test::ChildProcess> xvfb_;
  std::string name_;
};

[[noreturn]] void endAsLost(void*) { std::_Exit(kLostStatus); }

// As SDL's wake: a window made and destroyed on one connection while SDL is
// up, an event sent to it on another, and its error read after SDL_Quit.
[[noreturn]] void wakeGoneWindow(const std::string& display, bool noted) {
  handleDisplayLoss(endAsLost, nullptr);
  SDL_SetHintWithPriority(SDL_HINT_VIDEODRIVER, "x11", SDL_HINT_OVERRIDE);
  setenv("DISPLAY", display.c_str(), 1);
  if (SDL_Init(SDL_INIT_VIDEO) != 0) std::_Exit(2);
  Display* main = XOpenDisplay(display.c_str());
  Display* wakes = XOpenDisplay(display.c_str());
  if (main == nullptr || wakes == nullptr) std::_Exit(3);
  const Window window = XCreateSimpleWindow(main, DefaultRootWindow(main), 0, 0, 8, 8, 0, 0, 0);
  XSync(main, False);
  if (noted) noteWindowGone(window);
  XDestroyWindow(main, window);
  XSync(main, False);
  XEvent wake{};
  wake.xclient.type = ClientMessage;
  wake.xclient.window = window;
  wake.xclient.format = 8;
  XSendEvent(wakes, window, False, NoEventMask, &wake);
  XFlush(wakes);
  SDL_Quit();
  XSync(wakes, False);
  stopHandlingDisplayLoss();
  std::_Exit(0);
}

TEST(DisplayLossTest, OnlyALateWakeOfOurGoneWindowIsNoLoss) {
  const PrivateDisplay display;
  if (display.name().empty()) GTEST_SKIP() << "Xvfb could not be started";
  EXPECT_EXIT(wakeGoneWindow(display.name(), true), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(wakeGoneWindow(display.name(), false), testing::ExitedWithCode(kLostStatus), "");
}

}  // namespace
}  // namespace rimo
