// What the game tells a shell (the page) of each screen: which screen it
// is, what a screen reader says, which keys the page's controls and taps
// give, the sound switch and the name being typed. A shell that knows only
// these descriptions plays the whole run of the goldens; each description is
// written out here and said by the screen it describes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "console/code_page.h"
#include "editions/editions.h"
#include "support/golden.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::HeadlessGame;
using test::kNsPerS;

std::vector<std::string> cp437Lines(std::initializer_list<const char*> lines) {
  std::vector<std::string> out;
  for (const char* line : lines) out.push_back(cp437(line));
  return out;
}

const std::vector<OfferedKey> kIntroKeys = {{ShellKey::enter, {13, 0}}};
const std::vector<OfferedKey> kGameKeys = {{ShellKey::left, {0, 75}},
                                           {ShellKey::right, {0, 77}},
                                           {ShellKey::sound, {32, 0}},
                                           {ShellKey::esc, {27, 0}}};
const std::vector<OfferedKey> kNameKeys = {
    {ShellKey::enter, {13, 0}}, {ShellKey::esc, {27, 0}}, {ShellKey::erase, {8, 0}}};
const std::vector<OfferedKey> kListKeys = {{ShellKey::enter, {13, 0}},
                                           {ShellKey::esc, {27, 0}},
                                           {ShellKey::up, {0, 72}},
                                           {ShellKey::down, {0, 80}}};

ScreenDescription described(ScreenKind kind, std::vector<OfferedKey> keys, PictureTap tap,
                            std::initializer_list<const char*> spoken) {
  ScreenDescription description(kind, std::move(keys), tap);
  description.spoken = cp437Lines(spoken);
  return description;
}

ScreenDescription introRimo() {
  return described(ScreenKind::intro, kIntroKeys, PictureTap::enter,
                   {"RIMO   versio 1.0", "No niin. Päätit taas laittaa Tämän ohjelman päälle.",
                    "Tämä ohjelma on RIMO eli nappuloiden rimottaminen.",
                    "Tämän pelin idea on NIIN yksinkertainen että jotkut",
                    "jopa tajuavat sen.  Pelissä on tarkoitus painaa näppäimistösi",
                    "<- sekä -> näppäimiä eli siis kahta nuolinäppäintä.",
                    "Juuri niitä, joista esim. pääset tekstinkäsittelyohjelmassa",
                    "siirtymään eteen- ja taaksepäin tekstissä.",
                    "Kyseessä on siis vain ne kaksi nappulaa, esim. esciä ei", "kannata painaa.",
                    "Aikaa sinulla näiden nappuloiden painelemiseen on tasan 20 sekuntia",
                    "eli noin kolmasosa minuutista.",
                    "Kone laskee, montako kertaa saat painettua noita nappuloita",
                    "puolen minuutin aikana. Vaikeustasoa lisätäksemme nappuloita",
                    "pitää painaa VUOROTELLEN. Juuri tässä ohjelma erotteleekin",
                    "jyvät akanoista.", "Ohjelma pitää muistissa parhaita tuloksia joten kannattaa",
                    "yrittää parhaansa ja ehkä vähän enemmänkin!",
                    "Jatka painamalla jotain nappulaa.... jos uskallat!"});
}

ScreenDescription gameScreen(bool soundOn) {
  const char* state = soundOn ? "Äänet päällä" : "Äänet poissa";
  ScreenDescription description =
      described(ScreenKind::game, kGameKeys, PictureTap::arrowHalves,
                {"Aikasi lähtee painettuasi ensimmäisen kerran jompaa kumpaa",
                 "nuolinäppäintä. Paina esciä päästäksesi ihailemaan parhaita tuloksia.",
                 "Välilyönnistä saat äänet pois ja päälle.", state});
  description.sound = SoundSwitch{soundOn, cp437(state)};
  return description;
}

ScreenDescription nameScreen(const char* result, const char* prompt, const char* name) {
  ScreenDescription description =
      described(ScreenKind::nameEntry, kNameKeys, PictureTap::nameField, {result, prompt});
  description.name = cp437(name);
  return description;
}

