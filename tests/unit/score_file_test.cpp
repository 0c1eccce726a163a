#include "game/score_file/score_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>

#include "console/screen.h"
#include "game/flow.h"
#include "game/score_file/internal/parts.h"
#include "platform/headless/headless_platform.h"
#include "platform/posix/posix_file_system.h"
#include "support/faulty_file_system.h"
#include "support/headless_game.h"

namespace rimo {
namespace {

using test::Crash;
using test::FaultyFileSystem;
using test::FileCall;
using test::MemoryFileSystem;

const std::string kScoreFile = "rimo.dat";
// The temporary file of the first save in a fresh memory file system.
const std::string kTemp = "rimo.dat.save-1.tmp";
const std::string kEndOfData = "\x1a";

// An input over `bytes`, read `readBytes` at a time (0: a whole buffer).
class Reading {
 public:
  Reading(const std::string& bytes, std::size_t readBytes) {
    memory_.putFile("in", bytes);
    faulty_.limitReads(readBytes);
    handle_ = faulty_.openForReading("in");
    input_ = std::make_unique<InputFile>(*handle_, "in");
  }
  InputFile& input() { return *input_; }
  FaultyFileSystem& files() { return faulty_; }
  // Every byte left, taken.
  std::string rest() {
    std::string bytes;
    for (int next = input_->peek(); next != InputFile::kEnd; next = input_->peek()) {
      bytes.push_back(static_cast<char>(next));
      input_->take();
    }
    return bytes;
  }

 private:
  MemoryFileSystem memory_;
  FaultyFileSystem faulty_{memory_};
  std::unique_ptr<FileHandle> handle_;
  std::unique_ptr<InputFile> input_;
};

// Buffer edges fall everywhere with 1- and 3-byte reads.
constexpr std::size_t kReadSizes[] = {0, 1, 3};

template <typename Read>
void expectReadFailure(Read read, ReadFailure::Cause cause, FailureNumber number) {
  try {
    read();
    ADD_FAILURE() << "no ReadFailure";
  } catch (const ReadFailure& failure) {
    EXPECT_EQ(failure.cause(), cause);
    EXPECT_EQ(failure.number(), number);
  }
}

struct TextCase {
  std::string bytes;
  std::string text;
  std::string rest;
};

TEST(ReadTextItem, FollowsTheItemRules) {
  const TextCase cases[] = {
      {"AAA\r\n 57 \r\n", "AAA", " 57 \r\n"},
      {"  AAA  \r\nX", "AAA", "X"},
      {"\t \tAAA\r\n", "AAA", ""},
      {"AAA\t \r\n", "AAA\t", ""},
      {"A B\r\n", "A B", ""},
      {"A,B\r\n", "A", "B\r\n"},
      {"A\nB\r\n", "AB", ""},
      {"A\n\rB\r\n", "AB", ""},
      {"A\n\r\rB", "A", "B"},
      {"A\r\rB", "A", "\rB"},
      {"A\rB", "A", "B"},
      {"AB", "AB", ""},
      {"\r\n\r\n", "", "\r\n"},
      {"   \r\nX", "", "X"},
      {",X", "", "X"},
      {"A\"B\"\r\n", "A\"B\"", ""},
      {"\"Q, R\"  ,X", "Q, R", "X"},
      {"\"Q\r\nR\"\r\nX", "Q\r\nR", "X"},
      {"\"  Q  \"\r\n", "  Q  ", ""},
      {"\"Q\" Z\r\n", "Q", "Z\r\n"},
      {"\"Q\"\r\r", "Q", "\r"},
      {"\"QR", "QR", ""},
      {"\"Q" + kEndOfData + "R\"\r\n", "Q", ""},
      {"AB" + kEndOfData + "CD\r\n", "AB", ""},
      {"\x80\xff\x01\r\n", "\x80\xff\x01", ""},
  };
  for (const std::size_t readBytes : kReadSizes) {
    for (const TextCase& c : cases) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.bytes) << " read " << readBytes);
      Reading reading(c.bytes, readBytes);
      EXPECT_EQ(readTextItem(reading.input()), c.text);
      EXPECT_EQ(reading.rest(), c.rest);
    }
  }
}

TEST(ReadTextItem, FailsWhenTheDataEndsBeforeTheItem) {
  for (const std::string& bytes :
       std::vector<std::string>{"", "   ", kEndOfData + "AAA\r\n", "  " + kEndOfData + "A"}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    Reading reading(bytes, 1);
    expectReadFailure([&] { readTextItem(reading.input()); }, ReadFailure::Cause::dataEnded,
                      FailureNumber::inputPastEndOfFile);
  }
}

