#include "game/score_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "editions/editions.h"
#include "platform/headless/headless_platform.h"
#include "support/faulty_file_system.h"
#include "support/golden.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::FaultyFileSystem;
using test::FileCall;
using test::kNsPerS;
using test::MemoryDisk;

const std::string kScoreFile(kRimoSettings.scoreFileName);
constexpr int kFirstWindowRow = 7;
constexpr int kLastWindowRow = 21;

std::string textAt(const Frame& frame, int row, int column, int length) {
  return test::textIn(frame, row, column, length);
}

int cellColour(const Frame& frame, int row, int column) {
  return test::cellColourIn(frame, row, column);
}

std::string trimmed(std::string text) {
  text.erase(text.find_last_not_of(' ') + 1);
  text.erase(0, std::min(text.find_first_not_of(' '), text.size()));
  return text;
}

// The window rows as "rank name score", read back from the screen by the
// columns of the layout; rows below the last drawn one are left out.
std::vector<std::string> windowRows(const Frame& frame) {
  std::vector<std::string> rows;
  for (int row = kFirstWindowRow; row <= kLastWindowRow; ++row) {
    const std::string rank = textAt(frame, row, 20, 6);
    const std::size_t stop = rank.find('.');
    if (stop == std::string::npos) {
      rows.push_back(trimmed(textAt(frame, row, 18, 35)));
      continue;
    }
    const int nameColumn = 20 + static_cast<int>(stop) + 2;
    rows.push_back(trimmed(rank.substr(0, stop)) + " " +
                   trimmed(textAt(frame, row, nameColumn, 45 - nameColumn)) + " " +
                   trimmed(textAt(frame, row, 45, 8)));
  }
  while (!rows.empty() && rows.back().empty()) rows.pop_back();
  return rows;
}

std::string entriesFile(int count, int firstScore = 1000) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) {
    bytes += "P" + std::to_string(i) + "\r\n " + std::to_string(firstScore - i) + " \r\n";
  }
  return bytes;
}

// The rows a window of ranks first..last of entriesFile shows.
std::vector<std::string> rowsOf(int first, int last, int firstScore = 1000) {
  std::vector<std::string> rows;
  for (int rank = first; rank <= last; ++rank) {
    rows.push_back(std::to_string(rank) + " P" + std::to_string(rank) + " " +
                   std::to_string(firstScore - rank));
  }
  return rows;
}

// The list on the headless machine over a file in memory. Keys come a
// second apart; the screen is taken half a second after the entry and after
// each key.
class ListRun {
 public:
  void givenFile(const std::string& bytes) { memory.putFile(kScoreFile, bytes); }

  FlowStep run(const std::vector<KeyValue>& keys, std::optional<KeyValue> last = kEscKey) {
    const std::uint64_t startNs = platform.nowNs();
    for (std::size_t i = 0; i <= keys.size(); ++i) {
      platform.at(startNs + i * kNsPerS + kNsPerS / 2, [this] {
        shots.push_back(console.screen.frame());
        openWhileWaiting = std::max(openWhileWaiting, files.openFiles());
      });
    }
    for (std::size_t i = 0; i < keys.size(); ++i) {
      platform.pressAt(startNs + (i + 1) * kNsPerS, test::keystrokeOf(keys[i]));
    }
    if (last) platform.pressAt(startNs + (keys.size() + 1) * kNsPerS, test::keystrokeOf(*last));
    return scoreList(kRimoSettings, state, console);
  }

  int opens() const {
    return static_cast<int>(
        std::count(files.calls().begin(), files.calls().end(), "open " + kScoreFile));
  }

  HeadlessPlatform platform;
  MemoryDisk memory;
  FaultyFileSystem files{memory};
  Console console{platform, files};
  CarriedState state;
  std::vector<Frame> shots;
  int openWhileWaiting = 0;
};

struct ListCase {
  const char* what;
  std::optional<std::string> file;
  std::vector<KeyValue> keys;
  std::vector<std::vector<std::string>> windows;  // after the entry, then after each key
};

