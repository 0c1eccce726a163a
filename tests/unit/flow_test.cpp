#include "game/flow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "console/code_page.h"
#include "editions/editions.h"
#include "support/golden.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::HeadlessGame;
using test::kNsPerMs;
using test::kNsPerS;

TEST(Intro, EachEditionShowsItsIntroScreen) {
  struct Case {
    const EditionSettings* settings;
    const char* golden;
  };
  for (const Case c :
       {Case{&kVukerimoSettings, "intro-vukerimo"}, Case{&kRimoSettings, "intro-rimo"}}) {
    HeadlessGame game;
    Frame shown{};
    game.platform.at(kNsPerS / 2, [&] { shown = game.console.screen.frame(); });
    game.pressAt(1.0, kEscKey);  // ends the intro
    game.pressAt(1.5, kEscKey);  // leaves the game screen
    game.pressAt(2.0, kEscKey);  // leaves the score list
    runFlow(*c.settings, game.state, game.console);
    test::expectMatchesGolden(shown, c.golden);
  }
}

TEST(Intro, RowsAreWrittenInTheEditionsColours) {
  HeadlessGame game;
  std::string title, timeLine, lastRow;
  int titleColour = 0, textColour = 0;
  game.platform.at(kNsPerS / 2, [&] {
    title = game.rowText(2);
    timeLine = game.rowText(15);
    lastRow = game.rowText(23);
    titleColour = game.cellColour(2, 23);
    textColour = game.cellColour(4, 2);
  });
  game.pressAt(1.0, kEscKey);
  game.pressAt(1.5, kEscKey);
  game.pressAt(2.0, kEscKey);
  runFlow(kRimoSettings, game.state, game.console);
  EXPECT_EQ(test::trimmedRight(title), "                      RIMO   versio 1.0");
  EXPECT_EQ(test::trimmedRight(timeLine), " eli noin kolmasosa minuutista.");
  EXPECT_EQ(test::trimmedRight(lastRow), " Jatka painamalla jotain nappulaa.... jos uskallat!");
  EXPECT_EQ(titleColour, kYellow);
  EXPECT_EQ(textColour, kLightGreen);
}

TEST(Intro, AKeyTypedBeforeTheIntroIsDrawnEndsItsWaitAtOnce) {
  HeadlessGame game;
  game.platform.press(characterKey('x'));
  std::string header;
  game.platform.at(kNsPerMs, [&] { header = game.rowText(2); });
  game.pressAt(0.5, kEscKey);
  game.pressAt(1.0, kEscKey);
  runFlow(kRimoSettings, game.state, game.console);
  EXPECT_EQ(test::trimmedRight(header),
            cp437("     Aikasi lähtee painettuasi ensimmäisen kerran jompaa kumpaa"));
}

TEST(Intro, AnArrowThatEndsTheIntroDoesNotStartAGame) {
  HeadlessGame game;
  game.pressAt(0.5, kRightKey);
  std::string field = "unread";
  game.platform.at(2 * kNsPerS, [&] { field = game.textAt(8, 20, 5); });
  game.pressAt(3.0, kEscKey);
  game.pressAt(3.5, kEscKey);
  runFlow(kRimoSettings, game.state, game.console);
  EXPECT_EQ(field, "     ");
  EXPECT_EQ(game.state.lastScore, 0.0f);
}

TEST(Flow, ClosingTheWindowEndsTheRunFromAnyWait) {
  HeadlessGame game;
  game.platform.closeWindowAt(3 * kNsPerS);
  runFlow(kRimoSettings, game.state, game.console);
  EXPECT_EQ(game.platform.nowNs(), 3 * kNsPerS);
}

TEST(Flow, ARunThatEndsDuringAToneLeavesTheSpeakerSilent) {
  HeadlessGame game;
  game.pressAt(0.01, kEnterKey);  // ends the intro
  game.pressAt(0.02, kSpaceKey);  // sound on
  game.pressAt(0.03, kRightKey);  // the first point, without a tone
  game.pressAt(0.04, kLeftKey);   // the second, with a tone of about 56 ms
  game.platform.closeWindowAt(static_cast<std::uint64_t>(0.05 * kNsPerS));
  runFlow(kRimoSettings, game.state, game.console);
  EXPECT_EQ(game.state.lastScore, 2);
  EXPECT_LE(game.console.speaker.soundEndsNs(), game.platform.nowNs())
      << "the tone sounds on after the run";
}

