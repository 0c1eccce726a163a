#include <gtest/gtest.h>

#include <cctype>
#include <random>
#include <string>
#include <vector>

#include "game/score_file/internal/byte_scanner.h"

namespace rimo {
namespace {

// Bytes heavy in the ones that count, so that every mask meets every case.
std::string randomBytes(std::mt19937& random, std::size_t size, const std::string& alphabet) {
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string bytes(size, ' ');
  for (char& byte : bytes) byte = alphabet[pick(random)];
  return bytes;
}

// The classes from their definitions, as a reference for every way the
// scanner has of finding them.
ByteClasses classesByDefinition(const std::string& bytes) {
  ByteClasses classes;
  for (std::size_t i = 0; i < kClassifiedBytes; ++i) {
    const char byte = bytes[i];
    const std::uint64_t bit = std::uint64_t{1} << i;
    const bool cr = byte == '\r';
    const bool lf = byte == '\n';
    classes.cr |= cr ? bit : 0;
    classes.lf |= lf ? bit : 0;
    classes.itemEnd |= cr || lf || byte == ',' ? bit : 0;
    classes.blank |= byte == ' ' ? bit : 0;
    classes.digit |= std::isdigit(static_cast<unsigned char>(byte)) ? bit : 0;
    classes.minus |= byte == '-' ? bit : 0;
  }
  return classes;
}

TEST(ClassifyBytes, FindsEveryClassAsDefined) {
  std::mt19937 random(3);
  const std::string alphabet = std::string(" ,-\r\n09/:azAZ\x80\xff\x7f\x01") + '\0';
  for (int i = 0; i < 20'000; ++i) {
    const std::string bytes = randomBytes(random, kClassifiedBytes, alphabet);
    const ByteClasses expected = classesByDefinition(bytes);
    ASSERT_EQ(classifyBytes(bytes.data()), expected) << testing::PrintToString(bytes);
    ASSERT_EQ(classifyBytesOneByOne(bytes.data()), expected) << testing::PrintToString(bytes);
  }
}

// Lines of CR LF, with `faults` now and then a lone CR or LF or a comma.
std::string randomLines(std::mt19937& random, std::size_t size, bool faults) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::string bytes;
  while (bytes.size() < size) {
    const int roll = percent(random);
    if (roll < 12) {
      bytes += "\r\n";
    } else if (faults && roll == 12) {
      bytes += percent(random) < 50 ? "\r" : "\n";
    } else if (faults && roll == 13 && percent(random) < 10) {
      bytes += ',';
    } else {
      bytes += static_cast<char>('a' + roll % 26);
    }
  }
  bytes.resize(size);
  return bytes;
}

// Blocks of 64 from the start for as long as no comma comes and an LF
// stands right behind every CR and nowhere else (a CR in the last byte
// wants its LF first in the next block); and the CRs in them.
struct ExpectedLineEnds {
  std::size_t cleanBytes = 0;
  std::vector<std::uint32_t> positions;
};
ExpectedLineEnds lineEndsByDefinition(const std::string& bytes) {
  const auto cleanAt = [&](std::size_t i) {
    const bool behindCr = i > 0 && bytes[i - 1] == '\r';
    return bytes[i] != ',' && (bytes[i] == '\n') == behindCr;
  };
  ExpectedLineEnds ends;
  for (std::size_t block = 0; block + kLineEndBlockBytes <= bytes.size();
       block += kLineEndBlockBytes) {
    const std::size_t blockEnd = block + kLineEndBlockBytes;
    for (std::size_t i = block; i < blockEnd; ++i) {
      if (!cleanAt(i)) return ends;
    }
    for (std::size_t i = block; i < blockEnd; ++i) {
      if (bytes[i] == '\r') ends.positions.push_back(static_cast<std::uint32_t>(i));
    }
    ends.cleanBytes = blockEnd;
  }
  return ends;
}

TEST(LineEndPositions, EveryWayFindsTheLineEndsAsDefined) {
  using LineEndScan = LineEnds (*)(const char*, std::size_t, std::uint32_t*);
  std::vector<LineEndScan> scans = {lineEndPositionsOneByOne, lineEndPositions};
#if defined(RIMO_X86_VECTORS)
  scans.push_back(lineEndPositionsSse2);
  if (hasAvx2()) scans.push_back(lineEndPositionsAvx2);
#endif
  std::mt19937 random(5);
  constexpr std::size_t kSize = 4096;
  for (int i = 0; i < 2'000; ++i) {
    // Without faults mostly clean to the end, but for one CR put anywhere.
    std::string bytes = randomLines(random, kSize, i % 2 == 0);
    if (i % 4 < 2) bytes[kLineEndBlockBytes * (i % 64) + i % 64] = '\r';  // at block edges too
    const ExpectedLineEnds expected = lineEndsByDefinition(bytes);
    for (std::size_t way = 0; way < scans.size(); ++way) {
      std::vector<std::uint32_t> found(kSize + kLineEndSlack);
      const LineEnds ends = scans[way](bytes.data(), kSize, found.data());
      found.resize(ends.count);
      ASSERT_EQ(ends.cleanBytes, expected.cleanBytes) << "way " << way << " case " << i;
      ASSERT_EQ(found, expected.positions) << "way " << way << " case " << i;
    }
  }
}

TEST(LineEndPositions, StopsAtTheFirstBlockWithAnotherItemEnd) {
  std::string bytes;
  while (bytes.size() < 4 * kLineEndBlockBytes) bytes += "Name\r\n 12 \r\n";
  bytes.resize(4 * kLineEndBlockBytes);
  const auto clean = [&](const std::string& text) {
    std::vector<std::uint32_t> out(text.size() + kLineEndSlack);
    return lineEndPositions(text.data(), text.size(), out.data()).cleanBytes;
  };
  EXPECT_EQ(clean(bytes), 4 * kLineEndBlockBytes);
  for (const char odd : {',', '\n', '\r'}) {
    std::string spoilt = bytes;
    spoilt[2 * kLineEndBlockBytes + 1] = odd;
    EXPECT_EQ(clean(spoilt), 2 * kLineEndBlockBytes) << static_cast<int>(odd);
  }
  // A CR at the end of a block wants the LF at the start of the next.
  std::string split = bytes;
  split[kLineEndBlockBytes - 1] = '\r';
  split[kLineEndBlockBytes] = 'x';
  EXPECT_EQ(clean(split), kLineEndBlockBytes);
  split[kLineEndBlockBytes] = '\n';
  split[kLineEndBlockBytes + 1] = 'x';
  EXPECT_EQ(clean(split), 4 * kLineEndBlockBytes);
}

}  // namespace
}  // namespace rimo