TEST(ScoreList, ShowsTheWindowsOfTheFile) {
  const std::vector<std::string> none;
  const std::string sixteen = entriesFile(16);
  const ListCase cases[] = {
      {"missing file", std::nullopt, {kDownKey, kUpKey}, {none, none, none}},
      {"empty file", "", {kDownKey}, {none, none}},
      {"fewer than 15", entriesFile(3), {kDownKey}, {rowsOf(1, 3), rowsOf(1, 3)}},
      {"exactly 15", entriesFile(15), {kDownKey}, {rowsOf(1, 15), rowsOf(1, 15)}},
      {"16 entries",
       sixteen,
       {kDownKey, kDownKey, kUpKey, kUpKey},
       {rowsOf(1, 15), rowsOf(2, 16), rowsOf(2, 16), rowsOf(1, 15), rowsOf(1, 15)}},
      {"other keys do nothing",
       sixteen,
       {kLeftKey, KeyValue::character('a'), kSpaceKey},
       {rowsOf(1, 15), rowsOf(1, 15), rowsOf(1, 15), rowsOf(1, 15)}},
      {"incomplete last entry: empty on entry, scrolls among the counted",
       entriesFile(17) + "\r\n",
       {kDownKey, kUpKey, kDownKey, kDownKey, kDownKey},
       {none, rowsOf(2, 16), rowsOf(1, 15), rowsOf(2, 16), rowsOf(3, 17), rowsOf(3, 17)}},
      {"name without score line", entriesFile(2) + "X\r\n", {kDownKey}, {none, none}},
      {"byte 26 ends the data",
       "A\r\n 5 \r\n\x1a"
       "B\r\n 4 \r\n",
       {},
       {{"1 A 5"}}},
      {"comma in a name", "A,B\r\n 5 \r\nC\r\n 3 \r\nD\r\n", {}, {{"1 A 0", "2 5 0", "3 3 0"}}},
      {"score lines and blanks as read",
       "  AB  \r\n057\r\n\t C\r\n 4\r\n",
       {},
       {{"1 AB 57", "2 C 4"}}},
      {"leading quote in a file written by hand", "\"Q, R\" \r\n 9 \r\n", {}, {{"1 Q, R 9"}}},
  };
  for (const ListCase& c : cases) {
    SCOPED_TRACE(c.what);
    ListRun list;
    if (c.file) list.givenFile(*c.file);
    EXPECT_EQ(list.run(c.keys), FlowStep::end);
    ASSERT_EQ(list.shots.size(), c.windows.size());
    for (std::size_t i = 0; i < list.shots.size(); ++i) {
      EXPECT_EQ(windowRows(list.shots[i]), c.windows[i]) << "screen " << i;
    }
    EXPECT_EQ(list.openWhileWaiting, 0);
  }
}

TEST(ScoreList, KeysThatChangeNothingReadNothing) {
  ListRun list;
  list.givenFile(entriesFile(16));
  list.run({kUpKey, kDownKey, kDownKey, kEnterKey}, std::nullopt);
  // The count, the first window and the one Down that moved.
  EXPECT_EQ(list.opens(), 3);
  for (const std::string& call : list.files.calls()) {
    EXPECT_TRUE(call.starts_with("open ") || call.starts_with("read ")) << call;
  }
}

TEST(ScoreList, EnterStartsANewGameAndEscEnds) {
  ListRun list;
  list.givenFile(entriesFile(3));
  EXPECT_EQ(list.run({}, kEnterKey), FlowStep::newGame);
  EXPECT_EQ(list.run({}, kEscKey), FlowStep::end);
}

TEST(ScoreList, AKeyTypedBeforeTheListIsTaken) {
  ListRun list;
  list.platform.press(test::keystrokeOf(kEnterKey));
  EXPECT_EQ(scoreList(kRimoSettings, list.state, list.console), FlowStep::newGame);
}

TEST(ScoreList, DrawsTheRowLayout) {
  ListRun list;
  list.givenFile(entriesFile(16));
  list.run({});
  const Frame& frame = list.shots[0];
  EXPECT_EQ(textAt(frame, 7, 20, 7), " 1. P1 ");
  EXPECT_EQ(textAt(frame, 7, 44, 6), "  999 ");
  EXPECT_EQ(textAt(frame, 16, 20, 8), " 10. P10");
  EXPECT_EQ(textAt(frame, 16, 45, 5), " 990 ");
  EXPECT_EQ(textAt(frame, 4, 1, 78), std::string(77, '-') + " ");
  EXPECT_EQ(cellColour(frame, 7, 21), kYellow);
  EXPECT_EQ(cellColour(frame, 2, 5), kLightRed);
}

