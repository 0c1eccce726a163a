#include "game/score_file/internal/canonical_run.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "game/score_file/internal/byte_scanner.h"
#include "game/score_file/internal/simple_entry.h"

namespace rimo {
namespace {

constexpr std::size_t kBlockBytes = kLineEndBlockBytes;
// Small enough for its positions to stay in the cache.
constexpr std::size_t kChunkBytes = 4096;
// The digits of a score line are read 8 bytes at a time.
constexpr std::size_t kMargin = 16;

// The `count` (1 to 7) bytes at `at` are all digits; reads 8 bytes.
bool allDigits(const char* at, int count) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint64_t word;
    std::memcpy(&word, at, sizeof word);
    const std::uint64_t used = (std::uint64_t{1} << (8 * count)) - 1;
    constexpr std::uint64_t kHighNibbles = 0xF0F0F0F0F0F0F0F0;
    constexpr std::uint64_t kThrees = 0x3030303030303030;
    constexpr std::uint64_t kSixes = 0x0606060606060606;
    // A digit is 0x30 to 0x39: its high nibble is 3, and stays 3 when 6 is
    // added. A carry out of a byte only comes from one that fails anyway.
    return (word & kHighNibbles & used) == (kThrees & used) &&
           ((word + kSixes) & kHighNibbles & used) == (kThrees & used);
  } else {
    return std::all_of(at, at + count, [](char byte) { return byte >= '0' && byte <= '9'; });
  }
}

std::uint32_t wholeOf(const char* digits, int count) {
  std::uint32_t whole = 0;
  for (int i = 0; i < count; ++i) whole = whole * 10 + static_cast<std::uint32_t>(digits[i] - '0');
  return whole;
}

// Not a blank, tab, quote or separator: no item rule but the line end
// applies to such a name.
bool startsSimpleName(char byte) {
  return byte != ' ' && byte != '\t' && byte != '"' && byte != ',' && byte != '\r' && byte != '\n';
}

struct RunInChunk {
  std::size_t length = 0;
  bool stopped = false;  // in front of an entry of another form, or a lower score
};

// The run among the line ends of one chunk, which starts at an entry.
// Between two line ends lies nothing but text.
RunInChunk runInChunk(const char* base, std::size_t size, std::uint32_t* positions, float floor,
                      std::size_t& count) {
  const LineEnds ends = lineEndPositions(base, size, positions);
  RunInChunk run;
  // What lies behind the clean part is for the entry by entry reading.
  const bool cutShort = ends.cleanBytes < size;
  for (std::size_t k = 0; k + 2 <= ends.count; k += 2) {
    const std::uint32_t nameEnd = positions[k];
    const std::uint32_t lineEnd = positions[k + 1];
    if (lineEnd + 1 >= ends.cleanBytes) break;
    const char* const line = base + nameEnd + 2;
    const int digitCount = static_cast<int>(lineEnd - nameEnd) - 4;
    const bool canonical = startsSimpleName(base[run.length]) && base[nameEnd - 1] != ' ' &&
                           digitCount >= 1 && digitCount <= kSimpleScoreDigits && line[0] == ' ' &&
                           line[digitCount + 1] == ' ' && allDigits(line + 1, digitCount) &&
                           (line[1] != '0' || digitCount == 1);
    if (!canonical || (floor > 0 && static_cast<float>(wholeOf(line + 1, digitCount)) < floor)) {
      run.stopped = true;
      return run;
    }
    run.length = lineEnd + 2;
    ++count;
  }
  run.stopped = cutShort;
  return run;
}

}  // namespace

std::size_t canonicalRunLength(std::string_view bytes, float floor, std::size_t& count) {
  if (bytes.size() < kMargin + kBlockBytes) return 0;
  const std::size_t usable = bytes.size() - kMargin;
  std::array<std::uint32_t, kChunkBytes + kLineEndSlack> positions;
  std::size_t length = 0;
  for (;;) {
    // Each chunk starts at an entry, so one that did not fit into the last
    // chunk is read whole from this one.
    const std::size_t chunk = std::min(kChunkBytes, (usable - length) / kBlockBytes * kBlockBytes);
    if (chunk == 0) return length;
    const char* const base = bytes.data() + length;
    const RunInChunk run = runInChunk(base, chunk, positions.data(), floor, count);
    length += run.length;
    if (run.stopped || run.length == 0) return length;
  }
}

}  // namespace rimo
