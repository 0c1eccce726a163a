// The score list as a test reads it back: window rows as text.
#pragma once

#include <string>
#include <vector>

#include "support/headless_game.h"

namespace rimo::test {

// A window row from the rank column to the end of the score, for ranks 1 to 9.
std::string listRow(int rank, const std::string& name, const std::string& score);

// Runs the score list and returns its first `rowCount` window rows as shown
// while it waits for a key, from the rank column on; the step ends with Esc.
std::vector<std::string> shownListRows(HeadlessGame& game, int rowCount);

}  // namespace rimo::test