TEST(ReadTextItem, HasNoLengthLimit) {
  const std::string name(10 * 1024 * 1024, 'N');
  Reading reading(name + "\r\n 5 \r\n", 0);
  EXPECT_EQ(readEntry(reading.input()), (ScoreEntry{name, 5}));
  EXPECT_TRUE(atEnd(reading.input()));
}

struct NumberCase {
  std::string bytes;
  float value;
  std::string rest;
};

TEST(ReadNumberItem, FollowsTheItemRules) {
  const NumberCase cases[] = {
      {" 57 \r\nX", 57, "X"},
      {"57\r\n", 57, ""},
      {" 57\r\n", 57, ""},
      {"57 \r\n", 57, ""},
      {"057\r\n", 57, ""},
      {"\r\nX", 0, "X"},
      {"abc\r\n", 0, ""},
      {"\n57\r\n", 57, ""},
      {"5\n7\r\n", 57, ""},
      {"5\n\r7\r\n", 57, ""},
      {"1 2", 1, "2"},
      {"1,2", 1, "2"},
      {"1  ,2", 1, "2"},
      {"1 x", 1, "x"},
      {"1\r\r", 1, "\r"},
      {"12abc,X", 12, "X"},
      {"\t57\r\n", 0, ""},
      {"1.5\r\n", 1.5f, ""},
      {".5", 0.5f, ""},
      {"-.5", -0.5f, ""},
      {"+3", 3, ""},
      {"-", 0, ""},
      {"--5", 0, ""},
      {"1.2.3", 1.2f, ""},
      {"E5", 0, ""},
      {"1E", 1, ""},
      {"1E+", 1, ""},
      {"1E3", 1000, ""},
      {"1e3", 1000, ""},
      {"1D3", 1000, ""},
      {"1d-2", 0.01f, ""},
      {"2.5E+1", 25, ""},
      {"1E5.3", 1e5f, ""},
      {"0.1", 0.1f, ""},
      {"120\x1a 5", 120, ""},
      {"16777217", 16777216, ""},
      {"16777219", 16777220, ""},
      {"3.4028235E38", FLT_MAX, ""},
      {"-3.4028235E38", -FLT_MAX, ""},
      {"1.4E-45", std::numeric_limits<float>::denorm_min(), ""},
      {"1E-50", 0, ""},
      {"0E99999999999999999999", 0, ""},
      {"0.000000000000000000000000000000000000001", 1e-39f, ""},
      // Rounded once: through a double it would land on the halfway point
      // and round down to 1.
      {"1.00000005960464477539062500000001", 1.00000011920928955078125f, ""},
      {"1.000000059604644775390625", 1, ""},
      {"100000001E-8", 1.00000001f, ""},
  };
  for (const std::size_t readBytes : kReadSizes) {
    for (const NumberCase& c : cases) {
      SCOPED_TRACE(testing::Message() << testing::PrintToString(c.bytes) << " read " << readBytes);
      Reading reading(c.bytes, readBytes);
      EXPECT_EQ(readNumberItem(reading.input()), c.value);
      EXPECT_EQ(reading.rest(), c.rest);
    }
  }
}

TEST(ReadNumberItem, KeepsTheSignOfZero) {
  Reading reading("-0 \r\n", 0);
  EXPECT_TRUE(std::signbit(readNumberItem(reading.input())));
}

TEST(ReadNumberItem, RoundsManyDigitsOnce) {
  const std::string halfway = "1.000000059604644775390625" + std::string(2000, '0');
  Reading exactlyHalf(halfway, 0);
  EXPECT_EQ(readNumberItem(exactlyHalf.input()), 1.0f);
  Reading aboveHalf(halfway + "1", 0);
  EXPECT_EQ(readNumberItem(aboveHalf.input()), 1.00000011920928955078125f);
  Reading manyWholeDigits("1" + std::string(30, '0') + "E-30", 0);
  EXPECT_EQ(readNumberItem(manyWholeDigits.input()), 1.0f);
  Reading tiny("0." + std::string(1'000'000, '0') + "1", 0);
  EXPECT_EQ(readNumberItem(tiny.input()), 0.0f);
}

