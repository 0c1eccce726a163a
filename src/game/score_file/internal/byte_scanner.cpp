#include "game/score_file/internal/byte_scanner.h"

#include <bit>

#if defined(RIMO_X86_VECTORS)
#include <immintrin.h>
#endif

namespace rimo {
namespace {

using Mask = std::uint64_t;

struct BlockBits {
  Mask cr = 0;
  bool clean = true;  // no comma, and every LF right behind a CR
};

// Without a popcount instruction in the base x86-64.
int bitCount(Mask bits) {
  // Adds neighbouring bits into pairs, then fours, then bytes; the multiplication sums the eight
  // byte counts into the top byte, where even 64 fits.
  bits -= (bits >> 1) & 0x5555555555555555;
  bits = (bits & 0x3333333333333333) + ((bits >> 2) & 0x3333333333333333);
  bits = (bits + (bits >> 4)) & 0x0F0F0F0F0F0F0F0F;
  return static_cast<int>((bits * 0x0101010101010101) >> 56);
}

BlockBits blockBitsOneByOne(const char* at, bool crBefore) {
  BlockBits bits;
  Mask lf = 0;
  Mask comma = 0;
  for (std::size_t i = 0; i < kLineEndBlockBytes; ++i) {
    const Mask bit = Mask{1} << i;
    if (at[i] == '\r') bits.cr |= bit;
    if (at[i] == '\n') lf |= bit;
    if (at[i] == ',') comma |= bit;
  }
  // Moving the CR mask up by one gives exactly the places where an LF must stand, so one compare
  // finds both a lone LF and a CR without its LF. For "ab\r\n" the CR mask is 0100 and the LF mask
  // 1000, which match. A CR in bit 63 is shifted out and is checked through `crBefore` in the next
  // block.
  bits.clean = comma == 0 && lf == (bits.cr << 1 | (crBefore ? 1 : 0));
  return bits;
}

// The positions of the block's CRs behind `found` ones; eight whatever the
// count, so that the branches go the same way nearly always (the surplus is
// overwritten by the next block, or lies in the slack). kHardwareBits: inlined
// where the processor counts bits itself (popcnt, tzcnt).
template <bool kHardwareBits>
inline std::size_t addPositions(Mask cr, std::size_t block, std::uint32_t* out, std::size_t found) {
  std::uint32_t* const next = out + found;
  const auto base = static_cast<std::uint32_t>(block);
  const int count = kHardwareBits ? std::popcount(cr) : bitCount(cr);
  for (std::size_t i = 0; i < kLineEndSlack; ++i) {
    next[i] = base + static_cast<std::uint32_t>(std::countr_zero(cr));
    cr &= cr - 1;
  }
  for (int i = static_cast<int>(kLineEndSlack); i < count; ++i) {
    next[i] = base + static_cast<std::uint32_t>(std::countr_zero(cr));
    cr &= cr - 1;
  }
  return found + static_cast<std::size_t>(count);
}

// The block's way as a template argument, so that it is inlined.
template <auto kBlockBitsOf>
inline LineEnds positionsWith(const char* at, std::size_t size, std::uint32_t* out) {
  LineEnds ends;
  bool crBefore = false;
  for (std::size_t block = 0; block < size; block += kLineEndBlockBytes) {
    const BlockBits bits = kBlockBitsOf(at + block, crBefore);
    if (!bits.clean) break;
    crBefore = (bits.cr >> 63) != 0;
    ends.cleanBytes = block + kLineEndBlockBytes;
    ends.count = addPositions<false>(bits.cr, block, out, ends.count);
  }
  return ends;
}

#if defined(RIMO_X86_VECTORS)
Mask equalMask(__m128i low, __m128i high, char value) {
  const __m128i pattern = _mm_set1_epi8(value);
  return static_cast<Mask>(
             static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(low, pattern)))) |
         static_cast<Mask>(
             static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(high, pattern))))
             << 16;
}

Mask digitMask(__m128i bytes) {
  // A digit is at most 9 above '0', counted without sign.
  const __m128i fromZero = _mm_sub_epi8(bytes, _mm_set1_epi8('0'));
  // SSE2 has no unsigned byte compare, so a byte counts as at most 9 when the minimum with 9
  // leaves it unchanged. '/' wraps round to 255 and ':' gives 10; both fail.
  return static_cast<std::uint32_t>(
      _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(fromZero, _mm_set1_epi8(9)), fromZero)));
}

