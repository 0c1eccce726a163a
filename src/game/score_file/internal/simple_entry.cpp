#include "game/score_file/internal/simple_entry.h"

#include <bit>
#include <cmath>
#include <cstdlib>
#include <limits>

#include "game/score_file/internal/byte_scanner.h"
#include "game/score_file/internal/canonical_run.h"

namespace rimo {
namespace {

using Mask = std::uint64_t;
constexpr int kWindow = static_cast<int>(kClassifiedBytes);
// A name line ends in a window, and its score line must end in the same one.
constexpr int kLastLineEnd = kWindow - 2;

// Not a blank, tab, quote or separator: no item rule but the line end
// applies to such a name.
bool startsSimpleName(char byte) {
  return byte != ' ' && byte != '\t' && byte != '"' && byte != ',' && byte != '\r' && byte != '\n';
}

bool bitAt(Mask mask, int index) { return ((mask >> index) & 1) != 0; }
Mask bitsBelow(int index) { return (Mask{1} << index) - 1; }

// The first CR after `index`; kWindow or more when there is none.
int nextCr(Mask cr, int index) { return std::countr_zero(cr & ~bitsBelow(index + 1)); }

}  // namespace

namespace {

// The scan, inlined into its two loops; without details only the length
// is worked out.
template <bool kDetails>
inline SimpleEntry scan(std::string_view bytes) {
  const char* const begin = bytes.data();
  const char* const end = begin + bytes.size();
  if (end - begin < kWindow || !startsSimpleName(*begin)) return {};
  // A window of 32 bytes holds a whole entry of a name of up to 16 bytes;
  // a longer name moves the window to its line end.
  const char* window = begin;
  ByteClasses classes = classifyBytes(window);
  while (classes.itemEnd == 0) {
    window += kWindow;
    if (end - window < kWindow) return {};
    classes = classifyBytes(window);
  }
  int nameStop = std::countr_zero(classes.itemEnd);
  int lineEnd = nextCr(classes.cr, nameStop);
  if (lineEnd > kLastLineEnd) {
    window += nameStop;
    if (end - window < kWindow) return {};
    classes = classifyBytes(window);
    nameStop = 0;
    lineEnd = nextCr(classes.cr, 0);
    if (lineEnd > kLastLineEnd) return {};
  }
  // Only the two line ends, CR LF each, separate items up to the end.
  const Mask lineEnds = Mask{3} << nameStop | Mask{3} << lineEnd;
  if ((classes.itemEnd & bitsBelow(lineEnd + 2)) != lineEnds || !bitAt(classes.cr, nameStop) ||
      !bitAt(classes.lf, nameStop + 1) || !bitAt(classes.lf, lineEnd + 1)) {
    return {};
  }

  // The score line: blanks, one run of an optional minus and 1 to 7 digits,
  // blanks.
  const int lineStart = nameStop + 2;
  const Mask line = bitsBelow(lineEnd) & ~bitsBelow(lineStart);
  const Mask allowed = classes.blank | classes.digit | classes.minus;
  const Mask token = line & ~classes.blank;
  if ((allowed & line) != line || token == 0) return {};
  const int first = std::countr_zero(token);
  const Mask run = token >> first;
  if ((run & (run + 1)) != 0) return {};
  const bool negative = bitAt(classes.minus, first);
  // The run is unbroken, so its length is where it stops (no popcount: the
  // base x86-64 has none).
  const int digitCount = std::countr_zero(~run) - (negative ? 1 : 0);
  if ((classes.minus & token & ~(Mask{1} << first)) != 0 || digitCount == 0 ||
      digitCount > kSimpleScoreDigits) {
    return {};
  }
  const int digitsAt = first + (negative ? 1 : 0);
  const auto offset = static_cast<std::size_t>(window - begin);
  if constexpr (!kDetails) {
    SimpleEntry entry;
    entry.length = offset + static_cast<std::size_t>(lineEnd + 2);
    return entry;
  }
  const int lastDigit = digitsAt + digitCount - 1;

  const char* const nameStopAt = window + nameStop;
  const char* nameEnd = nameStopAt;
  while (nameEnd[-1] == ' ') --nameEnd;  // the first byte is no blank
  // numberText writes one sign position, no leading zero, 0 without a sign,
  // and one blank behind the digits.
  const bool canonical = nameEnd == nameStopAt && first == lineStart + (negative ? 0 : 1) &&
                         lineEnd == lastDigit + 2 &&
                         (window[digitsAt] != '0' || (digitCount == 1 && !negative));
  return {offset + static_cast<std::size_t>(lineEnd + 2),
          static_cast<std::size_t>(nameEnd - begin),
          offset + static_cast<std::size_t>(digitsAt),
          digitCount,
          negative,
          canonical};
}

}  // namespace

SimpleEntry scanSimpleEntry(std::string_view bytes) { return scan<true>(bytes); }

std::size_t simpleEntriesLength(std::string_view bytes, std::size_t& count) {
  constexpr float kNoFloor = -std::numeric_limits<float>::infinity();
  std::size_t at = 0;
  for (;;) {
    at += canonicalRunLength(bytes.substr(at), kNoFloor, count);
    const std::size_t length = scan<false>(bytes.substr(at)).length;
    if (length == 0) return at;
    at += length;
    ++count;
  }
}

float simpleScore(std::string_view bytes, const SimpleEntry& entry) {
  std::uint32_t whole = 0;
  for (const char digit :
       bytes.substr(entry.digitsAt, static_cast<std::size_t>(entry.digitCount))) {
    whole = whole * 10 + static_cast<std::uint32_t>(digit - '0');
  }
  // Below 2^24, so exact.
  const float magnitude = static_cast<float>(whole);
  return entry.negative ? -magnitude : magnitude;
}

std::size_t simpleScoreText(float score, char* out) {
  constexpr float kSimpleLimit = 1e7f;
  if (!(std::fabs(score) < kSimpleLimit) || score != std::trunc(score)) return 0;
  const auto whole = static_cast<std::int32_t>(score);
  char* at = out;
  *at++ = whole < 0 ? '-' : ' ';
  char digits[kSimpleScoreDigits];
  int count = 0;
  for (std::int32_t rest = std::abs(whole); count == 0 || rest != 0; rest /= 10) {
    digits[count++] = static_cast<char>('0' + rest % 10);
  }
  while (count > 0) *at++ = digits[--count];
  *at++ = ' ';
  return static_cast<std::size_t>(at - out);
}

}  // namespace rimo
