// The decimal number syntax of a number item, taken one byte at a time, and
// its value rounded once to the nearest single.
#pragma once

#include <array>
#include <cstdint>
#include <optional>

namespace rimo {

// An optional sign, digits, an optional point with more digits, and an
// optional exponent (E or D in either case, an optional sign, digits).
class DecimalScanner {
 public:
  // Takes the next byte of the item; false once a byte did not fit, after
  // which every byte is ignored.
  bool take(unsigned char byte);
  // 0 without digits; nullopt when the value rounds beyond the largest
  // finite single.
  std::optional<float> value() const;

 private:
  enum class Phase { start, whole, fraction, exponentStart, exponentDigits, done };
  // Enough to round every decimal correctly: an exact halfway point between
  // two singles has at most 112 significant digits.
  static constexpr int kKeptDigits = 768;
  static constexpr std::int64_t kExponentLimit = 1'000'000'000;

  bool takeMantissa(unsigned char byte);
  bool takeExponent(unsigned char byte);
  void addDigit(int digit, bool inFraction);

  Phase phase_ = Phase::start;
  bool negative_ = false;
  bool exponentNegative_ = false;
  bool anyDigit_ = false;
  // A nonzero digit was dropped beyond the kept ones.
  bool sticky_ = false;
  int keptCount_ = 0;
  // value = kept digits × 10^(scale_ ± writtenExponent_)
  std::int64_t scale_ = 0;
  std::int64_t writtenExponent_ = 0;
  std::array<char, kKeptDigits> kept_;
};

}  // namespace rimo
