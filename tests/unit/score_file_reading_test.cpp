// Reading the score file: its items, its entries and its end, however the
// bytes arrive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <random>

#include "game/score_file/internal/parts.h"
#include "game/score_file/score_file.h"
#include "support/faulty_file_system.h"
#include "support/score_file_samples.h"

namespace rimo {
namespace {

using test::FaultyFileSystem;
using test::FileCall;
using test::kEndOfData;
using test::MemoryDisk;
using test::randomScoreFile;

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
  MemoryDisk memory_;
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

std::string textItem(InputFile& input) {
  std::string text = "what was held before";
  readTextItem(input, text);
  return text;
}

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
      EXPECT_EQ(textItem(reading.input()), c.text);
      EXPECT_EQ(reading.rest(), c.rest);
    }
  }
}

TEST(ReadTextItem, FailsWhenTheDataEndsBeforeTheItem) {
  for (const std::string& bytes :
       std::vector<std::string>{"", "   ", kEndOfData + "AAA\r\n", "  " + kEndOfData + "A"}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    Reading reading(bytes, 1);
    expectReadFailure([&] { textItem(reading.input()); }, ReadFailure::Cause::dataEnded,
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

// A simple name longer than the bound is held in part even where one
// buffer holds the whole entry; the rest of the file reads on from behind it.
TEST(ReadBoundedEntry, HoldsTheBoundOfALongSimpleNameWhicheverWayItArrives) {
  const std::string name(kBoundedNameBytes + 5000, 'n');
  const std::string bytes = name + "\r\n 9 \r\nB\r\n 3 \r\n" + std::string(100, 'x');
  for (const std::size_t readBytes : {0, 1000}) {
    SCOPED_TRACE(readBytes);
    Reading reading(bytes, readBytes);
    ASSERT_FALSE(atEnd(reading.input()));
    BoundedEntry entry;
    readBoundedEntry(reading.input(), entry);
    EXPECT_FALSE(entry.name.whole);
    EXPECT_EQ(entry.name.text, name.substr(0, kBoundedNameBytes));
    EXPECT_EQ(entry.score, 9.0f);
    readBoundedEntry(reading.input(), entry);
    EXPECT_TRUE(entry.name.whole);
    EXPECT_EQ(entry.name.text, "B");
  }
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

}  // namespace
}  // namespace rimo
