// The game's own list screen for a score file, as a PNG: what the board's
// page must show under its title line (board_site_test.js).
//
//   board_reference rimo|vukerimo SCORE_FILE OUT.png [LAST_NAME LAST_SCORE]
//
// The list step runs on the headless machine over a copy of the file, with
// the last name and score of the run that the step highlights.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "editions/editions.h"
#include "game/flow.h"
#include "support/file_bytes.h"
#include "support/golden.h"
#include "support/headless_game.h"

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: board_reference rimo|vukerimo SCORE_FILE OUT.png [NAME SCORE]\n");
    return 2;
  }
  using namespace rimo;
  const EditionSettings& settings =
      std::string(argv[1]) == "rimo" ? kRimoSettings : kVukerimoSettings;
  const std::string bytes = test::contentOf(argv[2]);
  const std::string out = argv[3];
  test::HeadlessGame game;
  if (argc == 6) game.state = {false, argv[4], std::strtof(argv[5], nullptr)};
  test::writeFile(game.directory.path() / std::string(settings.scoreFileName), bytes);
  game.platform.at(test::kNsPerS / 10,
                   [&] { test::writeFramePng(game.console.screen.frame(), out); });
  game.platform.pressAt(test::kNsPerS / 5, test::keystrokeOf(kEscKey));
  return scoreList(settings, game.state, game.console) == FlowStep::end ? 0 : 1;
}
