#include "game/plain_entry.h"

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace rimo {
namespace {

bool isDigit(char byte) { return byte >= '0' && byte <= '9'; }

// Not a blank, tab, quote or separator: no item rule but the line end
// applies to such a name.
bool startsPlainName(char byte) {
  return byte != ' ' && byte != '\t' && byte != '"' && byte != ',' && byte != '\r' &&
         byte != '\n';
}

constexpr std::uint64_t kLowBits = 0x0101010101010101;
constexpr std::uint64_t kHighBits = 0x8080808080808080;

// The high bit of each zero byte; a flag above the lowest may be false,
// the lowest never is.
std::uint64_t zeroBytes(std::uint64_t word) { return (word - kLowBits) & ~word & kHighBits; }

std::uint64_t itemEndBytes(std::uint64_t word) {
  return zeroBytes(word ^ (kLowBits * ',')) | zeroBytes(word ^ (kLowBits * '\r')) |
         zeroBytes(word ^ (kLowBits * '\n'));
}

// The first comma, CR or LF from `at` on, or `end`; eight bytes a step,
// since names make up most of the file.
const char* findItemEnd(const char* at, const char* end) {
  if constexpr (std::endian::native == std::endian::little) {
    for (; end - at >= 8; at += 8) {
      std::uint64_t word;
      std::memcpy(&word, at, sizeof word);
      if (const std::uint64_t ends = itemEndBytes(word); ends != 0) {
        return at + std::countr_zero(ends) / 8;
      }
    }
  }
  while (at != end && *at != ',' && *at != '\r' && *at != '\n') ++at;
  return at;
}

constexpr std::ptrdiff_t kScoreLineRoom = 16;

}  // namespace

PlainEntry scanPlainEntry(std::string_view bytes) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  if (begin == end || !startsPlainName(*begin)) return {};
  const char* const nameStop = findItemEnd(begin, end);
  // The whole score line of a plain entry lies in the next 16 bytes; the
  // checks below need no other bound.
  if (end - nameStop < kScoreLineRoom || nameStop[0] != '\r' || nameStop[1] != '\n') return {};
  const char* nameEnd = nameStop;
  while (nameEnd[-1] == ' ') --nameEnd;  // the first byte is no blank

  const char* const scoreLine = nameStop + 2;
  const char* at = scoreLine;
  while (*at == ' ' && at - scoreLine < kScoreLineRoom - 12) ++at;
  const bool negative = *at == '-';
  at += negative;
  const char* const digits = at;
  std::uint32_t whole = 0;
  for (; isDigit(*at) && at - digits <= kPlainScoreDigits; ++at) {
    whole = whole * 10 + static_cast<std::uint32_t>(*at - '0');
  }
  const std::ptrdiff_t digitCount = at - digits;
  if (digitCount == 0 || digitCount > kPlainScoreDigits) return {};
  const char* const afterDigits = at;
  while (*at == ' ' && at - afterDigits < 2) ++at;
  if (at[0] != '\r' || at[1] != '\n') return {};

  // numberText writes one sign position, no leading zero, 0 without a sign,
  // and one blank behind the digits.
  const bool asWritten = nameEnd == nameStop && digits - scoreLine == 1 &&
                         (*digits != '0' || (digitCount == 1 && !negative)) &&
                         at - afterDigits == 1;
  const float magnitude = static_cast<float>(whole);
  return {static_cast<std::size_t>(at + 2 - begin), static_cast<std::size_t>(nameEnd - begin),
          negative ? -magnitude : magnitude, asWritten};
}

std::size_t plainScoreText(float score, char* out) {
  constexpr float kPlainLimit = 1e7f;
  if (!(std::fabs(score) < kPlainLimit) || score != std::trunc(score)) return 0;
  const auto whole = static_cast<std::int32_t>(score);
  char* at = out;
  *at++ = whole < 0 ? '-' : ' ';
  char digits[kPlainScoreDigits];
  int count = 0;
  for (std::int32_t rest = std::abs(whole); count == 0 || rest != 0; rest /= 10) {
    digits[count++] = static_cast<char>('0' + rest % 10);
  }
  while (count > 0) *at++ = digits[--count];
  *at++ = ' ';
  return static_cast<std::size_t>(at - out);
}

}  // namespace rimo