ScreenDescription listScreen(std::initializer_list<const char*> rows) {
  ScreenDescription description =
      described(ScreenKind::scoreList, kListKeys, PictureTap::enter,
                {"Parhaat tulokset näkyvät alla. Enter = uusi peli, Esc = pois.",
                 "Voit vierittää listaa ylös- ja alaspäin nuolinäppäimistä."});
  for (const std::string& row : cp437Lines(rows)) description.spoken.push_back(row);
  return description;
}

// Runs of blanks as one, no outer blanks: a line as a reader hears it.
std::string collapsed(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == ' ' && (out.empty() || out.back() == ' ')) continue;
    out.push_back(c);
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// Every spoken line stands on the screen described.
void expectSaidByTheScreen(const ScreenDescription& description, const Frame& frame) {
  for (const std::string& line : description.spoken) {
    bool found = false;
    for (int row = 1; row <= kTextRows && !found; ++row) {
      found = collapsed(test::textIn(frame, row, 1, kTextColumns)).find(collapsed(line)) !=
              std::string::npos;
    }
    EXPECT_TRUE(found) << "not on the screen: " << line;
  }
}

// A shell that knows the screens only by their descriptions: it presses the
// key a description offers in a role, or types characters into the name.
class Shell {
 public:
  explicit Shell(HeadlessGame& game) : game_(game) {}

  void press(double at, ShellKey role) {
    game_.platform.at(ns(at), [this, role] {
      const std::optional<Keystroke> key = game_.platform.screenDescription().keyFor(role);
      ASSERT_TRUE(key.has_value()) << "the screen offers no such key";
      game_.platform.press(*key);
    });
  }
  void alternate(double at, double step, int count, ShellKey first) {
    const ShellKey other = first == ShellKey::left ? ShellKey::right : ShellKey::left;
    for (int i = 0; i < count; ++i) press(at + i * step, i % 2 == 0 ? first : other);
  }
  void type(double at, const std::string& text) {
    for (const char c : cp437(text)) {
      game_.platform.at(ns(at += 0.1), [this, c] {
        game_.platform.press(characterKey(static_cast<std::uint8_t>(c)));
      });
    }
  }
  // The screen and its description at that moment, with the golden it is.
  void look(double at, const std::string& golden, ScreenDescription expected) {
    game_.platform.at(ns(at), [this, golden, expected = std::move(expected)] {
      seen_.push_back(
          {golden, game_.console.screen.frame(), game_.platform.screenDescription(), expected});
    });
  }
  void expectAllSeen() const {
    for (const Seen& seen : seen_) {
      SCOPED_TRACE(seen.golden);
      test::expectMatchesGolden(seen.frame, seen.golden);
      EXPECT_EQ(seen.description, seen.expected);
      expectSaidByTheScreen(seen.description, seen.frame);
    }
  }

 private:
  struct Seen {
    std::string golden;
    Frame frame;
    ScreenDescription description;
    ScreenDescription expected;
  };
  static std::uint64_t ns(double seconds) { return static_cast<std::uint64_t>(seconds * kNsPerS); }

  HeadlessGame& game_;
  std::vector<Seen> seen_;
};

