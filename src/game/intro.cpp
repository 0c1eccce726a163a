#include "console/code_page.h"
#include "game/flow.h"

namespace rimo {
namespace {

// Rows 4 to 13 of the intro; rows 14 and 15 come from the edition.
// clang-format off
constexpr std::array<std::string_view, 10> kRowsBeforeTimeLines = {
    " No niin. Päätit taas laittaa Tämän ohjelman päälle.",
    " Tämä ohjelma on RIMO eli nappuloiden rimottaminen.",
    "",
    " Tämän pelin idea on NIIN yksinkertainen että jotkut",
    " jopa tajuavat sen.  Pelissä on tarkoitus painaa näppäimistösi",
    " <- sekä -> näppäimiä eli siis kahta nuolinäppäintä.",
    " Juuri niitä, joista esim. pääset tekstinkäsittelyohjelmassa",
    " siirtymään eteen- ja taaksepäin tekstissä.",
    " Kyseessä on siis vain ne kaksi nappulaa, esim. esciä ei ",
    " kannata painaa.",
};
// Rows 16 to 23.
constexpr std::array<std::string_view, 8> kRowsAfterTimeLines = {
    " Kone laskee, montako kertaa saat painettua noita nappuloita",
    " puolen minuutin aikana. Vaikeustasoa lisätäksemme nappuloita",
    " pitää painaa VUOROTELLEN. Juuri tässä ohjelma erotteleekin",
    " jyvät akanoista.",
    " Ohjelma pitää muistissa parhaita tuloksia joten kannattaa ",
    " yrittää parhaansa ja ehkä vähän enemmänkin!",
    "",
    " Jatka painamalla jotain nappulaa.... jos uskallat!",
};
// clang-format on

void writeRows(Screen& screen, ScreenDescription& description,
               std::span<const std::string_view> rows) {
  for (std::string_view row : rows) {
    const std::string text = cp437(row);
    screen.writeLine(text);
    description.say(text);
  }
}

}  // namespace

FlowStep intro(const EditionSettings& settings, CarriedState&, Console& console) {
  Screen& screen = console.screen;
  // Any key ends the intro; a shell offers Enter.
  ScreenDescription description(
      ScreenKind::intro, {{ShellKey::enter, characterKey(kEnterCharacter)}}, PictureTap::enter);
  screen.setColour(settings.titleColour);
  screen.writeLine("");
  screen.writeLine(cp437(settings.titleLine));
  description.say(cp437(settings.titleLine));
  screen.writeLine("");
  screen.setColour(settings.introColour);
  writeRows(screen, description, kRowsBeforeTimeLines);
  writeRows(screen, description, settings.timeLines);
  writeRows(screen, description, kRowsAfterTimeLines);
  screen.describe(description);
  waitForKey(console.keyboard);  // whatever key it was, it only ends the intro
  return FlowStep::newGame;
}

}  // namespace rimo