TEST(ReadNumberItem, OverflowFailsAfterTakingItsSeparator) {
  for (const std::string& item :
       std::vector<std::string>{"3.4028236E38", "-3.4028236E38", "1E39", "1D99999999999999999",
                                "1" + std::string(100'000, '0')}) {
    for (const std::size_t readBytes : kReadSizes) {
      SCOPED_TRACE(item.substr(0, 20));
      Reading reading(item + "  \r\nX", readBytes);
      expectReadFailure([&] { readNumberItem(reading.input()); }, ReadFailure::Cause::overflow,
                        FailureNumber::overflow);
      EXPECT_EQ(reading.rest(), "X");
    }
  }
}

TEST(ReadNumberItem, FailsWhenTheDataEndsBeforeTheItem) {
  for (const std::string& bytes : std::vector<std::string>{"", "  ", " " + kEndOfData + "5"}) {
    Reading reading(bytes, 0);
    expectReadFailure([&] { readNumberItem(reading.input()); }, ReadFailure::Cause::dataEnded,
                      FailureNumber::inputPastEndOfFile);
  }
}

TEST(AtEnd, IsTrueAtTheEndOrAtByte26AndStaysSo) {
  Reading empty("", 0);
  EXPECT_TRUE(atEnd(empty.input()));
  Reading stopped("A\r\n 1 \r\n" + kEndOfData + "B\r\n 2 \r\n", 1);
  EXPECT_FALSE(atEnd(stopped.input()));
  EXPECT_EQ(readEntry(stopped.input()), (ScoreEntry{"A", 1}));
  EXPECT_TRUE(atEnd(stopped.input()));
  EXPECT_TRUE(atEnd(stopped.input()));
  expectReadFailure([&] { readEntry(stopped.input()); }, ReadFailure::Cause::dataEnded,
                    FailureNumber::inputPastEndOfFile);
  Reading spaces("  ", 0);
  EXPECT_FALSE(atEnd(spaces.input()));
}

TEST(ReadEntry, ACommaInANamePairsTheLinesOneOff) {
  Reading reading("A,B\r\n 5 \r\nC\r\n 3 \r\n", 0);
  EXPECT_EQ(readEntry(reading.input()), (ScoreEntry{"A", 0}));
  EXPECT_EQ(readEntry(reading.input()), (ScoreEntry{"5", 0}));
  EXPECT_FALSE(atEnd(reading.input()));
  expectReadFailure([&] { readEntry(reading.input()); }, ReadFailure::Cause::dataEnded,
                    FailureNumber::inputPastEndOfFile);
  EXPECT_TRUE(atEnd(reading.input()));
}

TEST(ReadEntry, ADiskFailureIsAReadFailureThatStays) {
  Reading reading("A\r\n 1 \r\nB\r\n 2 \r\n", 4);
  reading.files().failCall(FileCall::read, 2, FailureNumber::deviceIoError);
  expectReadFailure([&] { readEntry(reading.input()); }, ReadFailure::Cause::disk,
                    FailureNumber::deviceIoError);
  // Not at the end: data may be left, it just cannot be read.
  EXPECT_FALSE(atEnd(reading.input()));
  const int callsBefore = reading.files().callCount();
  expectReadFailure([&] { readEntry(reading.input()); }, ReadFailure::Cause::disk,
                    FailureNumber::deviceIoError);
  EXPECT_EQ(reading.files().callCount(), callsBefore);
}

// Files mostly as this program writes them, with every kind of deviation
// mixed in, so that the fast paths meet their edges.
std::string randomScoreFile(std::mt19937& random, int entries) {
  const std::vector<std::string> oddNames = {"",     " A", "\tB", "C ",       "\"Q\"", "a,b",
                                             "x\"y", "-1", "  ",  "\xe4\xf6", "N\nM"};
  const std::vector<std::string> oddScores = {" 057 ", "57",    "  57  ",    "-5 ",        "1E39",
                                              "",      "abc",   "1 2",       " 12345678 ", "-0 ",
                                              " 0 ",   " 1.5 ", "  9999999", " 3,4 "};
  const std::vector<std::string> oddEnds = {"\n", "\r", "\r\r\n", ",", "\r\n\r\n"};
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> score(0, 9'999'999);
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  auto lineEnd = [&] { return percent(random) < 2 ? pick(oddEnds) : std::string("\r\n"); };
  std::string bytes;
  for (int i = 0; i < entries; ++i) {
    bytes += percent(random) < 3
                 ? pick(oddNames)
                 : "Pelaaja" + std::string(percent(random) % 10, 'x') + std::to_string(i);
    bytes += lineEnd();
    bytes += percent(random) < 3 ? pick(oddScores) : numberText(static_cast<float>(score(random)));
    bytes += lineEnd();
  }
  if (percent(random) < 20) bytes.insert(bytes.size() * 3 / 4, kEndOfData);
  return bytes;
}

// Every entry to the end, or to the first failure, as "name|score" and
// "failure N".
std::vector<std::string> readAll(const std::string& bytes, std::size_t readBytes) {
  Reading reading(bytes, readBytes);
  std::vector<std::string> read;
  while (!atEnd(reading.input())) {
    try {
      const ScoreEntry entry = readEntry(reading.input());
      read.push_back(entry.name + "|" + testing::PrintToString(entry.score));
    } catch (const ReadFailure& failure) {
      read.push_back("failure " + std::to_string(static_cast<int>(failure.number())));
    }
  }
  return read;
}

// As the score list counts: whole runs at a time where it can.
std::size_t countAll(const std::string& bytes, std::size_t readBytes) {
  Reading reading(bytes, readBytes);
  std::size_t count = 0;
  while (!atEnd(reading.input())) {
    count += skipSimpleEntries(reading.input());
    if (atEnd(reading.input())) break;
    try {
      skipEntry(reading.input());
      ++count;
    } catch (const ReadFailure&) {
      break;
    }
  }
  return count;
}

TEST(ReadEntry, ReadsAlikeHoweverTheBytesArrive) {
  std::mt19937 random(7);
  for (int file = 0; file < 24; ++file) {
    const std::string bytes = randomScoreFile(random, file % 3 == 0 ? 5000 : 400);
    SCOPED_TRACE(file);
    // One byte at a time, no entry is ever wholly in the buffer: only the
    // item rules read.
    const std::vector<std::string> byRules = readAll(bytes, 1);
    EXPECT_EQ(readAll(bytes, 0), byRules);
    EXPECT_EQ(readAll(bytes, 4000), byRules);
    const auto firstFailure =
        std::find_if(byRules.begin(), byRules.end(),
                     [](const std::string& e) { return e.starts_with("failure"); });
    const auto counted = static_cast<std::size_t>(firstFailure - byRules.begin());
    EXPECT_EQ(countAll(bytes, 0), counted);
    EXPECT_EQ(countAll(bytes, 1), counted);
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
      MemoryFileSystem memory;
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

TEST(WriteEntry, WritesTwoLinesEndedByCrLf) {
  MemoryFileSystem memory;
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
       "X\r\n 1 \r\nQ\r\n 9 \r\nA\r\n 0 \r\n5\r\n 0 \r\n"},
      {"order not checked",
       "A\r\n 5 \r\nB\r\n 9 \r\n",
       {"X", 7},
       "X\r\n 7 \r\nA\r\n 5 \r\nB\r\n 9 \r\n"},
      {"overflowing score dropped, reading goes on",
       "A\r\n 9 \r\nB\r\n1E39\r\nC\r\n 3 \r\n",
       {"X", 5},
       "A\r\n 9 \r\nX\r\n 5 \r\nC\r\n 3 \r\n"},
      // Copying goes on behind the failure without comparing scores.
      {"new entry stored where merging failed",
       "A\r\n 9 \r\nB\r\n1E39\r\nC\r\n 8 \r\n",
       {"X", 5},
       "A\r\n 9 \r\nX\r\n 5 \r\nC\r\n 8 \r\n"},
      {"unreadable entry while copying dropped",
       "A\r\n 9 \r\nB\r\n1E39\r\nC\r\n 3 \r\n",
       {"X", 10},
       "X\r\n 10 \r\nA\r\n 9 \r\nC\r\n 3 \r\n"},
      {"fractions in numberText form", "A\r\n 2.50 \r\n", {"X", 2}, "A\r\n 2.5 \r\nX\r\n 2 \r\n"},
  };
  for (const SaveCase& c : cases) {
    SCOPED_TRACE(c.what);
    MemoryFileSystem memory;
    if (c.before) memory.putFile(kScoreFile, *c.before);
    FaultyFileSystem files(memory);
    insertScore(files, kScoreFile, c.entry);
    EXPECT_EQ(memory.file(kScoreFile), c.after);
    EXPECT_EQ(memory.names(), std::vector<std::string>{kScoreFile});
    EXPECT_EQ(memory.durableFiles().at(kScoreFile), c.after) << "not on the disk";
  }
}

TEST(InsertScore, LeavesAFileNamedTmpDatAlone) {
  MemoryFileSystem memory;
  memory.putFile(kScoreFile, "A\r\n 5 \r\n");
  memory.putFile("tmp.dat", "junk");
  insertScore(memory, kScoreFile, {"X", 7});
  EXPECT_EQ(memory.file(kScoreFile), "X\r\n 7 \r\nA\r\n 5 \r\n");
  EXPECT_EQ(memory.file("tmp.dat"), "junk");
  EXPECT_EQ(memory.names().size(), 2u);
}

TEST(InsertScore, HoldsTheSaveLockFromTheReadingToTheRename) {
  MemoryFileSystem memory;
  memory.putFile(kScoreFile, "A\r\n 5 \r\n");
  FaultyFileSystem files(memory);
  insertScore(files, kScoreFile, {"X", 7});
  EXPECT_FALSE(test::saveLockHeld(memory)) << "not released";
  const std::vector<std::string>& calls = files.calls();
  ASSERT_FALSE(calls.empty());
  EXPECT_EQ(calls.front(), "lock for rimo.dat");
  // A save that finds the lock held fails and changes nothing.
  const std::unique_ptr<SaveLock> held = memory.lockForSave(kScoreFile, kSaveLockTimeoutMs);
  for (const std::optional<std::string>& before :
       {std::optional<std::string>{}, std::optional<std::string>{"A\r\n 5 \r\n"}}) {
    MemoryFileSystem other;
    if (before) other.putFile(kScoreFile, *before);
    FaultyFileSystem failing(other);
    failing.failCall(FileCall::lockForSave, 1, FailureNumber::permissionDenied);
    try {
      insertScore(failing, kScoreFile, {"X", 7});
      ADD_FAILURE() << "no failure";
    } catch (const Failure& failure) {
      EXPECT_EQ(failure.number(), FailureNumber::permissionDenied);
    }
    EXPECT_EQ(other.file(kScoreFile), before);
    EXPECT_EQ(failing.callCount(), 1) << "touched the files without the lock";
  }
}

// Longer than the rewrite holds, so copied from the old file.
std::string longName(char first) {
  std::string name(3 * kBoundedNameBytes, 'N');
  for (std::size_t i = 0; i < name.size(); i += 997) name[i] = static_cast<char>(first + i % 7);
  return name;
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
      {"quoted", "\"" + quoted + "\" \r\n 9 \r\n", {"X", 5}, quoted + "\r\n 9 \r\nX\r\n 5 \r\n"},
      {"without a score", "A\r\n 9 \r\n" + name, {"X", 5}, "A\r\n 9 \r\nX\r\n 5 \r\n"},
  };
  for (const SaveCase& c : cases) {
    for (const std::size_t readBytes : {0, 1000}) {
      SCOPED_TRACE(testing::Message() << c.what << " read " << readBytes);
      MemoryFileSystem memory;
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

std::string manyEntries(int count) {
  std::string bytes;
  for (int i = count; i > 0; --i) {
    bytes += "PLAYER" + std::to_string(i) + "\r\n" + numberText(static_cast<float>(i)) + "\r\n";
  }
  return bytes;
}

// Big enough for several reads and writes, so that each one can fail.
const std::string kManyEntries = manyEntries(6000);

struct FailingRun {
  std::optional<std::string> before;
  std::size_t readBytes;
};

int countCalls(const FailingRun& run, const ScoreEntry& entry) {
  MemoryFileSystem memory;
  if (run.before) memory.putFile(kScoreFile, *run.before);
  FaultyFileSystem files(memory);
  files.limitReads(run.readBytes);
  insertScore(files, kScoreFile, entry);
  return files.callCount();
}

TEST(InsertScore, AnyFailingCallLeavesTheFileAsItWas) {
  const ScoreEntry entry{"X", 3000};
  const FailingRun runs[] = {{std::nullopt, 0},
                             {"", 0},
                             {kManyEntries, 4096},
                             {"A\r\n 5000 \r\n" + longName('a') + "\r\n 9 \r\n", 30'000}};
  for (const FailingRun& run : runs) {
    const int calls = countCalls(run, entry);
    for (int n = 1; n <= calls; ++n) {
      MemoryFileSystem memory;
      if (run.before) memory.putFile(kScoreFile, *run.before);
      FaultyFileSystem files(memory);
      files.limitReads(run.readBytes);
      files.failCall(n, FailureNumber::diskFull);
      try {
        insertScore(files, kScoreFile, entry);
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), FailureNumber::diskFull);
      }
      const std::string& failed = files.calls()[n - 1];
      SCOPED_TRACE(testing::Message() << "call " << n << " of " << calls << ": " << failed);
      EXPECT_FALSE(memory.file(kTemp));
      if (failed == "sync directory") {
        // Only the flush of the directory is left: the new file is in place.
        EXPECT_EQ(n, calls);
        EXPECT_NE(memory.file(kScoreFile), run.before);
      } else {
        EXPECT_EQ(memory.file(kScoreFile), run.before);
      }
    }
  }
}

TEST(InsertScore, ReportsTheNumberOfTheFailure) {
  for (const FailureNumber number :
       {FailureNumber::diskFull, FailureNumber::permissionDenied,
        FailureNumber::pathFileAccessError, FailureNumber::deviceIoError,
        FailureNumber::tooManyFiles, FailureNumber::renameAcrossDisks}) {
    for (const FileCall call :
         {FileCall::openForReading, FileCall::createNew, FileCall::read, FileCall::write,
          FileCall::sync, FileCall::close, FileCall::renameOver}) {
      MemoryFileSystem memory;
      memory.putFile(kScoreFile, "A\r\n 5 \r\n");
      FaultyFileSystem files(memory);
      files.failCall(call, 1, number);
      try {
        insertScore(files, kScoreFile, {"X", 7});
        ADD_FAILURE() << "no failure";
      } catch (const Failure& failure) {
        EXPECT_EQ(failure.number(), number);
      }
      EXPECT_EQ(memory.file(kScoreFile), "A\r\n 5 \r\n");
      EXPECT_FALSE(memory.file(kTemp));
    }
  }
}

TEST(InsertScore, AReadErrorThatRecursEndsTheSave) {
  MemoryFileSystem memory;
  memory.putFile(kScoreFile, kManyEntries);
  FaultyFileSystem files(memory);
  files.limitReads(1000);
  files.failCall(FileCall::read, 3, FailureNumber::deviceIoError, true);
  try {
    insertScore(files, kScoreFile, {"X", 1});
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::deviceIoError);
  }
  EXPECT_EQ(memory.file(kScoreFile), kManyEntries);
  EXPECT_FALSE(memory.file(kTemp));
}

TEST(InsertScore, ACrashAtAnyMomentLeavesTheOldFileOrTheNew) {
  const ScoreEntry entry{"X", 3000};
  for (const std::optional<std::string>& before :
       {std::optional<std::string>{}, std::optional<std::string>{kManyEntries}}) {
    const int calls = countCalls({before, 4096}, entry);
    MemoryFileSystem reference;
    if (before) reference.putFile(kScoreFile, *before);
    insertScore(reference, kScoreFile, entry);
    const std::string after = *reference.file(kScoreFile);
    for (int n = 1; n <= calls + 1; ++n) {
      SCOPED_TRACE(n);
      MemoryFileSystem memory;
      if (before) memory.putFile(kScoreFile, *before);
      FaultyFileSystem files(memory);
      files.limitReads(4096);
      files.crashAtCall(n);
      try {
        insertScore(files, kScoreFile, entry);
      } catch (const Crash&) {
      }
      const auto disk = memory.durableFiles();
      const auto found = disk.find(kScoreFile);
      const std::optional<std::string> left =
          found == disk.end() ? std::nullopt : std::optional(found->second);
      EXPECT_TRUE(left == before || left == after) << "a crash leaves a damaged score file";
      if (n > calls) {
        EXPECT_EQ(left, after);
      }
    }
  }
}

TEST(SaveScore, StoresTheLastEntryAndYieldsTheList) {
  HeadlessPlatform platform;
  MemoryFileSystem memory;
  memory.putFile("vukerimo.dat", "A\r\n 50 \r\n");
  Console console(platform, memory);
  EditionSettings settings{};
  settings.scoreFileName = "vukerimo.dat";
  CarriedState state{true, "Pelaaja", 60};
  EXPECT_EQ(saveScore(settings, state, console), FlowStep::scoreList);
  EXPECT_EQ(memory.file("vukerimo.dat"), "Pelaaja\r\n 60 \r\nA\r\n 50 \r\n");
  EXPECT_EQ(state.lastName, "Pelaaja");
  EXPECT_EQ(state.lastScore, 60);
}

TEST(SaveScore, ReportsWhereAFailureHappened) {
  HeadlessPlatform platform;
  MemoryFileSystem memory;
  memory.putFile("rimo.dat", "A\r\n 50 \r\n");
  FaultyFileSystem files(memory);
  files.failCall(FileCall::write, 1, FailureNumber::diskFull);
  Console console(platform, files);
  EditionSettings settings{};
  settings.scoreFileName = "rimo.dat";
  CarriedState state{false, "B", 7};
  try {
    saveScore(settings, state, console);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::diskFull);
    EXPECT_STREQ(failure.what(), "Disk full");
    EXPECT_EQ(failure.where(), "saveScore (write " + kTemp + ")");
  }
}

// The real files of a fresh directory.
class RealFiles : public testing::Test {
 protected:
  std::string pathOf(const std::string& name) const { return (directory_.path() / name).string(); }
  std::string contentOf(const std::string& name) const {
    std::ifstream in(pathOf(name), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream(pathOf(name), std::ios::binary) << bytes;
  }
  bool present(const std::string& name) const {
    return std::filesystem::symlink_status(pathOf(name)).type() !=
           std::filesystem::file_type::not_found;
  }
  // A save's temporary file left in the directory.
  bool tempLeft() const {
    for (const auto& entry : std::filesystem::directory_iterator(directory_.path())) {
      const std::string name = entry.path().filename().string();
      if (name.find(".save-") != std::string::npos && name.ends_with(".tmp")) return true;
    }
    return false;
  }
  FailureNumber saveFailure(const ScoreEntry& entry) {
    try {
      insertScore(*files_, kScoreFile, entry);
    } catch (const Failure& failure) {
      return failure.number();
    }
    ADD_FAILURE() << "no failure";
    return FailureNumber::illegalFunctionCall;
  }

  test::TempDirectory directory_;
  std::unique_ptr<FileSystem> files_ = makeDirectoryFileSystem(directory_.path().string());
};

TEST_F(RealFiles, SavesAndRewrites) {
  insertScore(*files_, kScoreFile, {"AAA", 57});
  insertScore(*files_, kScoreFile, {"BB", 42});
  insertScore(*files_, kScoreFile, {"CC", 60});
  EXPECT_EQ(contentOf(kScoreFile), "CC\r\n 60 \r\nAAA\r\n 57 \r\nBB\r\n 42 \r\n");
  EXPECT_FALSE(tempLeft());
}

TEST_F(RealFiles, AScoreFileThatIsADirectoryCannotBeOpened) {
  std::filesystem::create_directory(pathOf(kScoreFile));
  EXPECT_EQ(saveFailure({"X", 1}), FailureNumber::pathFileAccessError);
  EXPECT_TRUE(std::filesystem::is_directory(pathOf(kScoreFile)));
  EXPECT_FALSE(tempLeft());
}

TEST_F(RealFiles, AScoreFileThatIsAFifoNeverBlocks) {
  ASSERT_EQ(mkfifo(pathOf(kScoreFile).c_str(), 0644), 0);
  EXPECT_EQ(saveFailure({"X", 1}), FailureNumber::pathFileAccessError);
  EXPECT_TRUE(std::filesystem::is_fifo(pathOf(kScoreFile)));
  EXPECT_FALSE(tempLeft());
}

TEST_F(RealFiles, ASaveThroughTheOwnLinkReplacesItsTargetAndKeepsTheLink) {
  std::filesystem::create_directory(pathOf("kept"));
  writeFile("kept/scores.dat", "A\r\n 5 \r\n");
  std::filesystem::create_symlink("kept/scores.dat", pathOf(kScoreFile));
  insertScore(*files_, kScoreFile, {"X", 7});
  insertScore(*files_, kScoreFile, {"Y", 1});
  EXPECT_EQ(contentOf("kept/scores.dat"), "X\r\n 7 \r\nA\r\n 5 \r\nY\r\n 1 \r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(pathOf(kScoreFile)));
  EXPECT_TRUE(present("kept/rimo-save.lock")) << "not locked where the file is";
  EXPECT_FALSE(present("rimo-save.lock"));
  // A dangling link gets its target on the first save.
  std::filesystem::remove(pathOf("kept/scores.dat"));
  insertScore(*files_, kScoreFile, {"Z", 3});
  EXPECT_EQ(contentOf("kept/scores.dat"), "Z\r\n 3 \r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(pathOf(kScoreFile)));
}

TEST_F(RealFiles, AnothersLinkInASharedStickyDirectoryIsNotSavedThrough) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a link to another user needs root";
  ASSERT_EQ(chmod(directory_.path().c_str(), 01777), 0);
  writeFile("elsewhere.dat", "A\r\n 5 \r\n");
  std::filesystem::create_symlink("elsewhere.dat", pathOf(kScoreFile));
  ASSERT_EQ(lchown(pathOf(kScoreFile).c_str(), 65534, 65534), 0);
  EXPECT_EQ(saveFailure({"X", 1}), FailureNumber::pathFileAccessError);
  EXPECT_EQ(contentOf("elsewhere.dat"), "A\r\n 5 \r\n");
  EXPECT_TRUE(std::filesystem::is_symlink(pathOf(kScoreFile)));
  // The same link owned by the directory's owner, or in a directory that is
  // not sticky, is followed.
  ASSERT_EQ(chmod(directory_.path().c_str(), 0777), 0);
  insertScore(*files_, kScoreFile, {"X", 1});
  EXPECT_EQ(contentOf("elsewhere.dat"), "A\r\n 5 \r\nX\r\n 1 \r\n");
  ASSERT_EQ(chmod(directory_.path().c_str(), 0700), 0);
}

TEST_F(RealFiles, TheSaveLockIsExclusiveBoundedAndReleased) {
  std::unique_ptr<SaveLock> held = files_->lockForSave(kScoreFile, 1000);
  // Another open lock file waits its time out and fails; a save finds the
  // file as it was.
  const auto other = makeDirectoryFileSystem(directory_.path().string());
  try {
    other->lockForSave(kScoreFile, 200);
    ADD_FAILURE() << "granted twice";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::permissionDenied);
    EXPECT_EQ(failure.where(), "lock rimo-save.lock");
  }
  held.reset();
  EXPECT_NE(other->lockForSave(kScoreFile, 0), nullptr);
  // A holder that dies gives it up.
  int taken[2];
  ASSERT_EQ(pipe(taken), 0);
  const pid_t child = fork();
  if (child == 0) {
    const auto own = makeDirectoryFileSystem(directory_.path().string());
    const std::unique_ptr<SaveLock> lock = own->lockForSave(kScoreFile, 1000);
    if (write(taken[1], "L", 1) != 1) _exit(1);
    pause();
    _exit(0);
  }
  char byte = 0;
  ASSERT_EQ(read(taken[0], &byte, 1), 1);
  close(taken[0]);
  close(taken[1]);
  EXPECT_THROW(files_->lockForSave(kScoreFile, 0), Failure);
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  EXPECT_NE(files_->lockForSave(kScoreFile, 5000), nullptr);
}

TEST_F(RealFiles, ReadsThroughALink) {
  writeFile("elsewhere.dat", "A\r\n 5 \r\n");
  std::filesystem::create_symlink("elsewhere.dat", pathOf(kScoreFile));
  std::unique_ptr<FileHandle> file = files_->openForReading(kScoreFile);
  std::array<std::byte, 64> bytes{};
  EXPECT_EQ(file->read(bytes), 8u);
}

TEST_F(RealFiles, ASaveCleansWhatKilledSavesLeftAndNothingElse) {
  writeFile(kScoreFile, "A\r\n 5 \r\n");
  const std::string leftovers[] = {"rimo.dat.save-0123456789abcdef.tmp",
                                   "rimo.dat.save-fedcba9876543210.tmp"};
  const std::string others[] = {"tmp.dat", "rimo.dat.save-0123.tmp",
                                "vukerimo.dat.save-0123456789abcdef.tmp",
                                "rimo.dat.save-0123456789ABCDEF.tmp", "notes.tmp"};
  for (const std::string& name : leftovers) writeFile(name, "A\r\n");
  for (const std::string& name : others) writeFile(name, "kept");
  insertScore(*files_, kScoreFile, {"X", 7});
  EXPECT_EQ(contentOf(kScoreFile), "X\r\n 7 \r\nA\r\n 5 \r\n");
  for (const std::string& name : leftovers) EXPECT_FALSE(present(name)) << name;
  for (const std::string& name : others) EXPECT_EQ(contentOf(name), "kept") << name;
}

TEST_F(RealFiles, AWriteProtectedScoreFileIsKept) {
  writeFile(kScoreFile, "A\r\n 5 \r\n");
  ASSERT_EQ(chmod(pathOf(kScoreFile).c_str(), 0444), 0);
  EXPECT_EQ(saveFailure({"X", 7}), FailureNumber::pathFileAccessError);
  EXPECT_EQ(contentOf(kScoreFile), "A\r\n 5 \r\n");
  EXPECT_FALSE(tempLeft());
}

TEST_F(RealFiles, ALockFileThatIsNoFileFailsTheSave) {
  writeFile(kScoreFile, "A\r\n 5 \r\n");
  std::filesystem::create_directory(pathOf("rimo-save.lock"));
  EXPECT_EQ(saveFailure({"X", 7}), FailureNumber::pathFileAccessError);
  EXPECT_EQ(contentOf(kScoreFile), "A\r\n 5 \r\n");
  std::filesystem::remove(pathOf("rimo-save.lock"));
  std::filesystem::create_symlink("elsewhere.lock", pathOf("rimo-save.lock"));
  EXPECT_EQ(saveFailure({"X", 7}), FailureNumber::pathFileAccessError);
  EXPECT_FALSE(present("elsewhere.lock"));
  EXPECT_EQ(contentOf(kScoreFile), "A\r\n 5 \r\n");
}

TEST_F(RealFiles, OpeningAMissingFileIsFailure53) {
  try {
    files_->openForReading("missing.dat");
    ADD_FAILURE() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_EQ(failure.number(), FailureNumber::fileNotFound);
    EXPECT_EQ(failure.where(), "open missing.dat");
  }
}

}  // namespace
}  // namespace rimo
