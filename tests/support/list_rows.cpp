#include "support/list_rows.h"

#include <gtest/gtest.h>

#include "editions/editions.h"

namespace rimo::test {

std::string listRow(int rank, const std::string& name, const std::string& score) {
  std::string text = " " + std::to_string(rank) + ". " + name;
  text.resize(25, ' ');  // the score's sign position is in column 45
  return text + " " + score;
}

std::vector<std::string> shownListRows(HeadlessGame& game, int rowCount) {
  constexpr int kFirstWindowRow = 7;
  std::vector<std::string> rows;
  const std::uint64_t shownAt = game.platform.nowNs() + kNsPerS / 10;
  game.platform.at(shownAt, [&] {
    for (int row = kFirstWindowRow; row < kFirstWindowRow + rowCount; ++row)
      rows.push_back(trimmedRight(game.textAt(row, 20, 33)));
  });
  game.platform.pressAt(shownAt + kNsPerS / 10, keystrokeOf(kEscKey));
  EXPECT_EQ(scoreList(kRimoSettings, game.state, game.console), FlowStep::end);
  return rows;
}

}  // namespace rimo::test
