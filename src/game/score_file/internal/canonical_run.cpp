#include "game/score_file/internal/canonical_run.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "game/score_file/internal/byte_scanner.h"
#include "game/score_file/internal/simple_entry.h"

#if defined(RIMO_X86_VECTORS)
#include <immintrin.h>
#endif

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

#if defined(RIMO_X86_VECTORS)
using Mask = std::uint64_t;

// The bytes of a 32-byte half that equal `value`.
__attribute__((target("avx2"))) inline std::uint32_t equalBits(__m256i bytes, char value) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(value))));
}

__attribute__((target("avx2"))) inline std::uint32_t digitBits(__m256i bytes) {
  // A digit is at most 9 above '0', counted without sign.
  const __m256i fromZero = _mm256_sub_epi8(bytes, _mm256_set1_epi8('0'));
  return static_cast<std::uint32_t>(_mm256_movemask_epi8(
      _mm256_cmpeq_epi8(_mm256_min_epu8(fromZero, _mm256_set1_epi8(9)), fromZero)));
}

__attribute__((target("avx2"))) inline std::uint32_t tabOrQuoteBits(__m256i bytes) {
  return static_cast<std::uint32_t>(
      _mm256_movemask_epi8(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\t')),
                                           _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('"')))));
}

// Bit i is the parity of the bits 0 to i.
__attribute__((target("pclmul"))) inline Mask prefixParity(Mask bits) {
  const __m128i product =
      _mm_clmulepi64_si128(_mm_cvtsi64_si128(static_cast<long long>(bits)), _mm_set1_epi8(-1), 0);
  return static_cast<Mask>(_mm_cvtsi128_si64(product));
}

// The masks of one 64-byte block.
struct Classes {
  Mask cr, lf;
  Mask comma;  // not where: some bit when the block holds a comma
  Mask blank, digit, zero, tabOrQuote;
};

__attribute__((target("avx2"))) inline Classes classesOf(const char* at) {
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  const auto both = [](std::uint32_t lowBits, std::uint32_t highBits) {
    return Mask{lowBits} | Mask{highBits} << 32;
  };
  return {both(equalBits(low, '\r'), equalBits(high, '\r')),
          both(equalBits(low, '\n'), equalBits(high, '\n')),
          // Where a comma is matters not: one anywhere breaks the block.
          static_cast<std::uint32_t>(_mm256_movemask_epi8(
              _mm256_or_si256(_mm256_cmpeq_epi8(low, _mm256_set1_epi8(',')),
                              _mm256_cmpeq_epi8(high, _mm256_set1_epi8(','))))),
          both(equalBits(low, ' '), equalBits(high, ' ')), both(digitBits(low), digitBits(high)),
          both(equalBits(low, '0'), equalBits(high, '0')),
          both(tabOrQuoteBits(low), tabOrQuoteBits(high))};
}

// `bits` moved up by `by` (1 to 63), the bits that leave `before` (the
// block ahead) coming in at the bottom.
inline Mask shiftedIn(Mask bits, Mask before, int by) { return bits << by | before >> (64 - by); }

