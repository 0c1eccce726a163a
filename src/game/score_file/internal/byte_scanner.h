// The byte scanner of the fast paths: bytes of a few kinds found many at a
// time, with the vector compares of the machine where it has them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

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
// The same one byte at a time; for tests.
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

using LineEndScan = LineEnds (*)(const char* at, std::size_t size, std::uint32_t* out);
// Every way this machine can do lineEndPositions, one byte at a time first;
// for tests.
std::vector<LineEndScan> lineEndScans();

}  // namespace rimo
