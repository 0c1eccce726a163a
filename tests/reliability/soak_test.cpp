// Ten thousand games of the rimo edition with a save each, in one headless
// run on the real files: the stack and the memory stay flat, no file is
// left open, and the score file holds every entry in its place. The games
// last one second, not twenty: the soak is about the saves and the lists,
// and twenty seconds of redraws would make it take minutes.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <iostream>

#include "editions/editions.h"
#include "game/flow.h"
#include "support/headless_game.h"
#include "support/process_memory.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

using test::HeadlessGame;
using test::kNsPerS;

constexpr int kGames = 10'000;
constexpr int kWarmUpGames = 10;
constexpr float kShortTimeLimit = 1.9f;  // a game of about 0.9 s
// Virtual seconds per game: the play, the name and the list.
constexpr double kGameSeconds = 3.0;
constexpr double kFirstArrowAt = 0.1;
constexpr double kNameTypedAt = kFirstArrowAt + kShortTimeLimit;

EditionSettings shortRimo() {
  EditionSettings settings = kRimoSettings;
  settings.timeLimit = kShortTimeLimit;
  return settings;
}
constexpr std::size_t kNameBytes = 4;

// A name of its own for every game, so that the file shows each one's place.
std::string nameOf(int game) {
  std::string name(kNameBytes, 'A');
  for (std::size_t i = kNameBytes; i-- > 0; game /= 26)
    name[i] = static_cast<char>('A' + game % 26);
  return name;
}

int pointsOf(int game) { return 1 + game * 7 % 5; }

// Enter on the list (for the first game, on the intro), the points, then the
// name typed over the one before and Enter, all at the game's own times.
void scriptGame(HeadlessGame& game, int number, double from) {
  game.pressAt(from, kEnterKey);
  for (int press = 0; press < pointsOf(number); ++press) {
    game.pressAt(from + kFirstArrowAt + 0.05 * press, press % 2 == 0 ? kRightKey : kLeftKey);
  }
  const double typed = from + kNameTypedAt;
  for (std::size_t i = 0; i < kNameBytes; ++i) game.pressAt(typed, kBackspaceKey);
  for (const char c : nameOf(number)) game.pressAt(typed, KeyValue::character(c));
  game.pressAt(typed, kEnterKey);
}

struct Snapshot {
  std::size_t peakResident = 0;
  std::size_t resident = 0;
  std::size_t heapInUse = 0;
};

Snapshot snapshot() {
  return {test::peakResidentBytes(), test::residentBytes(), test::heapInUseBytes()};
}

std::vector<ScoreEntry> expectedEntries() {
  std::vector<ScoreEntry> entries;
  entries.reserve(kGames);
  for (int game = 0; game < kGames; ++game) {
    entries.push_back({nameOf(game), static_cast<float>(pointsOf(game))});
  }
  // Best first; an equal score goes behind the ones saved before it.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const ScoreEntry& a, const ScoreEntry& b) { return a.score > b.score; });
  return entries;
}

constexpr double kMebibyte = 1024.0 * 1024.0;

TEST(Soak, TenThousandGamesWithSavesKeepTheStackMemoryAndFilesFlat) {
  // Midnight falls in the first hour of the run.
  HeadlessGame game({23, 0, 0, 0});
  game.platform.closeWindowAt(~std::uint64_t{0});
  const int descriptorsBefore = test::openDescriptorCount();
  // Kept in a few scalars: a record that grew per game would be the growth.
  int listsSeen = 0;
  const void* stackAtFirstList = nullptr;
  int listsDeeperOrShallower = 0;
  int listsWithAFileOpen = 0;
  Snapshot start, end;

  // Each game is scripted from the list of the one before, so that the
  // script never holds more than one game's keys.
  std::function<void(int)> scriptFrom = [&](int number) {
    const double from = number * kGameSeconds;
    scriptGame(game, number, from);
    game.platform.at(static_cast<std::uint64_t>((from + kGameSeconds - 0.1) * kNsPerS),
                     [&, number] {
                       const void* stack = __builtin_frame_address(0);
                       if (listsSeen++ == 0) stackAtFirstList = stack;
                       listsDeeperOrShallower += stack != stackAtFirstList;
                       listsWithAFileOpen += test::openDescriptorCount() != descriptorsBefore;
                       if (number + 1 == kWarmUpGames) start = snapshot();
                       if (number + 1 < kGames) {
                         scriptFrom(number + 1);
                       } else {
                         end = snapshot();
                         game.platform.press(test::keystrokeOf(kEscKey));
                       }
                     });
  };
  scriptFrom(0);
  runFlow(shortRimo(), game.state, game.console);

  ASSERT_EQ(listsSeen, kGames) << "the run ended early";
  EXPECT_EQ(listsDeeperOrShallower, 0) << "the list waits at another depth of the stack";
  EXPECT_EQ(listsWithAFileOpen, 0) << "a file stays open while the list waits";
  EXPECT_EQ(test::openDescriptorCount(), descriptorsBefore);

  EXPECT_LT(end.peakResident - start.peakResident, 1 * kMebibyte);
  EXPECT_LT(static_cast<double>(end.heapInUse) - static_cast<double>(start.heapInUse), 64 * 1024.0);

  const std::vector<ScoreEntry> expected = expectedEntries();
  std::ifstream file(std::string(kRimoSettings.scoreFileName), std::ios::binary);
  const std::string saved{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::vector<ScoreEntry> read = test::completeEntries(test::readByTheGame(saved));
  EXPECT_EQ(read.size(), static_cast<std::size_t>(kGames));
  EXPECT_TRUE(read == expected) << "the score file does not hold the games in their order";
  EXPECT_TRUE(saved == test::fileBytesOf(expected));

  std::cout << kGames << " games soaked; peak resident " << start.peakResident / kMebibyte
            << " MiB after " << kWarmUpGames << " games, " << end.peakResident / kMebibyte
            << " MiB at the end; resident " << start.resident / kMebibyte << " -> "
            << end.resident / kMebibyte << " MiB; heap in use " << start.heapInUse << " -> "
            << end.heapInUse << " bytes\n";
  RecordProperty("games", kGames);
  RecordProperty("peak_resident_start_kib", static_cast<int>(start.peakResident / 1024));
  RecordProperty("peak_resident_end_kib", static_cast<int>(end.peakResident / 1024));
}

}  // namespace
}  // namespace rimo