// The canonical entries at the start of `size` bytes (whole blocks) found
// a block at a time, with no entry by entry branch: every byte's part in the
// two lines of its entry is told by the parity of the line ends before it,
// and each rule of the canonical form is a mask that must stay empty. The
// run ends at the last entry's end ahead of the first block that breaks a
// rule; what is behind it is for the entry by entry way.
__attribute__((target("avx2,bmi,popcnt,pclmul"))) std::size_t canonicalBlocksAvx2(
    const char* at, std::size_t size, std::size_t& count) {
  // The blocks ahead of each; the first byte starts a name line.
  Mask crBefore = 0, lfBefore = Mask{1} << 63, blankBefore = 0, scoreStartBefore = 0;
  Mask looseBefore = 0, firstDigitBefore = 0, zeroBefore = 0;
  Mask inScoreLine = 0;  // all ones when the block starts within a score line
  std::size_t entries = 0;
  // The last block in which an entry ended, and the line ends of it.
  std::size_t lastEndBlock = 0;
  Mask lastEnds = 0;
  for (std::size_t block = 0; block < size; block += kBlockBytes) {
    const Classes c = classesOf(at + block);
    // Parity of the line ends strictly before each byte.
    const Mask score = (prefixParity(c.lf) ^ c.lf) ^ inScoreLine;
    const Mask lineStart = shiftedIn(c.lf, lfBefore, 1);
    const Mask scoreStart = lineStart & score;
    const Mask blankAhead = shiftedIn(c.blank, blankBefore, 1);
    const Mask firstDigit = shiftedIn(scoreStart, scoreStartBefore, 1);
    // A blank of a score line but its first must stand right before its CR.
    const Mask loose = c.blank & score & ~scoreStart;
    const Mask digits = c.digit & score;
    const Mask zero = firstDigit & c.zero;
    // With the other rules kept, a score line's bytes from its first digit
    // to the blank before its CR are digits, and 7 bytes on from its first
    // digit lies no digit of another score line.
    const Mask eightDigits = shiftedIn(firstDigit, firstDigitBefore, 7) & digits;
    const Mask broken =
        c.comma | (c.lf ^ shiftedIn(c.cr, crBefore, 1)) |
        (lineStart & ~score & (c.blank | c.cr | c.tabOrQuote)) | (c.cr & ~score & blankAhead) |
        (scoreStart & ~c.blank) | (firstDigit & ~c.digit) | (c.cr & score & ~blankAhead) |
        (score & ~(c.blank | c.digit | c.cr | c.lf)) | (shiftedIn(loose, looseBefore, 1) & ~c.cr) |
        eightDigits | (shiftedIn(zero, zeroBefore, 1) & ~c.blank);
    if (broken != 0) break;
    if (const Mask entryEnds = c.lf & score; entryEnds != 0) {
      entries += static_cast<std::size_t>(std::popcount(entryEnds));
      lastEndBlock = block;
      lastEnds = entryEnds;
    }
    // Kept apart from the multiply, so that the next block need not wait for it.
    inScoreLine ^= Mask{0} - static_cast<Mask>(std::popcount(c.lf) & 1);
    crBefore = c.cr;
    lfBefore = c.lf;
    blankBefore = c.blank;
    scoreStartBefore = scoreStart;
    looseBefore = loose;
    firstDigitBefore = firstDigit;
    zeroBefore = zero;
  }
  count += entries;
  if (lastEnds == 0) return 0;
  return lastEndBlock + kBlockBytes - static_cast<std::size_t>(std::countl_zero(lastEnds));
}

#endif

}  // namespace

bool hasCanonicalBlocks() {
#if defined(RIMO_X86_VECTORS)
  static const bool has = hasAvx2() && __builtin_cpu_supports("pclmul");
  return has;
#else
  return false;
#endif
}

std::size_t canonicalBlocksLength(std::string_view bytes, std::size_t& count) {
#if defined(RIMO_X86_VECTORS)
  if (bytes.size() >= kMargin + kBlockBytes && hasCanonicalBlocks()) {
    const std::size_t usable = (bytes.size() - kMargin) / kBlockBytes * kBlockBytes;
    return canonicalBlocksAvx2(bytes.data(), usable, count);
  }
#endif
  (void)bytes;
  (void)count;
  return 0;
}

std::size_t canonicalRunLength(std::string_view bytes, float floor, std::size_t& count) {
  // Every canonical score is at least 0, so a floor of 0 or less stops at
  // none: the block way, which reads no score, runs ahead.
  std::size_t ahead = 0;
  if (!(floor > 0)) ahead = canonicalBlocksLength(bytes, count);
  return ahead + canonicalRunLengthByEntries(bytes.substr(ahead), floor, count);
}

std::size_t canonicalRunLengthByEntries(std::string_view bytes, float floor, std::size_t& count) {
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
