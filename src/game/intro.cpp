#include "console/code_page.h"
#include "game/flow.h"

namespace rimo {
namespace {

// Rows 4 to 23 of the intro; the two time lines come from the edition.
// clang-format off
constexpr std::array<std::string_view, 20> kIntroRows = {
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
    "",  // timeLines[0]
    "",  // timeLines[1]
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
constexpr std::size_t kFirstTimeLineIndex = 10;  // row 14

}  // namespace

FlowStep intro(const EditionSettings& settings, CarriedState&, Console& console) {
  Screen& screen = console.screen;
  screen.setColour(settings.titleColour);
  screen.writeLine("");
  screen.writeLine(cp437(settings.titleLine));
  screen.writeLine("");
  screen.setColour(settings.introColour);
  for (std::size_t i = 0; i < kIntroRows.size(); ++i) {
    const bool timeLine = i == kFirstTimeLineIndex || i == kFirstTimeLineIndex + 1;
    screen.writeLine(cp437(timeLine ? settings.timeLines[i - kFirstTimeLineIndex] : kIntroRows[i]));
  }
  waitForKey(console.keyboard);  // whatever key it was, it only ends the intro
  return FlowStep::newGame;
}

}  // namespace rimo
