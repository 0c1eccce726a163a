#include "game/name_entry.h"

#include <gtest/gtest.h>

#include "editions/editions.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::HeadlessGame;

struct Case {
  const char* what;
  std::string before;
  KeyValue key;
  std::string after;
  NameKeyOutcome outcome;
};

TEST(NameKeys, EachKeyByTheEditorsTestsInOrder) {
  const std::string sixteen(16, 'A');
  // clang-format off
  const Case cases[] = {
      {"Enter on an empty name does nothing", "", kEnterKey, "", NameKeyOutcome::edit},
      {"Enter confirms a name", "Matti", kEnterKey, "Matti", NameKeyOutcome::confirm},
      {"Esc leaves, edits kept", "Mat", kEscKey, "Mat", NameKeyOutcome::leave},
      {"Esc on an empty name leaves", "", kEscKey, "", NameKeyOutcome::leave},
      {"Backspace removes the last byte", "Mat", kBackspaceKey, "Ma", NameKeyOutcome::edit},
      {"Backspace on an empty name", "", kBackspaceKey, "", NameKeyOutcome::edit},
      {"a letter is appended", "Ma", KeyValue::character('t'), "Mat", NameKeyOutcome::edit},
      {"the first byte may be a letter", "", KeyValue::character('M'), "M", NameKeyOutcome::edit},
      {"the seventeenth byte is dropped", sixteen, KeyValue::character('B'), sixteen, NameKeyOutcome::edit},
      {"byte 33 is the lowest accepted", "", KeyValue::character(33), "!", NameKeyOutcome::edit},
      {"byte 127 is appended", "a", KeyValue::character(127), "a\x7f", NameKeyOutcome::edit},
      {"a is 132", "M", KeyValue::character(0x84), "M\x84", NameKeyOutcome::edit},
      {"byte 165 is the highest accepted", "", KeyValue::character(165), "\xa5", NameKeyOutcome::edit},
      {"byte 166 is refused", "a", KeyValue::character(166), "a", NameKeyOutcome::edit},
      {"box drawing refused", "a", KeyValue::character(0xB3), "a", NameKeyOutcome::edit},
      {"comma never stored", "a", KeyValue::character(','), "a", NameKeyOutcome::edit},
      {"full stop never stored", "a", KeyValue::character('.'), "a", NameKeyOutcome::edit},
      {"colon never stored", "a", KeyValue::character(':'), "a", NameKeyOutcome::edit},
      {"semicolon never stored", "a", KeyValue::character(';'), "a", NameKeyOutcome::edit},
      {"Space refused on an empty name", "", kSpaceKey, "", NameKeyOutcome::edit},
      {"Space appended after a byte", "a", kSpaceKey, "a ", NameKeyOutcome::edit},
      {"Space refused at 16 bytes", sixteen, kSpaceKey, sixteen, NameKeyOutcome::edit},
      {"Tab does nothing", "a", KeyValue::character(kTabCharacter), "a", NameKeyOutcome::edit},
      {"Ctrl+A does nothing", "a", KeyValue::character(1), "a", NameKeyOutcome::edit},
      {"an arrow does nothing", "a", kLeftKey, "a", NameKeyOutcome::edit},
      {"F1 does nothing", "a", KeyValue::extended(59), "a", NameKeyOutcome::edit},
      {"a leading double quote is refused", "", KeyValue::character('"'), "", NameKeyOutcome::edit},
      {"a later double quote is accepted", "a", KeyValue::character('"'), "a\"", NameKeyOutcome::edit},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string name = c.before;
    EXPECT_EQ(applyNameKey(name, c.key), c.outcome) << c.what;
    EXPECT_EQ(name, c.after) << c.what;
  }
}

TEST(NameKeys, BackspaceOnAOneByteNameEmptiesItAndSpaceIsRefusedAgain) {
  std::string name = "a";
  applyNameKey(name, kBackspaceKey);
  applyNameKey(name, kSpaceKey);
  EXPECT_EQ(name, "");
}

TEST(NameEntry, RedrawsTheFieldAfterEveryKeyWithNothingLeftOfALongerName) {
  HeadlessGame game;
  game.state.lastName = "Matti";
  for (KeyValue key : {kBackspaceKey, kBackspaceKey, KeyValue::character(0x94)})
    game.platform.press(test::keystrokeOf(key));
  std::string shown;
  game.platform.at(1'000'000'000, [&] { shown = game.textAt(14, 28, 8); });
  game.pressAt(2.0, kEnterKey);
  EXPECT_EQ(nameEntry(kRimoSettings, game.state, game.console), FlowStep::saveScore);
  EXPECT_EQ(game.state.lastName, "Mat\x94");
  EXPECT_EQ(shown, "Mat\x94_   ");
  EXPECT_EQ(game.cellColour(14, 28), kYellow);
  EXPECT_EQ(game.cellColour(14, 32), kLightRed) << "the underscore";
  EXPECT_EQ(game.console.screen.cursorRow(), 15);
  EXPECT_EQ(game.console.screen.cursorColumn(), 1);
}

TEST(NameEntry, SixteenBytesFillColumns28To43AndTheUnderscoreStandsIn44) {
  HeadlessGame game;
  game.state.lastName = std::string(16, 'Z');
  game.pressAt(0.1, kEscKey);
  EXPECT_EQ(nameEntry(kRimoSettings, game.state, game.console), FlowStep::scoreList);
  EXPECT_EQ(game.textAt(14, 28, 19), std::string(16, 'Z') + "_  ");
}

TEST(NameEntry, EscKeepsTheEditsForTheNextEntry) {
  HeadlessGame game;
  game.pressAt(0.1, KeyValue::character('A'));
  game.pressAt(0.2, KeyValue::character('b'));
  game.pressAt(0.3, kEscKey);
  EXPECT_EQ(nameEntry(kRimoSettings, game.state, game.console), FlowStep::scoreList);
  EXPECT_EQ(game.state.lastName, "Ab");
}

}  // namespace
}  // namespace rimo
