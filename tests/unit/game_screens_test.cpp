// The game screen in each of its phases, pixel for pixel.
#include <gtest/gtest.h>

#include "editions/editions.h"
#include "support/golden.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::HeadlessGame;
using test::kNsPerS;

TEST(GameScreens, WaitingRunningTimeUpAndNameTyped) {
  HeadlessGame game;
  Frame waitingOff{}, waitingOn{}, running{}, nameTyped{};
  game.platform.at(kNsPerS / 2, [&] { waitingOff = game.console.screen.frame(); });
  game.pressAt(0.6, kSpaceKey);
  game.platform.at(kNsPerS * 8 / 10, [&] { waitingOn = game.console.screen.frame(); });
  for (int i = 0; i < 37; ++i) game.pressAt(1.0 + i * 0.1, i % 2 == 0 ? kLeftKey : kRightKey);
  game.platform.at(kNsPerS * 13 / 2, [&] { running = game.console.screen.frame(); });
  const auto typed = {KeyValue::character('M'), KeyValue::character(0x84), KeyValue::character('k'),
                      KeyValue::character(0x94)};
  double t = 22.0;
  for (KeyValue key : typed) game.pressAt(t += 0.1, key);
  game.platform.at(23 * kNsPerS, [&] { nameTyped = game.console.screen.frame(); });
  game.pressAt(24.0, kEscKey);

  ASSERT_EQ(newGame(kRimoSettings, game.state, game.console), FlowStep::nameEntry);
  ASSERT_EQ(nameEntry(kRimoSettings, game.state, game.console), FlowStep::scoreList);
  EXPECT_EQ(game.state.lastScore, 37.0f);
  test::expectMatchesGolden(waitingOff, "game-waiting-sound-off");
  test::expectMatchesGolden(waitingOn, "game-waiting-sound-on");
  test::expectMatchesGolden(running, "game-running");
  test::expectMatchesGolden(nameTyped, "game-time-up-name-typed");
}

}  // namespace
}  // namespace rimo
