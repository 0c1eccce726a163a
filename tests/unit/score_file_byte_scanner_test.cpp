#include <gtest/gtest.h>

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

TEST(ClassifyBytes, AgreesWithOneByteAtATime) {
  std::mt19937 random(3);
  const std::string alphabet = std::string(" ,-\r\n09/:azAZ\x80\xff\x7f\x01") + '\0';
  for (int i = 0; i < 20'000; ++i) {
    const std::string bytes = randomBytes(random, kClassifiedBytes, alphabet);
    ASSERT_EQ(classifyBytes(bytes.data()), classifyBytesOneByOne(bytes.data()))
        << testing::PrintToString(bytes);
  }
}

// Lines of CR LF mostly, now and then a lone CR or LF or a comma.
std::string randomLines(std::mt19937& random, std::size_t size) {
  std::uniform_int_distribution<int> percent(0, 99);
  std::string bytes;
  while (bytes.size() < size) {
    const int roll = percent(random);
    if (roll < 12) {
      bytes += "\r\n";
    } else if (roll == 12) {
      bytes += percent(random) < 50 ? "\r" : "\n";
    } else if (roll == 13 && percent(random) < 10) {
      bytes += ',';
    } else {
      bytes += static_cast<char>('a' + roll % 26);
    }
  }
  bytes.resize(size);
  return bytes;
}

TEST(LineEndPositions, EveryWayAgrees) {
  const std::vector<LineEndScan> scans = lineEndScans();
  ASSERT_GE(scans.size(), 1u);
  std::mt19937 random(5);
  constexpr std::size_t kSize = 4096;
  for (int i = 0; i < 2'000; ++i) {
    std::string bytes = randomLines(random, kSize);
    if (i % 4 == 0) bytes[kLineEndBlockBytes * (i % 64) + i % 64] = '\r';  // at block edges too
    std::vector<std::uint32_t> expected(kSize + kLineEndSlack);
    const LineEnds reference = scans[0](bytes.data(), kSize, expected.data());
    expected.resize(reference.count);
    for (std::size_t way = 1; way < scans.size(); ++way) {
      std::vector<std::uint32_t> found(kSize + kLineEndSlack);
      const LineEnds ends = scans[way](bytes.data(), kSize, found.data());
      found.resize(ends.count);
      ASSERT_EQ(ends.cleanBytes, reference.cleanBytes) << "way " << way << " case " << i;
      ASSERT_EQ(found, expected) << "way " << way << " case " << i;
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
