// The fast paths take the entries they are for, and read them as the item
// rules do; that they read every file alike is checked in score_file_reading_test.
#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rimo
