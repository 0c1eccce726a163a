// The fast paths take the entries they are for, and read them as the item
// rules do; that they read every file alike is checked in score_file_reading_test.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "console/screen.h"
#include "game/score_file/internal/canonical_run.h"
#include "game/score_file/internal/simple_entry.h"
#include "game/score_file/score_file.h"
#include "support/faulty_file_system.h"

namespace rimo {
namespace {

// The fast paths leave the last bytes of a buffer to the item rules.
const std::string kTail(200, 'x');

ScoreEntry readByTheItemRules(const std::string& bytes) {
  test::MemoryDisk files;
  files.putFile("in", bytes);
  const std::unique_ptr<FileHandle> handle = files.openForReading("in");
  InputFile input(*handle, "in");
  return readEntry(input);
}

struct SimpleCase {
  std::string entry;
  bool simple;
  bool canonical;
};

TEST(ScanSimpleEntry, TakesTheFormThisProgramWritesAsTheItemRulesRead) {
  const std::string longName(40, 'L');
  const SimpleCase cases[] = {
      {"AAA\r\n 57 \r\n", true, true},        {"AAA\r\n-5 \r\n", true, true},
      {"A\r\n 0 \r\n", true, true},           {"A\r\n 9999999 \r\n", true, true},
      {longName + "\r\n 3 \r\n", true, true}, {"A B\r\n 3 \r\n", true, true},
      {"AAA  \r\n 57 \r\n", true, false},     {"AAA\r\n057\r\n", true, false},
      {"AAA\r\n57\r\n", true, false},         {"AAA\r\n   57   \r\n", true, false},
      {"AAA\r\n -0 \r\n", true, false},       {"AAA\r\n 12345678 \r\n", false, false},
      {"AAA\r\n 1.5 \r\n", false, false},     {"AAA\r\n 5 6 \r\n", false, false},
      {"AAA\r\n--5 \r\n", false, false},      {"AAA\r\n \r\n", false, false},
      {" AAA\r\n 5 \r\n", false, false},      {"\tAAA\r\n 5 \r\n", false, false},
      {"\"Q\"\r\n 5 \r\n", false, false},     {"A,B\r\n 5 \r\n", false, false},
      {"AAA\n 5 \r\n", false, false},         {"AAA\r\n 5 \r", false, false},
      {"AAA\r\r\n 5 \r\n", false, false},
  };
  for (const SimpleCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.entry));
    const std::string bytes = c.entry + kTail;
    const SimpleEntry simple = scanSimpleEntry(bytes);
    EXPECT_EQ(simple.length != 0, c.simple);
    if (simple.length == 0) continue;
    EXPECT_EQ(simple.length, c.entry.size());
    EXPECT_EQ(simple.canonical, c.canonical);
    const ScoreEntry expected = readByTheItemRules(bytes);
    EXPECT_EQ(bytes.substr(0, simple.nameLength), expected.name);
    EXPECT_EQ(simpleScore(bytes, simple), expected.score);
  }
  // Too near the end, whatever the entry.
  EXPECT_EQ(scanSimpleEntry("AAA\r\n 57 \r\n").length, 0u);
}

TEST(CanonicalRunLength, RunsOverTheCanonicalEntriesToTheFirstOtherOrLowerOne) {
  std::string canonical;
  for (int score = 1000; score >= 1; --score) {
    canonical +=
        "P" + std::to_string(score % 37) + "\r\n" + numberText(static_cast<float>(score)) + "\r\n";
  }
  const std::string bytes = canonical + "Odd  \r\n 3 \r\n" + kTail;
  constexpr float kNoFloor = -1;
  std::size_t count = 0;
  EXPECT_EQ(canonicalRunLength(bytes, kNoFloor, count), canonical.size());
  EXPECT_EQ(count, 1000u);
  count = 0;
  const std::size_t aboveFloor = canonicalRunLength(bytes, 500.5f, count);
  EXPECT_EQ(count, 500u);
  EXPECT_TRUE(canonical.substr(aboveFloor).starts_with("P19\r\n 500 \r\n"));
}

// Each entry that is not canonical, behind canonical entries of every
// length of name, so that it meets every place in a block: the block way
// stops ahead of its block, the run where the entry by entry way stops.
TEST(CanonicalRunLength, TheBlockWayStopsAheadOfTheFirstEntryOfAnotherForm) {
  const std::string others[] = {
      "Odd  \r\n 3 \r\n", " Odd\r\n 3 \r\n",       "\tOdd\r\n 3 \r\n", "\"Odd\r\n 3 \r\n",
      "\r\n 3 \r\n",      "O,d\r\n 3 \r\n",        "Odd\n 3 \r\n",     "Odd\r\n 03 \r\n",
      "Odd\r\n 00 \r\n",  "Odd\r\n  3 \r\n",       "Odd\r\n 3  \r\n",  "Odd\r\n 3\r\n",
      "Odd\r\n3 \r\n",    "Odd\r\n \r\n",          "Odd\r\n 3 3 \r\n", "Odd\r\n 12345678 \r\n",
      "Odd\r\n -3 \r\n",  "Odd\r\n 3x \r\n",       "Odd\r\r\n 3 \r\n", "Odd\r\n 3 \r\r\n",
      "Odd\r\n 3 \n",     "Odd\r\nOdd\r\n 3 \r\n",
  };
  for (int shift = 0; shift < 64; ++shift) {
    std::string canonical = "P" + std::string(static_cast<std::size_t>(shift), 'q') + "\r\n 9 \r\n";
    for (int score = 300; score >= 1; --score) {
      canonical += "P 0\"\t" + std::to_string(score % 37) + "\r\n" +
                   numberText(static_cast<float>(score)) + "\r\n";
    }
    canonical += "Q\r\n 1234567 \r\nR\r\n 0 \r\n";
    const std::size_t entries = 303;
    for (const std::string& other : others) {
      SCOPED_TRACE(testing::PrintToString(other) + " behind " + std::to_string(shift));
      std::string bytes = canonical;
      bytes.append(other).append("Z\r\n 1 \r\n").append(kTail);
      std::size_t count = 0;
      const std::size_t blocks = canonicalBlocksLength(bytes, count);
      if (hasCanonicalBlocks()) {
        EXPECT_LE(blocks, canonical.size());
        EXPECT_GT(blocks + 64 + 40, canonical.size());
      }
      // A comma or a CR or LF out of a pair stops the run ahead of its block
      // (entry by entry too); any other form right in front of it.
      std::string unpaired = other;
      for (std::size_t at; (at = unpaired.find("\r\n")) != std::string::npos;) {
        unpaired.erase(at, 2);
      }
      const bool clean = unpaired.find_first_of(",\r\n") == std::string::npos;
      count = 0;
      const std::size_t run = canonicalRunLength(bytes, -1, count);
      EXPECT_TRUE(clean ? run == canonical.size()
                        : run <= canonical.size() && run + 64 + 40 > canonical.size());
      const std::string taken = bytes.substr(0, run);
      EXPECT_TRUE(taken.ends_with("\r\n"));
      EXPECT_EQ(count * 4, static_cast<std::size_t>(std::count(taken.begin(), taken.end(), '\r') +
                                                    std::count(taken.begin(), taken.end(), '\n')));
    }
    std::size_t count = 0;
    EXPECT_EQ(canonicalRunLength(canonical + kTail, -1, count), canonical.size());
    EXPECT_EQ(count, entries);
  }
}

}  // namespace
}  // namespace rimo
