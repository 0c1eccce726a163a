#include "game/timed_game.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>

#include "editions/editions.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::HeadlessGame;
using test::kNsPerS;

constexpr double kFirstPress = 1.0;

// The remaining-seconds field as shown, e.g. "20".
std::string remainingField(const HeadlessGame& game) {
  std::string text = game.textAt(8, 20, 5);
  text.erase(0, text.find_first_not_of(' '));
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// Alternating arrows from the first press on, every `gap` seconds, `count` in all.
void scriptAlternation(HeadlessGame& game, double from, double gap, int count) {
  for (int i = 0; i < count; ++i) game.pressAt(from + i * gap, i % 2 == 0 ? kRightKey : kLeftKey);
}

TEST(TimedGame, RemainingSecondsCountDownAndTheGameEndsJustAfterItsLength) {
  for (const EditionSettings* settings : {&kRimoSettings, &kVukerimoSettings}) {
    HeadlessGame game;
    game.pressAt(kFirstPress, kRightKey);
    const int full = static_cast<int>(settings->timeLimit);  // 20 or 120
    // Looked at just before and after each second boundary of the countdown.
    std::vector<std::pair<double, std::string>> seen;
    for (double offset : {0.02, 0.88}) seen.emplace_back(offset, "");
    for (int shown = full - 1; shown >= 1; --shown) {
      const double from = full - 0.1 - shown;  // e.g. 0.9 s for 19 in rimo
      seen.emplace_back(from + 0.02, "");
      seen.emplace_back(from + 0.98, "");
    }
    for (auto& [offset, text] : seen)
      game.platform.at(static_cast<std::uint64_t>((kFirstPress + offset) * kNsPerS),
                       [&game, &text = text] { text = remainingField(game); });

    EXPECT_EQ(newGame(*settings, game.state, game.console), FlowStep::nameEntry);
    const double length = game.nowSeconds() - kFirstPress;
    EXPECT_GT(length, settings->timeLimit - 1.0f);
    EXPECT_LE(length, settings->timeLimit - 1.0f + 0.055) << "within one clock advance";

    EXPECT_EQ(seen[0].second, std::to_string(full));
    EXPECT_EQ(seen[1].second, std::to_string(full));
    for (std::size_t i = 2; i < seen.size(); i += 2) {
      const int shown = full - 1 - static_cast<int>(i - 2) / 2;
      EXPECT_EQ(seen[i].second, std::to_string(shown)) << "at " << seen[i].first;
      EXPECT_EQ(seen[i + 1].second, std::to_string(shown)) << "at " << seen[i + 1].first;
    }
    EXPECT_EQ(game.textAt(8, 20, 5), " 0   ") << "time up writes its zero";
  }
}

// Between keys the loop rests until its countdown next changes: a pass per
// second of the game and one per key, not one per brief rest (on the page
// every pass is a task of its own).
TEST(TimedGame, TheRunningLoopWakesOnlyForTheCountdownAndTheKeys) {
  for (const EditionSettings* settings : {&kRimoSettings, &kVukerimoSettings}) {
    HeadlessGame game;
    scriptAlternation(game, kFirstPress, 1.3, 11);
    int restsAtStart = 0;
    game.platform.at(static_cast<std::uint64_t>((kFirstPress + 0.001) * kNsPerS),
                     [&] { restsAtStart = game.platform.restsTaken(); });
    EXPECT_EQ(newGame(*settings, game.state, game.console), FlowStep::nameEntry);
    EXPECT_EQ(game.state.lastScore, 11.0f);
    // A rest per second shown and one after each of the ten keys.
    const int changes = static_cast<int>(settings->timeLimit) + 10;
    EXPECT_LE(game.platform.restsTaken() - restsAtStart, changes) << settings->timeLimit;
  }
}

TEST(TimedGame, OnlyStrictAlternationScores) {
  HeadlessGame game;
  const KeyValue presses[] = {
      kLeftKey, kLeftKey, kRightKey, kRightKey, kRightKey, kLeftKey, KeyValue::character('a'),
      kRightKey};
  double t = kFirstPress;
  for (KeyValue key : presses) game.pressAt(t += 0.1, key);
  EXPECT_EQ(newGame(kRimoSettings, game.state, game.console), FlowStep::nameEntry);
  EXPECT_EQ(game.state.lastScore, 4.0f);  // L, R, L, R counted
  EXPECT_EQ(game.textAt(12, 15, 26), "Aika loppui! Tuloksesi: 4 ");
  EXPECT_EQ(game.textAt(10, 20, 3), " 4 ");
}

TEST(TimedGame, FirstPressScoresOneWithoutToneAndTheNextPointSounds201Hz) {
  HeadlessGame game;
  game.state.soundOn = true;
  game.pressAt(kFirstPress, kLeftKey);
  game.pressAt(kFirstPress + 0.5, kRightKey);
  EXPECT_EQ(newGame(kRimoSettings, game.state, game.console), FlowStep::nameEntry);
  const auto tones = game.toneLog.tones();
  ASSERT_EQ(tones.size(), 1u);
  EXPECT_EQ(tones[0].frequencyHz, 201);
  EXPECT_EQ(game.state.lastScore, 2.0f);
}

// A press while the last point's tone still sounds waits in the tone's
// request; its point is on screen during that wait, and its tone still
// follows the sounding one without a gap.
TEST(TimedGame, APointIsShownWhileItsToneWaitsForTheSoundingOne) {
  HeadlessGame game;
  game.state.soundOn = true;
  game.pressAt(kFirstPress, kLeftKey);
  game.pressAt(kFirstPress + 0.5, kRightKey);
  game.pressAt(kFirstPress + 0.52, kLeftKey);
  std::string duringWait;
  game.platform.at(static_cast<std::uint64_t>((kFirstPress + 0.53) * kNsPerS),
                   [&] { duringWait = game.textAt(10, 20, 3); });
  EXPECT_EQ(newGame(kRimoSettings, game.state, game.console), FlowStep::nameEntry);
  EXPECT_EQ(duringWait, " 3 ");
  const auto tones = game.toneLog.tones();
  ASSERT_EQ(tones.size(), 2u);
  EXPECT_EQ(tones[1].startTick, tones[0].endTick);
  EXPECT_EQ(tones[1].frequencyHz, pitchFor(2, kRimoSettings.pitchExponent));
}

TEST(TimedGame, EscBeforeTheFirstArrowKeepsTheOldScoreAndEscDuringPlayKeepsThePartialOne) {
  HeadlessGame before;
  before.state.lastScore = 57;
  before.pressAt(0.5, KeyValue::character('x'));
  before.pressAt(1.0, kEscKey);
  EXPECT_EQ(newGame(kRimoSettings, before.state, before.console), FlowStep::scoreList);
  EXPECT_EQ(before.state.lastScore, 57.0f);

  HeadlessGame during;
  during.state.lastScore = 57;
  scriptAlternation(during, kFirstPress, 0.1, 5);
  during.pressAt(3.0, kEscKey);
  EXPECT_EQ(newGame(kRimoSettings, during.state, during.console), FlowStep::scoreList);
  EXPECT_EQ(during.state.lastScore, 5.0f);
  EXPECT_NEAR(during.nowSeconds(), 3.0, 0.002);
}

TEST(TimedGame, SpaceTogglesTheSoundBeforeAndDuringPlayAndTheStateCarriesOver) {
  HeadlessGame game;
  const std::string on = "\x8e\x84net p\x84\x84ll\x84";
  const std::string off = "\x8e\x84net poissa";
  std::string beforeToggle, afterFirstToggle, duringPlay;
  // The sound device is asked to be ready exactly while points may sound.
  std::vector<bool> expected;
  const auto look = [&](std::string& text) {
    text = game.textAt(8, 60, 12);
    expected.push_back(game.platform.soundExpected());
  };
  game.platform.at(kNsPerS / 2, [&] { look(beforeToggle); });
  game.pressAt(0.6, kSpaceKey);
  game.platform.at(kNsPerS * 7 / 10, [&] { look(afterFirstToggle); });
  game.pressAt(kFirstPress, kRightKey);
  game.pressAt(2.0, kSpaceKey);
  game.platform.at(kNsPerS * 21 / 10, [&] { look(duringPlay); });
  game.pressAt(3.0, kLeftKey);
  newGame(kRimoSettings, game.state, game.console);
  EXPECT_EQ(beforeToggle, off);
  EXPECT_EQ(afterFirstToggle, on);
  EXPECT_EQ(duringPlay, off);
  EXPECT_EQ(expected, (std::vector<bool>{false, true, false}));
  EXPECT_FALSE(game.state.soundOn);
  EXPECT_EQ(game.state.lastScore, 2.0f) << "Space does not score";
  EXPECT_TRUE(game.toneLog.tones().empty()) << "sound was off at the point";

  game.pressAt(game.nowSeconds() + 0.5, kSpaceKey);
  game.pressAt(game.nowSeconds() + 1.0, kEscKey);
  bool expectedBeforeEsc = false;
  game.platform.at(game.platform.nowNs() + kNsPerS * 3 / 4,
                   [&] { expectedBeforeEsc = game.platform.soundExpected(); });
  newGame(kRimoSettings, game.state, game.console);
  EXPECT_TRUE(expectedBeforeEsc);
  EXPECT_FALSE(game.platform.soundExpected()) << "let go when the game screen is left";
  EXPECT_TRUE(game.state.soundOn) << "the next game starts with the state left";
}

// The virtual time at which a rimo game started at kFirstPress ends: keys
// arriving then are polled by the last pass, whose end test then fails.
std::uint64_t lastPassNs() {
  HeadlessGame dryRun;
  dryRun.pressAt(kFirstPress, kRightKey);
  newGame(kRimoSettings, dryRun.state, dryRun.console);
  return dryRun.platform.nowNs();
}

TEST(TimedGame, APressTakenInTheLastPassCounts) {
  HeadlessGame game;
  game.pressAt(kFirstPress, kRightKey);
  game.platform.pressAt(lastPassNs(), test::keystrokeOf(kLeftKey));
  EXPECT_EQ(newGame(kRimoSettings, game.state, game.console), FlowStep::nameEntry);
  EXPECT_EQ(game.state.lastScore, 2.0f);
  EXPECT_EQ(game.textAt(12, 38, 3), " 2 ");
}

TEST(TimedGame, KeysLeftInTheQueueAtTimeUpStayForTheNameEntry) {
  HeadlessGame game;
  game.pressAt(kFirstPress, kRightKey);
  for (char c : std::string("abc")) game.platform.pressAt(lastPassNs(), characterKey(c));
  EXPECT_EQ(newGame(kRimoSettings, game.state, game.console), FlowStep::nameEntry);
  // One taken by the last pass; the other two wait.
  EXPECT_EQ(game.console.keyboard.pollKey(), KeyValue::character('b'));
  EXPECT_EQ(game.console.keyboard.pollKey(), KeyValue::character('c'));
  EXPECT_TRUE(game.console.keyboard.pollKey().empty());
}

// The length of a game started at `start` whose wall clock is stepped by
// `stepBy` seconds at `stepAt` after the first press, and the countdown just
// after the step.
std::pair<double, std::string> playStepped(const EditionSettings& settings, TimeOfDay start,
                                           double stepAt, double stepBy) {
  HeadlessGame game(start);
  game.pressAt(kFirstPress, kRightKey);
  const auto atNs = [](double seconds) {
    return static_cast<std::uint64_t>((kFirstPress + seconds) * kNsPerS);
  };
  game.platform.at(atNs(stepAt), [&] {
    game.platform.stepWallClock(static_cast<std::int64_t>(stepBy * kNsPerS));
  });
  std::string shown;
  game.platform.at(atNs(stepAt + 0.05), [&] { shown = remainingField(game); });
  EXPECT_EQ(newGame(settings, game.state, game.console), FlowStep::nameEntry);
  return {game.nowSeconds() - kFirstPress, shown};
}

// The wall clock stepped by hand or by NTP, a daylight-saving change and
// midnight during a game: its length and countdown are those of the same
// game with the wall clock left alone.
TEST(TimedGame, AGameKeepsItsLengthWhateverTheWallClockDoes) {
  struct Case {
    const char* what;
    const EditionSettings* settings;
    TimeOfDay start;
    double stepAt;  // seconds after the first press
    double stepBy;  // seconds
  };
  const Case cases[] = {
      {"a second back", &kVukerimoSettings, {12, 0, 0, 0}, 50.0, -1.0},
      {"half a second back", &kRimoSettings, {12, 0, 0, 0}, 0.1, -0.5},
      {"a second forward", &kRimoSettings, {12, 0, 0, 0}, 10.0, 1.0},
      {"daylight saving begins", &kRimoSettings, {2, 59, 50, 0}, 9.0, 3600.0},
      {"daylight saving ends", &kVukerimoSettings, {3, 59, 0, 0}, 60.0, -3600.0},
      {"back past midnight", &kRimoSettings, {0, 0, 5, 0}, 8.0, -20.0},
      {"midnight", &kRimoSettings, {23, 59, 50, 0}, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [length, shown] = playStepped(*c.settings, c.start, c.stepAt, c.stepBy);
    const auto [unsteppedLength, unsteppedShown] = playStepped(*c.settings, c.start, c.stepAt, 0.0);
    EXPECT_EQ(length, unsteppedLength);
    EXPECT_EQ(shown, unsteppedShown);
    EXPECT_EQ(shown, std::to_string(static_cast<int>(c.settings->timeLimit - c.stepAt - 0.05)));
    // Single precision may end it in the hundredth that reaches the length.
    EXPECT_GE(length, c.settings->timeLimit - 1.0f - 0.01);
    EXPECT_LE(length, c.settings->timeLimit - 1.0f + 0.055);
  }
}

TEST(TimedGame, AFloodOfPressesWithSoundOnScoresAtMostAbout17Point7ASecond) {
  HeadlessGame game;
  game.state.soundOn = true;
  scriptAlternation(game, kFirstPress, 0.002, 10'000);
  newGame(kRimoSettings, game.state, game.console);
  const auto tones = game.toneLog.tones();
  ASSERT_GT(tones.size(), 300u);
  for (std::size_t i = 1; i < tones.size(); ++i)
    ASSERT_EQ(tones[i].startTick, tones[i - 1].endTick) << "no gap before tone " << i;
  // One tone of 56.642 ms per point, after the two or three requests that
  // find room at once: about 17.7 points a second.
  const float tonesInAGame = 19.9f / 0.056642f;
  EXPECT_LE(game.state.lastScore, tonesInAGame + 4);
  EXPECT_GE(game.state.lastScore, tonesInAGame - 2);
}

// The exact power rounded once to single, by MPFR.
float exactPowerAsSingle(float base, float exponent) {
  mpfr_t b, e, r;
  mpfr_inits2(200, b, e, r, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_flt(b, base, MPFR_RNDN);
  mpfr_set_flt(e, exponent, MPFR_RNDN);
  mpfr_pow(r, b, e, MPFR_RNDN);
  const float result = mpfr_get_flt(r, MPFR_RNDN);
  mpfr_clears(b, e, r, static_cast<mpfr_ptr>(nullptr));
  return result;
}

TEST(TonePitch, MatchesTheTableAndAnExactComputationForEveryReachableScore) {
  struct Case {
    float score;
    int vukerimoHz, rimoHz;
  };
  for (const Case c : {Case{1, 201, 201}, Case{2, 202, 202}, Case{10, 219, 231}, Case{50, 361, 553},
                       Case{200, 1180, 3028}, Case{500, 3425, 11380}, Case{1000, 8143, 31822}}) {
    EXPECT_EQ(pitchFor(c.score, 1.3f), c.vukerimoHz) << c.score;
    EXPECT_EQ(pitchFor(c.score, 1.5f), c.rimoHz) << c.score;
  }
  EXPECT_EQ(pitchFor(2960, 1.3f), 32759);  // the last below the speaker's top
  EXPECT_EQ(pitchFor(1019, 1.5f), 32728);
  for (float exponent : {1.3f, 1.5f})
    for (int score = 1; score <= 5000; ++score) {
      const float exact =
          std::floor(exactPowerAsSingle(static_cast<float>(score), exponent) + 200.0f);
      ASSERT_EQ(pitchFor(static_cast<float>(score), exponent), std::min(exact, 32767.0f))
          << score << " ^ " << exponent;
    }
}

TEST(TonePitch, AboveTheSpeakersRangeIsHeldAtItsTop) {
  EXPECT_EQ(pitchFor(2961, 1.3f), 32767);  // the formula gives 32773
  EXPECT_EQ(pitchFor(1020, 1.5f), 32767);  // the formula gives 32776
}

TEST(GameKeys, DecisionsByPhaseAndLastArrow) {
  EXPECT_EQ(waitingKeyEffect(kEscKey), WaitingKeyEffect::leave);
  EXPECT_EQ(waitingKeyEffect(kSpaceKey), WaitingKeyEffect::toggleSound);
  EXPECT_EQ(waitingKeyEffect(kLeftKey), WaitingKeyEffect::startLeft);
  EXPECT_EQ(waitingKeyEffect(kRightKey), WaitingKeyEffect::startRight);
  for (KeyValue other : {kEnterKey, kUpKey, KeyValue(), KeyValue::character('K')})
    EXPECT_EQ(waitingKeyEffect(other), WaitingKeyEffect::none);

  struct Case {
    KeyValue key;
    Arrow last;
    RunningKeyEffect effect;
  };
  for (const Case c : {Case{kRightKey, Arrow::left, RunningKeyEffect::score},
                       Case{kLeftKey, Arrow::right, RunningKeyEffect::score},
                       Case{kLeftKey, Arrow::left, RunningKeyEffect::none},
                       Case{kRightKey, Arrow::right, RunningKeyEffect::none},
                       Case{kSpaceKey, Arrow::left, RunningKeyEffect::toggleSound},
                       Case{kEscKey, Arrow::right, RunningKeyEffect::leave},
                       Case{KeyValue(), Arrow::left, RunningKeyEffect::none},
                       Case{KeyValue::character('M'), Arrow::left, RunningKeyEffect::none}})
    EXPECT_EQ(runningKeyEffect(c.key, c.last), c.effect);
}

}  // namespace
}  // namespace rimo
