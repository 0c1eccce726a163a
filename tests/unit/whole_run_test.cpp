// Whole runs of each program on the headless machine, from the intro to Esc
// on the score list: the screens at their stable moments and the score file
// at the end. The end-to-end tests (tests/e2e) play the same runs with real
// key events in a real window and compare with these goldens, so the two
// must keep to the same keys.
#include <gtest/gtest.h>

#include <fstream>
#include <initializer_list>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "editions/editions.h"
#include "support/file_bytes.h"
#include "support/golden.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::HeadlessGame;
using test::kNsPerS;

// Keys at virtual times and the screens to keep at others.
class RunScript {
 public:
  explicit RunScript(HeadlessGame& game) : game_(game) {}

  void press(double at, KeyValue key) { game_.pressAt(at, key); }
  void type(double at, double step, std::initializer_list<KeyValue> keys) {
    for (KeyValue key : keys) game_.pressAt(at += step, key);
  }
  void alternate(double at, double step, int count, KeyValue first) {
    const KeyValue other = first == kLeftKey ? kRightKey : kLeftKey;
    for (int i = 0; i < count; ++i) game_.pressAt(at + i * step, i % 2 == 0 ? first : other);
  }
  void keepScreen(double at, const std::string& golden) {
    game_.platform.at(static_cast<std::uint64_t>(at * kNsPerS),
                      [this, golden] { shots_[golden] = game_.console.screen.frame(); });
  }
  void expectScreensMatchGoldens() const {
    for (const auto& [golden, frame] : shots_) test::expectMatchesGolden(frame, golden);
  }

 private:
  HeadlessGame& game_;
  std::map<std::string, Frame> shots_;
};

using test::contentOf;

KeyValue byte(std::uint8_t b) { return KeyValue::character(b); }

TEST(WholeRun, RimoTwoGamesWithSoundOnAndTheNamePrefilled) {
  HeadlessGame game;
  RunScript run(game);
  run.press(0.5, kEnterKey);  // ends the intro
  run.press(0.7, kSpaceKey);
  run.alternate(1.0, 0.1, 37, kLeftKey);
  run.keepScreen(22.0, "whole-run-rimo-time-up");
  run.type(22.0, 0.1, {byte('M'), byte(0x84), byte('k'), byte(0x94), kEnterKey});
  run.keepScreen(23.0, "whole-run-rimo-list-1");
  run.press(24.0, kEnterKey);
  run.alternate(25.0, 0.1, 23, kRightKey);
  run.keepScreen(46.0, "whole-run-rimo-time-up-prefilled");
  run.press(46.5, kEnterKey);
  run.keepScreen(47.0, "whole-run-rimo-list-2");
  run.press(48.0, kEscKey);

  runFlow(kRimoSettings, game.state, game.console);
  EXPECT_EQ(game.state.lastScore, 23.0f);
  run.expectScreensMatchGoldens();
  EXPECT_EQ(contentOf("rimo.dat"), "M\x84k\x94\r\n 37 \r\nM\x84k\x94\r\n 23 \r\n");
}

TEST(WholeRun, VukerimoOneGameWithANameCorrectedOnce) {
  HeadlessGame game;
  RunScript run(game);
  run.press(0.5, kEnterKey);
  run.keepScreen(1.0, "whole-run-vukerimo-waiting");
  run.alternate(1.5, 0.04, 41, kRightKey);
  run.keepScreen(5.0, "whole-run-vukerimo-running");
  run.keepScreen(123.0, "whole-run-vukerimo-time-up");
  run.type(123.0, 0.1,
           {byte('V'), byte(0x84), byte('i'), byte('n'), byte(0x94), byte(' '), byte(0x8E),
            byte('i'), byte('j'), byte(0x84), byte('l'), byte(0x94), kBackspaceKey, byte(0x84)});
  run.keepScreen(125.0, "whole-run-vukerimo-name-typed");
  run.press(125.5, kEnterKey);
  run.keepScreen(126.0, "whole-run-vukerimo-list");
  run.press(126.5, kEscKey);

  runFlow(kVukerimoSettings, game.state, game.console);
  EXPECT_EQ(game.state.lastScore, 41.0f);
  run.expectScreensMatchGoldens();
  EXPECT_EQ(contentOf("vukerimo.dat"), "V\x84in\x94 \x8Eij\x84l\x84\r\n 41 \r\n");
}

}  // namespace
}  // namespace rimo