// 16 bytes at a time: base x86-64.
BlockBits blockBitsSse2(const char* at, bool crBefore) {
  const __m128i crs = _mm_set1_epi8('\r');
  const __m128i lfs = _mm_set1_epi8('\n');
  const __m128i commas = _mm_set1_epi8(',');
  // Byte 15 of `before` is the byte ahead of the next 16.
  __m128i before = _mm_insert_epi16(_mm_setzero_si128(), crBefore ? '\r' << 8 : 0, 7);
  __m128i unclean = _mm_setzero_si128();
  BlockBits bits;
  for (int part = 0; part < 4; ++part) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * part));
    // Each byte of `ahead` is the one just before its counterpart in `bytes`, with byte 0 coming
    // from the previous 16.
    const __m128i ahead = _mm_or_si128(_mm_slli_si128(bytes, 1), _mm_srli_si128(before, 15));
    before = bytes;
    // Set where just one of "is an LF" and "follows a CR" holds, so both kinds of broken line end
    // show up.
    const __m128i loneLf = _mm_xor_si128(_mm_cmpeq_epi8(bytes, lfs), _mm_cmpeq_epi8(ahead, crs));
    unclean = _mm_or_si128(unclean, _mm_or_si128(loneLf, _mm_cmpeq_epi8(bytes, commas)));
    const auto cr = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, crs)));
    bits.cr |= Mask{cr} << (16 * part);
  }
  bits.clean = _mm_movemask_epi8(unclean) == 0;
  return bits;
}

// 32 bytes at a time, where the processor has AVX2.
__attribute__((target("avx2,bmi,popcnt"))) inline BlockBits blockBitsAvx2(const char* at,
                                                                          bool crBefore) {
  const __m256i crs = _mm256_set1_epi8('\r');
  const __m256i lfs = _mm256_set1_epi8('\n');
  const __m256i commas = _mm256_set1_epi8(',');
  const __m256i low = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
  const __m256i high = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
  const auto crLow = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, crs)));
  const auto crHigh =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, crs)));
  const auto lfLow = static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(low, lfs)));
  const auto lfHigh =
      static_cast<std::uint32_t>(_mm256_movemask_epi8(_mm256_cmpeq_epi8(high, lfs)));
  const __m256i anyComma =
      _mm256_or_si256(_mm256_cmpeq_epi8(low, commas), _mm256_cmpeq_epi8(high, commas));
  BlockBits bits;
  bits.cr = Mask{crLow} | Mask{crHigh} << 32;
  const Mask lf = Mask{lfLow} | Mask{lfHigh} << 32;
  bits.clean = _mm256_movemask_epi8(anyComma) == 0 && lf == (bits.cr << 1 | (crBefore ? 1 : 0));
  return bits;
}
#endif

}  // namespace

ByteClasses classifyBytesOneByOne(const char* at) {
  ByteClasses classes;
  for (std::size_t i = 0; i < kClassifiedBytes; ++i) {
    const char byte = at[i];
    const Mask bit = Mask{1} << i;
    if (byte == ',' || byte == '\r' || byte == '\n') classes.itemEnd |= bit;
    if (byte == ' ') classes.blank |= bit;
    if (byte >= '0' && byte <= '9') classes.digit |= bit;
    if (byte == '-') classes.minus |= bit;
    if (byte == '\r') classes.cr |= bit;
    if (byte == '\n') classes.lf |= bit;
  }
  return classes;
}

// Reads 32 bytes at any alignment, so all of them must be readable, even if the text of interest
// is shorter.
ByteClasses classifyBytes(const char* at) {
#if defined(RIMO_X86_VECTORS)
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16));
  ByteClasses classes;
  classes.cr = equalMask(low, high, '\r');
  classes.lf = equalMask(low, high, '\n');
  classes.itemEnd = classes.cr | classes.lf | equalMask(low, high, ',');
  classes.blank = equalMask(low, high, ' ');
  classes.minus = equalMask(low, high, '-');
  classes.digit = digitMask(low) | digitMask(high) << 16;
  return classes;
#else
  return classifyBytesOneByOne(at);
#endif
}

LineEnds lineEndPositionsOneByOne(const char* at, std::size_t size, std::uint32_t* out) {
  return positionsWith<blockBitsOneByOne>(at, size, out);
}

#if defined(RIMO_X86_VECTORS)
LineEnds lineEndPositionsSse2(const char* at, std::size_t size, std::uint32_t* out) {
  return positionsWith<blockBitsSse2>(at, size, out);
}

__attribute__((target("avx2,bmi,popcnt"))) LineEnds lineEndPositionsAvx2(const char* at,
                                                                         std::size_t size,
                                                                         std::uint32_t* out) {
  // positionsWith, written out: a function of another target cannot inline
  // the block's way.
  LineEnds ends;
  bool crBefore = false;
  for (std::size_t block = 0; block < size; block += kLineEndBlockBytes) {
    const BlockBits bits = blockBitsAvx2(at + block, crBefore);
    if (!bits.clean) break;
    crBefore = (bits.cr >> 63) != 0;
    ends.cleanBytes = block + kLineEndBlockBytes;
    ends.count = addPositions<true>(bits.cr, block, out, ends.count);
  }
  return ends;
}

bool hasAvx2() {
  // Every processor with AVX2 so far has these too; asked all the same.
  static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") &&
                          __builtin_cpu_supports("popcnt");
  return has;
}
#endif

LineEnds lineEndPositions(const char* at, std::size_t size, std::uint32_t* out) {
#if defined(RIMO_X86_VECTORS)
  if (hasAvx2()) return lineEndPositionsAvx2(at, size, out);
  return lineEndPositionsSse2(at, size, out);
#else
  return lineEndPositionsOneByOne(at, size, out);
#endif
}

}  // namespace rimo
