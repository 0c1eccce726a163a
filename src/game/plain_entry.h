// The fast path of the score file: entries in the form this program writes
// (a plain name line, a whole score of up to 7 digits) are recognised and
// copied straight from the buffer. Anything else goes by the item rules.
#pragma once

#include <cstddef>
#include <string_view>

namespace rimo {

inline constexpr int kPlainScoreDigits = 7;
// Room for the numberText of a plain score: sign, digits, blank.
inline constexpr std::size_t kPlainScoreTextBytes = kPlainScoreDigits + 2;

struct PlainEntry {
  std::size_t length = 0;  // 0: not in the plain form, or not wholly in the bytes
  std::size_t nameLength = 0;  // without its trailing blanks
  float score = 0;
  bool asWritten = false;  // the bytes are what writing the entry gives
};

// The entry at the start of `bytes` when it is plain, with what the item
// rules read from it.
PlainEntry scanPlainEntry(std::string_view bytes);

// Writes the numberText of a whole score below 10^7 to `out` and gives its
// length; 0 for any other score.
std::size_t plainScoreText(float score, char* out);

}  // namespace rimo