TEST(ScreenDescription, AShellThatKnowsOnlyTheDescriptionsPlaysTheRimoRun) {
  HeadlessGame game;
  Shell shell(game);
  shell.look(0.4, "intro-rimo", introRimo());
  shell.press(0.5, ShellKey::enter);
  shell.look(0.6, "game-waiting-sound-off", gameScreen(false));
  shell.press(0.7, ShellKey::sound);
  shell.look(0.8, "game-waiting-sound-on", gameScreen(true));
  shell.alternate(1.0, 0.1, 37, ShellKey::left);
  shell.look(21.9, "whole-run-rimo-time-up",
             nameScreen("Aika loppui! Tuloksesi: 37", "Anna nimesi:", ""));
  shell.type(22.0, "Mäkö");
  shell.look(22.45, "game-time-up-name-typed",
             nameScreen("Aika loppui! Tuloksesi: 37", "Anna nimesi: Mäkö", "Mäkö"));
  shell.press(22.5, ShellKey::enter);
  shell.look(23.0, "whole-run-rimo-list-1", listScreen({"1. Mäkö 37"}));
  shell.press(24.0, ShellKey::enter);
  shell.alternate(25.0, 0.1, 23, ShellKey::right);
  shell.look(46.0, "whole-run-rimo-time-up-prefilled",
             nameScreen("Aika loppui! Tuloksesi: 23", "Anna nimesi: Mäkö", "Mäkö"));
  shell.press(46.5, ShellKey::enter);
  shell.look(47.0, "whole-run-rimo-list-2", listScreen({"1. Mäkö 37", "2. Mäkö 23"}));
  shell.press(48.0, ShellKey::esc);

  EXPECT_EQ(runFlow(kRimoSettings, game.state, game.console), RunEnd::ended);
  shell.expectAllSeen();
  EXPECT_EQ(game.state.lastScore, 23.0f);
}

// The vukerimo intro says its own edition's lines; a scrolled list the rows
// it shows.
TEST(ScreenDescription, TheIntroAndTheListSayWhatTheyShow) {
  HeadlessGame game;
  std::ofstream("vukerimo.dat", std::ios::binary) << "A\r\n 30 \r\nB\r\n 20 \r\n";
  ScreenDescription intro;
  Frame introFrame{};
  game.platform.at(kNsPerS / 2, [&] {
    intro = game.platform.screenDescription();
    introFrame = game.console.screen.frame();
  });
  game.pressAt(0.6, kEnterKey);
  game.pressAt(0.7, kEscKey);
  ScreenDescription list;
  game.platform.at(kNsPerS, [&] { list = game.platform.screenDescription(); });
  game.pressAt(1.1, kEscKey);
  EXPECT_EQ(runFlow(kVukerimoSettings, game.state, game.console), RunEnd::ended);

  test::expectMatchesGolden(introFrame, "intro-vukerimo");
  EXPECT_EQ(intro.kind, ScreenKind::intro);
  ASSERT_EQ(intro.spoken.size(), 19u);
  EXPECT_EQ(intro.spoken[0], cp437("RIMO    VUKE-versio"));
  EXPECT_EQ(intro.spoken[10], cp437("Aikaa sinulla näiden nappuloiden painelemiseen on tasan"));
  EXPECT_EQ(intro.spoken[11], cp437("kaksi minuuttia eli 120 sekuntia."));
  expectSaidByTheScreen(intro, introFrame);
  EXPECT_EQ(list, listScreen({"1. A 30", "2. B 20"}));
}

// A failure no step handles: the report is said, and any key ends it.
TEST(ScreenDescription, AFailureReportSaysTheFailure) {
  HeadlessGame game;
  std::filesystem::create_directory(std::string(kRimoSettings.scoreFileName));
  game.pressAt(0.1, kEnterKey);
  game.pressAt(0.5, kRightKey);
  const double saved = 0.5 + kRimoSettings.timeLimit;
  game.pressAt(saved, characterKey('A'));
  game.pressAt(saved, kEnterKey);
  ScreenDescription report;
  Frame reportFrame{};
  game.platform.at(static_cast<std::uint64_t>((saved + 0.5) * kNsPerS), [&] {
    report = game.platform.screenDescription();
    reportFrame = game.console.screen.frame();
  });
  game.pressAt(saved + 1, kEnterKey);
  EXPECT_EQ(runFlow(kRimoSettings, game.state, game.console), RunEnd::failed);

  EXPECT_EQ(report.kind, ScreenKind::failure);
  EXPECT_EQ(report.keys, kIntroKeys);
  EXPECT_EQ(report.tap, PictureTap::enter);
  ASSERT_EQ(report.spoken.size(), 2u);
  EXPECT_NE(report.spoken[0].find(" in saveScore"), std::string::npos) << report.spoken[0];
  EXPECT_EQ(report.spoken[1], "Hit any key to return to system");
  expectSaidByTheScreen(report, reportFrame);
}

}  // namespace
}  // namespace rimo
