// Score files of a gibibyte on the real disk: a save and the list read them
// through in memory that does not grow with the file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iostream>

#include "editions/editions.h"
#include "game/flow.h"
#include "support/file_bytes.h"
#include "support/headless_game.h"
#include "support/list_rows.h"
#include "support/process_memory.h"
#include "support/score_file_model.h"

namespace rimo {
namespace {

namespace fs = std::filesystem;
using test::HeadlessGame;
using test::kNsPerS;
using test::listRow;

const std::string kScoreFile(kRimoSettings.scoreFileName);
constexpr std::size_t kGibibyte = std::size_t{1} << 30;
constexpr std::size_t kMebibyte = std::size_t{1} << 20;

// Whole entries of 16-byte names, all scored 5, filling about a mebibyte.
std::string entryBlock() {
  std::string block;
  for (int i = 0; block.size() < kMebibyte; ++i) {
    std::string name = "PELAAJA" + std::to_string(i);
    name.resize(16, 'X');
    block += name + "\r\n 5 \r\n";
  }
  return block;
}

void writeRepeated(const std::string& path, const std::string& block, std::size_t atLeast) {
  std::ofstream out(path, std::ios::binary);
  for (std::size_t written = 0; written < atLeast; written += block.size()) out << block;
}

// True when the file at `path` is `head`, then `block` again and again.
bool isHeadThenBlocks(const std::string& path, const std::string& head, const std::string& block,
                      std::size_t blocks) {
  std::ifstream in(path, std::ios::binary);
  std::string chunk(head.size(), '\0');
  if (!in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || chunk != head)
    return false;
  chunk.resize(block.size());
  for (std::size_t i = 0; i < blocks; ++i) {
    if (!in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())) || chunk != block)
      return false;
  }
  return in.peek() == std::ifstream::traits_type::eof();
}

// Peak memory beyond the present, over `work`.
template <typename Work>
std::size_t extraPeakOf(Work work) {
  test::resetPeakResident();
  const std::size_t before = test::residentBytes();
  work();
  return test::peakResidentBytes() - before;
}

TEST(HugeScoreFile, AGibibyteOfEntriesIsSavedAndListedInMemoryThatDoesNotGrow) {
  HeadlessGame game;
  game.console.screen.enterGraphicsMode();
  const std::string block = entryBlock();
  const std::size_t blocks = (kGibibyte + block.size() - 1) / block.size();
  writeRepeated(kScoreFile, block, kGibibyte);
  game.state = {false, "UUSI", 9};
  const std::size_t saving = extraPeakOf(
      [&] { EXPECT_EQ(saveScore(kRimoSettings, game.state, game.console), FlowStep::scoreList); });
  EXPECT_TRUE(isHeadThenBlocks(kScoreFile, "UUSI\r\n 9 \r\n", block, blocks))
      << "the new entry first, then every old one";
  std::vector<std::string> rows;
  const std::size_t listing = extraPeakOf([&] { rows = test::shownListRows(game, 2); });
  EXPECT_EQ(rows, (std::vector<std::string>{listRow(1, "UUSI", "9"),
                                            listRow(2, block.substr(0, 16), "5")}));
  EXPECT_LT(saving, 16 * kMebibyte);
  EXPECT_LT(listing, 16 * kMebibyte);
  std::cout << "extra peak memory: save " << saving / 1024 << " KiB, list " << listing / 1024
            << " KiB, for a file of " << fs::file_size(kScoreFile) / kMebibyte << " MiB\n";
}

TEST(HugeScoreFile, AGibibyteOfZeroBytesIsOneNameWithoutAScore) {
  HeadlessGame game;
  game.console.screen.enterGraphicsMode();
  {
    // A sparse file: no disk space, and written at once.
    const int fd = open(kScoreFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, static_cast<off_t>(kGibibyte)), 0);
    close(fd);
  }
  std::vector<std::string> rows;
  const std::size_t listing = extraPeakOf([&] { rows = test::shownListRows(game, 2); });
  EXPECT_EQ(rows, (std::vector<std::string>{"", ""})) << "counting fails on the one entry";
  game.state = {false, "UUSI", 9};
  const std::size_t saving = extraPeakOf(
      [&] { EXPECT_EQ(saveScore(kRimoSettings, game.state, game.console), FlowStep::scoreList); });
  // The name runs to the end of the data and has no score: the rules drop
  // it, and the new entry takes its place.
  const std::string saved = test::contentOf(kScoreFile);
  EXPECT_EQ(saved, "UUSI\r\n 9 \r\n");
  // Held whole, a line costs its size: a file of one longer line than the
  // memory ends the program. Far less than the line must do.
  EXPECT_LT(listing, kGibibyte / 4) << "the list holds the whole line";
  EXPECT_LT(saving, kGibibyte / 4) << "the save holds the whole line";
  std::cout << "extra peak memory: list " << listing / kMebibyte << " MiB, save "
            << saving / kMebibyte << " MiB, for one line of " << kGibibyte / kMebibyte << " MiB\n";
}

}  // namespace
}  // namespace rimo