// Every run ends by the player's Esc or the window's closing, or by a
// failure, which is told to the caller however the report's wait ended.
TEST(Flow, TellsTheCallerWhetherAFailureEndedTheRun) {
  struct Case {
    const char* what;
    bool saveFails;  // the score file is a directory
    bool closeInTheEnd;
    RunEnd expected;
  };
  const Case cases[] = {
      {"Esc on the list", false, false, RunEnd::ended},
      {"window closed on the list", false, true, RunEnd::ended},
      {"failure, then a key", true, false, RunEnd::failed},
      {"failure, then the window closed", true, true, RunEnd::failed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    HeadlessGame game;
    if (c.saveFails) std::filesystem::create_directory(std::string(kRimoSettings.scoreFileName));
    game.pressAt(0.1, kEnterKey);  // ends the intro
    game.pressAt(0.5, kRightKey);
    const double saved = 0.5 + kRimoSettings.timeLimit;
    game.pressAt(saved, characterKey('A'));
    game.pressAt(saved, kEnterKey);
    std::string reported;
    game.platform.at(static_cast<std::uint64_t>((saved + 0.5) * kNsPerS),
                     [&] { reported = game.rowText(game.console.screen.cursorRow()); });
    if (c.closeInTheEnd)
      game.platform.closeWindowAt(static_cast<std::uint64_t>((saved + 1) * kNsPerS));
    else
      game.pressAt(saved + 1, kEscKey);  // leaves the list, or ends the report's wait
    EXPECT_EQ(runFlow(kRimoSettings, game.state, game.console), c.expected);
    EXPECT_NEAR(game.nowSeconds(), saved + 1, 0.01);
    if (c.saveFails) {
      EXPECT_EQ(test::trimmedRight(reported), "Hit any key to return to system");
    }
  }
}

TEST(Flow, WithoutADisplayStartUpFailsWithIllegalFunctionCall) {
  HeadlessGame game;
  game.platform.failDisplay();
  try {
    runFlow(kRimoSettings, game.state, game.console);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::illegalFunctionCall);
    EXPECT_EQ(failure.where(), "enterGraphicsMode");
  }
}

// How deep the game's stack is where this is called: its frame's address
// (the real stack's, even where a sanitizer moves locals elsewhere).
[[gnu::noinline]] std::uintptr_t stackDepthMark() {
  return reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
}

TEST(Flow, RunsAnyNumberOfStepsInAFlatLoop) {
  // Every game leaves by Esc to the list, and the list starts a new game: a
  // thousand rounds must neither nest nor fail. Each round the list, waiting
  // for its key, notes how deep the stack is; nested steps would deepen it.
  HeadlessGame game;
  std::vector<std::uintptr_t> depths;
  game.pressAt(0.01, kEnterKey);
  double t = 0.02;
  for (int round = 0; round < 1000; ++round) {
    game.pressAt(t += 0.01, kEscKey);  // game screen -> list
    game.platform.at(static_cast<std::uint64_t>((t + 0.005) * kNsPerS),
                     [&] { depths.push_back(stackDepthMark()); });
    game.pressAt(t += 0.01, kEnterKey);  // list -> new game
  }
  game.pressAt(t += 0.01, kEscKey);
  game.pressAt(t += 0.01, kEscKey);
  runFlow(kRimoSettings, game.state, game.console);
  EXPECT_EQ(game.platform.scriptedKeysLeft(), 0u);
  EXPECT_NEAR(game.nowSeconds(), t, 0.002);
  ASSERT_EQ(depths.size(), 1000u);
  const auto [shallowest, deepest] = std::minmax_element(depths.begin(), depths.end());
  EXPECT_EQ(*deepest - *shallowest, 0u) << "the stack grew from round to round";
}

}  // namespace
}  // namespace rimo