TEST(ScoreList, RanksOfMoreDigitsMoveTheName) {
  ListRun list;
  list.givenFile(entriesFile(10'012, 20'000));
  list.run({});
  drawListWindow(list.console, kScoreFile, list.state, 9'990);
  const Frame& frame = list.console.screen.frame();
  EXPECT_EQ(textAt(frame, 7, 20, 12), " 9990. P9990");
  // Rank 10000: the full stop covers the fifth digit.
  EXPECT_EQ(textAt(frame, 17, 20, 14), " 1000. P10000 ");
  EXPECT_EQ(textAt(frame, 17, 45, 7), " 10000 ");
  test::expectMatchesGolden(frame, "score-list-five-digit-ranks");
}

TEST(ScoreList, SeparatorColumnFollowsTheDigitsOfTheRank) {
  const std::pair<float, int> cases[] = {{1, 22},     {9, 22},     {10, 23},   {99, 23},
                                         {100, 24},   {999, 24},   {1000, 25}, {9999, 25},
                                         {10000, 25}, {123456, 25}};
  for (const auto& [rank, column] : cases) EXPECT_EQ(separatorColumn(rank), column) << rank;
}

TEST(ScoreList, ALongNameIsCutToEndInColumn44) {
  ListRun list;
  const std::string longName = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  const std::string huge(10 * 1024 * 1024, 'H');
  list.givenFile(longName + "\r\n 57 \r\n" + huge + "\r\n 5 \r\n" + entriesFile(9, 5) + longName +
                 "\r\n 1 \r\n");
  list.run({});
  const Frame& frame = list.shots[0];
  EXPECT_EQ(textAt(frame, 7, 20, 29), " 1. " + longName.substr(0, 21) + " 57 ");
  EXPECT_EQ(textAt(frame, 8, 24, 22), std::string(21, 'H') + " ");
  EXPECT_EQ(textAt(frame, 18, 20, 29), " 12. " + longName.substr(0, 20) + " 1  ");
  EXPECT_EQ(textAt(frame, 7, 54, 27), std::string(27, ' '));
}

TEST(ScoreList, HighlightsOnlyTheUpperOfTwoEqualEntries) {
  ListRun list;
  list.state = {false, "X", 50};
  list.givenFile("X\r\n 50 \r\nX\r\n 50 \r\n" + entriesFile(16, 50));
  list.run({kDownKey});
  EXPECT_EQ(cellColour(list.shots[0], 7, 21), kLightGreen);
  EXPECT_EQ(cellColour(list.shots[0], 7, 24), kLightGreen);
  EXPECT_EQ(cellColour(list.shots[0], 7, 46), kLightGreen);
  EXPECT_EQ(cellColour(list.shots[0], 8, 21), kYellow);
  // The upper one scrolled out: the other one is the first in the window.
  EXPECT_EQ(cellColour(list.shots[1], 7, 21), kLightGreen);
  EXPECT_EQ(cellColour(list.shots[1], 8, 21), kYellow);
}

TEST(ScoreList, HighlightsOnlyAnEntryEqualInNameAndScore) {
  struct HighlightCase {
    CarriedState state;
    std::string file;
    std::optional<int> highlightedRow;
  };
  const HighlightCase cases[] = {
      {{false, "Ab", 5}, "Ab\r\n 6 \r\nAc\r\n 5 \r\nab\r\n 5 \r\nAb\r\n 5 \r\n", 10},
      {{false, "Ab", 5}, "Ab\r\n 6 \r\nAc\r\n 5 \r\nab\r\n 5 \r\n", std::nullopt},
      // Names are read back without their trailing blanks.
      {{false, "Ab ", 5}, "Ab \r\n 5 \r\n", std::nullopt},
      // At the start of a run: only an empty name with 0 would match.
      {{}, "A\r\n 0 \r\n\r\n0\r\n", 8},
      {{false, "Q", 2.5f}, "Q\r\n 2.50 \r\n", 7},
  };
  for (const HighlightCase& c : cases) {
    SCOPED_TRACE(c.file);
    ListRun list;
    list.state = c.state;
    list.givenFile(c.file);
    list.run({});
    for (int row = kFirstWindowRow; row <= kLastWindowRow; ++row) {
      if (cellColour(list.shots[0], row, 21) == 0) continue;
      EXPECT_EQ(cellColour(list.shots[0], row, 21), row == c.highlightedRow ? kLightGreen : kYellow)
          << row;
    }
  }
}

TEST(ScoreList, AFileThatCannotBeOpenedForTheWindowLeavesItEmpty) {
  ListRun list;
  list.givenFile(entriesFile(16));
  list.files.failCall(FileCall::openForReading, 2, FailureNumber::deviceIoError);
  list.run({kDownKey});
  EXPECT_TRUE(windowRows(list.shots[0]).empty());
  EXPECT_EQ(windowRows(list.shots[1]), rowsOf(2, 16));
}

// Entries of 16 bytes each, read one entry per read.
std::string sixteenByteEntries(int count) {
  std::string bytes;
  for (int i = 1; i <= count; ++i) {
    const std::string name = "Pela" + std::to_string(100 + i);
    bytes += name + "\r\n " + std::to_string(900 - i) + " \r\n";
  }
  return bytes;
}

TEST(ScoreList, AReadFailureKeepsTheRowsDrawnSoFar) {
  ListRun list;
  constexpr int kEntries = 16;
  const std::string file = sixteenByteEntries(kEntries);
  ASSERT_EQ(file.size(), 16u * kEntries);
  list.givenFile(file);
  list.files.limitReads(16);
  // The count takes one read per entry and one at the end.
  list.files.failCall(FileCall::read, kEntries + 1 + 6, FailureNumber::deviceIoError);
  list.run({kDownKey});

  ListRun reference;
  reference.givenFile(sixteenByteEntries(5));
  reference.run({});
  EXPECT_EQ(list.shots[0], reference.shots[0]);
  EXPECT_EQ(windowRows(list.shots[1]).size(), 15u);
}

TEST(ScoreList, AReadFailureWhileCountingStopsTheCount) {
  ListRun list;
  list.givenFile(sixteenByteEntries(20));
  list.files.limitReads(16);
  list.files.failCall(FileCall::read, 18, FailureNumber::deviceIoError);
  list.run({kDownKey, kDownKey, kDownKey});
  // 17 entries counted: the window may move down two ranks.
  EXPECT_TRUE(windowRows(list.shots[0]).empty());
  EXPECT_EQ(windowRows(list.shots[1]).front().substr(0, 2), "2 ");
  EXPECT_EQ(windowRows(list.shots[2]).front().substr(0, 2), "3 ");
  EXPECT_EQ(list.shots[3], list.shots[2]);
}

TEST(ListKeyOutcome, ScrollsWithinTheEntries) {
  struct KeyCase {
    KeyValue key;
    float firstRank;
    float entryCount;
    ListKeyOutcome outcome;
  };
  const KeyCase cases[] = {
      {kUpKey, 1, 20, ListKeyOutcome::ignore},
      {kUpKey, 2, 20, ListKeyOutcome::scrollUp},
      {kDownKey, 1, 0, ListKeyOutcome::ignore},
      {kDownKey, 1, 15, ListKeyOutcome::ignore},
      {kDownKey, 1, 16, ListKeyOutcome::scrollDown},
      {kDownKey, 2, 16, ListKeyOutcome::ignore},
      {kDownKey, 5, 20, ListKeyOutcome::scrollDown},
      {kDownKey, 6, 20, ListKeyOutcome::ignore},
      {kEnterKey, 3, 20, ListKeyOutcome::newGame},
      {kEscKey, 3, 20, ListKeyOutcome::leave},
      {KeyValue::character('H'), 2, 20, ListKeyOutcome::ignore},
      {KeyValue::character('P'), 1, 20, ListKeyOutcome::ignore},
      {kLeftKey, 2, 20, ListKeyOutcome::ignore},
  };
  for (const KeyCase& c : cases) {
    EXPECT_EQ(listKeyOutcome(c.key, c.firstRank, c.entryCount), c.outcome)
        << c.key.text() << " " << c.firstRank << " " << c.entryCount;
  }
}

TEST(ScoreList, LooksAsDrawn) {
  ListRun list;
  list.state = {false, "Kolmas", 700};
  list.givenFile("Eka\r\n 900 \r\nToka\r\n 800 \r\nKolmas\r\n 700 \r\n" + entriesFile(12, 700) +
                 "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\r\n 2 \r\n");
  list.run({kDownKey});
  test::expectMatchesGolden(list.shots[0], "score-list-16-entries");
  test::expectMatchesGolden(list.shots[1], "score-list-scrolled");
}

// Under the window, the line that says a result kept by a failed save waits
// for this list; none for a result that waits for another.
TEST(ScoreList, SaysUnderTheWindowWhenAResultWaitsForIt) {
  for (const std::string list : {"memory:", "file:///elsewhere"}) {
    ListRun run;
    MemoryDisk own;
    run.memory.setPlayersOwnFiles(&own);
    own.putFile("rimo.dat.kept", list + "\r\nK\r\n 7 \r\n");
    run.state = {false, "Toka", 800};
    run.givenFile("Eka\r\n 900 \r\nToka\r\n 800 \r\n");
    run.run({});
    if (list == "memory:") {
      test::expectMatchesGolden(run.shots[0], "score-list-result-waiting");
    } else {
      EXPECT_EQ(test::textIn(run.shots[0], 24, 5, 65), std::string(65, ' '));
    }
  }
}

TEST(ScoreList, LooksAsDrawnWithoutAFile) {
  ListRun list;
  list.run({});
  test::expectMatchesGolden(list.shots[0], "score-list-missing-file");
}

}  // namespace
}  // namespace rimo
