// Fuzz inputs stay small, but a name far longer than any buffer takes other
// paths: a rare pattern in an input's first bytes stretches one of its bytes
// into a long run.
#pragma once

#include <cstddef>
#include <string>

namespace rimo::fuzz {

// Longer than every buffer of the reader and the rewrite.
inline constexpr std::size_t kStretchBytes = 70'000;

// `bytes` with the byte at `at` (an N past the end) repeated kStretchBytes
// times in its place.
inline std::string stretched(const std::string& bytes, std::size_t at) {
  if (at >= bytes.size()) return bytes + std::string(kStretchBytes, 'N');
  std::string result = bytes.substr(0, at);
  result.append(kStretchBytes, bytes[at]);
  result.append(bytes, at + 1);
  return result;
}

}  // namespace rimo::fuzz
