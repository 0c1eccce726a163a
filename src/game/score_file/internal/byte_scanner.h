// The byte scanner of the fast paths: bytes of a few kinds found many at a
// time, with the vector compares of the machine where it has them.
#pragma once

#include <cstddef>
#include <cstdint>

// RIMO_PLAIN_SCAN: the one-byte-at-a-time scans only, for the benchmark
// that weighs the vector compares.
#if defined(__SSE2__) && (defined(__x86_64__) || defined(__i386__)) && !defined(RIMO_PLAIN_SCAN)
#define RIMO_X86_VECTORS 1
#endif

namespace rimo {

inline constexpr std::size_t kClassifiedBytes = 32;

// Bit i stands for byte i of the 32 at `at`.
struct ByteClasses {
  std::uint64_t itemEnd = 0;  // comma, CR or LF
  std::uint64_t blank = 0;
  std::uint64_t digit = 0;
  std::uint64_t minus = 0;
  std::uint64_t cr = 0;
  std::uint64_t lf = 0;

  friend bool operator==(const ByteClasses&, const ByteClasses&) = default;
};
ByteClasses classifyBytes(const char* at);
// The same one byte at a time: classifyBytes where the machine has no
// vector compares (the browser's).
ByteClasses classifyBytesOneByOne(const char* at);

inline constexpr std::size_t kLineEndBlockBytes = 64;
// Positions written past the last one found, at most.
inline constexpr std::size_t kLineEndSlack = 8;

// The CRs of some bytes, as far as every line ends in CR LF and no comma
// comes; up to there only the line ends separate items. A CR in the last
// byte of that part may still lack its LF.
struct LineEnds {
  std::size_t count = 0;
  std::size_t cleanBytes = 0;  // a multiple of 64
};
// For the first `size` bytes at `at`, a multiple of 64, whose first byte
// starts a line; the positions go to `out`, which has room for
// `size` + kLineEndSlack.
LineEnds lineEndPositions(const char* at, std::size_t size, std::uint32_t* out);

// The ways of lineEndPositions, which takes the best the processor has: one
// byte at a time where it has no vector compares, 16 bytes at a time on
// base x86-64, 32 where it has AVX2.
LineEnds lineEndPositionsOneByOne(const char* at, std::size_t size, std::uint32_t* out);
#if defined(RIMO_X86_VECTORS)
LineEnds lineEndPositionsSse2(const char* at, std::size_t size, std::uint32_t* out);
// Only where hasAvx2() (AVX2 with BMI1 and POPCNT).
LineEnds lineEndPositionsAvx2(const char* at, std::size_t size, std::uint32_t* out);
bool hasAvx2();
#endif

}  // namespace rimo
