// The fast path of the score file: entries in the form this program writes
// (a plain name line, a whole score of up to 7 digits) are recognised
// straight from the buffer, and copied as they are when they need no
// rewriting. Anything else goes by the item rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rimo {

inline constexpr int kPlainScoreDigits = 7;
// Room for the numberText of a plain score: sign, digits, blank.
inline constexpr std::size_t kPlainScoreTextBytes = kPlainScoreDigits + 2;

struct PlainEntry {
  std::size_t length = 0;      // 0: not in the plain form, or too near the end of the bytes
  std::size_t nameLength = 0;  // without its trailing blanks
  std::size_t digitsAt = 0;
  int digitCount = 0;
  bool negative = false;
  bool asWritten = false;  // the bytes are what writing the entry gives
};

// The entry at the start of `bytes` when it is plain, as the item rules
// read it. An entry closer than 32 bytes to the end of `bytes` is left to
// the item rules.
PlainEntry scanPlainEntry(std::string_view bytes);
// The length of the plain entries at the start of `bytes`, adding their
// number to `count`.
std::size_t plainEntriesLength(std::string_view bytes, std::size_t& count);
// The score the item rules read from a plain entry.
float plainScore(std::string_view bytes, const PlainEntry& entry);

// Writes the numberText of a whole score below 10^7 to `out` and gives its
// length; 0 for any other score.
std::size_t plainScoreText(float score, char* out);

}  // namespace rimo
