// Writing the score file: an entry's lines, and where insertScore puts the
// new entry among the old.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>

#include "console/screen.h"
#include "game/score_file/internal/parts.h"
#include "game/score_file/score_file.h"
#include "support/faulty_file_system.h"
#include "support/score_file_samples.h"

namespace rimo {
namespace {

using test::FaultyFileSystem;
using test::kEndOfData;
using test::kScoreFile;
using test::longName;
using test::MemoryDisk;
using test::randomScoreFile;

TEST(WriteEntry, WritesTwoLinesEndedByCrLf) {
  MemoryDisk memory;
  {
    auto file = memory.createNew("out");
    OutputFile output(*file);
    writeEntry(output, {"AAA", 57});
    writeEntry(output, {"BB", 42});
    writeEntry(output, {"", 1.5f});
    output.flush();
  }
  EXPECT_EQ(*memory.file("out"), "AAA\r\n 57 \r\nBB\r\n 42 \r\n\r\n 1.5 \r\n");
}

TEST(ScoreText, IsTheNumberTextOfEveryScore) {
  std::vector<float> scores = {0.0f,
                               -0.0f,
                               9'999'999,
                               -9'999'999,
                               1e7f,
                               16'777'216,
                               1.5f,
                               -2.25f,
                               1e-7f,
                               3e38f,
                               std::numeric_limits<float>::infinity()};
  for (int whole = -70'000; whole <= 70'000; ++whole) scores.push_back(static_cast<float>(whole));
  std::mt19937 random(4);
  std::uniform_int_distribution<int> wholes(-9'999'999, 9'999'999);
  for (int i = 0; i < 100'000; ++i) scores.push_back(static_cast<float>(wholes(random)));
  for (const float score : scores) ASSERT_EQ(scoreText(score), numberText(score)) << score;
}

// Runs insertScore on a score file of `before` (none when nullopt).
struct SaveCase {
  const char* what;
  std::optional<std::string> before;
  ScoreEntry entry;
  std::string after;
};

TEST(InsertScore, StoresTheEntryAtItsPlace) {
  const std::string ab = "AAA\r\n 57 \r\nBB\r\n 42 \r\n";
  const SaveCase cases[] = {
      {"first save", std::nullopt, {"AAA", 57}, "AAA\r\n 57 \r\n"},
      {"empty file", "", {"AAA", 57}, "AAA\r\n 57 \r\n"},
      {"above all", ab, {"X", 60}, "X\r\n 60 \r\n" + ab},
      {"below all", ab, {"X", 1}, ab + "X\r\n 1 \r\n"},
      {"between", ab, {"X", 50}, "AAA\r\n 57 \r\nX\r\n 50 \r\nBB\r\n 42 \r\n"},
      {"equal goes behind",
       "A\r\n 5 \r\nB\r\n 5 \r\nC\r\n 4 \r\n",
       {"X", 5},
       "A\r\n 5 \r\nB\r\n 5 \r\nX\r\n 5 \r\nC\r\n 4 \r\n"},
      {"same entry twice", "X\r\n 5 \r\n", {"X", 5}, "X\r\n 5 \r\nX\r\n 5 \r\n"},
      {"trailing spaces kept when written", "", {"AB  ", 5}, "AB  \r\n 5 \r\n"},
      {"trailing spaces dropped when rewritten",
       "AB  \r\n 5 \r\n",
       {"C", 3},
       "AB\r\n 5 \r\nC\r\n 3 \r\n"},
      {"name without score line, entry lower", ab + "CC", {"X", 10}, ab + "X\r\n 10 \r\n"},
      {"name without score line, entry higher",
       ab + "CC\r\n",
       {"X", 50},
       "AAA\r\n 57 \r\nX\r\n 50 \r\nBB\r\n 42 \r\n"},
      {"extra empty line", ab + "\r\n", {"X", 10}, ab + "X\r\n 10 \r\n"},
      {"byte 26 and what follows left out",
       ab + kEndOfData + "CC\r\n 9 \r\n",
       {"X", 50},
       "AAA\r\n 57 \r\nX\r\n 50 \r\nBB\r\n 42 \r\n"},
      {"score lines rewritten",
       "A\r\n057\r\nB\r\n 42\r\nC\r\n41 \r\nD\r\n\r\n",
       {"X", 1},
       "A\r\n 57 \r\nB\r\n 42 \r\nC\r\n 41 \r\nX\r\n 1 \r\nD\r\n 0 \r\n"},
      {"comma in a name",
       "A,B\r\n 5 \r\nC\r\n 3 \r\n",
       {"X", 1},
       "X\r\n 1 \r\nA\r\n 0 \r\n5\r\n 0 \r\n"},
      {"leading quote runs to the end", "\"Q\r\n 9 \r\nAAA\r\n 5 \r\n", {"X", 1}, "X\r\n 1 \r\n"},
      {"leading quote closed later",
       "\"Q\r\n 9 \r\nA\"B\r\n 5 \r\nC\r\n 3 \r\n",
       {"X", 1},
       "X\r\n 1 \r\n\"Q\r\n 9 \r\nA\"\r\n 0 \r\n5\r\n 0 \r\n"},
      {"quoted names with a comma or a line end stay quoted",
       "\"Q, R\"\r\n 50 \r\n\"S\r\nT\"\r\n 45 \r\n\"U\nV\"\r\n 44 \r\nB\r\n 40 \r\n",
       {"X", 42},
       "\"Q, R\"\r\n 50 \r\n\"S\r\nT\"\r\n 45 \r\n\"U\nV\"\r\n 44 \r\nX\r\n 42 \r\nB\r\n "
       "40 \r\n"},
      {"a quoted name without them is written as today",
       "\"Q R\"\r\n 50 \r\n",
       {"X", 42},
       "Q R\r\n 50 \r\nX\r\n 42 \r\n"},
      {"order not checked",
       "A\r\n 5 \r\nB\r\n 9 \r\n",
       {"X", 7},
       "X\r\n 7 \r\nA\r\n 5 \r\nB\r\n 9 \r\n"},
      {"overflowing score dropped, reading goes on",
       "A\r\n 9 \r\nB\r\n1E39\r\nC\r\n 3 \r\n",
       {"X", 5},
       "A\r\n 9 \r\nX\r\n 5 \r\nC\r\n 3 \r\n"},
      // Merging goes on behind the failure: the new entry keeps its place.
      {"merging goes on behind an unreadable entry",
       "A\r\n 9 \r\nB\r\n1E39\r\nC\r\n 8 \r\n",
       {"N", 6},
       "A\r\n 9 \r\nC\r\n 8 \r\nN\r\n 6 \r\n"},
      {"unreadable last entry while merging",
       "A\r\n 9 \r\nC\r\n 8 \r\nB\r\n1E39\r\n",
       {"N", 6},
       "A\r\n 9 \r\nC\r\n 8 \r\nN\r\n 6 \r\n"},
      {"unreadable entry, then a lower one",
       "A\r\n 9 \r\nB\r\n1E39\r\nC\r\n 8 \r\nD\r\n 2 \r\n",
       {"N", 6},
       "A\r\n 9 \r\nC\r\n 8 \r\nN\r\n 6 \r\nD\r\n 2 \r\n"},
      {"unreadable entry while copying dropped",
       "A\r\n 9 \r\nB\r\n1E39\r\nC\r\n 3 \r\n",
       {"X", 10},
       "X\r\n 10 \r\nA\r\n 9 \r\nC\r\n 3 \r\n"},
      {"fractions in numberText form", "A\r\n 2.50 \r\n", {"X", 2}, "A\r\n 2.5 \r\nX\r\n 2 \r\n"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryDisk memory;
    if (c.before) memory.putFile(kScoreFile, *c.before);
    FaultyFileSystem files(memory);
    insertScore(files, kScoreFile, c.entry);
    EXPECT_EQ(memory.file(kScoreFile), c.after);
    EXPECT_EQ(memory.names(), std::vector<std::string>{kScoreFile});
    EXPECT_EQ(memory.durableFiles().at(kScoreFile), c.after) << "not on the disk";
  }
}

TEST(InsertScore, LeavesAFileNamedTmpDatAlone) {
  MemoryDisk memory;
  memory.putFile(kScoreFile, "A\r\n 5 \r\n");
  memory.putFile("tmp.dat", "junk");
  insertScore(memory, kScoreFile, {"X", 7});
  EXPECT_EQ(memory.file(kScoreFile), "X\r\n 7 \r\nA\r\n 5 \r\n");
  EXPECT_EQ(memory.file("tmp.dat"), "junk");
  EXPECT_EQ(memory.names().size(), 2u);
}

TEST(InsertScore, KeepsALongNameWhole) {
  const std::string name = longName('a');
  // As the item rules read them: the CRs and LFs of a lone LF go, and so do
  // the blanks and tabs in front and the blanks behind; a quoted name keeps
  // all of its bytes.
  std::string spread = name;
  for (const std::size_t at : {2 * kBoundedNameBytes + 3, kBoundedNameBytes - 1, std::size_t{5}}) {
    spread.insert(at, at % 2 == 0 ? "\n" : "\n\r");
  }
  std::string quoted = name;
  quoted.insert(kBoundedNameBytes + 1, "\r\n 1 \r\n");
  const std::string huge(10 << 20, 'M');
  const SaveCase cases[] = {
      {"plain", name + "\r\n 9 \r\n", {"X", 7}, name + "\r\n 9 \r\nX\r\n 7 \r\n"},
      {"10 MiB", huge + "\r\n 9 \r\n", {"X", 10}, "X\r\n 10 \r\n" + huge + "\r\n 9 \r\n"},
      {"spread over lines",
       " \t " + spread + "  \r\n 9 \r\nB\r\n 3 \r\n",
       {"X", 5},
       name + "\r\n 9 \r\nX\r\n 5 \r\nB\r\n 3 \r\n"},
      {"quoted, with line ends",
       "\"" + quoted + "\" \r\n 9 \r\n",
       {"X", 5},
       "\"" + quoted + "\"\r\n 9 \r\nX\r\n 5 \r\n"},
      {"quoted, without",
       "\"" + name + "\" \r\n 9 \r\n",
       {"X", 5},
       name + "\r\n 9 \r\nX\r\n 5 \r\n"},
      {"without a score", "A\r\n 9 \r\n" + name, {"X", 5}, "A\r\n 9 \r\nX\r\n 5 \r\n"},
  };
  for (const SaveCase& c : cases) {
    for (const std::size_t readBytes : {0, 1000}) {
      SCOPED_TRACE(testing::Message() << c.what << " read " << readBytes);
      MemoryDisk memory;
      memory.putFile(kScoreFile, *c.before);
      FaultyFileSystem files(memory);
      files.limitReads(readBytes);
      insertScore(files, kScoreFile, c.entry);
      const std::string after = memory.file(kScoreFile).value_or("");
      const auto differ = std::mismatch(after.begin(), after.end(), c.after.begin(), c.after.end());
      EXPECT_TRUE(after == c.after)
          << "the file differs from byte " << differ.first - after.begin();
    }
  }
}

TEST(InsertScore, RewritesAlikeHoweverTheBytesArrive) {
  std::mt19937 random(11);
  for (int file = 0; file < 24; ++file) {
    const std::string bytes = randomScoreFile(random, file % 3 == 0 ? 5000 : 400);
    const ScoreEntry entry{"Uusi", static_cast<float>(file * 400'000)};
    std::optional<std::string> byRules;
    for (const std::size_t readBytes : {1, 0, 3000}) {
      SCOPED_TRACE(testing::Message() << "file " << file << " read " << readBytes);
      MemoryDisk memory;
      memory.putFile(kScoreFile, bytes);
      FaultyFileSystem files(memory);
      files.limitReads(readBytes);
      insertScore(files, kScoreFile, entry);
      if (!byRules) {
        byRules = memory.file(kScoreFile);
      } else {
        EXPECT_EQ(memory.file(kScoreFile), byRules);
      }
    }
  }
}

}  // namespace
}  // namespace rimo
