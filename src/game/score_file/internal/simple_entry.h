// The first fast path of the score file: simple entries, in the form this
// program writes (a name line that starts with no blank, tab, quote or
// separator, a whole score of up to 7 digits), are recognised straight from
// the buffer, and copied as they are when they are canonical: the bytes
// writeEntry gives. Anything else goes by the item rules.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rimo {

inline constexpr int kSimpleScoreDigits = 7;
// Room for the numberText of a simple score: sign, digits, blank.
inline constexpr std::size_t kSimpleScoreTextBytes = kSimpleScoreDigits + 2;

struct SimpleEntry {
  std::size_t length = 0;      // 0: not simple, or too near the end of the bytes
  std::size_t nameLength = 0;  // without its trailing blanks
  std::size_t digitsAt = 0;
  int digitCount = 0;
  bool negative = false;
  bool canonical = false;  // the bytes are what writeEntry gives
};

// The entry at the start of `bytes` when it is simple, as the item rules
// read it. An entry closer than 32 bytes to the end of `bytes` is left to
// the item rules.
SimpleEntry scanSimpleEntry(std::string_view bytes);
// The length of the simple entries at the start of `bytes`, adding their
// number to `count`.
std::size_t simpleEntriesLength(std::string_view bytes, std::size_t& count);
// The score the item rules read from a simple entry.
float simpleScore(std::string_view bytes, const SimpleEntry& entry);

// Writes the numberText of a whole score below 10^7 to `out` and gives its
// length; 0 for any other score.
std::size_t simpleScoreText(float score, char* out);

}  // namespace rimo
